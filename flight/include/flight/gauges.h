// What the bench knows of this panel's own gauges, in one place: the words
// for their help numbers, the switches a pilot works before a flight, and
// the names under which they keep their state between flights. The host core
// knows no gauge by name; whatever needs one of these asks here.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace flight {

// The words the bench shows for a help number a gauge's mouse area carries,
// or nullptr when it has none.
const char* help_text(uint32_t help_id);

// A switch on the panel, and the point of its gauge a pilot clicks to work it.
struct PanelSwitch {
    const char* gauge;  // the module's name
    int x, y;           // in the gauge's background pixels
    const char* what;   // "battery", for messages
};
// The master switch's two halves: battery and alternator.
inline constexpr PanelSwitch kMasterBattery{"brannoc", 65, 50, "battery"};
inline constexpr PanelSwitch kMasterAlternator{"brannoc", 20, 50, "alternator"};
inline constexpr PanelSwitch kNavigationLights{"pellun", 20, 30, "navigation lights"};
inline constexpr PanelSwitch kLandingLights{"ravolt", 20, 30, "landing lights"};
// Clicks the switch on the panel; false when the panel has no such gauge or
// nothing there took the click.
bool click_switch(host::Host& panel, const PanelSwitch& which);

// The radios' settings values in the store: the NAV/COM head's and the
// NAV/ADF head's.
inline constexpr const char* kNavComSettingsValue = "WXRAD001";
inline constexpr const char* kNavAdfSettingsValue = "WXRAD101";
// The tachometer's hour-meter file, in the state directory.
inline constexpr const char* kHourMeterFile = "KALVODER.DAT";

}  // namespace flight
