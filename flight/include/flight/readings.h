// What the gauges show, read back from the element states the host worked
// out, the way a pilot reads the panel: a needle's angle through its scale,
// the horizon's shift and turn, the digits in a radio's window, the drums of
// the hour meter. A replay compares these with what was recorded, so they
// never look at the variables behind the gauges.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace flight {

struct PanelReadings {
    std::optional<double> rpm;            // tachometer needle
    std::optional<double> pitch;          // horizon, degrees nose up
    std::optional<double> roll;           // horizon, degrees right wing down
    std::optional<double> fuel_pressure;  // fuel pressure needle, psi
    std::optional<double> com1;           // active frequencies shown, MHz
    std::optional<double> nav1;
    std::optional<double> nav2;
    std::optional<double> hour_meter;     // hours on the drums
    std::optional<bool> generator_lamp;   // lit
};

// The value a needle points at: its direction turned back through its scale
// table (or its turn, for a needle without one). Values beyond either end of
// the table read as that end.
double needle_reading(const host::ElementState& needle);

// A radio display's text as MHz ("120.55"); nothing when it holds no number.
std::optional<double> frequency_of_text(std::string_view text);

// Finds the instruments on a started panel once, by the variables their
// elements show, then reads them as often as asked. A panel without an
// instrument gives no reading for it, and neither does a gauge that has
// failed, been killed or unloaded since (a script's 'stop').
class PanelReader {
public:
    explicit PanelReader(const host::Host& host);
    PanelReadings read() const;

private:
    // Where a gauge stood in the host's list when it was found: the place
    // to look first for whether it is still there.
    struct GaugePlace {
        const host::Gauge* gauge = nullptr;
        size_t index = 0;
    };
    struct Instrument {
        GaugePlace place;
        const host::ElementState* element = nullptr;
    };
    // A radio display's text as last read, and the frequency it gave: the
    // digits change only when the pilot or the log tunes the radio, so a
    // reading at every cycle parses them only then.
    struct ReadText {
        bool valid = false;
        std::string text;
        std::optional<double> megahertz;
    };
    const host::Host& host_;
    Instrument tachometer_, fuel_pressure_, horizon_, com1_, nav1_, nav2_, generator_lamp_;
    GaugePlace hour_meter_gauge_;
    std::vector<const host::ElementState*> hour_drums_;  // whole hours, highest first, then the tenths
    mutable ReadText com1_text_, nav1_text_, nav2_text_;
    // The drums' shifts at the last reading and the hours they gave: the
    // drums stand still for minutes at a time, and the hours are worked out
    // again only when one has moved.
    mutable std::vector<double> drum_shifts_;
    mutable double hours_ = 0.0;
    mutable bool hours_known_ = false;

    // The element, while its gauge is still on the panel and running.
    const host::ElementState* live(const Instrument& instrument) const;
    bool alive(const GaugePlace& place) const;
    std::optional<double> frequency_shown(const Instrument& display, ReadText& last) const;
};

}  // namespace flight
