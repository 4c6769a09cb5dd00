/*
 * Loads gauge modules, native shared libraries or Windows ones, and takes their gauges through
 * install, initialize, repeated cycles and kill. Gauge routines run through call_gauge, which
 * marks the gauge as current and turns a fault noted during the call into a HostError. Gauges call
 * back through a table of slot routines that forward to the active host, whose services build and
 * update elements, keep mouse lists and share named variables. The stages must come in order,
 * since each skips gauges that have not reached the one before. Unloading cuts the pointers
 * between gauges before any module is closed.
 */
#include "host/host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include "host/pe_image.h"
#include "host/pe_module.h"
#include "host/portable_math.h"
#include "platform/native.h"
#include "platform/resources.h"

namespace host {

namespace {

// The slot routines get no host argument, so they find it here. The newest host claims it on
// construction, and call_gauge sets it again for the length of each call.
Host* active_host = nullptr;

// Bounds the whole element tree of a gauge as well as any one list of children.
constexpr size_t kMaxElements = 4096;
// The Linkage's gauge list ends with a null; the search also stops after this many entries.
constexpr int kMaxGaugesPerModule = 16;
// Longest text a string element may ask for, not counting the terminator.
constexpr size_t kMaxTextChars = 4096;

// A Windows module starts with the DOS header's "MZ".
bool is_windows_module(const std::filesystem::path& path) {
    // A file that cannot be opened or has fewer than two bytes gives false, which sends it to
    // dlopen and its error message.
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    return in.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

// Used in error messages: 19 gives 0x13 and 255 gives 0xFF. The prefix is written by hand, so
// uppercase affects only the digits.
std::string hex(uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << std::uppercase << value;
    return out.str();
}

// ------------------------------------------------------------ PANELS slots

Host& host_for_slot() { return *active_host; }

// Each slot routine counts the call for the running gauge and then forwards it unchanged to the
// service of the same name. They all need an active host, because the pointer is followed without
// a test.
void GAUGE_CALL slot_elements_query(ELEMENT_BASE* first) {
    host_for_slot().count_slot(SLOT_ELEMENTS_QUERY);
    host_for_slot().svc_elements_query(first);
}
void GAUGE_CALL slot_elements_install(ELEMENT_BASE* first, HINSTANCE resources) {
    host_for_slot().count_slot(SLOT_ELEMENTS_INSTALL);
    host_for_slot().svc_elements_install(first, resources);
}
void GAUGE_CALL slot_elements_initialize(ELEMENT_BASE* first) {
    host_for_slot().count_slot(SLOT_ELEMENTS_INITIALIZE);
    host_for_slot().svc_elements_initialize(first);
}
void GAUGE_CALL slot_elements_update(ELEMENT_BASE* first) {
    host_for_slot().count_slot(SLOT_ELEMENTS_UPDATE);
    host_for_slot().svc_elements_update(first);
}
void GAUGE_CALL slot_elements_generate(ELEMENT_BASE* first, uint32_t phase) {
    host_for_slot().count_slot(SLOT_ELEMENTS_GENERATE);
    host_for_slot().svc_elements_generate(first, phase);
}
void GAUGE_CALL slot_elements_draw(ELEMENT_BASE* first) {
    host_for_slot().count_slot(SLOT_ELEMENTS_DRAW);
    host_for_slot().svc_elements_draw(first);
}
void GAUGE_CALL slot_elements_kill(ELEMENT_BASE* first) {
    host_for_slot().count_slot(SLOT_ELEMENTS_KILL);
    host_for_slot().svc_elements_kill(first);
}
void GAUGE_CALL slot_mouse_install(MOUSE_AREA* list, GAUGEHDR* header, void* size) {
    host_for_slot().count_slot(SLOT_MOUSE_INSTALL);
    host_for_slot().svc_mouse_install(list, header, size);
}
void GAUGE_CALL slot_mouse_register(MOUSE_AREA* list, GAUGEHDR* header) {
    host_for_slot().count_slot(SLOT_MOUSE_REGISTER);
    host_for_slot().svc_mouse_register(list, header);
}
void GAUGE_CALL slot_mouse_unregister(MOUSE_AREA* list, GAUGEHDR* header) {
    host_for_slot().count_slot(SLOT_MOUSE_UNREGISTER);
    host_for_slot().svc_mouse_unregister(list, header);
}
void GAUGE_CALL slot_send_event(uint32_t event, uint32_t value) {
    host_for_slot().count_slot(SLOT_SEND_EVENT);
    host_for_slot().svc_send_event(event, value);
}
void GAUGE_CALL slot_named_var_register(void* storage, uint32_t type, const char* name) {
    host_for_slot().count_slot(SLOT_NAMED_VAR_REGISTER);
    host_for_slot().svc_named_var_register(storage, type, name);
}
void GAUGE_CALL slot_var_init(HOST_VAR* var) {
    host_for_slot().count_slot(SLOT_VAR_INIT);
    host_for_slot().svc_var_init(var);
}
void GAUGE_CALL slot_named_var_bind(HOST_VAR* var, const char* name) {
    host_for_slot().count_slot(SLOT_NAMED_VAR_BIND);
    host_for_slot().svc_named_var_bind(var, name);
}
void GAUGE_CALL slot_var_read(HOST_VAR* var) {
    host_for_slot().count_slot(SLOT_VAR_READ);
    host_for_slot().svc_var_read(var);
}
void GAUGE_CALL slot_named_var_unregister(const char* name) {
    host_for_slot().count_slot(SLOT_NAMED_VAR_UNREGISTER);
    host_for_slot().svc_named_var_unregister(name);
}

// Builds the table the gauges call through. It starts zeroed, so a slot not set here stays null.
PANELS make_panels() {
    PANELS table{};
    // Slot constants are four times their index in the table. The cast drops the signature, so the
    // compiler cannot notice a routine whose parameters differ from what gauges pass.
    auto set = [&table](PanelSlot slot, auto routine) { table.slot[slot / 4] = reinterpret_cast<void*>(routine); };
    set(SLOT_ELEMENTS_QUERY, slot_elements_query);
    set(SLOT_ELEMENTS_INSTALL, slot_elements_install);
    set(SLOT_ELEMENTS_INITIALIZE, slot_elements_initialize);
    set(SLOT_ELEMENTS_UPDATE, slot_elements_update);
    set(SLOT_ELEMENTS_GENERATE, slot_elements_generate);
    set(SLOT_ELEMENTS_DRAW, slot_elements_draw);
    set(SLOT_ELEMENTS_KILL, slot_elements_kill);
    set(SLOT_MOUSE_INSTALL, slot_mouse_install);
    set(SLOT_MOUSE_REGISTER, slot_mouse_register);
    set(SLOT_MOUSE_UNREGISTER, slot_mouse_unregister);
    set(SLOT_SEND_EVENT, slot_send_event);
    set(SLOT_NAMED_VAR_REGISTER, slot_named_var_register);
    set(SLOT_VAR_INIT, slot_var_init);
    set(SLOT_NAMED_VAR_BIND, slot_named_var_bind);
    set(SLOT_VAR_READ, slot_var_read);
    set(SLOT_NAMED_VAR_UNREGISTER, slot_named_var_unregister);
    return table;
}

// ------------------------------------------------------------ element values

// A scale table longer than this has its directions worked out at each update.
constexpr uint32_t kMaxCachedScalePoints = 64;

// Reads the member that var_type names. A code becomes its integer value, with the BCD digits left
// as they are.
double value_as_double(const HOST_VAR& var) {
    return var.var_type == static_cast<uint32_t>(VarType::Code) ? static_cast<double>(var.value.code)
                                                                 : var.value.number;
}

// Smallest turn from one direction to another, in (-180, 180].
double turn_between(double from, double to) {
    // fmod keeps the sign of the difference: from 350 to 10 it gives -340, which the second
    // correction turns into 20.
    double d = std::fmod(to - from, 360.0);
    if (d > 180.0) d -= 360.0;
    // Half a turn is always reported as +180, never as -180, so opposite points give the same
    // sweep each time.
    if (d <= -180.0) d += 360.0;
    return d;
}

// Angle in degrees from the pivot to a scale point. Using the portable atan2 keeps it the same on
// every build.
double direction(const PIXEL_POINT& pivot, const SCALE_POINT& point) {
    return portable::atan2(double(point.y - pivot.y), double(point.x - pivot.x)) * 180.0 / M_PI;
}

// Direction of a needle's tip for a value: interpolated between the scale
// points around it, held at the first and last point outside the table.
// `directions` holds each point's direction from the pivot, worked out once
// (the points never move); without it they are worked out here.
double needle_direction(const NEEDLE_ELEMENT& needle, double value, const std::vector<double>& directions) {
    // The caller must have checked that the table exists and has at least one point.
    const SCALE_POINT* table = needle.scale_table;
    const uint32_t count = needle.scale_count;
    const PIXEL_POINT pivot = needle.head.position;
    // Falls back to the table for any index the cache does not hold, which covers tables too long
    // to cache.
    auto towards = [&](uint32_t i) { return i < directions.size() ? directions[i] : direction(pivot, table[i]); };
    // The negation sends NaN to the first point too. A table of one point has no segment to
    // interpolate in.
    if (!(value > table[0].value) || count == 1) return towards(0);
    for (uint32_t i = 0; i + 1 < count; ++i) {
        const SCALE_POINT& a = table[i];
        const SCALE_POINT& b = table[i + 1];
        // Picks the first segment that reaches up to the value, which relies on values rising
        // along the table.
        if (value <= b.value) {
            const double span = b.value - a.value;
            const double t = span > 0 ? (value - a.value) / span : 1.0;
            const double from = towards(i);
            // Takes the short way round: with points at 170 and -170 and a value a quarter of the
            // way, the turn is 20 and the result 175.
            return from + t * turn_between(from, towards(i + 1));
        }
    }
    // The value lies above the whole table, so the needle stops at the last point.
    return towards(count - 1);
}

// Position of a value between two limits, held to 0 and 1. Reversed limits work because both
// differences change sign: 7.5 between 10 and 0 gives 0.25.
double travel_fraction(double value, double min, double max) {
    // Avoids a division by zero when the axis has no range.
    if (min == max) return 0.0;
    double t = (value - min) / (max - min);
    // False for NaN as well, so a bad reading leaves the picture at its start.
    if (!(t > 0.0)) return 0.0;
    return t > 1.0 ? 1.0 : t;
}

}  // namespace

// Built on the first call and then shared by every module, so the address put into an ImportTable
// stays good for the life of the program.
PANELS* panels_table() {
    static PANELS table = make_panels();
    return &table;
}

// ------------------------------------------------------------ Gauge, EventLog

const ElementState* Gauge::element_with_resource(uint32_t resource_id) const {
    // Compares the id in the element's own record. When several elements share it, the first in
    // tree order is returned.
    for (const auto& e : elements) {
        if (e.record->resource_id == resource_id) return &e;
    }
    return nullptr;
}

// nth counts matches from 0. It is lowered only after the kind has matched, so the order of the
// two tests matters.
const ElementState* Gauge::element_of_kind(ElementKind kind, int nth) const {
    for (const auto& e : elements) {
        if (e.kind == kind && nth-- == 0) return &e;
    }
    return nullptr;
}

// At least 2, because add() drops half the capacity when full: half of 1 would round to 0 and
// nothing would be dropped.
EventLog::EventLog(size_t capacity) : capacity_(std::max<size_t>(capacity, 2)) { events_.reserve(capacity_); }

// Drops the older half in one go, so the costly shift of the vector is rare. first_index_ moves by
// the same amount, which keeps each event's number unchanged: with capacity 4, the fifth event
// drops numbers 0 and 1 and is itself stored as number 4.
void EventLog::add(const LoggedEvent& event) {
    if (events_.size() == capacity_) {
        const size_t drop = capacity_ / 2;
        events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(drop));
        first_index_ += drop;
    }
    events_.push_back(event);
}

// Takes a running event number, not a position. A number already dropped starts at the oldest
// event kept, and one at or past the total gives an empty list.
std::vector<LoggedEvent> EventLog::since(uint64_t index) const {
    std::vector<LoggedEvent> out;
    const uint64_t start = std::max(index, first_index_);
    for (uint64_t i = start; i < total(); ++i) out.push_back(events_[static_cast<size_t>(i - first_index_)]);
    return out;
}

// The numbering carries on after a clear, so a reader that remembers its last number neither
// misses nor repeats later events.
void EventLog::clear() {
    first_index_ += events_.size();
    events_.clear();
}

// ------------------------------------------------------------ Host

Host::Host(HostOptions options) : options_(options), events_(options.event_log_capacity) {
    // A picture of zero size that stands in for a background whose bitmap could not be loaded. It
    // is a member of the host, so its address outlives any one gauge.
    placeholder_.record = PictureRecord{kPictureTag, 0, 0};
    active_host = this;
}

// Unloading can throw, and an exception leaving a destructor would end the program.
Host::~Host() {
    try {
        unload_all();
    } catch (...) {
        // A fault while tearing down has already been reported where it
        // happened; nothing more can be done for it here.
    }
    // Another host may have become the active one since; its claim must not be wiped out.
    if (active_host == this) active_host = nullptr;
}

// Calls made while no gauge is running are not counted. The division matches the one that builds
// the table.
void Host::count_slot(PanelSlot slot) {
    if (current_ != nullptr) ++current_->slot_calls[slot / 4];
}

// Only notes the message, so the gauge's routine returns normally and call_gauge throws
// afterwards. The first fault wins, and a fault with no gauge running is dropped.
void Host::fault(const std::string& message) {
    if (current_ != nullptr && current_->error.empty()) current_->error = message;
}

// The way into a gauge's routines. Slot services learn from current_ who is calling, so a gauge
// routine called without this would have its faults lost and its named variables left without an
// owner.
template <typename Call>
void Host::call_gauge(Gauge& gauge, const char* what, Call&& call) {
    // Calls can nest, for instance when handling one gauge's event leads to a call of another. The
    // outer gauge and host are put back afterwards.
    Gauge* previous = current_;
    Host* previous_host = active_host;
    active_host = this;
    current_ = &gauge;
    call();
    current_ = previous;
    active_host = previous_host ? previous_host : this;
    // Tested only after the previous state is restored, so the throw leaves no stale current
    // gauge. The text stays on the gauge, and a later call to it reports the same error again.
    if (!gauge.error.empty()) {
        gauge.failed = true;
        throw HostError("gauge " + gauge.label + " (" + what + "): " + gauge.error);
    }
}

// Checks the file, opens it by its kind, validates its two exported tables, registers its
// resources and runs its init. The module joins the list only after all of that has succeeded.
ModuleFile& Host::load_module(const std::filesystem::path& path) {
    std::error_code ec;
    // This overload reports through an error code, so a path that cannot be examined ends in the
    // HostError below and not in a filesystem exception.
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) throw HostError("module file " + path.string() + " does not exist");
    if (std::filesystem::is_directory(status)) {
        throw HostError("module file " + path.string() + " is a directory, not a gauge module");
    }
    if (!std::filesystem::is_regular_file(status)) {
        throw HostError("module file " + path.string() + " is not a regular file, not a gauge module");
    }
    // Different spellings of one path must give the same module; otherwise its ImportTable would
    // be filled and its init run a second time.
    const auto canonical = std::filesystem::weakly_canonical(path, ec);
    for (auto& m : modules_) {
        if (m->path == canonical) return *m;
    }
    auto module = std::make_unique<ModuleFile>();
    module->path = canonical;
    module->name = path.stem().string();
    const std::string shown = path.string();

