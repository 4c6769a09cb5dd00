/*
 * Turns the state of a gauge host into JSON for a web page: the panel layout, one gauge's elements
 * and mouse areas, what lies under the pointer, stored settings, logged events and the live
 * variables. The small helpers in the first unnamed namespace put enum values, flags and element
 * geometry into words and boxes, and the view functions assemble those into objects. Live state
 * takes two steps: read_live_state copies figures from the host into a LiveState, then
 * live_state_view formats that copy without being handed the host. The copy still holds pointers
 * to gauges and variable descriptions, so those must outlive it. Missing things mostly go out as
 * null, an empty string or zero rather than as an error.
 */
#include "views.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "flight/aircraft.h"
#include "flight/gauges.h"
#include "flight/script.h"
#include "flight/stored_state.h"
#include "flight/variable_use.h"
#include "platform/native.h"
#include "platform/registry_control.h"
#include "render/draw.h"

namespace bench::web {

using json = nlohmann::json;

// Uppercase digits without padding, so 255 gives "0xFF" and 0 gives "0x0". The longest result,
// "0x" with eight digits and the terminator, takes 11 of the 16 bytes.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

namespace {

// Used for the registry reads in state_directory_view, which also spells the same path out with
// its root key for display; change both together.
constexpr const char* kRadioKey = "SOFTWARE\\WEXA";

// The switch has no default, so a compiler that warns about unhandled enumerators will point here
// when a kind is added. The "?" after it covers a value outside the enum.
const char* kind_name(ElementKind kind) {
    switch (kind) {
        case ElementKind::STATIC_IMAGE_ELEMENT: return "static image";
        case ElementKind::NEEDLE_ELEMENT: return "needle";
        case ElementKind::STRING_ELEMENT: return "string";
        case ElementKind::SLIDER_ELEMENT: return "slider";
        case ElementKind::ICON_ELEMENT: return "icon";
        case ElementKind::MOVING_IMAGE_ELEMENT: return "moving image";
        case ElementKind::SPRITE_ELEMENT: return "sprite";
    }
    return "?";
}

// Takes a plain integer rather than an enum, so unknown cursor numbers have to land somewhere:
// they read as "none".
const char* cursor_name(int32_t cursor) {
    switch (cursor) {
        case CURSOR_UP: return "up";
        case CURSOR_DOWN: return "down";
        case CURSOR_HAND: return "hand";
        default: return "none";
    }
}

json image_flag_names(uint32_t flags) {
    json names = json::array();
    if (flags & ELEMENT_HIDDEN_FLAG) names.push_back("hidden");
    // Black see-through wins: when both see-through bits are set, only the first name is listed.
    if (flags & IMAGE_BLACK_SEE_THROUGH_FLAG) {
        names.push_back("black see-through");
    } else if (flags & IMAGE_OUTLINE_SEE_THROUGH_FLAG) {
        names.push_back("black outline see-through");
    }
    return names;
}

// The tests are independent, so one area can carry several names at once, and an empty array means
// none of these bits is set.
json flag_names(uint32_t flags) {
    json names = json::array();
    if (flags & MOUSE_CLICK) names.push_back("click");
    if (flags & MOUSE_REPEAT_BIT) names.push_back("repeat while held");
    if (flags & MOUSE_DRAG) names.push_back("drag");
    return names;
}

// Shared by gauge_view and live_state_view, so both describe a stage in the same words. Note that
// Initialized is shown as "flying".
const char* stage_name(host::GaugeStage stage) {
    switch (stage) {
        case host::GaugeStage::Loaded: return "loaded";
        case host::GaugeStage::Installed: return "installed";
        case host::GaugeStage::Initialized: return "flying";
        case host::GaugeStage::Killed: return "killed";
    }
    return "?";
}

// How an element is drawn on its gauge, as a box in background pixels: where
// hovering it in the exploded view outlines it.
json outline_of(const host::ElementState& e) {
    const auto& p = e.record->position;
    // Without a picture to measure, the box stays at the element's position with zero size.
    double x = p.x, y = p.y, w = 0, h = 0;
    switch (e.kind) {
        case ElementKind::STRING_ELEMENT: {
            // The record pointer has the common element type; e.kind tells which larger structure
            // it really points to. The cast is valid only under the matching case label, here and
            // in element_variables.
            const auto* s = reinterpret_cast<const STRING_ELEMENT*>(e.record);
            w = s->box_size.x;
            h = s->box_size.y;
            break;
        }
        case ElementKind::NEEDLE_ELEMENT: {
            if (!e.picture) break;
            // The picture turned about its pivot, which stands on `position`.
            const double turn = e.rotation * M_PI / 180.0, c = std::cos(turn), s = std::sin(turn);
            // Corners are measured from the pivot: image_offset is the pivot's place inside the
            // picture, so the picture's left edge lies at minus that offset.
            const double left = -e.record->image_offset.x, top = -e.record->image_offset.y;
            // Starting values far outside any gauge, so the first corner replaces all four.
            double min_x = 1e9, min_y = 1e9, max_x = -1e9, max_y = -1e9;
            for (double cx : {left, left + e.picture->width()}) {
                for (double cy : {top, top + e.picture->height()}) {
                    // Turns the corner about the pivot, then moves it to the element's position.
                    // Take position (50, 50), a 10 by 40 picture, pivot (5, 35) and a turn of 90
                    // degrees: cx is -5 or 5 and cy is -35 or 5, so rx is 85 or 45 and ry is 45 or
                    // 55. The box becomes x 45, y 45, width 40, height 10, the upright needle now
                    // lying on its side.
                    const double rx = p.x + cx * c - cy * s, ry = p.y + cx * s + cy * c;
                    min_x = std::min(min_x, rx), max_x = std::max(max_x, rx);
                    min_y = std::min(min_y, ry), max_y = std::max(max_y, ry);
                }
            }
            x = min_x, y = min_y, w = max_x - min_x, h = max_y - min_y;
            break;
        }
        case ElementKind::SLIDER_ELEMENT:
            // A slider's offsets move the whole picture, so they move the box too. For moving
            // images and sprites the offsets shift what is seen through a fixed window, and the
            // box stays put.
            x += e.offset_x, y += e.offset_y;
            [[fallthrough]];
        case ElementKind::STATIC_IMAGE_ELEMENT:
        case ElementKind::ICON_ELEMENT:
            if (e.picture) w = e.picture->width(), h = e.picture->height();
            break;
        case ElementKind::MOVING_IMAGE_ELEMENT:
        case ElementKind::SPRITE_ELEMENT: {
            // What shows is the window picture's opening.
            const host::Picture* window = e.second ? e.second : e.picture;
            if (window) w = window->width(), h = window->height();
            break;
        }
    }
    return {{"x", x}, {"y", y}, {"width", w}, {"height", h}};
}

// What an element shows, in a few words.
std::string shows(const host::ElementState& e) {
    std::ostringstream out;
    // Fixed notation with two decimals applies to floating-point figures, so 12.3456 reads 12.35;
    // integers and text pass unchanged.
    out.setf(std::ios::fixed);
    out.precision(2);
    switch (e.kind) {
        case ElementKind::STATIC_IMAGE_ELEMENT: out << "its picture"; break;
        case ElementKind::NEEDLE_ELEMENT: out << "value " << e.value << ", turned " << e.rotation << " deg"; break;
        // Text may not have been set yet, and streaming a null character pointer is undefined,
        // hence the empty string in its place.
        case ElementKind::STRING_ELEMENT: out << "text \"" << (e.text ? e.text.get() : "") << "\""; break;
        case ElementKind::SLIDER_ELEMENT: out << "moved by (" << e.offset_x << ", " << e.offset_y << ")"; break;
        case ElementKind::ICON_ELEMENT:
            // The second picture's resource number is the record's own plus 3: with resource 100,
            // icon_picture 0 reads "its first picture 100" and any other value "its second picture
            // 103".
            out << (e.icon_picture == 0 ? "its first picture " : "its second picture ")
                << (e.icon_picture == 0 ? e.record->resource_id : e.record->resource_id + 3);
            break;
        case ElementKind::MOVING_IMAGE_ELEMENT: out << "bitmap shifted (" << e.offset_x << ", " << e.offset_y << ")"; break;
        case ElementKind::SPRITE_ELEMENT:
            out << "texture shifted (" << e.offset_x << ", " << e.offset_y << "), turned " << e.rotation << " deg";
            break;
    }
    return out.str();
}

// Describes one variable reference of an element. The "named" key appears only when the reference
// points at the storage of one of the host's named variables, so a reader must allow for its
// absence.
json variable_json(const char* role, const HOST_VAR& var, const host::Host& host) {
    json v = {{"role", role}, {"number", var.var_number}};
    // Null for a number the variable table does not know; the name then goes out as null and the
    // value is treated as a plain number.
    const auto* info = host::Variables::info(var.var_number);
    v["name"] = info ? json(info->name) : json(nullptr);
    if (var.var_pointer != nullptr) {
        for (const auto& n : host.named_variables()) {
            // The match is by storage address, since the reference holds a pointer and not a name.
            // The loop runs to the end, so a later entry with the same storage would replace an
            // earlier one.
            if (n.storage == var.var_pointer) v["named"] = n.name;
        }
    }
    // The table's type decides which member of the value is read: code variables go out as a hex
    // string, the rest as a JSON number.
    v["value"] = info && info->type == host::VarType::Code ? json(hex(var.value.code)) : json(var.value.number);
    return v;
}

json element_variables(const host::ElementState& e, const host::Host& host) {
    json list = json::array();
    // A source on the variable no display reads (a radio's standby, which its
    // gauge writes into the text itself) is no source worth listing.
    auto add = [&](const char* role, const HOST_VAR& var) {
        // Both number tests count only when there is no pointer. A reference with a pointer is
        // listed even if its number is 0, because the pointer is then the real source.
        if (var.var_pointer == nullptr && (var.var_number == 0 || var.var_number == host::kVarUnused)) return;
        list.push_back(variable_json(role, var, host));
    };
    switch (e.kind) {
        case ElementKind::STATIC_IMAGE_ELEMENT: break;
        case ElementKind::NEEDLE_ELEMENT: add("value", reinterpret_cast<const NEEDLE_ELEMENT*>(e.record)->value_var); break;
        case ElementKind::STRING_ELEMENT: {
            const auto* s = reinterpret_cast<const STRING_ELEMENT*>(e.record);
            const char* roles[] = {"source 1", "source 2", "source 3"};
            // The role follows the slot, not the order of listing: with the second slot unused,
            // the list holds "source 1" and "source 3".
            for (int i = 0; i < 3; ++i) add(roles[i], s->source_vars[i]);
            break;
        }
        case ElementKind::SLIDER_ELEMENT: {
            const auto* s = reinterpret_cast<const SLIDER_ELEMENT*>(e.record);
            add("across", s->axis_x.var);
            add("down", s->axis_y.var);
            break;
        }
        case ElementKind::ICON_ELEMENT: add("state", reinterpret_cast<const ICON_ELEMENT*>(e.record)->state_var); break;
        case ElementKind::MOVING_IMAGE_ELEMENT: {
            const auto* m = reinterpret_cast<const MOVING_IMAGE_ELEMENT*>(e.record);
            add("across", m->axis_x.var);
            add("down", m->axis_y.var);
            break;
        }
        case ElementKind::SPRITE_ELEMENT: {
            const auto* s = reinterpret_cast<const SPRITE_ELEMENT*>(e.record);
            add("across", s->axis_x.var);
            add("down", s->axis_y.var);
            add("turn", s->axis_rotation.var);
            break;
        }
    }
    return list;
}

}  // namespace

json panel_view(host::Host& host, const host::PanelLayout& layout, const std::filesystem::path& state_dir) {
    json gauges = json::array();
    for (const auto& g : host.gauges()) {
        int width = 0, height = 0;
        // Fills width and height with the size as placed on the panel, which may differ from the
        // background size that gauge_view reports.
        host::placed_size(*g, g->placement, width, height);
        json gauge = {{"label", g->label},
                      {"module", g->module ? g->module->name : ""},
                      {"name", g->header && g->header->gauge_name ? g->header->gauge_name : ""},
                      {"x", g->placement.x},
                      {"y", g->placement.y},
                      {"width", width},
                      {"height", height}};
        gauges.push_back(gauge);
    }
    // The cycle rate is a literal here and is not read from the host, so a change of rate
    // elsewhere must be repeated in this object.
    json panel = {{"width", layout.width},
                  {"height", layout.height},
                  {"background", hex(layout.background)},
                  {"cycles_per_second", 18},
                  {"state_directory", state_dir.string()},
                  {"gauges", gauges}};
    return panel;
}

// Describes one gauge in full. The index of each element is its position in gauge.elements, and
// the outline boxes are in pixels of the background picture whose size is given as the gauge's
// width and height.
json gauge_view(host::Host& host, const host::Gauge& gauge) {
    json elements = json::array();
    for (size_t i = 0; i < gauge.elements.size(); ++i) {
        const auto& e = gauge.elements[i];
        json element = {{"index", i},
                        {"parent", e.parent},
                        {"depth", e.depth},
                        {"kind", kind_name(e.kind)},
                        {"resource_id", e.record->resource_id == kNoResource ? json(nullptr) : json(e.record->resource_id)},
                        {"position", {{"x", e.record->position.x}, {"y", e.record->position.y}}},
                        {"image_flags", hex(e.record->image_flags)},
                        {"image_flag_names", image_flag_names(e.record->image_flags)},
                        {"hidden", e.hidden()},
                        {"variables", element_variables(e, host)},
                        {"value", e.value},
                        {"shows", shows(e)},
                        {"outline", outline_of(e)}};
        // Holds zero to two resource numbers, first picture before second. A missing picture is
        // left out and not marked, so the position in the array does not tell which one it is.
        json pictures = json::array();
        if (e.picture) pictures.push_back(e.picture->resource_id);
        if (e.second) pictures.push_back(e.second->resource_id);
        element["pictures"] = pictures;
        // A string's value is its text.
        if (e.kind == ElementKind::STRING_ELEMENT) element["text"] = e.text ? std::string(e.text.get()) : std::string();
        elements.push_back(element);
    }
    json areas = json::array();
    if (gauge.mouse_list != nullptr) {
        // The mouse list is a bare pointer with no length. It ends at its END_OF_LIST entry, and
        // kMaxMouseAreas bounds the walk if that entry does not turn up.
        for (int i = 0; i < host::Host::kMaxMouseAreas; ++i) {
            const MOUSE_AREA& a = gauge.mouse_list[i];
            const char* kind = a.area_kind == MouseAreaKind::PARENT  ? "parent"
                               : a.area_kind == MouseAreaKind::CHILD ? "child"
                                                                     : "end";
            const char* help = flight::help_text(a.help_id);
            // The index is the same one that hover_view reports as "area", so the page can match
            // the two. The handler goes out only as whether one is set, not as an address.
            areas.push_back({{"index", i},
                             {"kind", kind},
                             {"box", {{"x", a.x}, {"y", a.y}, {"width", a.width}, {"height", a.height}}},
                             {"cursor", a.cursor},
                             {"cursor_name", cursor_name(a.cursor)},
                             {"help_id", hex(a.help_id)},
                             {"help", help ? json(help) : json(nullptr)},
                             {"flags", hex(a.mouse_flags)},
                             {"flag_names", flag_names(a.mouse_flags)},
                             {"handler", a.handler != nullptr}});
            // Tested after the push, so the end marker itself appears as the last area in the
            // list.
            if (a.area_kind == MouseAreaKind::END_OF_LIST) break;
        }
    }
    // Element 0 supplies the background. A gauge with no elements, or whose first element has no
    // picture, reports a size of 0 by 0.
    const host::Picture* background = gauge.elements.empty() ? nullptr : gauge.elements[0].picture;
    // The picture version is shifted down 16 bits and then cut to the 32 bits that hex takes:
    // 0x123456789ABC would go out as "0x12345678".
    json view = {{"label", gauge.label},
                 {"module", gauge.module ? gauge.module->name : ""},
                 {"stage", stage_name(gauge.stage)},
                 {"failed", gauge.failed},
                 {"error", gauge.error},
                 {"width", background ? background->width() : 0},
                 {"height", background ? background->height() : 0},
                 {"mouse_registered", gauge.mouse_registered},
                 // Changes whenever the gauge's picture does: the page
                 // asks for the picture again only then.
                 {"picture_version", hex(static_cast<uint32_t>(render::picture_version(gauge, host.highlight_selection()) >> 16))},
                 {"elements", elements},
                 {"mouse_areas", areas}};
    return view;
}

// Answers for one point on the panel. gauge_at finds the gauge there and converts the point to
// that gauge's own coordinates in gx and gy, which the area and help lookups then use.
json hover_view(host::Host& host, int panel_x, int panel_y) {
    int gx = 0, gy = 0;
    host::Gauge* gauge = host::gauge_at(host, panel_x, panel_y, gx, gy);
    // These defaults are the whole answer when no gauge lies under the point. The x, y and flags
    // keys are absent here and are added only once there is something to report.
    json answer = {{"gauge", nullptr}, {"cursor", "none"}, {"help_id", 0}, {"help", nullptr}, {"area", -1}};
    if (gauge == nullptr) return answer;
    answer["gauge"] = gauge->label;
    answer["x"] = gx;
    answer["y"] = gy;
    const int area = host.area_at(*gauge, gx, gy);
    answer["area"] = area;
    // A negative index means no area at this point and must not reach mouse_list; the cursor then
    // stays "none".
    if (area >= 0) {
        const MOUSE_AREA& a = gauge->mouse_list[area];
        answer["cursor"] = cursor_name(a.cursor);
        answer["flags"] = flag_names(a.mouse_flags);
    }
    // Asked of the host separately and not taken from the area found above, so it is looked up
    // even where no area was hit. Here the id goes out as a number, while gauge_view sends it as a
    // hex string.
    const uint32_t help = host.help_at(*gauge, gx, gy);
    answer["help_id"] = help;
    const char* text = flight::help_text(help);
    answer["help"] = text ? json(text) : json(nullptr);
    return answer;
}

// Reports what is stored on disk: the two radio settings in the registry store, the hour meter
// file and the faults the platform layer has recorded.
json state_directory_view(const std::filesystem::path& state_dir) {
    json radios = json::array();
    for (const char* name : {flight::kNavComSettingsValue, flight::kNavAdfSettingsValue}) {
        uint32_t type = 0;
        size_t size = 0;
        json radio;
        // Called with no buffer first, which tells whether the value exists and how many bytes it
        // needs; the second call then fills a buffer of that size.
        if (platform_registry_get_value(kRadioKey, name, &type, nullptr, &size)) {
            std::vector<uint8_t> bytes(size);
            platform_registry_get_value(kRadioKey, name, &type, bytes.data(), &size);
            // Cuts the buffer to the length the second call reported, so the decoder sees no
            // leftover zero bytes.
            bytes.resize(size);
            const auto decoded = flight::decode_radio_settings(name, bytes);
            json fields = json::array();
            for (const auto& f : decoded.fields) fields.push_back({{"name", f.name}, {"code", hex(f.code)}, {"frequency", f.text}});
            radio = {{"value", name}, {"radio", decoded.radio}, {"stored", true}, {"bytes", decoded.size},
                     {"type", type}, {"problem", decoded.problem}, {"fields", fields}};
        } else {
            // There are no bytes to decode, so the radio's label is chosen from the value name.
            // The std::string makes this a comparison of text and not of pointers.
            radio = {{"value", name}, {"radio", std::string(name) == flight::kNavComSettingsValue ? "NAV/COM" : "NAV/ADF"}, {"stored", false}};
        }
        radios.push_back(radio);
    }
    // The meter's fields are sent whether or not the file was found; "present" tells the page
    // whether they mean anything.
    const auto meter = flight::read_hour_meter(state_dir);
    json faults = json::array();
    for (uint64_t i = 0; i < platform_state_fault_count(); ++i) faults.push_back(platform_state_fault(i));
    json answer = {{"path", state_dir.string()},
                   {"registry",
                    {{"file", platform_registry_store_path()},
                     {"key", "HKEY_CURRENT_USER\\SOFTWARE\\WEXA"},
                     {"load_error", platform_registry_load_error()},
                     {"radios", radios}}},
                   {"hour_meter",
                    {{"file", (state_dir / flight::kHourMeterFile).string()},
                     {"present", meter.present},
                     {"bytes", meter.size},
                     {"drums", meter.drums},
                     {"reading", meter.reading}}},
                   {"faults", faults}};
    return answer;
}

// The index comes from the caller, since the event itself does not supply it here. A negative
// gauge number means no gauge sent the event and becomes null. The value is sent twice, as a
// number and as its 32-bit pattern, so -1 would also show as "0xFFFFFFFF".
json event_view(const host::Host& host, const host::LoggedEvent& event, uint64_t index) {
    const char* name = flight::Aircraft::event_name(event.event);
    return {{"index", index},
            {"cycle", event.cycle},
            {"gauge", event.gauge >= 0 ? json(host.sender_label(event.gauge)) : json(nullptr)},
            {"event", hex(event.event)},
            {"name", name ? json(name) : json(nullptr)},
            {"value", event.value},
            {"value_hex", hex(event.value)},
            {"applied", event.applied}};
}

// ---------------------------------------------------------------- the live state

namespace {

// Every name on the bus: registered ones with their owner, then those
// bound that nobody owns (the master switch binds many the panel never
// registers).
void read_named(const host::Host& host, std::vector<LiveState::Named>& named) {
    const auto bus = host.bus();
    // Entries left from an earlier read are reused, so each field must be assigned again below,
    // including the ones for names without a variable. A field set only on some paths would show
    // the previous name's data.
    named.resize(bus.size());
    for (size_t i = 0; i < bus.size(); ++i) {
        const host::BusName& n = bus[i];
        LiveState::Named& into = named[i];
        into.name = n.name;
        into.owner = n.variable ? n.variable->owner : nullptr;
        into.type = n.variable ? n.variable->type : 0;
        into.stored = n.variable && n.variable->storage != nullptr;
        // Storage is followed only when "stored" is true, and is read as a 32-bit integer. The 0
        // used otherwise is a filler: named_view checks "stored" and sends null, so a real 0 and a
        // missing value stay distinct.
        into.value = into.stored ? *static_cast<const int32_t*>(n.variable->storage) : 0;
        into.binders = n.bound_by;
    }
}

// Works from the copied entries but follows each owner pointer for its label, so the owning gauges
// must still exist.
json named_view(const std::vector<LiveState::Named>& named) {
    json list = json::array();
    for (const auto& n : named) {
        // Type 0x13 is spelled out in words, 0 becomes null because read_named uses it for names
        // without a variable, and other types show their number, such as "0x1F".
        list.push_back({{"name", n.name},
                        {"owner", n.owner ? json(n.owner->label) : json(nullptr)},
                        {"type", n.type == 0x13 ? "32-bit integer" : n.type == 0 ? json(nullptr) : json(hex(n.type))},
                        {"value", n.stored ? json(n.value) : json(nullptr)},
                        {"binders", n.binders}});
    }
    return list;
}

}  // namespace

// A one-off read for callers that hold no LiveState; it gives the same list as the "named" part of
// live_state_view.
json named_variables_view(const host::Host& host) {
    std::vector<LiveState::Named> named;
    read_named(host, named);
    return named_view(named);
}

// Refreshes a LiveState in place, reusing its vectors between reads. It does not touch paused,
// speed or source, which live_state_view also sends, so the caller has to set those.
void read_live_state(flight::AircraftPanel& host, LiveState& state) {
    const auto& c = host.aircraft().controls();
    // Filled by position, so the order must match the members of the controls structure. The rpm
    // is rounded to a whole number, 2399.6 becoming 2400, and smaller wobbles do not change the
    // copy.
    state.controls = {c.engine_running, c.throttle, c.pitch_target, c.bank_target, host.highlight_selection(),
                      std::lround(host.aircraft().rpm())};
    const auto& known = host::Variables::known();
    state.variables.resize(known.size());
    for (size_t i = 0; i < known.size(); ++i) {
        const host::VariableInfo& info = known[i];
        // Points into the known variable table and does not copy the entry, so the table must stay
        // in place as long as the state is used.
        state.variables[i].info = &info;
        // One 64-bit field carries both types: a code as its integer value, a number as the bit
        // pattern of its double, so 1.0 is held as 0x3FF0000000000000. Only info->type tells
        // which, and live_state_view must undo it by the same test.
        state.variables[i].bits = info.type == host::VarType::Code ? host.variables().code(info.number)
                                                                   : std::bit_cast<uint64_t>(host.variables().number(info.number));
        state.variables[i].held = host.variables().held(info.number);
        state.variables[i].decoded = flight::decoded_value(host.variables(), info.number);
    }
    read_named(host, state.named);
    state.held = host.held_gauge();
    state.held_area = host.held_area();
    state.gauges.resize(host.gauges().size());
    for (size_t i = 0; i < host.gauges().size(); ++i) {
        const host::Gauge& g = *host.gauges()[i];
        // Stage and failure are copied as they stand now, while the label is read later through
        // the pointer.
        state.gauges[i] = {&g, g.stage, g.failed};
    }
}

// Formats a state filled by read_live_state. It needs no host, but follows the info, owner, held
// and gauge pointers stored in the state, so call it while they are still valid.
json live_state_view(const LiveState& state) {
    const auto& c = state.controls;
    json view;
    view["controls"] = {{"engine_running", c.engine_running}, {"throttle", c.throttle}, {"pitch", c.pitch},
                        {"bank", c.bank},  {"selection", c.selection}, {"rpm", c.rpm}};
    json variables = json::array();
    for (const auto& v : state.variables) {
        const bool code = v.info->type == host::VarType::Code;
        // Reverses the packing done in read_live_state: codes are narrowed to 32 bits for hex,
        // numbers are turned back into a double. Unit and meaning depend only on the variable's
        // number, so they are looked up here and not kept in the state.
        variables.push_back({{"number", v.info->number},
                             {"name", v.info->name},
                             {"type", code ? "code" : "number"},
                             {"value", code ? json(hex(static_cast<uint32_t>(v.bits))) : json(std::bit_cast<double>(v.bits))},
                             {"held", v.held},
                             {"decoded", v.decoded},
                             {"unit", flight::variable_use(v.info->number).unit},
                             {"meaning", flight::variable_use(v.info->number).meaning}});
    }
    view["time"] = {{"paused", state.paused}, {"speed", state.speed}};
    view["variables"] = variables;
    view["named"] = named_view(state.named);
    // Null when no gauge is being held; the stored area number is sent only together with a gauge.
    view["held"] = state.held ? json{{"gauge", state.held->label}, {"area", state.held_area}} : json(nullptr);
    json gauges = json::array();
    for (const auto& g : state.gauges) {
        gauges.push_back({{"label", g.gauge->label}, {"stage", stage_name(g.stage)}, {"failed", g.failed}});
    }
    view["gauges"] = gauges;
    // The key is left out when there is no source, so its presence alone tells the page that one
    // was given.
    if (!state.source.empty()) view["source"] = state.source;
    return view;
}

}  // namespace bench::web
