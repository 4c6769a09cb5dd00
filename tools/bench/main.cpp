// The bench: flies a scripted flight on a panel of gauge modules, prints a
// transcript of the events the gauges send and of what they show, and draws
// the panel: pictures at the script's marks, an animation, or a window.
//
//   wexa-bench [--gauges <dir>] [--state-dir <dir>] [--panel <file>] [--out <dir>]
//              [--frame-every <cycles>] [--no-animation]
//              [--interactive [--quit-after <seconds>]] [<script>]
//
// The state directory holds everything a flight keeps for the next one (the
// radios' settings store, the hour meter's file); the bench works in it.
// With --panel the panel file's gauges are loaded before the script, which
// then needs no 'load' lines. With --out the bench writes into that directory
// a PNG at every 'mark', panel.apng, events.txt, named.txt and clicks.wav.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "host/host.h"
#include "render/output.h"
#include "host/panel.h"
#include "host/script.h"
#include "interactive.h"
#include "platform/native.h"

namespace {

std::filesystem::path default_state_dir() {
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "wexa-bench";
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::filesystem::path(home) / ".local" / "state" / "wexa-bench";
    }
    return std::filesystem::current_path() / "wexa-bench-state";
}

int usage(std::ostream& out, int code) {
    out << "usage: wexa-bench [--gauges <dir>] [--state-dir <dir>] [--panel <file>] [--out <dir>]\n"
           "                  [--frame-every <cycles>] [--no-animation]\n"
           "                  [--interactive [--quit-after <seconds>]] [<script>]\n";
    return code;
}

bool has_start_line(const std::string& script) {
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string first;
        if (words >> first && first == "start") return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path gauges = WEXA_NATIVE_GAUGE_DIR;
    std::filesystem::path state_dir = default_state_dir();
    std::filesystem::path script, panel_file, out_dir;
    bool interactive = false, animation = true;
    int frame_every = 3;
    double quit_after = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--gauges" && has_value) {
            gauges = argv[++i];
        } else if (arg == "--state-dir" && has_value) {
            state_dir = argv[++i];
        } else if (arg == "--panel" && has_value) {
            panel_file = argv[++i];
        } else if (arg == "--out" && has_value) {
            out_dir = argv[++i];
        } else if (arg == "--frame-every" && has_value) {
            frame_every = std::atoi(argv[++i]);
            if (frame_every < 1) {
                std::cerr << "wexa-bench: --frame-every takes a whole number of cycles, at least 1\n";
                return 2;
            }
        } else if (arg == "--quit-after" && has_value) {
            quit_after = std::atof(argv[++i]);
        } else if (arg == "--no-animation") {
            animation = false;
        } else if (arg == "--interactive") {
            interactive = true;
        } else if (arg == "--help" || arg == "-h") {
            return usage(std::cout, 0);
        } else if (!arg.empty() && arg[0] == '-') {
            std::cerr << "wexa-bench: unknown option " << arg << "\n";
            return usage(std::cerr, 2);
        } else if (script.empty()) {
            script = arg;
        } else {
            return usage(std::cerr, 2);
        }
    }
    if (script.empty() && panel_file.empty()) return usage(std::cerr, 2);

    // Paths are the user's, from where they stand; the bench then works in
    // the state directory.
    std::error_code ec;
    for (auto* path : {&script, &panel_file, &out_dir}) {
        if (!path->empty()) *path = std::filesystem::absolute(*path, ec);
    }
    gauges = std::filesystem::absolute(gauges, ec);
    state_dir = std::filesystem::absolute(state_dir, ec);

    std::optional<host::PanelLayout> layout;
    std::string script_text;
    try {
        if (!panel_file.empty()) layout = host::read_panel_file(panel_file);
        if (!script.empty()) {
            std::ifstream in(script);
            if (!in) throw host::ScriptError("script " + script.string() + " cannot be read");
            std::stringstream text;
            text << in.rdbuf();
            script_text = text.str();
        }
    } catch (const std::exception& e) {
        std::cerr << "wexa-bench: " << e.what() << "\n";
        return 1;
    }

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

    int exit_code = 0;
    try {
        host::Host panel;
        if (layout) {
            for (const auto& error : host::add_panel_gauges(panel, *layout, gauges)) {
                std::cout.flush();
                std::cerr << "wexa-bench: " << error << "\n";
                exit_code = 1;  // the flight goes on without that gauge, but it is missing
            }
        }
        host::ScriptRunner runner(panel, gauges, std::cout);
        std::unique_ptr<host::FlightRecorder> recorder;
        auto recording = [&]() -> host::FlightRecorder* {
            if (out_dir.empty() || !runner.started()) return nullptr;
            if (!recorder) {
                if (!layout) layout = host::layout_in_rows(panel);
                recorder = std::make_unique<host::FlightRecorder>(
                    panel, *layout, host::FlightRecorder::Options{out_dir, frame_every, animation});
            }
            return recorder.get();
        };
        host::ProgressBar progress(stderr, host::estimate_script_cycles(script_text), isatty(STDERR_FILENO) == 1);
        runner.on_mark = [&](const std::string& name) {
            if (auto* r = recording()) {
                progress.finish();
                std::cout << "  " << r->snapshot(name) << "\n";
            }
        };
        runner.on_cycle = [&] {
            if (auto* r = recording()) r->after_cycle();
            progress.update(panel.cycle_count());
        };

        // A panel's gauges are started before a script that does not start
        // them itself, so that one faulty gauge does not stop the others.
        if (layout && !has_start_line(script_text)) runner.execute("start", panel_file.string());
        if (!script.empty()) {
            runner.run_text(script_text, script.string());
        } else if (!out_dir.empty() && !interactive) {
            runner.run_text("run 1s\nmark panel\n", "(the panel at rest)");
        }
        progress.finish();

        if (interactive) {
            if (!runner.started()) runner.execute("start", "(interactive)");
            if (!layout) layout = host::layout_in_rows(panel);
            bench::InteractiveOptions options;
            options.quit_after_seconds = quit_after;
            if (!out_dir.empty()) {
                std::filesystem::create_directories(out_dir, ec);
                options.screenshot = out_dir / "interactive.png";
            }
            const int code = bench::run_interactive(panel, *layout, options, std::cout, std::cerr);
            if (code != 0) exit_code = code;
        }
        if (recorder) std::cout << recorder->finish();
        recorder.reset();
        panel.unload_all();
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "wexa-bench: " << e.what() << "\n";
        exit_code = 1;
    }
    return exit_code;
}
