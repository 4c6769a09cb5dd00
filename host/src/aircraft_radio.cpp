// The radios of the aircraft model: what the radio heads' events do to the
// receivers' frequencies and idents.
#include "host/aircraft.h"

namespace host {

// The radio heads come with their own issue of the model; until then the
// model reports their events as unknown (they are still logged).
bool apply_radio_event(Variables& vars, RadioState& radios, uint32_t event, uint32_t value) {
    (void)vars;
    (void)radios;
    (void)event;
    (void)value;
    return false;
}

const char* radio_event_name(uint32_t event) {
    (void)event;
    return nullptr;
}

}  // namespace host
