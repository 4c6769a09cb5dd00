// The panel host: the stand-in for the simulator's panel system.
//
// It loads gauge module files, hands each module the PANELS service table,
// drives every gauge through its service routines, keeps the simulator and
// named variables, logs the events the gauges send and hands each to
// whoever drives the flight (see on_event), runs the mouse
// areas, and works out what every element shows. The only contract with a
// module is the binary one: ImportTable, Linkage, GAUGEHDR, the element and
// mouse records and the PANELS slots.
//
// Lifecycle of a panel: load all modules, install all gauges, initialize all,
// then cycles of update / generate / draw, then kill all and unload. Every
// gauge is installed before any is initialized: the named-variable bus relies
// on it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/panels.h"
#include "frame/records.h"
#include "host/picture.h"
#include "host/variables.h"

namespace host {

class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ModuleImage;

// A module file the host has loaded: a native shared object, or in the
// 32-bit and Windows builds a shipped .gau file.
struct ModuleFile {
    ModuleFile();
    ~ModuleFile();
    std::filesystem::path path;
    std::string name;  // file name without its extension: "yorlen"
    std::unique_ptr<ModuleImage> image;  // the file as this build's loader brought it in
    IMPORT_TABLE* import_table = nullptr;
    LINKAGE* linkage = nullptr;
    HINSTANCE resources = nullptr;  // the gauge's resource_file_handle
};

// What one element shows, worked out at each elements update.
struct ElementState {
    ELEMENT_BASE* record = nullptr;
    ElementKind kind = ElementKind::STATIC_IMAGE_ELEMENT;
    int parent = -1;  // index in the gauge's element list, -1 for the root
    int depth = 0;

    const Picture* picture = nullptr;  // the element's bitmap
    const Picture* second = nullptr;   // an icon's second picture, or a window picture

    double value = 0.0;     // needle: the value shown; icon: the state value
    int icon_picture = 0;   // icon: 0 first picture, 1 second
    double offset_x = 0.0;  // slider: picture moved by; moving image: the bitmap's shift behind its
    double offset_y = 0.0;  // window (up and left); sprite: the texture's shift (right and down)
    // Needle and sprite: degrees clockwise to turn the picture from the way it
    // is drawn. A needle with a scale table is drawn tip to the right, so this
    // is the direction from the pivot to its tip; one without turns by its
    // value. A sprite turns by its value times its scale, counter-clockwise.
    double rotation = 0.0;
    double source_values[3] = {0, 0, 0};  // string: values after the value callbacks
    std::vector<double> scale_directions;  // needle: each scale point's direction from the pivot

    std::unique_ptr<char[]> text;  // string: the buffer the gauge writes
    size_t text_capacity = 0;

    bool hidden() const { return (record->image_flags & ELEMENT_HIDDEN_FLAG) != 0; }
};

enum class GaugeStage { Loaded, Installed, Initialized, Killed };

// Where a gauge stands on the panel, in panel pixels (used for drawing).
struct Placement {
    int x = 0;
    int y = 0;
    int width = 0;   // 0: the background picture's own size
    int height = 0;
};

struct Gauge {
    std::string label;  // how scripts and transcripts name it: the module name
    int sender = -1;    // its number in the host's list of senders (see Host::sender_label)
    ModuleFile* module = nullptr;
    GAUGEHDR* header = nullptr;
    GaugeStage stage = GaugeStage::Loaded;
    bool failed = false;  // a fault stopped it; the host no longer drives it
    Placement placement;

    std::vector<ElementState> elements;  // tree order: each element before its children
    std::vector<uint32_t> updated;       // the elements an update reads values for: all but still pictures
    std::vector<std::unique_ptr<Picture>> pictures;

    MOUSE_AREA* mouse_list = nullptr;
    bool mouse_registered = false;
    int32_t mouse_width = 0;  // background size the mouse list was laid out on
    int32_t mouse_height = 0;

    // Calls of each PANELS slot made while this gauge's routines ran.
    std::array<uint32_t, kPanelSlotCount> slot_calls{};
    // The phase the gauge last handed to host_elements_generate.
    uint32_t last_generate_phase = 0;
    // The first fault a host service found in this gauge's records.
    std::string error;

