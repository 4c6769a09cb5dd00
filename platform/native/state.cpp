// Where the flight's state lives, and the host's simulated time.
#include <mutex>
#include <string>
#include <deque>

#include "platform/native.h"

namespace {
// Keeps three process-wide things behind C functions: the state directory, a simulated clock and a
// list of fault messages. The clock moves only by the steps callers add. Faults are only ever
// appended, so an index that once gave a message goes on giving it. The lock covers the fault list
// alone.
std::string& state_directory() {
    static std::string directory = ".";
    return directory;
}
double simulated_seconds = 0.0;

struct StateFaults {
    std::mutex lock;
    std::deque<std::string> messages;  // a deque: a message once read stays where it is
};
StateFaults& state_faults() {
    static StateFaults faults;
    return faults;
}
}  // namespace

extern "C" void platform_set_state_directory(const char* path) {
    state_directory() = (path && *path) ? path : ".";
}
// The pointer looks into the held string, so setting the directory again may invalidate it.
extern "C" const char* platform_state_directory() { return state_directory().c_str(); }
extern "C" void platform_advance_time(double seconds) {
    // Time never runs backwards: negative and NaN steps are ignored.
    if (seconds > 0.0) simulated_seconds += seconds;
}
extern "C" double platform_time_seconds() { return simulated_seconds; }

extern "C" void platform_report_state_fault(const char* message) {
    auto& faults = state_faults();
    std::lock_guard<std::mutex> hold(faults.lock);
    faults.messages.emplace_back(message ? message : "");
}
extern "C" uint64_t platform_state_fault_count() {
    auto& faults = state_faults();
    std::lock_guard<std::mutex> hold(faults.lock);
    return faults.messages.size();
}
extern "C" const char* platform_state_fault(uint64_t index) {
    auto& faults = state_faults();
    std::lock_guard<std::mutex> hold(faults.lock);
    return index < faults.messages.size() ? faults.messages[index].c_str() : nullptr;
}
