/*
 * Joins a host to the flight source that drives it: the panel's own aircraft unless fly_with is
 * given another. The hooks keep a bare pointer, so a source must outlive its connection.
 */
#include "flight/aircraft_panel.h"

namespace flight {

using namespace host;

void connect(host::Host& host, FlightSource* source) {
    if (source == nullptr) {
        host.before_cycle = nullptr;
        host.on_event = nullptr;
        return;
    }
    host.before_cycle = [source] { source->begin_cycle(); };
    host.on_event = [source](uint32_t event, uint32_t value) { return source->take_event(event, value); };
}

AircraftPanel::AircraftPanel(PanelOptions options)
    : host::Host(host::HostOptions{.event_log_capacity = options.event_log_capacity}), aircraft_(variables()) {
    aircraft_.set_dynamics(options.aircraft_dynamics);
    fly_with(nullptr);
}

AircraftPanel::~AircraftPanel() {
    // Unloading runs with the hooks still set; they are cleared only afterwards. An exception
    // leaving a destructor would end the program.
    try {
        unload_all();
    } catch (...) {
        // Reported where it happened; the host's own teardown finds nothing left.
    }
    connect(*this, nullptr);
}

void AircraftPanel::fly_with(FlightSource* source) { connect(*this, source ? source : &aircraft_); }

}  // namespace flight
