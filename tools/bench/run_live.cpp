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
// datagram format is in flight/live_feed.h and the README); quantities no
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
#include "flight/clock.h"
#include "flight/flight_log.h"
#include "flight/gauges.h"
#include "host/host.h"
#include "flight/live_feed.h"
#include "host/panel.h"
#include "flight/readings.h"
#include "flight/script.h"
#include "outputs.h"
#include "session.h"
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

// The longest a run may be told to last: a year of flight.
constexpr double kLongestRunSeconds = 366.0 * 24 * 3600;

int run_live(RunOptions options) {
    Session session(options.panel);
    std::error_code ec;
    for (auto* path : {&options.out_dir, &options.columns, &options.script}) {
        if (!path->empty()) *path = std::filesystem::absolute(*path, ec);
    }
    if (options.panel.panel_file.empty()) options.panel.panel_file = WEXA_DEFAULT_PANEL;

    flight::ColumnMap map = flight::ColumnMap::built_in();
    host::PanelLayout layout;
    std::unique_ptr<flight::LiveFeed> feed;
    const bool read = session.read_inputs([&] {
        if (!options.columns.empty()) map = flight::ColumnMap::read_file(options.columns);
        layout = host::read_panel_file(options.panel.panel_file);
        if (options.feed_port >= 0) feed = std::make_unique<flight::LiveFeed>(static_cast<uint16_t>(options.feed_port), map);
    });
    if (!read || !session.enter_state_directory()) return session.exit_code();

    return session.fly(&layout, [&](flight::AircraftPanel& panel) {
        // A simulator's bridge puts its names on the bus before the gauges start.
        std::unique_ptr<bridge::SimulatorBridge> simulator;
        if (!options.simulator.simulator.empty()) simulator = make_bridge(panel, options.simulator, std::cout);
        std::ostringstream quiet;
        flight::ScriptRunner runner(panel, options.panel.gauges, options.script.empty() ? quiet : std::cout);
        runner.on_start_fault = [&](const std::string& fault) { session.fail(fault); };
        runner.execute("start", options.panel.panel_file.string());
        if (options.master && !(flight::click_switch(panel, flight::kMasterBattery) &&
                                flight::click_switch(panel, flight::kMasterAlternator))) {
            session.fail("the panel has no master switch to turn on");
        }
        std::unique_ptr<flight::FeedSource> source;
        if (simulator) {
            simulator->attach();
        } else {
            feed->on_problem = [&](const std::string& problem) {
                std::cout.flush();
                if (feed->faults() <= kShownFaults) std::cerr << "wexa-bench: feed: " << problem << "\n";
            };
            source = std::make_unique<flight::FeedSource>(panel, *feed);
        }

        Outputs* outputs = nullptr;
        if (!options.out_dir.empty()) {
            outputs = &session.open_outputs(layout, OutputOptions{options.out_dir, true, 3, true});
            std::cout << "  " << outputs->mark("start") << "\n";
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
        const flight::Clock clock(1.0);
        const uint64_t last_cycle = options.quit_after > 0.0 ? flight::Clock::cycles_in(options.quit_after) : UINT64_MAX;
        uint64_t cycles = 0;
        if (!options.script.empty()) {
            // The script's cycles are the run's, in real time.
            runner.on_cycle = [&] {
                ++cycles;
                if (outputs) outputs->after_cycle();
                report_state_faults(std::cout, std::cerr);
                clock.wait_for_cycle(cycles);
            };
            runner.interrupted = [] { return interrupt_signal(); };
            try {
                runner.run_file(options.script);
            } catch (const flight::FlightInterrupted&) {
            }
            runner.on_cycle = nullptr;
        }
        while (cycles < last_cycle && interrupt_signal() == 0) {
            panel.cycle();
            ++cycles;
            if (outputs) outputs->after_cycle();
            report_state_faults(std::cout, std::cerr);
            clock.wait_for_cycle(cycles);
        }

        const flight::PanelReadings shown = flight::PanelReader(panel).read();
        std::ostringstream status;
        status << "flew " << cycles << " cycles";
        if (feed) status << "; " << feed->datagrams() << " datagrams, " << feed->faults() << " faults";
        if (shown.rpm) status << "; tachometer " << *shown.rpm << " rpm";
        if (shown.pitch && shown.roll) status << ", horizon pitch " << *shown.pitch << " bank " << *shown.roll;
        std::cout << status.str() << "\n";
        if (simulator) std::cout << simulator->summary();
        if (outputs) std::cout << "  " << outputs->mark("end") << "\n";
        source.reset();
        simulator.reset();
    });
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
        ->transform(real_number(0, kLongestRunSeconds));
    command->add_flag("--master", options->master, "Battery and alternator on at the master switch");
    command->callback([options, &run, command] {
        if (options->feed_port < 0 && options->simulator.simulator.empty()) {
            throw CLI::RequiredError("--feed-port or --simulator");
        }
        run = [options] { return run_live(*options); };
    });
}

}  // namespace bench
