// Flying the panel with a running flight simulator: the options `run` and
// `serve` share, and the bridge they make from them.
//
//   --simulator <name or bridge file>   "flightgear", or a bridge file of one's own
//   --datagram-port N                   UDP port on 127.0.0.1 the simulator sends to
//   --command-port N                    TCP port on 127.0.0.1 it takes lines on
//   --simulator-namespace PATH          its network namespace (/proc/<pid>/ns/net)
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "bridge/simulator_bridge.h"

namespace CLI {
class App;
}

namespace bench {

struct SimulatorOptions {
    std::string simulator;  // empty: no simulator
    int datagram_port = 5500;
    int command_port = 5501;
    std::string network_namespace;
};

void add_simulator_options(CLI::App& command, SimulatorOptions& options);

// The bridge file a name stands for ("flightgear": the project's own for
// its Cessna 172), or the path as given.
std::filesystem::path bridge_file_of(const std::string& simulator);

// Makes the bridge (before the host starts its gauges) and has it tell its
// news on `out`, flushed at once so a watching program sees each line.
// Throws with a clear message when the bridge file or the port is wrong.
std::unique_ptr<bridge::SimulatorBridge> make_bridge(flight::AircraftPanel& host, const SimulatorOptions& options, std::ostream& out);

}  // namespace bench
