#include "flight/gauges.h"

namespace flight {

const char* help_text(uint32_t help_id) {
    // The help numbers the panel's gauges carry on their parent areas.
    switch (help_id) {
        case 0xA004: return "Standby attitude indicator";
        case 0xA00F: return "Carburettor heat";
        case 0xA020: return "Tachometer and engine hours";
        case 0xA025: return "Mixture";
        case 0xA606: return "Fuel pressure";
        default: return nullptr;
    }
}

bool click_switch(host::Host& panel, const PanelSwitch& which) {
    host::Gauge* gauge = panel.find_gauge(which.gauge);
    return gauge != nullptr && panel.click(*gauge, which.x, which.y);
}

}  // namespace flight
