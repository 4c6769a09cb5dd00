/*
 * Carries a simulator choice from the command line to a bridge: parsing fills the
 * SimulatorOptions, then make_bridge resolves the bridge file, reads its map and builds the bridge
 * on the panel.
 */
#include "simulator.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace bench {

// CLI11 keeps references to these fields and writes them while parsing, so `options` must outlive
// the parse.
void add_simulator_options(CLI::App& command, SimulatorOptions& options) {
    command.add_option("--simulator", options.simulator,
                       "Fly with a running simulator: 'flightgear', or a bridge file naming what it sends and takes");
    command.add_option("--datagram-port", options.datagram_port, "UDP port on 127.0.0.1 the simulator sends its state to")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    command.add_option("--command-port", options.command_port,
                       "TCP port on 127.0.0.1 the simulator takes commands on (0: send nothing)")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    command.add_option("--simulator-namespace", options.network_namespace,
                       "The simulator's network namespace (/proc/<pid>/ns/net): its ports are reached there");
}

std::filesystem::path bridge_file_of(const std::string& simulator) {
    // Only this exact spelling is special; a local file of that name needs "./flightgear".
    if (simulator == "flightgear") return std::filesystem::path(WEXA_SIMULATOR_DIR) / "flightgear" / "c172p.bridge";
    // A relative path is resolved against the working directory at the time of the call, which
    // enter_state_directory changes.
    return std::filesystem::absolute(simulator);
}

std::unique_ptr<bridge::SimulatorBridge> make_bridge(flight::AircraftPanel& host, const SimulatorOptions& options, std::ostream& out) {
    const bridge::BridgeMap map = bridge::BridgeMap::read_file(bridge_file_of(options.simulator).string());
    bridge::BridgeOptions bridge_options;
    // The range checks at parsing keep these casts lossless; 65536 would wrap to 0.
    bridge_options.datagram_port = static_cast<uint16_t>(options.datagram_port);
    bridge_options.command_port = static_cast<uint16_t>(options.command_port);
    bridge_options.network_namespace = options.network_namespace;
    auto made = std::make_unique<bridge::SimulatorBridge>(host, map, bridge_options);
    // The callback holds `out` by reference, so the stream must outlive the bridge's last message.
    made->on_message = [&out](const std::string& message) { out << message << std::endl; };
    return made;
}

}  // namespace bench
