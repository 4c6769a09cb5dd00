/*
 * Turns the text of a bridge file into a BridgeMap and writes the command lines for the simulator
 * from it. The quantity table comes first: parse() looks up a line's key there, and the datagram
 * reader takes its limits from the same rows. A parsed map holds, by quantity number, the datagram
 * name to read and the line template to send, with an empty string where the file gave none.
 * command() later fills such a template with a value formatted for its quantity.
 */
#include "bridge/bridge_map.h"

#include "flight/datagram_text.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace bridge {

// Rows must stand in the order of the Quantity enum, because info() uses the enum value as an
// index without checking it. The last two numbers are the limits outside which a datagram's value
// is left out; a value equal to a limit is still taken.
const std::array<QuantityInfo, kQuantityCount> kQuantities = {{
    {Quantity::Rpm, "rpm", "rpm", 0.0, 5000.0},
    {Quantity::Pitch, "pitch", "degrees", -90.0, 90.0},
    {Quantity::Roll, "roll", "degrees", -180.0, 180.0},
    {Quantity::FuelPressure, "fuel_pressure", "psi", 0.0, 100.0},
    {Quantity::Running, "running", "", 0.0, 1.0},
    {Quantity::Throttle, "throttle", "", 0.0, 1.0},
    {Quantity::Mixture, "mixture", "", 0.0, 1.0},
    {Quantity::CarbHeat, "carb_heat", "", 0.0, 1.0},
    {Quantity::NavLights, "nav_lights", "", 0.0, 1.0},
    {Quantity::LandingLights, "landing_lights", "", 0.0, 1.0},
    {Quantity::Com1, "com1", "MHz", 118.0, 136.995},
    {Quantity::Nav1, "nav1", "MHz", 108.0, 117.95},
    {Quantity::Nav2, "nav2", "MHz", 108.0, 117.95},
    {Quantity::Adf, "adf", "kHz", 100.0, 1799.9},
    {Quantity::MasterBattery, "master_battery", "", 0.0, 1.0},
    {Quantity::MasterAlternator, "master_alternator", "", 0.0, 1.0},
    {Quantity::LowVoltage, "low_voltage", "", 0.0, 1.0},
    {Quantity::Clock, "clock", "s", 0.0, 1e9},
}};

const QuantityInfo& info(Quantity quantity) { return kQuantities[static_cast<size_t>(quantity)]; }

// Keys match exactly, case included: "rpm" is found, "RPM" gives nullopt, which parse() turns into
// an error.
std::optional<Quantity> quantity_by_key(std::string_view key) {
    for (const auto& q : kQuantities) {
        if (key == q.key) return q.quantity;
    }
    return std::nullopt;
}

namespace {

using flight::trimmed;

// How a value is written on the simulator's side: switches (and the
// two-position carburettor heat) as 0 or 1,
// frequencies to the kHz (COM channels are 25 kHz apart), the rest to four
// places.
std::string formatted(Quantity q, double value) {
    char text[32];
    switch (q) {
        case Quantity::NavLights:
        case Quantity::LandingLights:
        case Quantity::MasterBattery:
        case Quantity::MasterAlternator:
        case Quantity::Running:
        case Quantity::LowVoltage:
        case Quantity::CarbHeat:  // the panel's control has two positions
            // Any value but zero is written as on, so 0.2 gives "1". Throttle and mixture have the
            // same 0 to 1 range but are true fractions, so they fall to the default: 0.5 becomes
            // "0.5000".
            return value != 0.0 ? "1" : "0";
        case Quantity::Com1:
        case Quantity::Nav1:
        case Quantity::Nav2:
            std::snprintf(text, sizeof text, "%.3f", value);
            return text;
        case Quantity::Adf:
            std::snprintf(text, sizeof text, "%.1f", value);
            return text;
        default:
            std::snprintf(text, sizeof text, "%.4f", value);
            return text;
    }
}

}  // namespace

