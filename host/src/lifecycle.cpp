// Module lifecycle: loading a module file and checking its exports, adding
// its gauge, install all, initialize all, the cycles, kill all, unload.
#include <algorithm>
#include <sstream>

#include "host/module_image.h"
#include "host_internal.h"
#include "platform/native.h"

namespace host {

namespace {

// Bounds the walk in add_gauge: a gauge list normally ends at a null entry, and one without it is
// read no further than index 15.
constexpr int kMaxGaugesPerModule = 16;

std::string hex(uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << std::uppercase << value;
    return out.str();
}
}  // namespace

// The placeholder's zero-size record stands for a missing background picture; svc_mouse_install
// compares against the address of its width. The host built last becomes active_host.
Host::Host(HostOptions options) : options_(options), events_(options.event_log_capacity) {
    placeholder_.record = PictureRecord{kPictureTag, 0, 0};
    active_host = this;
}

Host::~Host() {
    try {
        unload_all();
    } catch (...) {
        // A fault while tearing down has already been reported where it
        // happened; nothing more can be done for it here.
    }
    // A host built later may already have replaced this one, so the pointer is cleared only while
    // it still names this host.
    if (active_host == this) active_host = nullptr;
}
ModuleFile::ModuleFile() = default;
ModuleFile::~ModuleFile() = default;

// Only the first fault is kept, since later ones often follow from it. With no gauge current the
// message is dropped.
void Host::fault(const std::string& message) {
    if (current_ != nullptr && current_->error.empty()) current_->error = message;
}
// The returned reference stays good until unload_all, because each ModuleFile has its own heap
// allocation and later loads do not move it. A module enters modules_ only after passing every
// check, so a failed load leaves no entry behind.
ModuleFile& Host::load_module(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) throw HostError("module file " + path.string() + " does not exist");
    if (std::filesystem::is_directory(status)) {
        throw HostError("module file " + path.string() + " is a directory, not a gauge module");
    }
    if (!std::filesystem::is_regular_file(status)) {
        throw HostError("module file " + path.string() + " is not a regular file, not a gauge module");
    }
    // Different spellings of one path, such as "a/../b.gau" and "b.gau", must compare equal here;
    // otherwise one file would get two ModuleFile entries and its module_init would run twice.
    const auto canonical = std::filesystem::weakly_canonical(path, ec);
    for (auto& m : modules_) {
        if (m->path == canonical) return *m;
    }
    auto module = std::make_unique<ModuleFile>();
    module->path = canonical;
    module->name = path.stem().string();
    const std::string shown = path.string();

    // Releases the image before the error leaves. Arguments to fail are built first, so a message
    // may still quote an id read out of that image.
    auto fail = [&](const std::string& message) -> HostError {
        module->image.reset();
        return HostError("module file " + shown + " " + message);
    };
    try {
        module->image = load_module_image(canonical);
    } catch (const HostError& e) {
        // The loader's message brings its own separator, either ": " or a leading space, so none
        // is added between the two parts.
        throw HostError("module file " + shown + e.what());
    }
    module->import_table = static_cast<IMPORT_TABLE*>(module->image->symbol("ImportTable"));
    module->linkage = static_cast<LINKAGE*>(module->image->symbol("Linkage"));
    if (module->import_table == nullptr) throw fail("does not export ImportTable");
    if (module->linkage == nullptr) throw fail("does not export Linkage");
    if (module->import_table->module_id != kImportPanelServices) {
        throw fail("asks for host table " + hex(module->import_table->module_id) + ", not the panel services");
    }
    if (module->linkage->module_id != kLinkageModuleId) {
        throw fail("has a Linkage with module id " + hex(module->linkage->module_id) + ", expected 0x13");
    }
    if (module->linkage->gauges[0] == nullptr) throw fail("lists no gauge in its Linkage");

    module->resources = module->image->resource_handle(module->name);

    // The host fills ImportTable before the module runs anything that uses it.
    module->import_table->table = panels_table();
    // Runs once per loaded file, since a repeated load returns early above. unload_all makes the
    // matching module_deinit call.
    if (module->linkage->module_init) module->linkage->module_init();
    modules_.push_back(std::move(module));
    return *modules_.back();
}

Gauge& Host::add_gauge(const std::filesystem::path& module_path, const std::string& gauge_name) {
    return add_gauge(load_module(module_path), gauge_name);
}

