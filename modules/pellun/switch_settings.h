// The navigation-lights switch.
#pragma once

#include "light_switch_settings.h"

// Configures the shared switch source; until the master switch writes 1 to "nav_on", every update
// sends 0x10209.
inline constexpr LightSwitchSettings kSwitchSettings = {
    .gauge_name = "Nav Lights Switch",
    .power_name = "nav_on",
    .lights_variable = 10,
    .lights_on_event = 0x10208,
    .lights_off_event = 0x10209,
};
