// The element services: the gauge's element tree laid out at install, its
// pictures loaded, and what every element shows worked out at each update
// (variables read, value callbacks before the text callback).
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "host/portable_math.h"
#include "host_internal.h"
#include "platform/native.h"
#include "platform/resources.h"

namespace host {

namespace {

// Caps the elements recorded for one gauge, and also the children read from a single element's
// list.
constexpr size_t kMaxElements = 4096;
// Limits a string element's characters. The buffer has one more byte for the terminator, so it is
// never larger than 4097 bytes.
constexpr size_t kMaxTextChars = 4096;

// ------------------------------------------------------------ element values

// A scale table longer than this has its directions worked out at each update.
constexpr uint32_t kMaxCachedScalePoints = 64;

// The type decides which member of the value may be read. A code is converted as a plain integer,
// not decoded from BCD: 0x1234 gives 4660.0.
double value_as_double(const HOST_VAR& var) {
    return var.var_type == static_cast<uint32_t>(VarType::Code) ? static_cast<double>(var.value.code)
                                                                 : var.value.number;
}

// Smallest turn from one direction to another, in (-180, 180]. Within a
// turn either way fmod would change nothing, and it is skipped.
double turn_between(double from, double to) {
    // From 350 to 10 the plain difference is -340. It lies within one turn, so fmod is skipped,
    // and adding 360 below gives 20.
    const double turn = to - from;
    double d = turn > -360.0 && turn < 360.0 ? turn : std::fmod(turn, 360.0);
    if (d > 180.0) d -= 360.0;
    // The lower bound is inclusive, so that exactly opposite directions have one answer: -180
    // becomes 180.
    if (d <= -180.0) d += 360.0;
    return d;
}

// Degrees from the pivot to the point: a point with the same x and a greater y is at 90. The
// portable atan2 keeps needles identical between builds.
double direction(const PIXEL_POINT& pivot, const SCALE_POINT& point) {
    return portable::atan2(double(point.y - pivot.y), double(point.x - pivot.x)) * 180.0 / M_PI;
}

// Direction of a needle's tip for a value: interpolated between the scale
// points around it, held at the first and last point outside the table.
// `directions` holds each point's direction from the pivot, worked out once
// (the points never move); without it they are worked out here.
double needle_direction(const NEEDLE_ELEMENT& needle, double value, const std::vector<double>& directions) {
    const SCALE_POINT* table = needle.scale_table;
    const uint32_t count = needle.scale_count;
    const PIXEL_POINT pivot = needle.head.position;
    // The cache is empty when the table was too long to cache at install, and every direction is
    // then computed from the table.
    auto towards = [&](uint32_t i) { return i < directions.size() ? directions[i] : direction(pivot, table[i]); };
    // Written as a negation so that a NaN value also ends at the first point. The table must have
    // at least one entry, which update_elements checks before calling.
    if (!(value > table[0].value) || count == 1) return towards(0);
    for (uint32_t i = 0; i + 1 < count; ++i) {
        const SCALE_POINT& a = table[i];
        const SCALE_POINT& b = table[i + 1];
        // Values are expected to rise along the table. The first segment whose upper end reaches
        // the value is used.
        if (value <= b.value) {
            const double span = b.value - a.value;
            const double t = span > 0 ? (value - a.value) / span : 1.0;
            const double from = towards(i);
            // Going by the shorter turn carries the needle across the 180 seam: halfway from 170
            // to -170 the turn is 20 and the result 180. The result is not wrapped, so three
            // quarters of the way gives 185.
            return from + t * turn_between(from, towards(i + 1));
        }
    }
    return towards(count - 1);
}

// Where a value lies between two limits, as 0 to 1. The limits may run backwards: with min 10 and
// max 0, the value 7.5 gives -2.5 / -10 = 0.25.
double travel_fraction(double value, double min, double max) {
    // Equal limits would divide by zero below.
    if (min == max) return 0.0;
    double t = (value - min) / (max - min);
    // The negated test also turns a NaN into 0.
    if (!(t > 0.0)) return 0.0;
    return t > 1.0 ? 1.0 : t;
}

}  // namespace

// Counts nth down from 0 in tree order. The kind is tested first, so other elements do not use up
// the count; nth 1 gives the second match, and too few matches give null.
const ElementState* Gauge::element_of_kind(ElementKind kind, int nth) const {
    for (const auto& e : elements) {
        if (e.kind == kind && nth-- == 0) return &e;
    }
    return nullptr;
}
// ------------------------------------------------------------ element services

// Every element service of every cycle asks this: the common case stays
// inline here, the search and the fault message out of line.
inline Gauge* Host::gauge_for_element(ELEMENT_BASE* first, const char* service) {
    // The root remembered at install is compared first, which spares the call to root() for a
    // gauge whose elements are installed.
    if (current_ != nullptr && (current_->installed_root == first || current_->root() == first)) return current_;
    return look_for_gauge_of_element(first, service);
}

// Reached when the element is not the running gauge's own root. It may still be the root of
// another gauge on the panel, and that gauge is then the answer.
Gauge* Host::look_for_gauge_of_element(ELEMENT_BASE* first, const char* service) {
    for (auto& g : gauges_) {
        if (g->root() == first) return g.get();
    }
    fault(std::string(service) + " was given an element that is not the gauge's background");
    return nullptr;
}

// Pictures are kept per gauge by resource id, so elements naming the same id share one. Each is
// held through its own pointer, so the address returned stays good while the list grows.
const Picture* Host::load_picture(Gauge& gauge, uint32_t resource_id, bool required) {
    for (const auto& p : gauge.pictures) {
        if (p->resource_id == resource_id) return p.get();
    }
    HINSTANCE module = gauge.module->resources;
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(resource_id), RT_BITMAP);
    // Resource numbers are 16 bits wide. A larger id counts as missing whatever the look-up
    // returned, because its low bits could match another bitmap.
    if (found == nullptr || resource_id > 0xFFFF) {
        if (required) fault("module " + gauge.module->name + ": bitmap resource " + std::to_string(resource_id) + " is missing");
        return nullptr;
    }
    HGLOBAL loaded = LoadResource(module, found);
    const auto* bytes = static_cast<const unsigned char*>(LockResource(loaded));
    auto picture = std::make_unique<Picture>();
    picture->resource_id = resource_id;
    std::string why;
    // A bitmap that is present but cannot be decoded is a fault even when the picture was
    // optional; `required` only covers a missing one.
    if (!decode_bitmap_resource(bytes, SizeofResource(module, found), *picture, why)) {
        fault("module " + gauge.module->name + ": bitmap resource " + std::to_string(resource_id) + ": " + why);
        return nullptr;
    }
    gauge.pictures.push_back(std::move(picture));
    return gauge.pictures.back().get();
}

