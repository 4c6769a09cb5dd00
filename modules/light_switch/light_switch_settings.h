// What tells one light switch module from the other. Each module directory
// has a switch_settings.h that defines `kSwitchSettings` of this type; the
// switch source is the same for both.
#pragma once

#include <cstdint>

struct LightSwitchSettings {
    const char* gauge_name;
    const char* power_name;        // the named variable the master switch powers the circuit through
    uint32_t lights_variable;      // the simulator's own state of these lights: non-zero when on
    uint32_t lights_on_event;
    uint32_t lights_off_event;
};
