// A panel host with the aircraft model behind it: what every command of the
// bench, and every test that flies gauges, works with.
//
// The aircraft model drives the panel unless another source is flying it (a
// recorded flight, a live feed): that source sets the aircraft's state and
// passes the gauges' events on to the model, so the switches and knobs act
// the same whoever flies.
#pragma once

#include <cstddef>

#include "flight/aircraft.h"
#include "flight/source.h"
#include "host/host.h"

namespace flight {

struct PanelOptions {
    bool aircraft_dynamics = true;  // false: the variables move only by events and direct sets
    size_t event_log_capacity = 1 << 16;
};

class AircraftPanel : public host::Host {
public:
    explicit AircraftPanel(PanelOptions options = {});
    // Ends the flight (kills and unloads every gauge) while the aircraft is
    // still there to take the events the gauges' kill routines send.
    ~AircraftPanel();

    Aircraft& aircraft() { return aircraft_; }
    const Aircraft& aircraft() const { return aircraft_; }

    // The source that drives the cycles from now on; nullptr: the aircraft
    // model itself again.
    void fly_with(FlightSource* source);

private:
    Aircraft aircraft_;
};

}  // namespace flight