// Flattens the tree depth first with an explicit stack, so a parent gets a lower index than its
// children. A fault stops the walk but leaves the elements already recorded.
void Host::build_elements(Gauge& gauge, ELEMENT_BASE* root) {
    gauge.elements.clear();
    gauge.updated.clear();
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
        // An element reached by two paths is refused as well as a true loop, since each record may
        // have only one state.
        if (!seen.insert(p.element).second || gauge.elements.size() >= kMaxElements) {
            fault("the element tree loops back on itself or is too large");
            return;
        }
        // SPRITE_ELEMENT is taken as the highest kind. A kind added after it needs this bound
        // moved and a case in the install and update switches.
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
        const int index = static_cast<int>(gauge.elements.size());
        // Static images have nothing to work out at an update and are left off this list. It holds
        // indexes, not addresses, because the vector may move its elements as it grows.
        if (state.kind != ElementKind::STATIC_IMAGE_ELEMENT) gauge.updated.push_back(static_cast<uint32_t>(index));
        gauge.elements.push_back(std::move(state));
        if (p.element->next_elements != nullptr) {
            // Children in list order: push them reversed so the first comes out first.
            std::vector<ELEMENT_BASE*> children;
            for (ELEMENT_BASE** c = p.element->next_elements; *c != nullptr && children.size() < kMaxElements; ++c) {
                children.push_back(*c);
            }
            // For children A, B, C the stack receives C, B, A, so A and everything below it are
            // recorded before B.
            for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, index, p.depth + 1});
        }
    }

}

