// Flight scripts, read and flown: the interpreter with the eleven gauges of
// this build, on a panel of its own, in a state directory of its own. A
// flight may ask for any number of cycles; the run stops at a budget so that
// each input is quick. Module paths are the gauge directory's only (an input
// with a slash is skipped), so a flight never loads a library of the system.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

#include "host/host.h"
#include "flight/script.h"
#include "platform/native.h"

namespace {

constexpr int kCycleBudget = 400;

struct BudgetSpent {};

// The flight works in a state directory of its own, as the bench does; the
// fuzzer's own directory is the current one again between inputs, since it
// reads and writes its corpus by relative names.
class InStateDirectory {
public:
    InStateDirectory() : previous_(std::filesystem::current_path()) {
        // A plain array: it outlives every exit handler, the one that
        // removes the directory included.
        static char state[] = "/tmp/wexa-fuzz-flight-XXXXXX";
        static const bool made = [] {
            if (mkdtemp(state) == nullptr) abort();
            std::atexit([] {
                std::error_code ec;
                std::filesystem::remove_all(state, ec);
            });
            return true;
        }();
        (void)made;
        platform_set_state_directory(state);
        std::filesystem::current_path(state);
    }
    ~InStateDirectory() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('/') != std::string::npos) return -1;
    InStateDirectory state;
    flight::AircraftPanel panel{flight::PanelOptions{}};
    std::ostringstream transcript;
    flight::ScriptRunner runner(panel, WEXA_NATIVE_GAUGE_DIR, transcript);
    int cycles = 0;
    runner.on_cycle = [&] {
        if (++cycles > kCycleBudget) throw BudgetSpent{};
    };
    try {
        runner.run_text(text, "fuzz.flight");
    } catch (const BudgetSpent&) {
    } catch (const flight::ScriptError&) {
    } catch (const std::exception&) {
        // What the bench reports as an error of the flight.
    }
    panel.unload_all();
    return 0;
}