// An empty gauge_name takes the module's first gauge. Otherwise the names passed over are
// collected for the error text: asking for "C" in a module with "A" and "B" reports both. The new
// gauge only starts its life here; install_all and initialize_all must follow before cycle will
// update it.
Gauge& Host::add_gauge(ModuleFile& module, const std::string& gauge_name) {
    GAUGEHDR* found = nullptr;
    std::string names;
    for (int i = 0; i < kMaxGaugesPerModule && module.linkage->gauges[i] != nullptr; ++i) {
        GAUGEHDR* header = module.linkage->gauges[i];
        const char* name = header->gauge_name ? header->gauge_name : "";
        if (gauge_name.empty() || gauge_name == name) {
            found = header;
            break;
        }
        names += std::string(names.empty() ? "" : ", ") + "\"" + name + "\"";
    }
    if (found == nullptr) {
        throw HostError("module " + module.name + " has no gauge named \"" + gauge_name + "\" (it has " + names + ")");
    }
    if (found->version != kGaugeHeaderVersion) {
        throw HostError("module " + module.name + ": gauge header version " + std::to_string(found->version) +
                        ", expected 610");
    }
    if (found->element_list == nullptr || found->element_list[0] == nullptr) {
        throw HostError("module " + module.name + ": gauge has no background element");
    }
    // Gauges are told apart by header address. Two different gauges of one module may both be
    // added, while the same one twice is refused, even when its file was named by another path.
    for (const auto& g : gauges_) {
        if (g->header == found) throw HostError("gauge " + module.name + " is already on the panel");
    }
    auto gauge = std::make_unique<Gauge>();
    gauge->label = module.name;
    // The sender number is the index of the name pushed next, so the two lines must stay in this
    // order. unload_all does not shrink senders_.
    gauge->sender = static_cast<int>(senders_.size());
    senders_.push_back(module.name);
    gauge->module = &module;
    gauge->header = found;
    gauges_.push_back(std::move(gauge));
    return *gauges_.back();
}

// Labels are module names, so gauges from one module share a label and the one added first is
// returned.
Gauge* Host::find_gauge(const std::string& label) {
    for (auto& g : gauges_) {
        if (g->label == label) return g.get();
    }
    return nullptr;
}

// One gauge's fault does not stop the rest: messages are joined with newlines and thrown after the
// loop. A gauge whose call throws keeps the stage Loaded, so initialize_all passes it by and
// kill_gauge does not call its kill routine.
void Host::install_all() {
    std::string faults;
    for (auto& g : gauges_) {
        if (g->stage != GaugeStage::Loaded || g->failed) continue;
        try {
            call_gauge(*g, "install", [&] {
                if (g->header->install_routine) g->header->install_routine(g->module->resources);
            });
            g->stage = GaugeStage::Installed;
        } catch (const HostError& e) {
            faults += std::string(faults.empty() ? "" : "\n") + e.what();
        }
    }
    if (!faults.empty()) throw HostError(faults);
}

void Host::initialize_all() {
    std::string faults;
    for (auto& g : gauges_) {
        if (g->stage != GaugeStage::Installed || g->failed) continue;
        try {
            call_gauge(*g, "initialize", [&] {
                if (g->header->initialize_routine) g->header->initialize_routine();
            });
            g->stage = GaugeStage::Initialized;
        } catch (const HostError& e) {
            faults += std::string(faults.empty() ? "" : "\n") + e.what();
        }
    }
    if (!faults.empty()) throw HostError(faults);
}

void Host::cycle() {
    if (before_cycle) before_cycle();
    platform_advance_time(kCycleSeconds);
    ++cycles_;
    if (held_.gauge != nullptr) {
        const MOUSE_AREA& area = held_.gauge->mouse_list[held_.area];
        // With delay D and interval I, repeats come when cycles_held is D, D + I, D + 2I and so
        // on. The area's own corner is passed as the point, so the handler receives the relative
        // point 0, 0.
        ++held_.cycles_held;
        const int after = held_.cycles_held - kRepeatDelayCycles;
        if ((area.mouse_flags & MOUSE_REPEAT_BIT) && after >= 0 && after % kRepeatIntervalCycles == 0) {
            call_handler(*held_.gauge, held_.area, area.x, area.y, MOUSE_CLICK_REPEAT);
        }
    }
    // The count reaches generate routines modulo 2^32, so a gauge must expect it to wrap.
    const uint32_t phase = static_cast<uint32_t>(cycles_);
    std::string faults;
    for (auto& g : gauges_) {
        if (g->stage != GaugeStage::Initialized || g->failed) continue;
        // A gauge that faults is taken off the panel; the others fly on.
        try {
            call_gauge(*g, "update", [&] {
                if (g->header->update_routine) g->header->update_routine();
                if (g->header->generate_routine) g->header->generate_routine(phase);
                if (g->header->draw_routine) g->header->draw_routine();
            });
        } catch (const HostError& e) {
            faults += std::string(faults.empty() ? "" : "\n") + e.what();
        }
    }
    if (!faults.empty()) throw HostError(faults);
}

