// On Windows the gauges play their clicks through the system's DirectSound,
// on the sound device: nothing is captured, so there is no clicks.wav.
#include "records.h"

namespace bench {

bool write_captured_clicks(const std::filesystem::path&, std::string& message) {
    message = "clicks: played through the system's DirectSound, not captured";
    return true;
}

}  // namespace bench
