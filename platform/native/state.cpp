// Where the flight's state lives, and the host's simulated time.
#include <string>

#include "platform/native.h"

namespace {
std::string& state_directory() {
    static std::string directory = ".";
    return directory;
}
double simulated_seconds = 0.0;
}  // namespace

extern "C" void platform_set_state_directory(const char* path) {
    state_directory() = (path && *path) ? path : ".";
}
extern "C" const char* platform_state_directory() { return state_directory().c_str(); }
extern "C" void platform_advance_time(double seconds) {
    if (seconds > 0.0) simulated_seconds += seconds;
}
extern "C" double platform_time_seconds() { return simulated_seconds; }
