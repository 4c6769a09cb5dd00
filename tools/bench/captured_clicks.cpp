// The clicks the sound stand-in captured, as a WAV file of the flight.
#include "platform/dsound_control.h"
#include "records.h"

namespace bench {

bool write_captured_clicks(const std::filesystem::path& directory, std::string& message) {
    const auto path = directory / "clicks.wav";
    if (platform_sound_captured_plays() == 0) {
        message = "clicks: nothing was played";
        return true;
    }
    if (!platform_sound_write_capture(path.c_str())) {
        message = "clicks: " + path.string() + " cannot be written";
        return false;
    }
    message = "clicks: " + path.string() + " (" + std::to_string(platform_sound_captured_plays()) + " clicks)";
    return true;
}

}  // namespace bench
