// The landing-lights switch.
#pragma once

#include "light_switch_settings.h"

// Configures the shared switch source; variable 14 already non-zero at first power-up starts the
// switch on, without a click.
inline constexpr LightSwitchSettings kSwitchSettings = {
    .gauge_name = "Landing Lights Switch",
    .power_name = "land_on",
    .lights_variable = 14,
    .lights_on_event = 0x1020B,
    .lights_off_event = 0x1020C,
};