    ELEMENT_BASE* root() const { return header->element_list ? header->element_list[0] : nullptr; }
    // The background element the gauge installed its elements with: the
    // element services of every cycle name it, and it is at hand here.
    ELEMENT_BASE* installed_root = nullptr;
    uint32_t calls(PanelSlot slot) const { return slot_calls[slot / 4]; }
    const ElementState* element_of_kind(ElementKind kind, int nth = 0) const;
};

struct LoggedEvent {
    uint64_t cycle;
    int gauge;  // the sending gauge's number (Host::sender_label), -1 when unknown
    uint32_t event;
    uint32_t value;
    bool applied;  // whoever drives the flight acted on it
};

// Every event the gauges sent, oldest first. Bounded: it keeps the latest
// `capacity` events in a ring (the total count keeps counting), so a long
// flight costs no memory growth and an event costs one store.
//
// The ring's storage is reserved whole at the start: filling it never moves
// what is kept (a light switch that is off sends an event every update, so a
// growing log would copy itself over and over in the first hour), and the
// system hands out the pages of a large block only as they are first written.
class EventLog {
public:
    explicit EventLog(size_t capacity);
    void add(const LoggedEvent& event) {
        if (slots_.size() < capacity_) {
            slots_.push_back(event);  // within the reserved block: never a reallocation
        } else {
            slots_[static_cast<size_t>(total_ % capacity_)] = event;
        }
        ++total_;
    }
    size_t size() const { return slots_.size(); }
    uint64_t total() const { return total_; }
    // The i-th kept event, 0 the oldest.
    const LoggedEvent& operator[](size_t i) const {
        return slots_[static_cast<size_t>((total_ - slots_.size() + i) % capacity_)];
    }
    // Events with a running index at or after `index` (see total()).
    std::vector<LoggedEvent> since(uint64_t index) const;

private:
    size_t capacity_;
    std::vector<LoggedEvent> slots_;
    uint64_t total_ = 0;
};

struct NamedVariable {
    std::string name;
    void* storage = nullptr;
    uint32_t type = 0;
    Gauge* owner = nullptr;
};

// A name on the named-variable bus: registered by an owner, bound by gauges
// that read or write it, or both.
struct BusName {
    std::string name;
    const NamedVariable* variable = nullptr;  // the owner's registration; nullptr when nobody owns it
    std::vector<std::string> bound_by;        // labels of the gauges that bound it
};

struct HostOptions {
    size_t event_log_capacity = 1 << 16;
};

class Host {
public:
    // Mouse repeat while a 0x20200000 area is held: first repeat after this
    // many cycles, then one every interval.
    static constexpr int kRepeatDelayCycles = 9;
    static constexpr int kRepeatIntervalCycles = 3;
    static constexpr double kCycleSeconds = 1.0 / 18.0;
    // A mouse list with no end record within this many areas is refused.
    static constexpr int kMaxMouseAreas = 256;