// Stops at the first bad line with an error that names the source and line, so a caller never gets
// a half-read map. If a quantity is given twice in the same direction, the later line replaces the
// earlier one.
BridgeMap BridgeMap::parse(const std::string& text, const std::string& source_name) {
    BridgeMap map;
    std::istringstream in(text);
    std::string raw;
    int line_number = 0;
    while (std::getline(in, raw)) {
        ++line_number;
        const std::string where = source_name + ":" + std::to_string(line_number) + ": ";
        // The views below point into raw, which the next getline overwrites; whatever goes into
        // the map is therefore copied to a std::string.
        std::string_view line = raw;
        if (line_number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        // A comment may start anywhere, so neither a name nor a line to send can contain '#'.
        const size_t hash = line.find('#');
        if (hash != std::string_view::npos) line = line.substr(0, hash);
        line = trimmed(line);
        if (line.empty()) continue;
        // Tested before the split at a space, since "connect=hello" has none. A longer word such
        // as "connected = x" also comes in here and fails, because what follows "connect" does not
        // start with '='.
        if (line.substr(0, 7) == "connect") {
            const std::string_view rest = trimmed(line.substr(7));
            if (rest.empty() || rest.front() != '=' || trimmed(rest.substr(1)).empty()) {
                throw BridgeMapError(where + "expected 'connect = <line>'");
            }
            map.on_connect = std::string(trimmed(rest.substr(1)));
            continue;
        }
        // Only a space ends the first word; a tab after "read" leads to the error below.
        const size_t space = line.find(' ');
        const std::string_view direction = line.substr(0, space);
        if ((direction != "read" && direction != "send") || space == std::string_view::npos) {
            throw BridgeMapError(where + "expected 'read <quantity> = <name>', 'send <quantity> = <line>' or 'connect = <line>'");
        }
        const std::string_view rest = line.substr(space + 1);
        // The first '=' divides the line, so a line to send may hold more of them: "send rpm = set
        // r={value}" keeps "set r={value}".
        const size_t equals = rest.find('=');
        if (equals == std::string_view::npos) throw BridgeMapError(where + "no '=' after the quantity");
        const std::string_view key = trimmed(rest.substr(0, equals));
        const std::string_view value = trimmed(rest.substr(equals + 1));
        const auto quantity = quantity_by_key(key);
        if (!quantity) throw BridgeMapError(where + "unknown quantity '" + std::string(key) + "'");
        if (value.empty()) throw BridgeMapError(where + "nothing after '='");
        const int index = static_cast<int>(*quantity);
        if (direction == "read") {
            // The datagram reader cuts its lines at commas and its pairs into name and value, so a
            // name holding either sign could not be matched.
            if (value.find_first_of(",=") != std::string_view::npos) {
                throw BridgeMapError(where + "a datagram name cannot hold ',' or '='");
            }
            map.read[index] = std::string(value);
        } else {
            if (value.find("{value}") == std::string_view::npos) {
                throw BridgeMapError(where + "the line to send has no {value}");
            }
            map.send[index] = std::string(value);
        }
    }
    return map;
}

// The path doubles as the source name, so errors from parse() point to the file and line.
BridgeMap BridgeMap::read_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw BridgeMapError("bridge file " + path + " cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str(), path);
}

// An empty result means the bridge file has no send line for this quantity; the bridge then sends
// nothing for it.
std::string BridgeMap::command(Quantity q, double value) const {
    std::string line = send[static_cast<int>(q)];
    if (line.empty()) return line;
    const std::string shown = formatted(q, value);
    // Replaces each {value}, going on after the inserted text so that it is not searched again.
    // The 7 below is the length of "{value}".
    for (size_t at = line.find("{value}"); at != std::string::npos; at = line.find("{value}", at + shown.size())) {
        line.replace(at, 7, shown);
    }
    return line;
}

}  // namespace bridge
