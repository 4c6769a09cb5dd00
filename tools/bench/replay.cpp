// wexa-bench replay: plays a recorded flight (a flight-data recorder's CSV
// log) through the panel at 18 host cycles a second of log time, and shows
// how the gauges followed it.
//
//   wexa-bench replay <log.csv> [--panel F] [--out D] [--speed X | --as-fast-as-possible]
//                     [--columns MAP] [--master] [--nav-lights] [--landing-lights]
//                     [--script F] [--mark-every MINUTES]
//
// The log sets the engine speed, attitude, fuel pressure and the active
// frequencies; the switches are the user's (options, or a flight script run
// alongside, whose 'run' lines then take log time). Faults in the log are
// reported by line and column as they are met; the replay goes on.
//
// With --out: a PNG at the start, every few minutes, at the extremes of bank
// and rpm and at the end, the animation, events, named variables, the plot
// of recorded against shown values (plot.png) and summary.txt.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "bench.h"
#include "flight/clock.h"
#include "flight/flight_log.h"
#include "flight/gauges.h"
#include "host/host.h"
#include "host/input.h"
#include "host/panel.h"
#include "flight/progress.h"
#include "flight/replay.h"
#include "flight/script.h"
#include "outputs.h"
#include "session.h"
#include "render/plot.h"

namespace bench {

namespace {

struct ReplayOptions {
    PanelOptions panel;
    std::filesystem::path log;
    std::filesystem::path out_dir;
    std::filesystem::path columns;
    std::filesystem::path script;
    double speed = 1.0;
    bool as_fast_as_possible = false;
    double mark_every_minutes = 10.0;
    int frame_every = 3;
    bool no_animation = false;
    bool master = false;
    bool nav_lights = false;
    bool landing_lights = false;
};

// An interrupt (Ctrl-C) ends the replay where it stands, as 'stop' ends a
// flight: the outputs so far are written and every gauge is killed, so the
// radios and the hour meter keep what they had.
struct Interrupted {};

// Faults in a long log are shown up to this many; the rest are counted.
constexpr uint64_t kShownProblems = 20;

struct Mark {
    double seconds;
    std::string name;
};

std::string minutes_name(double seconds) {
    std::ostringstream name;
    name << "minute-" << static_cast<long long>(std::llround(seconds / 60.0));
    return name.str();
}

// Switches the user asked for, worked on the panel's own gauges as a pilot would.
bool set_switches(host::Host& panel, const ReplayOptions& options, Session& session) {
    struct Wanted {
        bool wanted;
        const flight::PanelSwitch& which;
    };
    const Wanted switches[] = {
        {options.master, flight::kMasterBattery},
        {options.master, flight::kMasterAlternator},
        {options.nav_lights, flight::kNavigationLights},
        {options.landing_lights, flight::kLandingLights},
    };
    bool ok = true;
    for (const Wanted& s : switches) {
        if (s.wanted && !flight::click_switch(panel, s.which)) {
            session.fail(std::string("the panel has no ") + s.which.gauge + " to switch the " + s.which.what + " on");
            ok = false;
        }
    }
    return ok;
}

// The log's bytes, read once, as a stream for each of the two readings (a
// log given as /dev/stdin or <(...) cannot be read twice from its file).
class LogBytes : public std::streambuf {
public:
    explicit LogBytes(const std::string& bytes) {
        char* first = const_cast<char*>(bytes.data());
        setg(first, first, first + bytes.size());
    }
};

// Where the two readings of the log come from. A log in a file is read from
// the file each time, a block at a time, so that a replay's memory does not
// grow with the log's length; only a log that can be read once (a pipe) is
// held whole, within the same bound a file is held to.
class LogInput {
public:
    // Throws FlightLogError naming the log and what is wrong with it.
    explicit LogInput(const std::filesystem::path& path) : path_(path) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) {
            const auto size = std::filesystem::file_size(path, ec);
            if (!ec && size > host::kMaxLogFileBytes) {
                throw flight::FlightLogError(path.string() + ": is larger than " +
                                             std::to_string(host::kMaxLogFileBytes >> 20) +
                                             " MiB, more than the bench reads");
            }
            in_file_ = true;
            return;
        }
        if (std::string why; !host::read_file_bounded(path, host::kMaxLogFileBytes, bytes_, why)) {
            throw flight::FlightLogError(path.string() + ": " + why);
        }
    }

