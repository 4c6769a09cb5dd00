// Reading the panel back from what its elements show.
#include "flight/readings.h"

#include <algorithm>
#include <cmath>

#include "flight/flight_log.h"
#include "host/portable_math.h"

namespace flight {

using namespace host;

namespace {

// As the host turns the needle: the same arithmetic gives the same directions.
double direction_to(const PIXEL_POINT& pivot, const SCALE_POINT& point) {
    return portable::atan2(double(point.y - pivot.y), double(point.x - pivot.x)) * 180.0 / M_PI;
}

// A turn brought into (-180, 180]. Within a turn either way, fmod would
// hand the turn back unchanged: it is skipped there, as it costs more than
// the rest of a reading.
double normalised(double degrees) {
    double d = degrees > -360.0 && degrees < 360.0 ? degrees : std::fmod(degrees, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d <= -180.0) d += 360.0;
    return d;
}

const HOST_VAR* shown_variable(const ElementState& e) {
    switch (e.kind) {
        case ElementKind::NEEDLE_ELEMENT: return &reinterpret_cast<const NEEDLE_ELEMENT*>(e.record)->value_var;
        case ElementKind::STRING_ELEMENT: return &reinterpret_cast<const STRING_ELEMENT*>(e.record)->source_vars[0];
        case ElementKind::SPRITE_ELEMENT: return &reinterpret_cast<const SPRITE_ELEMENT*>(e.record)->axis_y.var;
        case ElementKind::ICON_ELEMENT: return &reinterpret_cast<const ICON_ELEMENT*>(e.record)->state_var;
        default: return nullptr;
    }
}

// Where a moving image's axis stands, from how far its picture has moved.
double drum_value(const ElementState& e) {
    const auto* m = reinterpret_cast<const MOVING_IMAGE_ELEMENT*>(e.record);
    const int travel = (e.picture && e.second) ? e.picture->height() - e.second->height() : 0;
    if (travel <= 0) return m->axis_y.min;
    return m->axis_y.min + e.offset_y / travel * (m->axis_y.max - m->axis_y.min);
}

}  // namespace

double needle_reading(const ElementState& needle) {
    const auto* n = reinterpret_cast<const NEEDLE_ELEMENT*>(needle.record);
    const SCALE_POINT* table = n->scale_table;
    const uint32_t count = n->scale_count;
    if (table == nullptr || count == 0) return needle.rotation;
    const PIXEL_POINT pivot = n->head.position;
    // The scale points' directions as the host worked them out when the
    // needle was installed (the same the needle is turned by), else afresh.
    const std::vector<double>& known = needle.scale_directions;
    auto direction_of = [&](uint32_t i) { return i < known.size() ? known[i] : direction_to(pivot, table[i]); };
    const double first = direction_of(0);
    // Walk the scale from its start as the needle does, and find the span the
    // needle's direction lies in.
    for (uint32_t i = 0; i + 1 < count; ++i) {
        const double from = direction_of(i);
        const double span = normalised(direction_of(i + 1) - from);
        const double turned = normalised(needle.rotation - from);
        if (span == 0.0) continue;
        // A turn more than a span back from the span's start, or two spans
        // on, lies outside it whatever the division rounds to.
        if (span > 0.0 ? (turned < -span || turned > 2.0 * span) : (turned > -span || turned < 2.0 * span)) continue;
        const double t = turned / span;
        if (t >= -1e-9 && t <= 1.0 + 1e-9) {
            return table[i].value + std::clamp(t, 0.0, 1.0) * (table[i + 1].value - table[i].value);
        }
    }
    // Outside every span: the nearer end of the scale.
    const double last = direction_of(count - 1);
    return std::fabs(normalised(needle.rotation - first)) <= std::fabs(normalised(needle.rotation - last))
               ? table[0].value
               : table[count - 1].value;
}

std::optional<double> frequency_of_text(std::string_view text) {
    const size_t end = text.find('\0');
    return parse_log_number(text.substr(0, end));
}

PanelReader::PanelReader(const Host& host) : host_(host) {
    const auto& gauges = const_cast<Host&>(host).gauges();
    for (size_t index = 0; index < gauges.size(); ++index) {
        const auto& gauge = gauges[index];
        const GaugePlace place{gauge.get(), index};
        if (!alive(place)) continue;
        std::vector<const ElementState*> drums;
        bool is_tachometer = false;
        for (const ElementState& e : gauge->elements) {
            if (e.kind == ElementKind::MOVING_IMAGE_ELEMENT) drums.push_back(&e);
            const HOST_VAR* var = shown_variable(e);
            if (var == nullptr) continue;
            const Instrument found{place, &e};
            switch (var->var_number) {
                case kVarEngineRawSpeed:
                    if (e.kind == ElementKind::NEEDLE_ELEMENT) tachometer_ = found, is_tachometer = true;
                    break;
                case kVarFuelPressureRaw:
                    if (e.kind == ElementKind::NEEDLE_ELEMENT) fuel_pressure_ = found;
                    break;
                case kVarPitch:
                    if (e.kind == ElementKind::SPRITE_ELEMENT) horizon_ = found;
                    break;
                // The active displays: a radio's standby displays show no host variable.
                case kVarCom1Frequency:
                    if (e.kind == ElementKind::STRING_ELEMENT) com1_ = found;
                    break;
                case kVarNav1Frequency:
                    if (e.kind == ElementKind::STRING_ELEMENT) nav1_ = found;
                    break;
                case kVarNav2Frequency:
                    if (e.kind == ElementKind::STRING_ELEMENT) nav2_ = found;
                    break;
                case kVarGeneratorSpeed:
                    if (e.kind == ElementKind::ICON_ELEMENT) generator_lamp_ = found;
                    break;
            }
        }
        // The hour meter: the drums set in the tachometer's face, read left to right.
        if (is_tachometer && drums.size() >= 2) {
            std::sort(drums.begin(), drums.end(),
                      [](const ElementState* a, const ElementState* b) { return a->record->position.x < b->record->position.x; });
            hour_meter_gauge_ = place;
            hour_drums_ = drums;
            drum_shifts_.assign(drums.size(), 0.0);
        }
    }
}

bool PanelReader::alive(const GaugePlace& place) const {
    if (place.gauge == nullptr) return false;
    const auto& gauges = const_cast<Host&>(host_).gauges();
    auto running = [](const Gauge& g) { return g.stage == GaugeStage::Initialized && !g.failed; };
    if (place.index < gauges.size() && gauges[place.index].get() == place.gauge) return running(*place.gauge);
    // The panel's list has changed since: the gauge may stand elsewhere, or be gone.
    for (const auto& g : gauges) {
        if (g.get() == place.gauge) return running(*g);
    }
    return false;
}

const ElementState* PanelReader::live(const Instrument& instrument) const {
    return alive(instrument.place) ? instrument.element : nullptr;
}

std::optional<double> PanelReader::frequency_shown(const Instrument& display, ReadText& last) const {
    const ElementState* e = live(display);
    if (e == nullptr || !e->text) return std::nullopt;
    std::string_view text(e->text.get(), e->text_capacity);
    text = text.substr(0, text.find('\0'));
    if (!last.valid || text != last.text) {
        last.megahertz = frequency_of_text(text);
        last.text.assign(text);
        last.valid = true;
    }
    return last.megahertz;
}

PanelReadings PanelReader::read() const {
    PanelReadings r;
    if (const ElementState* e = live(tachometer_)) r.rpm = needle_reading(*e);
    if (const ElementState* e = live(fuel_pressure_)) r.fuel_pressure = needle_reading(*e);
    if (const ElementState* e = live(horizon_)) {
        const auto* s = reinterpret_cast<const SPRITE_ELEMENT*>(e->record);
        if (s->axis_y.scale != 0.0) r.pitch = e->offset_y / s->axis_y.scale;
        // The horizon turns the other way from the aircraft: a right bank
        // turns it counter-clockwise.
        r.roll = -e->rotation;
    }
    r.com1 = frequency_shown(com1_, com1_text_);
    r.nav1 = frequency_shown(nav1_, nav1_text_);
    r.nav2 = frequency_shown(nav2_, nav2_text_);
    if (const ElementState* e = live(generator_lamp_)) r.generator_lamp = !e->hidden();
    if (alive(hour_meter_gauge_)) {
        bool moved = !hours_known_;
        for (size_t i = 0; i < hour_drums_.size(); ++i) {
            if (hour_drums_[i]->offset_y != drum_shifts_[i]) moved = true;
            drum_shifts_[i] = hour_drums_[i]->offset_y;
        }
        if (moved) {
            // Whole-hour drums count a digit in six steps; the last drum turns
            // through the tenths of the hour.
            double hours = 0.0;
            for (size_t i = 0; i + 1 < hour_drums_.size(); ++i) {
                const double steps = std::round(drum_value(*hour_drums_[i]));
                hours = hours * 10.0 + std::floor(steps / 6.0);
            }
            const ElementState& tenths = *hour_drums_.back();
            const auto* m = reinterpret_cast<const MOVING_IMAGE_ELEMENT*>(tenths.record);
            hours += std::round(drum_value(tenths)) / (m->axis_y.max - m->axis_y.min);
            hours_ = hours;
            hours_known_ = true;
        }
        r.hour_meter = hours_;
    }
    return r;
}

}  // namespace flight
