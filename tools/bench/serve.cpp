// `wexa-bench serve`: the panel flown in real time and shown in a web
// browser, with an inspector and an exploded view of each gauge.
//
// The server listens on 127.0.0.1 unless the user names another address:
// whoever reaches the page works the panel and reads the state directory.
// Ctrl-C (or SIGTERM, SIGHUP) ends it like a flight's `stop`: every gauge is
// killed and the modules unloaded, so the radios save their standbys and the
// tachometer its hour meter.
#include <CLI/CLI.hpp>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <thread>

#include "bench.h"
#include "session.h"
#include "host/host.h"
#include "flight/gauges.h"
#include "host/panel.h"
#include "web/page_files.h"
#include "simulator.h"
#include "web/panel_service.h"
#include "web/request_bounds.h"

namespace bench {

namespace {

struct ServeOptions {
    PanelOptions panel;
    std::string address = "127.0.0.1";
    int port = 8018;
    SimulatorOptions simulator;
    bool master = false;
};

bool is_loopback(const std::string& address) {
    return address == "127.0.0.1" || address == "localhost" || address == "::1" || address.rfind("127.", 0) == 0;
}

// How long, after the gauges are saved, the server waits for requests still
// being answered (a slow client's, a live stream's) before it leaves them.
constexpr std::chrono::seconds kLastRequestsWait{5};

int serve(ServeOptions options) {
    // Ctrl-C ends the server as 'stop' ends a flight, and like every other
    // command it ends with 128 + the signal.
    Session session(options.panel);
    if (options.panel.panel_file.empty()) options.panel.panel_file = std::filesystem::absolute(WEXA_DEFAULT_PANEL);
    host::PanelLayout layout;
    const bool read = session.read_inputs([&] { layout = host::read_panel_file(options.panel.panel_file); });
    if (!read || !session.enter_state_directory()) return session.exit_code();

    return session.fly(&layout, [&](flight::AircraftPanel& panel) {
        // A simulator's bridge puts its names on the bus before the gauges start.
        std::unique_ptr<bridge::SimulatorBridge> simulator;
        if (!options.simulator.simulator.empty()) simulator = make_bridge(panel, options.simulator, std::cout);
        try {
            panel.start();
        } catch (const host::HostError& e) {
            session.fail(e.what());
        }
        if (options.master && !(flight::click_switch(panel, flight::kMasterBattery) &&
                                flight::click_switch(panel, flight::kMasterAlternator))) {
            session.fail("the panel has no master switch to turn on");
        }
        if (simulator) simulator->attach();

        // However serving ends (Ctrl-C, a failure anywhere), the gauges are
        // killed first, so the radios save their standbys and the hour meter
        // its reading, before anything waits on a web client.
        bool panel_ended = false;
        auto end_panel = [&] {
            if (panel_ended) return;
            panel_ended = true;
            std::cout << "stopping: killing the gauges, saving what they keep" << std::endl;
            try {
                panel.unload_all();
            } catch (const std::exception& e) {
                session.fail(e.what());
            }
        };
        if (interrupt_signal() != 0) {  // while the panel started
            end_panel();
            return;
        }

        web::PanelService service(panel, layout, options.panel.state_dir);
        if (simulator) service.set_source_status([&simulator] { return "simulator: " + simulator->status(); });
        // Every request must arrive whole within its time and size, so that
        // neither slow clients nor endless ones can hold the workers.
        web::BoundedServer server;
        server.set_keep_alive_timeout(2);
        service.add_routes(server, is_loopback(options.address));
        web::add_page_routes(server);

        if (!is_loopback(options.address)) {
            std::cerr << "wexa-bench: warning: serving on " << options.address
                      << ": anyone who can reach this machine can work the panel and read its state directory\n";
        }
        const int port = options.port == 0 ? server.bind_to_any_port(options.address.c_str())
                                           : (server.bind_to_port(options.address.c_str(), options.port) ? options.port : -1);
        if (port < 0) {
            session.fail("cannot listen on " + options.address + " port " + std::to_string(options.port) +
                         " (in use, or not an address of this machine)");
            end_panel();
            return;
        }
        server.widen_backlog();
        // A page closed in the middle of an answer does not end the server.
        const std::string shown = options.address.find(':') != std::string::npos ? "[" + options.address + "]" : options.address;
        std::cout << "serving the panel at http://" << shown << ":" << port << "/ (Ctrl-C stops it)" << std::endl;
        std::promise<void> listener_ended;
        auto listening = listener_ended.get_future();
        std::thread listener([&] {
            try {
                server.listen_after_bind();
            } catch (const std::exception& e) {
                std::cerr << "wexa-bench: the web server failed: " << e.what() << "\n";
            }
            listener_ended.set_value();
        });

        try {
            service.fly([] { return interrupt_signal() != 0; });  // until Ctrl-C
        } catch (const std::exception& e) {
            session.fail(e.what());
        }
        service.stop();  // every waiting request answers now; none reaches the host again
        // The bridge lets go of the panel before the gauges are killed.
        if (simulator) std::cout << simulator->summary();
        simulator.reset();
        end_panel();
        server.stop();
        std::cout << "stopped after " << service.cycles_flown() << " cycles" << std::endl;
        if (listening.wait_for(kLastRequestsWait) != std::future_status::ready) {
            // A client that reads its answer a byte at a time holds its
            // worker; the state is saved, so the bench leaves without it.
            std::cerr << "wexa-bench: a web client still holds a request open; leaving it" << std::endl;
            report_state_faults(std::cout, std::cerr);
            int code = exit_code_after_state_faults(session.exit_code(), std::cout, std::cerr);
            if (interrupt_signal() != 0 && code < 128) code = interrupted_exit_code(interrupt_signal());
            std::cout.flush();
            if (!std::cout && code == 0) code = kFailedExitCode;
            std::_Exit(code);
        }
        listener.join();
    });
}

}  // namespace

void register_serve_command(CLI::App& app, Command& run) {
    auto options = std::make_shared<ServeOptions>();
    CLI::App* command = app.add_subcommand("serve", "Fly the panel in real time and show it in a web browser");
    add_panel_options(*command, options->panel);
    command->add_option("--port", options->port, "Port to listen on (0: any free port)")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    command->add_option("--address", options->address,
                        "Address to listen on; anything but this machine's own (127.0.0.1) lets others in")
        ->capture_default_str();
    add_simulator_options(*command, options->simulator);
    command->add_flag("--master", options->master, "Battery and alternator on at the master switch");
    command->callback([options, &run] { run = [options] { return serve(*options); }; });
}

}  // namespace bench