    // A new reading from the log's start.
    std::istream& open() {
        if (!in_file_) {
            held_.emplace(bytes_);
            stream_ = std::make_unique<std::istream>(&*held_);
            return *stream_;
        }
        auto file = std::make_unique<std::ifstream>(path_, std::ios::binary);
        if (!*file) throw flight::FlightLogError(path_.string() + ": cannot be read: " + std::strerror(errno));
        stream_ = std::move(file);
        return *stream_;
    }

private:
    std::filesystem::path path_;
    bool in_file_ = false;
    std::string bytes_;
    std::optional<LogBytes> held_;
    std::unique_ptr<std::istream> stream_;
};

int replay(ReplayOptions options) {
    if (options.as_fast_as_possible) options.speed = 0.0;
    Session session(options.panel);
    std::error_code ec;
    for (auto* path : {&options.log, &options.out_dir, &options.columns, &options.script}) {
        if (!path->empty()) *path = std::filesystem::absolute(*path, ec);
    }
    if (options.panel.panel_file.empty()) options.panel.panel_file = WEXA_DEFAULT_PANEL;

    // Everything the user named is read before the flight starts.
    flight::ColumnMap map = flight::ColumnMap::built_in();
    host::PanelLayout layout;
    std::string script_text;
    std::optional<LogInput> log_input;
    std::optional<flight::LogSurvey> survey;
    const std::string log_name = options.log.filename().string();
    const bool read = session.read_inputs([&] {
        if (!options.columns.empty()) map = flight::ColumnMap::read_file(options.columns);
        layout = host::read_panel_file(options.panel.panel_file);
        if (std::string why; !options.script.empty() && !host::read_text_file(options.script, script_text, why)) {
            throw flight::ScriptError("script " + options.script.string() + " " + why);
        }
        log_input.emplace(options.log);
        // A first reading finds the log's length and its extremes (the
        // pictures at them are taken on the way); it keeps nothing else.
        flight::FlightLogReader surveyor(log_input->open(), log_name, map);
        survey = flight::survey_log(surveyor);
    });
    if (!read || !session.enter_state_directory()) return session.exit_code();

    std::optional<flight::FlightLogReader> reader;
    std::optional<flight::RecordedFlight> flight;
    uint64_t shown_problems = 0;
    std::unique_ptr<flight::ProgressBar> progress_bar;
    const bool opened = session.read_inputs([&] {
        reader.emplace(log_input->open(), log_name, map);
        reader->on_problem = [&](const flight::LogProblem& problem) {
            if (shown_problems++ >= kShownProblems) return;
            if (progress_bar) progress_bar->finish();
            std::cout.flush();
            std::cerr << "wexa-bench: " << reader->describe(problem) << "\n";
        };
        flight.emplace(*reader);
    });
    if (!opened) return session.exit_code();
    if (!flight->has_rows()) {
        session.fail(log_name + ": no row of the log can be replayed");
        return session.exit_code();
    }
    std::cout << "replaying " << log_name;
    if (!reader->airframe_name().empty()) std::cout << " (" << reader->airframe_name() << ")";
    std::cout << ": " << flight::flight_time_text(survey->duration) << " of log, " << survey->rows << " rows, ";
    if (options.speed > 0.0) {
        std::cout << options.speed << " times real time" << std::endl;
    } else {
        std::cout << "as fast as possible" << std::endl;  // seen at once by whoever waits for the replay to begin
    }

    // Flown as fast as possible, the hour meter saves hundreds of times a
    // second: its files reach the disk once, at the end.
    if (options.speed == 0.0) session.defer_state_writes();

    return session.fly(&layout, [&](flight::AircraftPanel& panel) {
        std::ostringstream quiet;
        flight::ScriptRunner runner(panel, options.panel.gauges, options.script.empty() ? quiet : std::cout);
        runner.on_start_fault = [&](const std::string& fault) { session.fail(fault); };
        runner.execute("start", options.panel.panel_file.string());
        set_switches(panel, options, session);

        // Without outputs no plot is drawn: the replay keeps no series for one.
        flight::FlightReplay replay(panel, *flight,
                                    options.out_dir.empty() ? flight::PlotSeriesKept::No : flight::PlotSeriesKept::Yes);
        Outputs* outputs = nullptr;
        std::vector<Mark> marks;
        if (!options.out_dir.empty()) {
            outputs = &session.open_outputs(layout, OutputOptions{options.out_dir, true, options.frame_every, !options.no_animation});
            marks.push_back({0.0, "start"});
            const double every = options.mark_every_minutes * 60.0;
            if (every > 0.0) {
                for (double t = every; t < survey->duration - 1.0; t += every) marks.push_back({t, minutes_name(t)});
            }
            for (const auto& m : survey->extremes) marks.push_back({m.seconds, m.name});
            marks.push_back({survey->duration, "end"});
            std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.seconds < b.seconds; });
        }
        size_t next_mark = 0;

        const bool on_terminal = isatty(STDERR_FILENO) == 1;
        progress_bar = std::make_unique<flight::ProgressBar>(stderr, flight::Clock::cycles_in(survey->duration) + 1, on_terminal);
        const flight::Clock clock(options.speed);
        uint64_t cycles = 0;
        auto after_cycle = [&] {
            replay.record();
            ++cycles;
            if (outputs) {
                outputs->after_cycle();
                // A mark is taken at the first cycle at or past its time.
                while (next_mark < marks.size() &&
                       marks[next_mark].seconds <= replay.seconds() + host::Host::kCycleSeconds / 2) {
                    progress_bar->finish();
                    std::cout << "  " << outputs->mark(marks[next_mark].name) << "\n";
                    ++next_mark;
                }
            }
            progress_bar->update(cycles);
            if (report_state_faults(std::cout, std::cerr) > 0) progress_bar->finish();
            if (interrupt_signal() != 0) throw Interrupted{};
            clock.wait_for_cycle(cycles);
        };
        runner.on_cycle = after_cycle;
        runner.on_mark = [&](const std::string& name) {
            if (outputs) std::cout << "  " << outputs->mark(name) << "\n";
        };
        try {
            if (!script_text.empty()) runner.run_text(script_text, options.script.string());
            replay.run_to_end(after_cycle);
        } catch (const Interrupted&) {
            progress_bar->finish();
            std::cout << "interrupted at " << flight::flight_time_text(replay.seconds()) << " of log\n";
            session.set_exit_code(interrupted_exit_code(interrupt_signal()));
        } catch (const flight::FlightInterrupted& e) {
            progress_bar->finish();
            std::cout << "interrupted at " << flight::flight_time_text(replay.seconds()) << " of log\n";
            session.set_exit_code(interrupted_exit_code(e.signal()));
        } catch (const flight::ScriptError& e) {
            // A bad line ends the replay there, as it ends a flight; what was
            // replayed so far still gets its outputs.
            progress_bar->finish();
            session.fail(e.what());
            std::cout << "stopped at " << flight::flight_time_text(replay.seconds()) << " of log by the script's error\n";
        }
        progress_bar->finish();
        const double wall = clock.elapsed_seconds();

        // What the log held and what the gauges made of it.
        std::vector<std::string> lines;
        const flight::LogTally& tally = reader->tally();
        std::ostringstream rows;
        rows << "log: " << tally.rows << " rows replayed, " << tally.skipped << " skipped, " << tally.repeated
             << " repeated seconds (the later row kept), " << tally.gaps << " skipped seconds or longer gaps bridged, "
             << tally.fields_held << " bad fields held at the value before";
        if (shown_problems > kShownProblems) rows << " (" << shown_problems - kShownProblems << " more faults not shown)";
        lines.push_back(rows.str());
        for (const auto& line : replay.comparison().summary()) lines.push_back(line);
        const flight::PanelReadings& now = replay.readings();
        if (now.hour_meter && replay.hour_meter_start()) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "hour meter: %06.1f -> %06.1f, advanced %.3f h; the log's engine time %s (%.3f h)",
                          *replay.hour_meter_start(), *now.hour_meter, *now.hour_meter - *replay.hour_meter_start(),
                          flight::flight_time_text(replay.engine_seconds()).c_str(), replay.engine_seconds() / 3600.0);
            lines.push_back(text);
        }
        std::ostringstream timing;
        timing << "replayed " << flight::flight_time_text(replay.seconds()) << " of log in " << cycles << " cycles, "
               << wall << " s";
        lines.push_back(timing.str());
        for (const auto& line : lines) std::cout << line << "\n";

        if (outputs) {
            while (next_mark < marks.size()) std::cout << "  " << outputs->mark(marks[next_mark++].name) << "\n";
            render::PlotOptions plot;
            plot.title = "Replay of " + log_name + (reader->airframe_name().empty() ? "" : " (" + reader->airframe_name() + ")");
            plot.subtitle = "recorded values against the gauges' readings: tachometer needle through its scale, "
                            "horizon, fuel pressure needle, radio displays";
            std::string error;
            const auto plot_path = options.out_dir / "plot.png";
            if (render::write_replay_plot(plot_path, replay.comparison(), survey->duration, plot, error)) {
                std::cout << "plot: " << plot_path.string() << "\n";
            } else {
                session.fail(error);
            }
            const auto summary_path = options.out_dir / "summary.txt";
            std::ofstream summary(summary_path);
            for (const auto& line : lines) summary << line << "\n";
            summary.close();
            if (!summary) {
                session.fail(summary_path.string() + " could not be written");
            } else {
                std::cout << "summary: " << summary_path.string() << "\n";
            }
        }
    });
}

}  // namespace

