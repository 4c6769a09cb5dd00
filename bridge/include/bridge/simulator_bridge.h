// A two-way bridge between the panel and a running flight simulator.
//
// Reads:  the simulator's datagrams on a UDP port of 127.0.0.1 (their names
//         from a bridge file, see bridge_map.h); the gauges' events from the
//         host's event log; the master switch's battery and alternator
//         states from the named-variable bus ("batt1_on" follows the battery
//         half, "acamps_on" battery and alternator together: the bridge owns
//         both names, which no gauge of the panel owns).
// Drives: the host variables the gauges read, at the start of each cycle
//         (the datagrams that came since the last); lines to the simulator's
//         command socket (TCP on 127.0.0.1) for every event the gauges sent
//         and every change of the master switch: the gauge then reads the
//         change back from the simulator.
//
// A simulator that is not started, stops or restarts is told once on
// `on_message` and on status(): the panel holds its last values, marked
// stale, and the bridge reconnects by itself. While a value the panel sent is
// on its way, the simulator's older value for it is not shown (for at most
// kSendHold), so a switch does not flick back for a datagram.
//
// The sockets can be opened in another network namespace (the simulator's),
// given as a path such as /proc/<pid>/ns/net; the rest of the bench stays
// where it is.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge_map.h"
#include "bridge/datagrams.h"
#include "flight/aircraft_panel.h"
#include "flight/source.h"
#include "host/host.h"
#include "flight/readings.h"

namespace bridge {

using Clock = std::chrono::steady_clock;

struct BridgeOptions {
    uint16_t datagram_port = 0;       // UDP, on 127.0.0.1 (0: any free port)
    uint16_t command_port = 0;        // TCP, on 127.0.0.1 (0: send nothing)
    std::string network_namespace;    // empty: this process's own
    std::chrono::milliseconds stale_after{1000};
    std::chrono::milliseconds reconnect_every{1000};
};

// How closely the gauges followed the simulator: largest difference seen
// between a gauge's reading and the value it was given, over the cycles
// compared.
struct Following {
    double largest = 0.0;
    double simulator_value = 0.0;  // at the largest difference
    double shown_value = 0.0;
    uint64_t compared = 0;
    uint64_t differed = 0;  // for the radios: cycles whose display was not the simulator's frequency
};

struct Latency {
    uint64_t count = 0;
    double largest_ms = 0.0;
    double total_ms = 0.0;
    void add(double ms);
    double mean_ms() const { return count ? total_ms / static_cast<double>(count) : 0.0; }
};

class SimulatorBridge : public flight::FlightSource {
public:
    static constexpr std::chrono::milliseconds kSendHold{1000};

    // Opens the datagram socket (throws std::runtime_error when the port
    // cannot be had) and puts the bridge's names on the bus: make it before
    // the host starts its gauges, and let it go before the host.
    SimulatorBridge(flight::AircraftPanel& host, BridgeMap map, BridgeOptions options);
    ~SimulatorBridge();
    SimulatorBridge(const SimulatorBridge&) = delete;
    SimulatorBridge& operator=(const SimulatorBridge&) = delete;

    // Makes the bridge the panel's flight source and the aircraft model
    // follow it (recorded input); detach() hands the panel back to the model.
    void attach();
    void detach();
    // The work of one cycle: compares what the gauges showed with what they
    // were given, takes the datagrams, sends the panel's changes, keeps the
    // connection; then the aircraft model's clock moves on.
    void begin_cycle() override;
    // The gauges' events act on the aircraft model as ever (the bridge reads
    // them from the event log to send them on).
    bool take_event(uint32_t event, uint32_t value) override;

    uint16_t datagram_port() const { return datagram_port_; }
    bool connected() const { return command_socket_ >= 0 && !connecting_; }
    bool streaming() const { return streaming_; }
    // One line for a person: streaming or stale, since when, counts.
    std::string status() const;
    // The closing summary: counts, latencies, how closely the gauges followed.
    std::string summary() const;

    const DatagramCounts& counts() const { return reader_.counts(); }
    const Latency& datagram_to_gauge() const { return datagram_to_gauge_; }
    const Latency& send_to_echo() const { return send_to_echo_; }
    uint64_t lines_sent() const { return lines_sent_; }
    // Datagrams the system dropped before the bridge could take them.
    uint64_t lost() const { return lost_; }
    const Reading& latest() const { return latest_; }
    // Following, by name: "rpm", "pitch", "bank", "COM1", "NAV1", "NAV2".
    const Following* following(const std::string& name) const;

    // Told of each change of state and each fault worth a line.
    std::function<void(const std::string&)> on_message;

private:
    struct Pending {
        double value = 0.0;
        Clock::time_point sent{};
        std::chrono::system_clock::time_point sent_at{};  // as the datagrams' arrival stamps
        bool active = false;
    };

    flight::AircraftPanel& host_;
    BridgeOptions options_;
    DatagramReader reader_;
    int namespace_fd_ = -1;
    int datagram_socket_ = -1;
    uint16_t datagram_port_ = 0;
    int command_socket_ = -1;
    bool connecting_ = false;
    bool ever_connected_ = false;
    Clock::time_point next_connect_{};
    std::string outbox_;
    bool attached_ = false;

    Reading latest_;
    bool streaming_ = false;
    bool ever_streamed_ = false;
    Clock::time_point last_datagram_{};
    Clock::time_point started_;
    std::array<Pending, kQuantityCount> pending_{};
    uint64_t events_seen_ = 0;
    std::array<bool, kQuantityCount> unsent_{};  // moved by the gauges, not yet sent
    uint64_t lines_sent_ = 0;
    uint64_t lines_dropped_ = 0;
    uint64_t faults_told_ = 0;
    uint64_t lost_ = 0;
    std::vector<char> buffer_;
    std::vector<std::string> problems_;

    // The master switch on the bus (the bridge's own storage).
    uint32_t battery_on_ = 0;
    uint32_t battery_and_alternator_on_ = 0;
    std::optional<bool> battery_sent_;
    std::optional<bool> alternator_sent_;

    Latency datagram_to_gauge_;
    Latency send_to_echo_;
    std::unique_ptr<flight::PanelReader> panel_reader_;
    bool applied_last_cycle_ = false;
    Reading applied_;
    std::array<Following, 6> following_{};

    int open_socket(int domain, int type);
    void take_datagrams(Clock::time_point now);
    void send_changes(Clock::time_point now);
    void send(Quantity q, double value, Clock::time_point now);
    void keep_connection(Clock::time_point now);
    void drop_connection(const std::string& why);
    void compare_shown();
    void tell(const std::string& message);
};

}  // namespace bridge