    // Returns the error instead of throwing it, so that call sites read `throw fail(...)`. It
    // closes whichever kind of module was opened, since a ModuleFile dropped halfway would leave
    // the library loaded.
    auto fail = [&](const std::string& message) -> HostError {
        if (module->library) dlclose(module->library);
        module->windows_module.reset();
        return HostError("module file " + shown + " " + message);
    };
    const WEXA_RESOURCE* resources = nullptr;
    // The contents decide the loader, so a file's extension does not matter.
    if (is_windows_module(canonical)) {
        try {
            module->windows_module = PeModule::load(canonical, canonical.filename().string());
        } catch (const pe::LoadError& e) {
            // Callers handle HostError, so the loader's own error type is translated here.
            throw HostError("module file " + shown + ": " + e.what());
        }
        module->import_table = static_cast<IMPORT_TABLE*>(module->windows_module->export_address("ImportTable"));
        module->linkage = static_cast<LINKAGE*>(module->windows_module->export_address("Linkage"));
        resources = module->windows_module->resource_table();
    } else {
        // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a flight.
        // RTLD_LOCAL keeps a module's symbols, such as its ImportTable, from being used to resolve
        // those of another.
        module->library = dlopen(canonical.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module->library == nullptr) {
            // Read once and kept, because dlerror clears its message when it is called.
            const char* why = dlerror();
            throw HostError("module file " + shown + " is not a gauge module this host can load: " +
                            (why ? why : "unknown reason"));
        }
        module->import_table = static_cast<IMPORT_TABLE*>(dlsym(module->library, "ImportTable"));
        module->linkage = static_cast<LINKAGE*>(dlsym(module->library, "Linkage"));
        resources = static_cast<const WEXA_RESOURCE*>(dlsym(module->library, WEXA_RESOURCE_TABLE_SYMBOL));
    }
    if (module->import_table == nullptr) throw fail("does not export ImportTable");
    if (module->linkage == nullptr) throw fail("does not export Linkage");
    // The table handed over below has the layout of the panel services, so a module that wants any
    // other table must be refused first.
    if (module->import_table->module_id != kImportPanelServices) {
        throw fail("asks for host table " + hex(module->import_table->module_id) + ", not the panel services");
    }
    if (module->linkage->module_id != kLinkageModuleId) {
        throw fail("has a Linkage with module id " + hex(module->linkage->module_id) + ", expected 0x13");
    }
    // add_gauge needs at least one entry, so a module without gauges is refused before its init
    // has run.
    if (module->linkage->gauges[0] == nullptr) throw fail("lists no gauge in its Linkage");

