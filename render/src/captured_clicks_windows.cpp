// On Windows the gauges play their clicks through the system's DirectSound,
// on the sound device: nothing is captured, so there is no clicks.wav.
#include "render/flight_records.h"

namespace host {

bool write_captured_clicks(const std::filesystem::path&, std::string& message) {
    message = "clicks: played through the system's DirectSound, not captured";
    return true;
}

}  // namespace host