// Rebuilds all the states, then gives each its pictures or text buffer, and last hands the
// background its picture record.
void Host::svc_elements_install(ELEMENT_BASE* first, HINSTANCE resources) {
    (void)resources;  // the gauge hands back the handle it was given; the module's own is used
    Gauge* gauge = gauge_for_element(first, "host_elements_install");
    if (gauge == nullptr) return;
    build_elements(*gauge, first);
    gauge->installed_root = first;
    for (auto& e : gauge->elements) {
        const uint32_t id = e.record->resource_id;
        switch (e.kind) {
            case ElementKind::STRING_ELEMENT: {
                auto* s = reinterpret_cast<STRING_ELEMENT*>(e.record);
                // The extra byte holds the terminator, so even max_chars 0 yields a buffer of one
                // byte.
                e.text_capacity = std::min<size_t>(s->max_chars, kMaxTextChars) + 1;
                e.text = std::make_unique<char[]>(e.text_capacity);
                // The gauge writes straight into this buffer, but the element state owns it; the
                // record's pointer is good only as long as that state lives.
                s->text = e.text.get();
                break;
            }
            case ElementKind::ICON_ELEMENT: {
                auto* icon = reinterpret_cast<ICON_ELEMENT*>(e.record);
                e.picture = load_picture(*gauge, id, true);
                // A second picture matters only when something can choose it.
                const bool chosen = icon->state_var.var_number != 0 || icon->state_callback != nullptr;
                // The second picture is found three resource numbers after the first: 100 goes
                // with 103. If it is absent, `second` stays null and the icon keeps its first
                // picture.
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
                // A longer table leaves the cache empty, which needle_direction handles by
                // computing directions itself.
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
        // The walk records the root first, so index 0 is the background. The list is empty when
        // the root itself was refused.
        const Picture* picture = gauge->elements.empty() ? nullptr : gauge->elements[0].picture;
        // Even without its bitmap the background gets a picture record, so the
        // install routine's size pointer stays valid; the fault is reported.
        background->image = const_cast<PictureRecord*>(picture ? &picture->record : &placeholder_.record);
    } else {
        fault("the gauge's first element is not a static image");
    }
}

// Here, as in draw, query and kill, the only work is the look-up, which records a fault if the
// element is no gauge's root.
void Host::svc_elements_initialize(ELEMENT_BASE* first) { gauge_for_element(first, "host_elements_initialize"); }
void Host::svc_elements_generate(ELEMENT_BASE* first, uint32_t phase) {
    if (Gauge* gauge = gauge_for_element(first, "host_elements_generate")) gauge->last_generate_phase = phase;
}
void Host::svc_elements_draw(ELEMENT_BASE* first) { gauge_for_element(first, "host_elements_draw"); }
void Host::svc_elements_query(ELEMENT_BASE* first) { gauge_for_element(first, "host_elements_query"); }
void Host::svc_elements_kill(ELEMENT_BASE* first) { gauge_for_element(first, "host_elements_kill"); }

void Host::svc_elements_update(ELEMENT_BASE* first) {
    Gauge* gauge = gauge_for_element(first, "host_elements_update");
    if (gauge != nullptr) update_elements(*gauge);
}

// A gauge's variables are read dozens of times a cycle: these two are
// inline in the element update.
inline void Host::read_into(HOST_VAR& var) {
    // Must be taken before the read, which overwrites both the value and the type needed to
    // interpret it.
    const double previous = value_as_double(var);
    variables_.read(var.var_number, var.var_type, var.value);
    var.previous_value = previous;
}

// Variable number 0 means no variable. A callback's result takes precedence and it is called even
// without a variable; with neither, the axis reads 0.
inline double Host::read_axis(HOST_VAR& var, VALUE_CALLBACK callback) {
    if (var.var_number != 0) read_into(var);
    if (callback != nullptr) return callback(&var);
    return var.var_number != 0 ? value_as_double(var) : 0.0;
}

void Host::update_elements(Gauge& gauge) {
    for (const uint32_t i : gauge.updated) {
        ElementState& e = gauge.elements[i];
        switch (e.kind) {
            case ElementKind::STATIC_IMAGE_ELEMENT:
                break;
            case ElementKind::NEEDLE_ELEMENT: {
                auto* n = reinterpret_cast<NEEDLE_ELEMENT*>(e.record);
                e.value = read_axis(n->value_var, n->value_callback);
                // Without a scale table the value itself is the angle.
                e.rotation = (n->scale_table != nullptr && n->scale_count > 0)
                                 ? needle_direction(*n, e.value, e.scale_directions)
                                 : e.value;
                break;
            }
            case ElementKind::STRING_ELEMENT: {
                auto* s = reinterpret_cast<STRING_ELEMENT*>(e.record);
                for (int i = 0; i < 3; ++i) {
                    // An unused source is skipped and its values are left as they were.
                    if (s->source_vars[i].var_number == 0 && s->value_callbacks[i] == nullptr) continue;
                    e.source_values[i] = read_axis(s->source_vars[i], s->value_callbacks[i]);
                    // Stored before the text callback runs, so that the callback finds all the
                    // fresh values in the record.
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
                // The second picture needs both a value of at least 1 and a loaded bitmap;
                // anything else, NaN included, shows the first.
                e.icon_picture = (e.value >= 1.0 && last == 1) ? 1 : 0;
                break;
            }
            case ElementKind::MOVING_IMAGE_ELEMENT: {
                auto* m = reinterpret_cast<MOVING_IMAGE_ELEMENT*>(e.record);
                const double vx = read_axis(m->axis_x.var, m->axis_x.callback);
                const double vy = read_axis(m->axis_y.var, m->axis_y.callback);
                // The travel is how much larger the first picture is than the second. Widths 200
                // and 80 leave 120, so a fraction of 0.25 moves it 30; a larger second picture
                // gives no travel.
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
                // The sign is turned here: a reading of 10 with scale 1 gives a rotation of -10.
                e.rotation = -(read_axis(s->axis_rotation.var, s->axis_rotation.callback) * s->axis_rotation.scale);
                break;
            }
        }
    }
}

void Host::svc_var_init(HOST_VAR* var) {
    if (var != nullptr) read_into(*var);
}

void Host::svc_var_read(HOST_VAR* var) {
    if (var != nullptr) read_into(*var);
}

}  // namespace host