    explicit Host(HostOptions options = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Loads a module file (once per path), checks its exports and hands it the
    // PANELS table; calls module_init. Throws HostError with a clear message.
    ModuleFile& load_module(const std::filesystem::path& path);
    // Adds the module's gauge of that name ("" for its first) to the panel.
    Gauge& add_gauge(ModuleFile& module, const std::string& gauge_name = "");
    Gauge& add_gauge(const std::filesystem::path& module_path, const std::string& gauge_name = "");

    void install_all();
    void initialize_all();
    void start() { install_all(); initialize_all(); }
    // Whoever drives the flight behind the panel (the aircraft model, a
    // recorded flight, a live feed) hooks in here; the host knows none of
    // them. before_cycle is called at the start of every cycle, whoever runs
    // the cycles (a script, a replay, a window), to set the variables for it;
    // on_event with every event a gauge sends, and says whether it acted on
    // it; the host logs the event with the answer. Unset, the variables stay as they are
    // and no event acts.
    std::function<void()> before_cycle;
    std::function<bool(uint32_t event, uint32_t value)> on_event;
    // One host cycle: the variables are set for it, each gauge is updated,
    // generated and drawn, and held mouse buttons repeat.
    void cycle();
    void run(int cycles);
    // Calls one gauge's generate routine with a phase of the caller's choice.
    void generate(Gauge& gauge, uint32_t phase);
    void kill_all();
    // Kills what is still alive, calls module_deinit and unloads every module.
    void unload_all();

    // Mouse actions, in the gauge's background pixels. press() finds the
    // first child area of the gauge's registered list containing the point
    // and calls its handler for a click or the start of a drag; false when no
    // area took it.
    bool press(Gauge& gauge, int x, int y);
    void move(int x, int y);
    void release();
    bool click(Gauge& gauge, int x, int y);
    // Help number shown over a point: the area under it, else the parent's.
    uint32_t help_at(const Gauge& gauge, int x, int y) const;
    // Index in the gauge's mouse list of the child area a press at the point
    // would take, or -1 when none would (also when the list is not registered).
    int area_at(const Gauge& gauge, int x, int y) const;
    // Where a drag of `steps` steps from `from` to `to` stands after `step`
    // of them, on one axis: always between the two ends, whatever they are.
    static int drag_point(int from, int to, int step, int steps);

    Variables& variables() { return variables_; }
    EventLog& events() { return events_; }
    const std::vector<NamedVariable>& named_variables() const { return named_; }
    const NamedVariable* named_variable(const std::string& name) const;
    // The bus as it stands: every registered name, in the order registered,
    // then every name a gauge bound that nobody owns, in the order bound.
    std::vector<BusName> bus() const;
    // The label of the gauge with that sender number: events keep naming
    // their sender after it has been unloaded. "?" for -1.
    const std::string& sender_label(int sender) const;
    // A gauge's HOST_VAR record bound to a named variable.
    struct Binding {
        HOST_VAR* record;
        std::string name;
        Gauge* binder;
    };
    // Every live binding, in the order the gauges bound.
    const std::vector<Binding>& bindings() const { return bindings_; }
    // The gauge whose mouse button is held down, and its area; nullptr when none.
    const Gauge* held_gauge() const { return held_.gauge; }
    int held_area() const { return held_.area; }
    std::vector<std::unique_ptr<Gauge>>& gauges() { return gauges_; }
    Gauge* find_gauge(const std::string& label);
    uint64_t cycle_count() const { return cycles_; }
    // The pilot's current selection (a radio's frequency digits, say): string
    // elements draw the characters their highlight table gives for it in
    // their highlight colour. 0: nothing selected.
    int32_t highlight_selection() const { return highlight_selection_; }
    void set_highlight_selection(int32_t selection) { highlight_selection_ = selection; }

    // ------------------------------------------------------------------
    // The PANELS services, called from the slot table. Public for the slot
    // functions only; gauges reach them through PANELS.
    void svc_elements_install(ELEMENT_BASE* first, HINSTANCE resources);
    void svc_elements_initialize(ELEMENT_BASE* first);
    void svc_elements_update(ELEMENT_BASE* first);
    void svc_elements_generate(ELEMENT_BASE* first, uint32_t phase);
    void svc_elements_draw(ELEMENT_BASE* first);
    void svc_elements_query(ELEMENT_BASE* first);
    void svc_elements_kill(ELEMENT_BASE* first);
    void svc_mouse_install(MOUSE_AREA* list, GAUGEHDR* header, void* background_size);
    void svc_mouse_register(MOUSE_AREA* list, GAUGEHDR* header);
    void svc_mouse_unregister(MOUSE_AREA* list, GAUGEHDR* header);
    void svc_send_event(uint32_t event, uint32_t value);
    void svc_named_var_register(void* storage, uint32_t type, const char* name);
    void svc_var_init(HOST_VAR* var);
    void svc_named_var_bind(HOST_VAR* var, const char* name);
    void svc_var_read(HOST_VAR* var);
    void svc_named_var_unregister(const char* name);
    void count_slot(PanelSlot slot) {
        if (current_ != nullptr) ++current_->slot_calls[slot / 4];
    }

private:
    struct HeldMouse {
        Gauge* gauge = nullptr;
        int area = -1;
        int cycles_held = 0;
    };

    HostOptions options_;
    Variables variables_;
    EventLog events_;
    std::vector<std::unique_ptr<ModuleFile>> modules_;
    std::vector<std::unique_ptr<Gauge>> gauges_;
    std::vector<NamedVariable> named_;
    std::vector<Binding> bindings_;
    // Every name a gauge asked to bind, found or not: (name, binder).
    std::vector<std::pair<std::string, Gauge*>> bind_requests_;
    std::vector<std::string> senders_;  // every gauge ever added, by sender number
    Gauge* current_ = nullptr;
    HeldMouse held_;
    uint64_t cycles_ = 0;
    int32_t highlight_selection_ = 0;
    Picture placeholder_;  // stands behind a background whose bitmap is missing

    // Runs one of a gauge's routines with the gauge as the caller of any host
    // service, then reports a fault the services found.
    template <typename Call>
    void call_gauge(Gauge& gauge, const char* what, Call&& call);
    // The gauge whose background `first` is: the running gauge's, found at
    // once at every update, generate and draw; else looked for (and a fault
    // of the running gauge when no gauge has it).
    Gauge* gauge_for_element(ELEMENT_BASE* first, const char* service);
    Gauge* look_for_gauge_of_element(ELEMENT_BASE* first, const char* service);
    void fault(const std::string& message);
    void read_into(HOST_VAR& var);
    double read_axis(HOST_VAR& var, VALUE_CALLBACK callback);
    void update_elements(Gauge& gauge);
    void build_elements(Gauge& gauge, ELEMENT_BASE* root);
    const Picture* load_picture(Gauge& gauge, uint32_t resource_id, bool required);
    void call_handler(Gauge& gauge, int area, int x, int y, uint32_t action);
    void forget_gauge_references(Gauge& gauge);
    void kill_gauge(Gauge& gauge);
};

// The PANELS table every loaded module receives; its slots reach whichever
// Host is active (the last one constructed and not yet destroyed).
PANELS* panels_table();

}  // namespace host
