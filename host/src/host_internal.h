// What the host's service files share and nobody else sees: the host whose
// services a PANELS slot reaches, and how a gauge's routine is run.
#pragma once

#include <string>

#include "host/host.h"

namespace host {

// The host the PANELS slots reach: the one running a gauge's routine, else
// the last one constructed and not yet destroyed.
extern Host* active_host;

// Runs one of a gauge's routines with the gauge as the caller of any host
// service, then reports a fault the services found.
template <typename Call>
void Host::call_gauge(Gauge& gauge, const char* what, Call&& call) {
    Gauge* previous = current_;
    Host* previous_host = active_host;
    active_host = this;
    current_ = &gauge;
    call();
    current_ = previous;
    active_host = previous_host ? previous_host : this;
    if (!gauge.error.empty()) {
        gauge.failed = true;
        throw HostError("gauge " + gauge.label + " (" + what + "): " + gauge.error);
    }
}

}  // namespace host