    // Comes after the last check, so a refused module leaves no registration to undo.
    module->resources = platform_register_module(module->name.c_str(), resources);

    // The host fills ImportTable before the module runs anything that uses it.
    module->import_table->table = panels_table();
    if (module->linkage->module_init) module->linkage->module_init();
    // Modules are held through pointers, so the reference returned, and the one each gauge keeps,
    // survive later loads.
    modules_.push_back(std::move(module));
    return *modules_.back();
}

Gauge& Host::add_gauge(const std::filesystem::path& module_path, const std::string& gauge_name) {
    return add_gauge(load_module(module_path), gauge_name);
}

// An empty name takes the module's first gauge. All checks come before anything is stored, so a
// refusal leaves the panel as it was.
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
        // Collects the names passed over, for the message when none matches.
        names += std::string(names.empty() ? "" : ", ") + "\"" + name + "\"";
    }
    if (found == nullptr) {
        throw HostError("module " + module.name + " has no gauge named \"" + gauge_name + "\" (it has " + names + ")");
    }
    if (found->version != kGaugeHeaderVersion) {
        throw HostError("module " + module.name + ": gauge header version " + std::to_string(found->version) +
                        ", expected 610");
    }
    // The first element is the root by which the element services recognise the gauge, so a gauge
    // without one cannot be used.
    if (found->element_list == nullptr || found->element_list[0] == nullptr) {
        throw HostError("module " + module.name + ": gauge has no background element");
    }
    // The header and its records live in the module and exist once, so two gauges on the panel
    // cannot share them.
    for (const auto& g : gauges_) {
        if (g->header == found) throw HostError("gauge " + module.name + " is already on the panel");
    }
    auto gauge = std::make_unique<Gauge>();
    gauge->label = module.name;
    // The sender number is an index into senders_. Unloading leaves that list alone, so events
    // logged by a gauge can still be labelled after it has gone.
    gauge->sender = static_cast<int>(senders_.size());
    senders_.push_back(module.name);
    gauge->module = &module;
    gauge->header = found;
    gauges_.push_back(std::move(gauge));
    return *gauges_.back();
}

