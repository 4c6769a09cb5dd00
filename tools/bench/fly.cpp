// The bench's default command: flies a scripted flight on a panel of gauge
// modules, prints a transcript of the events the gauges send and of what they
// show, and draws the panel: pictures at the script's marks, an animation, or
// a window.
//
// With --panel the panel file's gauges are loaded before the script, which
// then needs no 'load' lines. With --out the bench writes into that directory
// a PNG at every 'mark', panel.apng, events.txt, named.txt and clicks.wav;
// with --no-pictures (and always on the 32-bit bench, which draws nothing)
// only events.txt, named.txt and clicks.wav.
//
// A flight that is interrupted (Ctrl-C, SIGTERM, SIGHUP) or stopped by a bad
// line ends as 'stop' ends it: every gauge killed, so each saves its state,
// and every output file finished. Exit codes: 0 all went well, 1 an error,
// 2 a usage error, 3 no display for --interactive, 4 a state file could not
// be kept, 128 + the signal's number when interrupted.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "bench.h"
#include "flight/aircraft_panel.h"
#include "flight/progress.h"
#include "flight/script.h"
#include "host/input.h"
#include "host/panel.h"
#include "interactive.h"
#include "outputs.h"
#include "session.h"

namespace bench {

namespace {

struct FlyOptions {
    PanelOptions panel;
    std::filesystem::path script;
    std::filesystem::path out_dir;
    int frame_every = 3;
    bool no_animation = false;
    bool no_pictures = !bench_draws();
    bool interactive = false;
    double quit_after = 0;
};

bool has_start_line(const std::string& script) {
    std::istringstream in{std::string(host::without_byte_order_mark(script))};
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string first;
        if (words >> first && first == "start") return true;
    }
    return false;
}

// Ends the flight the way 'stop' does when the script did not: every gauge
// killed (each saves its state) and its module unloaded.
void stop_flight(flight::ScriptRunner& runner, host::Host& panel, const std::string& why) {
    if (panel.gauges().empty()) return;
    std::cout << "(" << why << ": ending the flight as 'stop' does)\n";
    runner.execute("stop", why);
}

int fly(FlyOptions options) {
    if (options.script.empty() && options.panel.panel_file.empty()) {
        std::cerr << "wexa-bench: give a flight script, a panel (--panel) or both; --help shows the commands\n";
        return kUsageExitCode;
    }
    // Paths are the user's, from where they stand; the bench then works in
    // the state directory.
    std::error_code ec;
    const std::filesystem::path user_directory = std::filesystem::current_path(ec);
    Session session(options.panel);
    if (!choose_gauges(options.panel, std::cerr)) return kUsageExitCode;
    // Before any gauge runs or the state directory is touched. A bench that
    // draws nothing has no window at all: a usage error.
    if (options.interactive) {
        if (std::string why; !display_available(why)) {
            std::cerr << "wexa-bench: " << why << "\n";
            return bench_draws() ? kNoDisplayExitCode : kUsageExitCode;
        }
    }
    for (auto* path : {&options.script, &options.out_dir}) {
        if (!path->empty()) *path = std::filesystem::absolute(*path, ec);
    }
    const auto& panel_file = options.panel.panel_file;
    const auto& out_dir = options.out_dir;

    std::optional<host::PanelLayout> layout;
    std::string script_text;
    const bool read = session.read_inputs([&] {
        if (!panel_file.empty()) layout = host::read_panel_file(panel_file);
        if (!options.script.empty()) {
            if (std::string why; !host::read_text_file(options.script, script_text, why)) {
                throw flight::ScriptError("script " + options.script.string() + " " + why);
            }
        }
    });
    if (!read || !session.enter_state_directory()) return session.exit_code();

    return session.fly(layout ? &*layout : nullptr, [&](flight::AircraftPanel& panel) {
        flight::ScriptRunner runner(panel, options.panel.gauges, std::cout);
        runner.load_base = user_directory;
        runner.interrupted = interrupt_signal;
        runner.on_start_fault = [&](const std::string&) {
            // The transcript says which gauge and why.
            if (session.exit_code() == 0) session.set_exit_code(kFailedExitCode);
        };
        // Pictures and animation when this bench draws and they are wanted;
        // the flight's records in either case. They start with the flight.
        auto start_recording = [&] {
            if (out_dir.empty() || !runner.started() || session.outputs()) return;
            if (!layout && !options.no_pictures) layout = host::layout_in_rows(panel);
            session.open_outputs(layout ? *layout : host::PanelLayout{},
                                 OutputOptions{out_dir, !options.no_pictures, options.frame_every, !options.no_animation});
        };
        flight::ProgressBar progress(stderr, flight::estimate_script_cycles(script_text), isatty(STDERR_FILENO) == 1);
        // A store that cannot be saved is said where it happens.
        auto state_faults = [&] {
            if (report_state_faults(std::cout, std::cerr) > 0) progress.finish();
        };
        runner.on_mark = [&](const std::string& name) {
            start_recording();
            if (Outputs* outputs = session.outputs()) {
                progress.finish();
                std::cout << "  " << outputs->mark(name) << "\n";
            }
        };
        runner.on_cycle = [&] {
            start_recording();
            if (Outputs* outputs = session.outputs()) outputs->after_cycle();
            progress.update(panel.cycle_count());
            state_faults();
        };
        // The transcript goes out line by line, also into a file or a pipe:
        // what a flight did is there even while it runs.
        runner.after_line = [&] {
            state_faults();
            std::cout.flush();
        };

        try {
            // A panel's gauges are started before a script that does not start
            // them itself, so that one faulty gauge does not stop the others.
            if (layout && !has_start_line(script_text)) runner.execute("start", panel_file.string());
            if (!options.script.empty()) {
                runner.run_text(script_text, options.script.string());
            } else if (!out_dir.empty() && !options.interactive) {
                runner.run_text("run 1s\nmark panel\n", "(the panel at rest)");
            }
            progress.finish();

            if (options.interactive) {
                if (!runner.started()) runner.execute("start", "(interactive)");
                if (!layout) layout = host::layout_in_rows(panel);
                InteractiveOptions window;
                window.quit_after_seconds = options.quit_after;
                window.stop_requested = interrupt_signal;
                if (!out_dir.empty()) {
                    std::filesystem::create_directories(out_dir, ec);
                    window.screenshot = out_dir / "interactive.png";
                }
                const int code = run_interactive(panel, *layout, window, std::cout, std::cerr);
                if (code != 0) session.set_exit_code(code);
                if (interrupt_signal()) throw flight::FlightInterrupted(interrupt_signal());
            }
        } catch (const flight::FlightInterrupted& e) {
            progress.finish();
            start_recording();  // a flight ended before its first cycle still gets its outputs
            std::cout.flush();
            std::cerr << "wexa-bench: " << signal_name(e.signal()) << " received\n";
            session.set_exit_code(interrupted_exit_code(e.signal()));
            runner.interrupted = nullptr;  // what follows ends the flight; it must not be cut short
            stop_flight(runner, panel, std::string("interrupted by ") + signal_name(e.signal()));
        } catch (const flight::ScriptError& e) {
            // A bad line ends the flight as 'stop' does; what was flown is kept.
            progress.finish();
            start_recording();
            session.fail(e.what());
            runner.interrupted = nullptr;
            stop_flight(runner, panel, "the flight has an error");
        }
    });
}

}  // namespace

void register_fly_command(CLI::App& app, Command& run) {
    auto options = std::make_shared<FlyOptions>();
    add_panel_options(app, options->panel);
    app.add_option("script", options->script, "Flight script to fly");
    app.add_option("--out", options->out_dir,
                   "Write a PNG at every mark, panel.apng, events.txt, named.txt and clicks.wav here");
    app.add_option("--frame-every", options->frame_every, "Cycles between animation frames")
        ->transform(whole_number(1, 18 * 3600))
        ->capture_default_str();
    app.add_flag("--no-animation", options->no_animation, "No panel.apng");
    app.add_flag("--no-pictures", options->no_pictures,
                 "With --out: only events.txt, named.txt and clicks.wav, no pictures (the 32-bit bench never draws)");
    app.add_flag("--interactive", options->interactive, "Fly the panel in a window");
    app.add_option("--quit-after", options->quit_after, "Close the window after this many seconds")
        ->transform(real_number(0, 1e9));
    // The flight is the command when no other command was named.
    app.callback([options, &run, &app] {
        if (app.get_subcommands().empty()) run = [options] { return fly(*options); };
    });
}

}  // namespace bench
