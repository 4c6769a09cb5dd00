// A flight source: whatever makes the aircraft's state behind the panel.
//
// The panel host knows no aircraft. At the start of every host cycle it asks
// the source to set the host variables for that cycle, and it hands the
// source every event a gauge sends (and logs it, with the source's answer).
// The aircraft model is a source (its controls and dynamics move the
// variables); so are a recorded log played back, a live UDP feed and a
// bridge to a simulator: each sets what it knows and passes the gauges'
// events on to whatever acts on them.
//
// A source is told of one cycle at a time and never waits inside a call: how
// fast cycles come (real time, N times real time, as fast as possible) is the
// caller's choice, made with flight::Clock.
//
// To write one: derive from FlightSource, implement the two calls, and make
// it drive a panel with AircraftPanel::fly_with (or connect() for a bare
// host::Host).
#pragma once

#include <cstdint>

namespace host {
class Host;
}

namespace flight {

class FlightSource {
public:
    virtual ~FlightSource() = default;

    // Sets the host variables for the cycle about to run (one cycle is
    // host::Host::kCycleSeconds of flight time).
    virtual void begin_cycle() = 0;
    // An event a gauge sent (called while the gauge runs); true when the
    // source acted on it.
    virtual bool take_event(uint32_t event, uint32_t value) = 0;
};

// Makes `source` drive `host` from its next cycle on; nullptr: nothing
// drives it (the variables stay as set, events are only logged).
void connect(host::Host& host, FlightSource* source);

}  // namespace flight