// Labels are module names, so two gauges from one module share a label and the one added first is
// found.
Gauge* Host::find_gauge(const std::string& label) {
    for (auto& g : gauges_) {
        if (g->label == label) return g.get();
    }
    return nullptr;
}

// Tries every gauge that is loaded and has not failed, gathers the faults one per line and throws
// them together, so one bad gauge does not keep the others from installing.
void Host::install_all() {
    std::string faults;
    for (auto& g : gauges_) {
        if (g->stage != GaugeStage::Loaded || g->failed) continue;
        try {
            call_gauge(*g, "install", [&] {
                if (g->header->install_routine) g->header->install_routine(g->module->resources);
            });
            // Reached only when the call did not throw. A gauge that faulted stays at Loaded and
            // is marked failed, so it is not tried again.
            g->stage = GaugeStage::Installed;
        } catch (const HostError& e) {
            faults += std::string(faults.empty() ? "" : "\n") + e.what();
        }
    }
    if (!faults.empty()) throw HostError(faults);
}

// The same pattern as install_all, for gauges that have been installed.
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
    // Runs before anything else, so that variables it sets are seen by this cycle's updates.
    if (before_cycle) before_cycle();
    // The clock moves before any gauge runs, so the whole panel sees the same time within a cycle.
    platform_advance_time(kCycleSeconds);
    ++cycles_;
    if (held_.gauge != nullptr) {
        const MOUSE_AREA& area = held_.gauge->mouse_list[held_.area];
        ++held_.cycles_held;
        // The count starts at 0 on the press. With a delay of 9 and an interval of 3, for example,
        // repeats would come in cycles 9, 12 and 15 of the hold.
        const int after = held_.cycles_held - kRepeatDelayCycles;
        if ((area.mouse_flags & MOUSE_REPEAT_BIT) && after >= 0 && after % kRepeatIntervalCycles == 0) {
            // The area's own corner is passed, so the handler sees the relative point (0, 0) on
            // each repeat.
            call_handler(*held_.gauge, held_.area, area.x, area.y, MOUSE_CLICK_REPEAT);
        }
    }
    // Gauges receive the low 32 bits of the cycle count.
    const uint32_t phase = static_cast<uint32_t>(cycles_);
    std::string faults;
    for (auto& g : gauges_) {
        if (g->stage != GaugeStage::Initialized || g->failed) continue;
        // A gauge that faults is taken off the panel; the others fly on.
        try {
            // All three routines share one call. Faults are looked at after it, so generate and
            // draw still run when update has noted one.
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

// A cycle that throws ends the run, and the remaining cycles are not flown.
void Host::run(int cycles) {
    for (int i = 0; i < cycles; ++i) cycle();
}

// Unlike the other rounds over the gauges, this one stops at the first fault, and the gauges after
// it are not queried.
void Host::query_all() {
    for (auto& g : gauges_) {
        if (g->stage != GaugeStage::Initialized || g->failed) continue;
        call_gauge(*g, "query", [&] {
            if (g->header->query_routine) g->header->query_routine();
        });
    }
}

// Generates one gauge at a phase of the caller's choosing, outside the normal cycle. Nothing
// happens for a gauge that is not initialized or has failed.
void Host::generate(Gauge& gauge, uint32_t phase) {
    if (gauge.stage != GaugeStage::Initialized || gauge.failed) return;
    call_gauge(gauge, "generate", [&] {
        if (gauge.header->generate_routine) gauge.header->generate_routine(phase);
    });
}

void Host::kill_gauge(Gauge& gauge) {
    // Forgotten first, so that no repeat or drag can reach the gauge once it is killed.
    if (held_.gauge == &gauge) held_ = HeldMouse{};
    // A failed gauge is still killed if it got this far. One whose install faulted is still at
    // Loaded, so its kill routine is not called.
    if (gauge.stage == GaugeStage::Installed || gauge.stage == GaugeStage::Initialized) {
        // Set before the call, so that a kill routine that faults is not called a second time by a
        // later kill or unload.
        gauge.stage = GaugeStage::Killed;
        call_gauge(gauge, "kill", [&] {
            if (gauge.header->kill_routine) gauge.header->kill_routine();
        });
    }
}

// Goes on past a fault, so that every gauge gets its kill call, and reports them all at the end.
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
    // Other gauges may hold pointers to this gauge's storage. They are set to null while those
    // gauges' records still exist, and the bindings are then dropped.
    for (const auto& named : named_) {
        if (named.owner != &gauge) continue;
        for (auto& b : bindings_) {
            if (b.name == named.name) b.record->var_pointer = nullptr;
        }
        std::erase_if(bindings_, [&](const Binding& b) { return b.name == named.name; });
    }
    // Must follow the loop above, which finds the bindings to cut by these names.
    std::erase_if(named_, [&](const NamedVariable& n) { return n.owner == &gauge; });
    // The gauge's records point at text buffers and pictures the host owns. They are cleared
    // before the two lists below free that memory.
    for (auto& e : gauge.elements) {
        if (e.kind == ElementKind::STRING_ELEMENT) reinterpret_cast<STRING_ELEMENT*>(e.record)->text = nullptr;
        if (e.kind == ElementKind::STATIC_IMAGE_ELEMENT) reinterpret_cast<STATIC_IMAGE_ELEMENT*>(e.record)->image = nullptr;
    }
    gauge.elements.clear();
    gauge.pictures.clear();
}

// Carries on through faults from the kill routines, so every module is closed, and throws them
// only when everything is gone.
void Host::unload_all() {
    std::string faults;
    try {
        kill_all();
    } catch (const HostError& e) {
        faults = e.what();
    }
    // The held area points at a gauge that is about to be destroyed.
    held_ = HeldMouse{};
    // Done for every gauge before any module is closed, because bindings reach from one module's
    // records into another's storage.
    for (auto& g : gauges_) forget_gauge_references(*g);
    gauges_.clear();
    for (auto& m : modules_) {
        // The deinit routine runs while the service table is still in place. Only then is the
        // table withdrawn, the resources unregistered and the library closed; after that the
        // module's memory, its tables included, can no longer be touched.
        if (m->linkage->module_deinit) m->linkage->module_deinit();
        m->import_table->table = nullptr;
        platform_unregister_module(m->resources);
        if (m->library) dlclose(m->library);
        m->windows_module.reset();  // detaches and unmaps a .gau file
    }
    modules_.clear();
    if (!faults.empty()) throw HostError(faults);
}

// ------------------------------------------------------------ mouse

namespace {

// Whether a point lies in an area's box. The box's far edges are worked out
// in 64 bits, so that no box a gauge declares and no point overflows.
bool inside(const MOUSE_AREA& area, int x, int y) {
    // The near edges belong to the box and the far ones do not: x 10 with width 5 covers 10 to 14.
    // A width or height of zero or less contains no point.
    return x >= area.x && y >= area.y && int64_t{x} < int64_t{area.x} + area.width &&
           int64_t{y} < int64_t{area.y} + area.height;
}

// A point relative to an area's corner, held to what a 32-bit point can say.
int32_t relative_to(int point, int32_t corner) {
    // Subtracting in 32 bits could overflow: the lowest int less a corner of 1 does not fit, and
    // is held at INT32_MIN.
    const int64_t offset = int64_t{point} - corner;
    return static_cast<int32_t>(std::clamp<int64_t>(offset, INT32_MIN, INT32_MAX));
}

}  // namespace

// Point number `step` of a drag divided into `steps` parts. The division drops the fraction
// towards zero: from 10 to 20, step 1 of 4 gives 12, and from 20 to 10 it gives 18. The last step
// lands exactly on `to`.
int Host::drag_point(int from, int to, int step, int steps) {
    if (steps <= 0) return to;
    // The distance fits in 33 bits and the step in 31: their product in 64.
    return static_cast<int>(from + (int64_t{to} - from) * step / steps);
}

// Returns whether an area took the press, even if that area wants neither clicks nor drags.
bool Host::press(Gauge& gauge, int x, int y) {
    // Only one area is held at a time, so a new press ends the old hold even if it hits nothing.
    release();
    const int i = area_at(gauge, x, y);
    if (i < 0) return false;
    const MOUSE_AREA& area = gauge.mouse_list[i];
    // Set before the handlers run, so that a handler which unregisters its mouse list can clear it
    // again.
    held_ = HeldMouse{&gauge, i, 0};
    // An area with both flags gets the click first and then the drag, at the same point.
    if (area.mouse_flags & MOUSE_CLICK) call_handler(gauge, i, x, y, MOUSE_CLICK);
    if (area.mouse_flags & MOUSE_DRAG) call_handler(gauge, i, x, y, MOUSE_DRAG);
    return true;
}

// Index of the first child area under the point, or -1. Where boxes overlap, the earlier one in
// the list wins; gauges that have failed or have not registered their mouse take no presses.
int Host::area_at(const Gauge& gauge, int x, int y) const {
    if (!gauge.mouse_registered || gauge.failed || gauge.mouse_list == nullptr) return -1;
    // Entry 0 is the parent area, which svc_mouse_install has checked, so the children start at 1.
    for (int i = 1; i < kMaxMouseAreas; ++i) {
        const MOUSE_AREA& area = gauge.mouse_list[i];
        if (area.area_kind == MouseAreaKind::END_OF_LIST) break;
        if (area.area_kind != MouseAreaKind::CHILD) continue;
        if (!inside(area, x, y)) continue;
        return i;
    }
    return -1;
}

// Returns null for a number it does not know, so callers need to test the result.
const char* Host::help_text(uint32_t help_id) {
    // The help numbers the panel's gauges carry on their parent areas.
    switch (help_id) {
        case 0xA004: return "Standby attitude indicator";
        case 0xA00F: return "Carburettor heat";
        case 0xA020: return "Tachometer and engine hours";
        case 0xA025: return "Mixture";
        case 0xA606: return "Fuel pressure";
        default: return nullptr;
    }
}

// Takes the same coordinates as press(). Moves do nothing while no area is held.
void Host::move(int x, int y) {
    if (held_.gauge == nullptr) return;
    const MOUSE_AREA& area = held_.gauge->mouse_list[held_.area];
    // A drag follows the pointer beyond its area's box while the button is held.
    if (area.mouse_flags & MOUSE_DRAG) call_handler(*held_.gauge, held_.area, x, y, MOUSE_DRAG);
}

// Only ends the hold; no handler is called for it.
void Host::release() { held_ = HeldMouse{}; }

// The hold ends at once, so a click never leads to repeats.
bool Host::click(Gauge& gauge, int x, int y) {
    const bool taken = press(gauge, x, y);
    release();
    return taken;
}

// Like area_at, but a child without a help number is passed over, so an overlapping child or the
// parent can answer. A failed gauge still gives its help.
uint32_t Host::help_at(const Gauge& gauge, int x, int y) const {
    if (!gauge.mouse_registered || gauge.mouse_list == nullptr) return 0;
    for (int i = 1; i < kMaxMouseAreas; ++i) {
        const MOUSE_AREA& area = gauge.mouse_list[i];
        if (area.area_kind == MouseAreaKind::END_OF_LIST) break;
        if (area.area_kind == MouseAreaKind::CHILD && inside(area, x, y) && area.help_id != 0) {
            return area.help_id;
        }
    }
    // The parent's number is the answer for any point that no child claims, with no test of the
    // parent's own box.
    return gauge.mouse_list[0].help_id;
}

void Host::call_handler(Gauge& gauge, int area_index, int x, int y, uint32_t action) {
    const MOUSE_AREA& area = gauge.mouse_list[area_index];
    if (area.handler == nullptr) return;
    // Handlers receive the point relative to their area's corner: x 25 in an area at 20 becomes 5.
    // In a drag it may be negative or beyond the box.
    PIXEL_POINT relative{relative_to(x, area.x), relative_to(y, area.y)};
    // Going through call_gauge makes this gauge the sender of any event its handler sends, and the
    // owner of any fault.
    call_gauge(gauge, "mouse handler", [&] { area.handler(&relative, action); });
}

// ------------------------------------------------------------ element services

Gauge* Host::gauge_for_element(ELEMENT_BASE* first, const char* service) {
    // The running gauge nearly always asks about itself, so it is tried before the search.
    if (current_ != nullptr && current_->root() == first) return current_;
    for (auto& g : gauges_) {
        if (g->root() == first) return g.get();
    }
    fault(std::string(service) + " was given an element that is not the gauge's background");
    return nullptr;
}

// Returns the gauge's existing copy when the id was loaded before. The pointer stays good until
// the gauge's pictures are cleared, since each picture has its own allocation.
const Picture* Host::load_picture(Gauge& gauge, uint32_t resource_id, bool required) {
    for (const auto& p : gauge.pictures) {
        if (p->resource_id == resource_id) return p.get();
    }
    HINSTANCE module = gauge.module->resources;
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(resource_id), RT_BITMAP);
    // Resource ids have 16 bits; a larger one is treated as missing so that its low half cannot
    // select some other bitmap.
    if (found == nullptr || resource_id > 0xFFFF) {
        if (required) fault("module " + gauge.module->name + ": bitmap resource " + std::to_string(resource_id) + " is missing");
        return nullptr;
    }
    HGLOBAL loaded = LoadResource(module, found);
    const auto* bytes = static_cast<const unsigned char*>(LockResource(loaded));
    auto picture = std::make_unique<Picture>();
    picture->resource_id = resource_id;
    std::string why;
    // A bitmap that cannot be decoded faults even when it was optional. It is not kept either, so
    // another element with the same id tries again.
    if (!decode_bitmap_resource(bytes, SizeofResource(module, found), *picture, why)) {
        fault("module " + gauge.module->name + ": bitmap resource " + std::to_string(resource_id) + ": " + why);
        return nullptr;
    }
    gauge.pictures.push_back(std::move(picture));
    return gauge.pictures.back().get();
}

