// wexa-bench run: flies the panel in real time, 18 host cycles a second,
// driven live by another program through a UDP feed on 127.0.0.1, or by a
// running flight simulator through a two-way bridge.
//
//   wexa-bench run --feed-port N [--panel F] [--state-dir D] [--out D]
//                  [--columns MAP] [--master] [--quit-after SECONDS]
//   wexa-bench run --simulator flightgear [--datagram-port N] [--command-port N]
//                  [--simulator-namespace PATH] [--script FLIGHT] ...
//
// With --script the flight's lines run in real time (its 'run' lines wait
// that long, its clicks act on the simulator), then the panel flies on.
// Samples that come in are set on the aircraft at the next cycle (the
// datagram format is in host/live_feed.h and the README); quantities no
// datagram has named keep what they had. The run ends after --quit-after
// seconds, or on Ctrl-C.
#include <CLI/CLI.hpp>

#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "bench.h"
#include "host/flight_log.h"
#include "host/host.h"
#include "host/live_feed.h"
#include "host/panel.h"
#include "host/readings.h"
#include "host/script.h"
#include "render/output.h"
#include "simulator.h"

namespace bench {

namespace {

struct RunOptions {
    PanelOptions panel;
    int feed_port = -1;
    std::filesystem::path out_dir;
    std::filesystem::path columns;
    double quit_after = 0.0;
    bool master = false;
    SimulatorOptions simulator;
    std::filesystem::path script;
};

// Faults in the feed are shown up to this many; the rest are counted.
constexpr uint64_t kShownFaults = 20;

int run_live(RunOptions options) {
    make_absolute(options.panel);
    std::error_code ec;
    for (auto* path : {&options.out_dir, &options.columns, &options.script}) {
        if (!path->empty()) *path = std::filesystem::absolute(*path, ec);
    }
    if (options.panel.panel_file.empty()) options.panel.panel_file = WEXA_DEFAULT_PANEL;

    host::ColumnMap map = host::ColumnMap::built_in();
    host::PanelLayout layout;
    std::unique_ptr<host::LiveFeed> feed;
    try {
        if (!options.columns.empty()) map = host::ColumnMap::read_file(options.columns);
        layout = host::read_panel_file(options.panel.panel_file);
        if (options.feed_port >= 0) feed = std::make_unique<host::LiveFeed>(static_cast<uint16_t>(options.feed_port), map);
    } catch (const std::exception& e) {
        std::cerr << "wexa-bench: " << e.what() << "\n";
        return 1;
    }
    if (!enter_state_directory(options.panel.state_dir, std::cout, std::cerr)) return 1;

    int exit_code = 0;
    try {
        host::Host panel;
        for (const auto& error : host::add_panel_gauges(panel, layout, options.panel.gauges)) {
            std::cerr << "wexa-bench: " << error << "\n";
            exit_code = 1;
        }
        std::unique_ptr<bridge::SimulatorBridge> simulator;
        if (!options.simulator.simulator.empty()) simulator = make_bridge(panel, options.simulator, std::cout);
        std::ostringstream quiet;
        host::ScriptRunner runner(panel, options.panel.gauges, options.script.empty() ? quiet : std::cout);
        runner.execute("start", options.panel.panel_file.string());
        if (options.master) {
            host::Gauge* master = panel.find_gauge("brannoc");
            if (master == nullptr || !panel.click(*master, 65, 50) || !panel.click(*master, 20, 50)) {
                std::cerr << "wexa-bench: the panel has no master switch to turn on\n";
                exit_code = 1;
            }
        }
        panel.aircraft().set_recorded_input(true);
        host::LogRow received;
        if (simulator) {
            simulator->attach();
        } else {
            feed->on_problem = [&](const std::string& problem) {
                std::cout.flush();
                if (feed->faults() <= kShownFaults) std::cerr << "wexa-bench: feed: " << problem << "\n";
            };
            panel.before_cycle = [&] {
                if (feed->poll(received) > 0) panel.aircraft().apply_sample(host::sample_of_row(received));
            };
        }

        std::unique_ptr<host::FlightRecorder> recorder;
        if (!options.out_dir.empty()) {
            recorder = std::make_unique<host::FlightRecorder>(panel, layout,
                                                              host::FlightRecorder::Options{options.out_dir, 3, true});
            std::cout << "  " << recorder->snapshot("start") << "\n";
        }
        if (simulator) {
            std::cout << "flying with the simulator: its state on 127.0.0.1 port " << simulator->datagram_port() << " (UDP)";
            if (options.simulator.command_port != 0) std::cout << ", commands to port " << options.simulator.command_port << " (TCP)";
            std::cout << std::endl;
        } else {
            std::cout << "listening for samples on 127.0.0.1 port " << feed->port() << " (UDP)" << std::endl;
        }

        // Ctrl-C (or SIGTERM, SIGHUP) ends the run as 'stop' ends a flight:
        // the outputs are finished and every gauge is killed.
        catch_interrupts();
        const auto started = std::chrono::steady_clock::now();
        const uint64_t last_cycle = options.quit_after > 0.0
                                        ? static_cast<uint64_t>(options.quit_after / host::Host::kCycleSeconds + 0.5)
                                        : UINT64_MAX;
        uint64_t cycles = 0;
        if (!options.script.empty()) {
            // The script's cycles are the run's, in real time.
            runner.on_cycle = [&] {
                ++cycles;
                if (recorder) recorder->after_cycle();
                report_state_faults(std::cout, std::cerr);
                std::this_thread::sleep_until(started + std::chrono::duration<double>(cycles * host::Host::kCycleSeconds));
            };
            runner.interrupted = [] { return interrupt_signal(); };
            try {
                runner.run_file(options.script);
            } catch (const host::FlightInterrupted&) {
            }
            runner.on_cycle = nullptr;
        }
        while (cycles < last_cycle && interrupt_signal() == 0) {
            panel.cycle();
            ++cycles;
            if (recorder) recorder->after_cycle();
            report_state_faults(std::cout, std::cerr);
            std::this_thread::sleep_until(started + std::chrono::duration<double>(cycles * host::Host::kCycleSeconds));
        }
        if (interrupt_signal() != 0) exit_code = 128 + interrupt_signal();

        const host::PanelReadings shown = host::PanelReader(panel).read();
        std::ostringstream status;
        status << "flew " << cycles << " cycles";
        if (feed) status << "; " << feed->datagrams() << " datagrams, " << feed->faults() << " faults";
        if (shown.rpm) status << "; tachometer " << *shown.rpm << " rpm";
        if (shown.pitch && shown.roll) status << ", horizon pitch " << *shown.pitch << " bank " << *shown.roll;
        std::cout << status.str() << "\n";
        if (simulator) std::cout << simulator->summary();
        if (recorder) {
            std::cout << "  " << recorder->snapshot("end") << "\n";
            std::cout << recorder->finish();
            recorder.reset();
        }
        panel.before_cycle = nullptr;
        simulator.reset();
        panel.unload_all();
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "wexa-bench: " << e.what() << "\n";
        exit_code = 1;
    }
    return exit_code_after_state_faults(exit_code, std::cout, std::cerr);
}

}  // namespace

void register_run_command(CLI::App& app, Command& run) {
    auto options = std::make_shared<RunOptions>();
    CLI::App* command = app.add_subcommand("run", "Fly the panel in real time, driven by samples sent to a UDP port");
    add_panel_options(*command, options->panel);
    CLI::Option* feed = command->add_option("--feed-port", options->feed_port, "UDP port on 127.0.0.1 to take samples from (0: any free port)")
        ->check(CLI::Range(0, 65535));
    add_simulator_options(*command, options->simulator);
    feed->excludes("--simulator");
    command->add_option("--script", options->script, "With --simulator: a flight script run in real time (its clicks act on the simulator)");
    command->add_option("--out", options->out_dir, "Write a PNG at the start and the end, panel.apng, events.txt here");
    command->add_option("--columns", options->columns, "Column map: the names the feed uses");
    command->add_option("--quit-after", options->quit_after, "Stop after this many seconds (0: at Ctrl-C)")
        ->check(CLI::NonNegativeNumber);
    command->add_flag("--master", options->master, "Battery and alternator on at the master switch");
    command->callback([options, &run, command] {
        if (options->feed_port < 0 && options->simulator.simulator.empty()) {
            throw CLI::RequiredError("--feed-port or --simulator");
        }
        run = [options] { return run_live(*options); };
    });
}

}  // namespace bench