// A cycle that throws ends the run early, and the remaining cycles are not made. Zero or a
// negative count makes none.
void Host::run(int cycles) {
    for (int i = 0; i < cycles; ++i) cycle();
}
void Host::generate(Gauge& gauge, uint32_t phase) {
    if (gauge.stage != GaugeStage::Initialized || gauge.failed) return;
    call_gauge(gauge, "generate", [&] {
        if (gauge.header->generate_routine) gauge.header->generate_routine(phase);
    });
}

// The held mouse goes first, so that cycle cannot send repeats to a killed gauge. The stage
// changes before the call, so a kill routine that faults is not run again by a later kill_all or
// unload_all.
void Host::kill_gauge(Gauge& gauge) {
    if (held_.gauge == &gauge) held_ = HeldMouse{};
    if (gauge.stage == GaugeStage::Installed || gauge.stage == GaugeStage::Initialized) {
        gauge.stage = GaugeStage::Killed;
        call_gauge(gauge, "kill", [&] {
            if (gauge.header->kill_routine) gauge.header->kill_routine();
        });
    }
}

void Host::kill_all() {
    std::string faults;
    for (auto& g : gauges_) {
        try {
            kill_gauge(*g);
        } catch (const HostError& e) {
            faults += std::string(faults.empty() ? "" : "\n") + e.what();
        }
    }
    if (!faults.empty()) throw HostError(faults);
}

void Host::forget_gauge_references(Gauge& gauge) {
    // Records of a module that goes away must never be written again, and
    // nobody may keep writing into storage that goes away with it.
    std::erase_if(bindings_, [&](const Binding& b) { return b.binder == &gauge; });
    std::erase_if(bind_requests_, [&](const auto& request) { return request.second == &gauge; });
    // Other gauges' records bound to this gauge's names are set to null before their bindings are
    // erased, since the bindings are the only way to find them here. named_ itself is trimmed
    // after the loop, which is still walking it.
    for (const auto& named : named_) {
        if (named.owner != &gauge) continue;
        for (auto& b : bindings_) {
            if (b.name == named.name) b.record->var_pointer = nullptr;
        }
        std::erase_if(bindings_, [&](const Binding& b) { return b.name == named.name; });
    }
    std::erase_if(named_, [&](const NamedVariable& n) { return n.owner == &gauge; });
    // These records belong to the module and outlast the Gauge's own lists, so their text and
    // image pointers are cleared before those lists are.
    for (auto& e : gauge.elements) {
        if (e.kind == ElementKind::STRING_ELEMENT) reinterpret_cast<STRING_ELEMENT*>(e.record)->text = nullptr;
        if (e.kind == ElementKind::STATIC_IMAGE_ELEMENT) reinterpret_cast<STATIC_IMAGE_ELEMENT*>(e.record)->image = nullptr;
    }
    gauge.elements.clear();
    gauge.updated.clear();
    gauge.pictures.clear();
}

// The order matters: kill routines need the image and a filled ImportTable, and forgetting
// references writes into records that live in the images. Gauges go before modules because they
// point into them. Kill faults are held back until everything is released. After an earlier unload
// the lists are empty, so the destructor's call finds no work.
void Host::unload_all() {
    std::string faults;
    try {
        kill_all();
    } catch (const HostError& e) {
        faults = e.what();
    }
    held_ = HeldMouse{};
    for (auto& g : gauges_) forget_gauge_references(*g);
    gauges_.clear();
    for (auto& m : modules_) {
        // module_deinit still sees the filled ImportTable, as module_init did; the table pointer
        // lies inside the image and must be cleared before the image is dropped.
        if (m->linkage->module_deinit) m->linkage->module_deinit();
        m->import_table->table = nullptr;
        m->image.reset();  // forgets its resources, then closes or unmaps the file
    }
    modules_.clear();
    if (!faults.empty()) throw HostError(faults);
}
}  // namespace host