// Lists the tree depth first, each parent before its children. On a fault the elements recorded so
// far stay in the list.
void Host::build_elements(Gauge& gauge, ELEMENT_BASE* root) {
    gauge.elements.clear();
    std::unordered_set<ELEMENT_BASE*> seen;
    struct Pending {
        ELEMENT_BASE* element;
        int parent;
        int depth;
    };
    std::vector<Pending> stack{{root, -1, 0}};
    while (!stack.empty()) {
        Pending p = stack.back();
        stack.pop_back();
        // insert() reports false for a record seen before, which catches loops and also a record
        // shared by two parents.
        if (!seen.insert(p.element).second || gauge.elements.size() >= kMaxElements) {
            fault("the element tree loops back on itself or is too large");
            return;
        }
        // Unknown kinds are refused here, because the install switch would treat them as plain
        // pictures. The bound must follow the last kind in the enum.
        if (static_cast<uint32_t>(p.element->kind) > static_cast<uint32_t>(ElementKind::SPRITE_ELEMENT)) {
            fault("element " + std::to_string(gauge.elements.size()) + " has unknown kind " +
                  std::to_string(static_cast<uint32_t>(p.element->kind)));
            return;
        }
        ElementState state;
        state.record = p.element;
        state.kind = p.element->kind;
        state.parent = p.parent;
        state.depth = p.depth;
        // Taken before the push, so it is this element's own position and the parent number its
        // children get.
        const int index = static_cast<int>(gauge.elements.size());
        gauge.elements.push_back(std::move(state));
        if (p.element->next_elements != nullptr) {
            // Children in list order: push them reversed so the first comes out first.
            std::vector<ELEMENT_BASE*> children;
            for (ELEMENT_BASE** c = p.element->next_elements; *c != nullptr && children.size() < kMaxElements; ++c) {
                children.push_back(*c);
            }
            // The stack gives back the last entry first: with A and B pushed in reverse, A and its
            // whole subtree come before B.
            for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, index, p.depth + 1});
        }
    }
}

