// The bench: flies a scripted flight on a panel of gauge modules and prints
// a transcript of the events the gauges send and of what they show.
//
//   wexa-bench [--gauges <dir>] [--state-dir <dir>] <script>
//
// The state directory holds everything a flight keeps for the next one (the
// radios' settings store, the hour meter's file); the bench works in it.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "host/host.h"
#include "host/script.h"
#include "platform/native.h"

namespace {

std::filesystem::path default_state_dir() {
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "wexa-bench";
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::filesystem::path(home) / ".local" / "state" / "wexa-bench";
    }
    return std::filesystem::current_path() / "wexa-bench-state";
}

int usage() {
    std::cerr << "usage: wexa-bench [--gauges <dir>] [--state-dir <dir>] <script>\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path gauges = WEXA_NATIVE_GAUGE_DIR;
    std::filesystem::path state_dir = default_state_dir();
    std::filesystem::path script;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--gauges" || arg == "--state-dir") && i + 1 < argc) {
            (arg == "--gauges" ? gauges : state_dir) = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            std::cerr << "wexa-bench: unknown option " << arg << "\n";
            return usage();
        } else if (script.empty()) {
            script = arg;
        } else {
            return usage();
        }
    }
    if (script.empty()) return usage();

    std::error_code ec;
    script = std::filesystem::absolute(script, ec);
    gauges = std::filesystem::absolute(gauges, ec);
    state_dir = std::filesystem::absolute(state_dir, ec);
    std::filesystem::create_directories(state_dir, ec);
    if (ec) {
        std::cerr << "wexa-bench: cannot create the state directory " << state_dir << ": " << ec.message() << "\n";
        return 1;
    }
    std::filesystem::current_path(state_dir, ec);
    if (ec) {
        std::cerr << "wexa-bench: cannot work in " << state_dir << ": " << ec.message() << "\n";
        return 1;
    }
    platform_set_state_directory(state_dir.c_str());
    std::cout << "state directory: " << state_dir.string() << "\n";

    try {
        host::Host panel;
        host::ScriptRunner runner(panel, gauges, std::cout);
        runner.run_file(script);
        panel.unload_all();
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "wexa-bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