void register_replay_command(CLI::App& app, Command& run) {
    auto options = std::make_shared<ReplayOptions>();
    CLI::App* command = app.add_subcommand("replay", "Replay a recorded flight (a flight-data recorder's CSV log) on the panel");
    add_panel_options(*command, options->panel);
    command->add_option("log", options->log, "The recorded flight: a CSV log")->required();
    command->add_option("--out", options->out_dir,
                        "Write PNGs at the marks, plot.png, summary.txt, panel.apng, events.txt and named.txt here");
    auto* speed = command->add_option("--speed", options->speed, "Times real time (1: as the flight was flown)")
                      ->transform(real_number(kSlowestSpeed, kFastestSpeed))
                      ->capture_default_str();
    command->add_flag("--as-fast-as-possible", options->as_fast_as_possible, "Fly the log without waiting")
        ->excludes(speed);
    command->add_option("--columns", options->columns,
                        "Column map for logs that name their columns differently: '<quantity> = <column>' lines");
    command->add_option("--script", options->script, "A flight script run alongside (its 'run' lines take log time)");
    command->add_option("--mark-every", options->mark_every_minutes, "Minutes between pictures (0: none, else at least 1)")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                double minutes = 0;
                std::string why;
                if (host::read_real_number(text, 0, 0, minutes, why)) return {};
                if (!host::read_real_number(text, 1, 1e6, minutes, why)) return "the value must be 0 (no pictures) or "
                                                                                "a number of minutes from 1 to 1000000, not '" + text + "'";
                return {};
            },
            "0 or NUMBER in [1 - 1e6]"))
        ->capture_default_str();
    command->add_option("--frame-every", options->frame_every, "Cycles between animation frames")
        ->check(CLI::Range(1, 18 * 3600))
        ->capture_default_str();
    command->add_flag("--no-animation", options->no_animation, "No panel.apng");
    command->add_flag("--master", options->master, "Battery and alternator on at the master switch");
    command->add_flag("--nav-lights", options->nav_lights, "Navigation lights on");
    command->add_flag("--landing-lights", options->landing_lights, "Landing lights on");
    command->callback([options, &run] { run = [options] { return replay(*options); }; });
}

}  // namespace bench