void Host::svc_elements_install(ELEMENT_BASE* first, HINSTANCE resources) {
    (void)resources;  // the gauge hands back the handle it was given; the module's own is used
    Gauge* gauge = gauge_for_element(first, "host_elements_install");
    if (gauge == nullptr) return;
    // Any earlier states are dropped and built again, so the pointers handed to the gauge's
    // records must be renewed below.
    build_elements(*gauge, first);
    for (auto& e : gauge->elements) {
        const uint32_t id = e.record->resource_id;
        switch (e.kind) {
            case ElementKind::STRING_ELEMENT: {
                auto* s = reinterpret_cast<STRING_ELEMENT*>(e.record);
                // A request above the limit is cut to 4096 characters, and the terminator adds one
                // byte.
                e.text_capacity = std::min<size_t>(s->max_chars, kMaxTextChars) + 1;
                e.text = std::make_unique<char[]>(e.text_capacity);
                s->text = e.text.get();
                break;
            }
            case ElementKind::ICON_ELEMENT: {
                auto* icon = reinterpret_cast<ICON_ELEMENT*>(e.record);
                e.picture = load_picture(*gauge, id, true);
                // A second picture matters only when something can choose it.
                const bool chosen = icon->state_var.var_number != 0 || icon->state_callback != nullptr;
                // The second bitmap's id lies three above the first. Without a variable or
                // callback to choose it, its absence is not a fault.
                if (icon->image_count >= 2) e.second = load_picture(*gauge, id + 3, chosen);
                break;
            }
            case ElementKind::MOVING_IMAGE_ELEMENT:
            case ElementKind::SPRITE_ELEMENT:
                e.picture = load_picture(*gauge, id, true);
                e.second = load_picture(*gauge, id + 3, true);
                break;
            case ElementKind::NEEDLE_ELEMENT: {
                e.picture = load_picture(*gauge, id, true);
                const auto* n = reinterpret_cast<const NEEDLE_ELEMENT*>(e.record);
                e.scale_directions.clear();
                // Only tables up to the limit are cached. For others the list stays empty and
                // directions are worked out at each update.
                if (n->scale_table != nullptr && n->scale_count <= kMaxCachedScalePoints) {
                    for (uint32_t i = 0; i < n->scale_count; ++i) {
                        e.scale_directions.push_back(direction(n->head.position, n->scale_table[i]));
                    }
                }
                break;
            }
            default:
                e.picture = load_picture(*gauge, id, true);
                break;
        }
    }
    if (first->kind == ElementKind::STATIC_IMAGE_ELEMENT) {
        auto* background = reinterpret_cast<STATIC_IMAGE_ELEMENT*>(first);
        // Element 0 is the root whenever the list is not empty, because the walk starts with it.
        const Picture* picture = gauge->elements.empty() ? nullptr : gauge->elements[0].picture;
        // Even without its bitmap the background gets a picture record, so the
        // install routine's size pointer stays valid; the fault is reported.
        background->image = const_cast<PictureRecord*>(picture ? &picture->record : &placeholder_.record);
    } else {
        fault("the gauge's first element is not a static image");
    }
}

