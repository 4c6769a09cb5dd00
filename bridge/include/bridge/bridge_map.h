// What a simulator bridge reads and sends, and the file that names it for one
// simulator.
//
// A simulator that can send lines on a UDP socket and take lines on a TCP
// socket joins the panel with a bridge file, not a rebuild:
//
//   # simulator to panel: <quantity> = <name in its datagrams>
//   read rpm = E1 RPM
//   read roll = Roll
//   # panel to simulator: <quantity> = <line to send>, {value} replaced
//   send nav_lights = set /controls/lighting/nav-lights {value}
//   # sent once on each connection, before anything else
//   connect = data
//
// The simulator's datagrams carry name=value pairs separated by commas (one
// line, or several, each a sample). The quantities and their units are the
// bridge's own (kQuantities below); each is converted to the host variables
// the gauges read. A quantity the file does not read keeps what the aircraft
// model makes of it; one it does not send is not sent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace bridge {

enum class Quantity : int {
    Rpm,               // engine speed, rpm
    Pitch,             // degrees, nose up positive
    Roll,              // degrees, right wing down positive
    FuelPressure,      // psi
    Running,           // engine running, 0 or 1
    Throttle,          // 0 idle .. 1 full
    Mixture,           // 0 idle cut-off .. 1 full rich
    CarbHeat,          // 0 off .. 1 full heat
    NavLights,         // 0 or 1
    LandingLights,     // 0 or 1
    Com1,              // active frequencies, MHz
    Nav1,
    Nav2,
    Adf,               // kHz
    MasterBattery,     // the simulator's battery switch, 0 or 1
    MasterAlternator,  // the simulator's alternator switch, 0 or 1
    LowVoltage,        // the simulator's low-voltage warning, 0 or 1
    Clock,             // the simulation clock, seconds
};
inline constexpr int kQuantityCount = static_cast<int>(Quantity::Clock) + 1;

struct QuantityInfo {
    Quantity quantity;
    const char* key;   // its name in a bridge file
    const char* unit;  // as said in messages
    double low;        // values outside low..high are refused
    double high;
};

extern const std::array<QuantityInfo, kQuantityCount> kQuantities;
const QuantityInfo& info(Quantity quantity);
std::optional<Quantity> quantity_by_key(std::string_view key);

class BridgeMapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BridgeMap {
    std::array<std::string, kQuantityCount> read;  // name in the datagrams; empty: not read
    std::array<std::string, kQuantityCount> send;  // line template; empty: not sent
    std::string on_connect;                         // the first line on each connection

    // Throws BridgeMapError naming `source_name:line` and what is wrong.
    static BridgeMap parse(const std::string& text, const std::string& source_name);
    static BridgeMap read_file(const std::string& path);

    bool reads(Quantity q) const { return !read[static_cast<int>(q)].empty(); }
    bool sends(Quantity q) const { return !send[static_cast<int>(q)].empty(); }
    // The line that sets `q` to `value` on the simulator (without the line
    // end), or empty when the map sends no such line.
    std::string command(Quantity q, double value) const;
};

}  // namespace bridge