// Does nothing beyond checking the element; a pointer that is no gauge's root is noted as a fault.
// Draw, query and kill do the same.
void Host::svc_elements_initialize(ELEMENT_BASE* first) { gauge_for_element(first, "host_elements_initialize"); }
void Host::svc_elements_generate(ELEMENT_BASE* first, uint32_t phase) {
    // Keeps the phase the gauge passed on, which may differ from the one the host gave it.
    if (Gauge* gauge = gauge_for_element(first, "host_elements_generate")) gauge->last_generate_phase = phase;
}
void Host::svc_elements_draw(ELEMENT_BASE* first) { gauge_for_element(first, "host_elements_draw"); }
void Host::svc_elements_query(ELEMENT_BASE* first) { gauge_for_element(first, "host_elements_query"); }
void Host::svc_elements_kill(ELEMENT_BASE* first) { gauge_for_element(first, "host_elements_kill"); }

void Host::svc_elements_update(ELEMENT_BASE* first) {
    Gauge* gauge = gauge_for_element(first, "host_elements_update");
    if (gauge != nullptr) update_elements(*gauge);
}

void Host::read_into(HOST_VAR& var) {
    // Interpreted with the old type, so it has to come before the next two lines replace type and
    // value.
    const double previous = value_as_double(var);
    var.var_type = static_cast<uint32_t>(variables_.type(var.var_number));
    var.value = variables_.value(var.var_number);
    var.previous_value = previous;
}

// A callback, when present, decides the value and receives the freshly read variable. Number 0
// stands for no variable, and an axis with neither source reads 0.
double Host::read_axis(HOST_VAR& var, VALUE_CALLBACK callback) {
    if (var.var_number != 0) read_into(var);
    if (callback != nullptr) return callback(&var);
    return var.var_number != 0 ? value_as_double(var) : 0.0;
}

// Works out what each element shows and stores it in the element's state, in tree order, so
// callbacks run in that order too.
void Host::update_elements(Gauge& gauge) {
    for (auto& e : gauge.elements) {
        switch (e.kind) {
            case ElementKind::STATIC_IMAGE_ELEMENT:
                break;
            case ElementKind::NEEDLE_ELEMENT: {
                auto* n = reinterpret_cast<NEEDLE_ELEMENT*>(e.record);
                e.value = read_axis(n->value_var, n->value_callback);
                // With no scale points, the value is used directly as the angle.
                e.rotation = (n->scale_table != nullptr && n->scale_count > 0)
                                 ? needle_direction(*n, e.value, e.scale_directions)
                                 : e.value;
                break;
            }
            case ElementKind::STRING_ELEMENT: {
                auto* s = reinterpret_cast<STRING_ELEMENT*>(e.record);
                for (int i = 0; i < 3; ++i) {
                    // A source with neither variable nor callback keeps whatever values it had.
                    if (s->source_vars[i].var_number == 0 && s->value_callbacks[i] == nullptr) continue;
                    e.source_values[i] = read_axis(s->source_vars[i], s->value_callbacks[i]);
                    // The text callback is passed only the first value, so all three are put in
                    // the record before it is called.
                    s->host_values[i] = e.source_values[i];
                }
                if (s->text_callback != nullptr) s->text_callback(e.source_values[0]);
                // Whatever the gauge wrote, the text ends inside its buffer.
                if (e.text) e.text[e.text_capacity - 1] = '\0';
                break;
            }
            case ElementKind::SLIDER_ELEMENT: {
                auto* s = reinterpret_cast<SLIDER_ELEMENT*>(e.record);
                e.offset_x = read_axis(s->axis_x.var, s->axis_x.callback) * s->axis_x.scale;
                e.offset_y = read_axis(s->axis_y.var, s->axis_y.callback) * s->axis_y.scale;
                break;
            }
            case ElementKind::ICON_ELEMENT: {
                auto* icon = reinterpret_cast<ICON_ELEMENT*>(e.record);
                e.value = read_axis(icon->state_var, icon->state_callback);
                const int last = e.second != nullptr ? 1 : 0;
                // Without a second picture the index stays 0 whatever the value, so it never names
                // a picture that was not loaded.
                e.icon_picture = (e.value >= 1.0 && last == 1) ? 1 : 0;
                break;
            }
            case ElementKind::MOVING_IMAGE_ELEMENT: {
                auto* m = reinterpret_cast<MOVING_IMAGE_ELEMENT*>(e.record);
                const double vx = read_axis(m->axis_x.var, m->axis_x.callback);
                const double vy = read_axis(m->axis_y.var, m->axis_y.callback);
                // How far the second picture can move inside the first: heights or widths of 200
                // and 80 give 120. It is held at 0 when the second is the larger, and is 0 when
                // either is missing.
                const int travel_x = (e.picture && e.second) ? std::max(0, e.picture->width() - e.second->width()) : 0;
                const int travel_y = (e.picture && e.second) ? std::max(0, e.picture->height() - e.second->height()) : 0;
                e.offset_x = travel_fraction(vx, m->axis_x.min, m->axis_x.max) * travel_x;
                e.offset_y = travel_fraction(vy, m->axis_y.min, m->axis_y.max) * travel_y;
                break;
            }
            case ElementKind::SPRITE_ELEMENT: {
                auto* s = reinterpret_cast<SPRITE_ELEMENT*>(e.record);
                e.offset_x = read_axis(s->axis_x.var, s->axis_x.callback) * s->axis_x.scale;
                e.offset_y = read_axis(s->axis_y.var, s->axis_y.callback) * s->axis_y.scale;
                // The scaled reading is negated, so a positive one turns the sprite by a negative
                // angle.
                e.rotation = -(read_axis(s->axis_rotation.var, s->axis_rotation.callback) * s->axis_rotation.scale);
                break;
            }
        }
    }
}

// ------------------------------------------------------------ mouse services

void Host::svc_mouse_install(MOUSE_AREA* list, GAUGEHDR* header, void* background_size) {
    // A gauge may install only its own list, and only while the host is calling it.
    if (current_ == nullptr || header != current_->header) {
        fault("host_mouse_install was given another gauge's header");
        return;
    }
    // Entry 0 must be the parent, because searches start at 1 and help_at falls back to entry 0.
    if (list == nullptr || list[0].area_kind != MouseAreaKind::PARENT) {
        fault("the mouse list does not start with a parent area");
        return;
    }
    // Looks for the end record before accepting the list. The record must lie below index
    // kMaxMouseAreas, the same limit that area_at and help_at use.
    int end = 1;
    while (end < kMaxMouseAreas && list[end].area_kind != MouseAreaKind::END_OF_LIST) ++end;
    if (end == kMaxMouseAreas) {
        fault("the mouse list has no end record within " + std::to_string(kMaxMouseAreas) + " areas");
        return;
    }
    // The elements must already be installed, as that is when the gauge's background gets the
    // record whose size is expected here.
    const Picture* background = current_->elements.empty() ? nullptr : current_->elements[0].picture;
    const void* expected = background ? static_cast<const void*>(&background->record.width)
                                      : static_cast<const void*>(&placeholder_.record.width);
    // The addresses are compared, not the sizes, so a copy of the right numbers is refused. This
    // check also guarantees that the pointer leads into a record of the host's own before it is
    // read.
    if (background_size != expected) {
        fault("host_mouse_install was not given the background picture's size");
        return;
    }
    // Width and height are read as two neighbouring integers, so the record must keep height
    // directly after width.
    const auto* size = static_cast<const int32_t*>(background_size);
    current_->mouse_width = size[0];
    current_->mouse_height = size[1];
    current_->mouse_list = list;
}

void Host::svc_mouse_register(MOUSE_AREA* list, GAUGEHDR* header) {
    if (current_ == nullptr || header != current_->header || list != current_->mouse_list) {
        fault("host_mouse_register was given a mouse list that was not installed");
        return;
    }
    // Until this is set, area_at and help_at ignore the list, even though it is installed.
    current_->mouse_registered = true;
}

void Host::svc_mouse_unregister(MOUSE_AREA* list, GAUGEHDR* header) {
    if (current_ == nullptr || header != current_->header || list != current_->mouse_list) {
        fault("host_mouse_unregister was given a mouse list that was not installed");
        return;
    }
    current_->mouse_registered = false;
    // A gauge may unregister from inside its own handler; ending the hold keeps repeats and drags
    // from reaching the list afterwards.
    if (held_.gauge == current_) held_ = HeldMouse{};
}

// ------------------------------------------------------------ variables and events

void Host::svc_send_event(uint32_t event, uint32_t value) {
    // The receiver runs first, because the log entry records whether the event was applied. With
    // no receiver it is logged as not applied; outside any gauge the sender is -1.
    const bool applied = on_event ? on_event(event, value) : false;
    events_.add(LoggedEvent{cycles_, current_ ? current_->sender : -1, event, value, applied});
}

// Initializing is an ordinary read, so previous_value becomes whatever the record held before. A
// null pointer is ignored.
void Host::svc_var_init(HOST_VAR* var) {
    if (var != nullptr) read_into(*var);
}

void Host::svc_var_read(HOST_VAR* var) {
    if (var != nullptr) read_into(*var);
}

// The pointer leads into the list of names, so it should not be kept across a registration or
// removal.
const NamedVariable* Host::named_variable(const std::string& name) const {
    for (const auto& n : named_) {
        if (n.name == name) return &n;
    }
    return nullptr;
}

// Lists the registered names first, then those that were only asked for. The labels of binding
// gauges appear once each, even when two gauges share a label.
std::vector<BusName> Host::bus() const {
    std::vector<BusName> names;
    for (const auto& n : named_) names.push_back(BusName{n.name, &n, {}});
    for (const auto& request : bind_requests_) {
        const auto& name = request.first;
        const auto* binder = request.second;
        auto it = std::find_if(names.begin(), names.end(), [&](const BusName& b) { return b.name == name; });
        // A name somebody wanted but nobody has registered gets an entry with a null variable.
        if (it == names.end()) it = names.insert(names.end(), BusName{name, nullptr, {}});
        const std::string label = binder ? binder->label : "?";
        if (std::find(it->bound_by.begin(), it->bound_by.end(), label) == it->bound_by.end()) {
            it->bound_by.push_back(label);
        }
    }
    return names;
}

const std::string& Host::sender_label(int sender) const {
    static const std::string unknown = "?";
    // Events sent outside any gauge carry -1 and get the "?" label. The sign is tested first,
    // since -1 cast to size_t would be huge.
    return sender >= 0 && static_cast<size_t>(sender) < senders_.size() ? senders_[static_cast<size_t>(sender)] : unknown;
}

void Host::svc_named_var_register(void* storage, uint32_t type, const char* name) {
    if (storage == nullptr || name == nullptr || name[0] == '\0') {
        fault("host_named_var_register was given no storage or no name");
        return;
    }
    for (auto& n : named_) {
        if (n.name != name) continue;
        // The first gauge to register a name keeps it; another one trying is a fault and changes
        // nothing. The owner itself may register again to replace the storage or type.
        if (n.owner != current_) {
            fault(std::string("named variable \"") + name + "\" is already registered by " +
                  (n.owner ? n.owner->label : std::string("another gauge")));
            return;
        }
        n.storage = storage;
        n.type = type;
        return;
    }
    named_.push_back(NamedVariable{name, storage, type, current_});
}

void Host::svc_named_var_bind(HOST_VAR* var, const char* name) {
    if (var == nullptr || name == nullptr) return;
    // Cleared before the search, so an unknown name leaves a null pointer the gauge can test for.
    var->var_pointer = nullptr;
    const std::pair<std::string, Gauge*> request{name, current_};
    // Kept whether or not the name is found, since bus() reports unmet requests too. Each pair of
    // name and gauge is stored once.
    if (std::find(bind_requests_.begin(), bind_requests_.end(), request) == bind_requests_.end()) {
        bind_requests_.push_back(request);
    }
    // Bound once, at bind time: a name registered later stays unbound here.
    for (const auto& n : named_) {
        if (n.name != name) continue;
        // The record now points straight at the owner's storage, so later use of the variable does
        // not pass through the host.
        var->var_pointer = n.storage;
        var->var_type = n.type;
        // Remembered so that the pointer can be set to null when the owner unregisters the name or
        // is unloaded.
        bindings_.push_back(Binding{var, n.name, current_});
        return;
    }
}

void Host::svc_named_var_unregister(const char* name) {
    if (name == nullptr) return;
    auto it = std::find_if(named_.begin(), named_.end(), [&](const NamedVariable& n) { return n.name == name; });
    // Only the gauge that registered a name can withdraw it; any other request is ignored without
    // a fault.
    if (it == named_.end() || it->owner != current_) return;
    // Nobody may write into the owner's storage once it has let go of it.
    for (auto& b : bindings_) {
        if (b.name == name) b.record->var_pointer = nullptr;
    }
    std::erase_if(bindings_, [&](const Binding& b) { return b.name == name; });
    named_.erase(it);
}

}  // namespace host
