/*
 * Reads the simulator's datagrams, lines of comma-separated name=value pairs, into a Reading. Size
 * and content are checked first, then each pair is matched to a quantity through the bridge map
 * and held to that quantity's limits. A bad value costs only itself, while a datagram without a
 * known name is dropped whole. Counts and the set of unknown names live on in the reader from one
 * datagram to the next.
 */
#include "bridge/datagrams.h"

#include "flight/datagram_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace bridge {

using flight::shown;
using flight::split_name_value;
using flight::trimmed;

namespace {

// from_chars takes no leading '+', so one is removed first. The whole text must be used up: "12.5"
// passes, "12x" and an empty text do not. It also parses "inf" and "nan", which the isfinite test
// turns away.
std::optional<double> number_of(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Text lines of printable characters and tabs only.
bool is_text(std::string_view datagram) {
    for (const char c : datagram) {
        // Where char is signed, bytes from 0x80 up would be negative and look like control bytes;
        // as unsigned they pass.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\n' && c != '\r' && c != '\t') return false;
        if (byte == 0x7F) return false;
    }
    return true;
}

}  // namespace

// A value of 0.0 counts as present: the test is on the optional, not on the number.
bool Reading::empty() const {
    for (const auto& v : values) {
        if (v) return false;
    }
    return true;
}

// A quantity missing from the later reading keeps its earlier value, so datagrams may each carry a
// part of the whole.
void Reading::merge(const Reading& later) {
    for (size_t i = 0; i < values.size(); ++i) {
        if (later.values[i]) values[i] = later.values[i];
    }
}

DatagramReader::DatagramReader(BridgeMap map) : map_(std::move(map)) {}

// Quantities the bridge file does not read have an empty name here and are skipped, or a pair like
// "=5" would match one. If two quantities share a name, the lower number gets it.
std::optional<Quantity> DatagramReader::quantity_named(std::string_view name) const {
    for (int i = 0; i < kQuantityCount; ++i) {
        if (!map_.read[i].empty() && name == map_.read[i]) return static_cast<Quantity>(i);
    }
    return std::nullopt;
}

// Adds to problems without clearing it, and changes reading only when the verdict is Taken.
Verdict DatagramReader::read(std::string_view datagram, Reading& reading, std::vector<std::string>& problems) {
    ++counts_.datagrams;
    const std::string number = "datagram " + std::to_string(counts_.datagrams) + ": ";
    if (datagram.size() > kMaxDatagram) {
        ++counts_.oversized;
        problems.push_back(number + std::to_string(datagram.size()) + " bytes, more than " +
                           std::to_string(kMaxDatagram) + ": dropped");
        return Verdict::Oversized;
    }
    if (!is_text(datagram)) {
        ++counts_.foreign;
        problems.push_back(number + "not text (control bytes): dropped");
        return Verdict::Foreign;
    }

    Reading found;
    std::vector<std::string> faults;
    int known_pairs = 0;
    flight::for_each_line(datagram, [&](std::string_view line) {
        size_t start = 0;
        // With "rpm=2300," the second pass starts at the line's end, finds an empty pair and moves
        // start past the end, which stops the loop.
        while (start <= line.size()) {
            size_t end = line.find(',', start);
            if (end == std::string_view::npos) end = line.size();
            const std::string_view pair = trimmed(line.substr(start, end - start));
            start = end + 1;
            if (pair.empty()) continue;
            const auto named = split_name_value(pair);
            if (!named) {
                faults.push_back(shown(pair) + " is not name=value");
                continue;
            }
            const std::string_view name = named->name;
            const auto quantity = quantity_named(name);
            if (!quantity) {
                // An unknown name is told and counted once. The cap keeps the set from growing
                // without end; names past it are ignored silently.
                if (unknown_.find(name) == unknown_.end() && unknown_.size() < kMaxUnknownNames && !name.empty()) {
                    unknown_.emplace(name);
                    ++counts_.unknown_names;
                    problems.push_back("the simulator sends " + shown(name) + ", which the bridge file does not read: ignored");
                }
                continue;
            }
            // Counted before the value is checked: "rpm=abc" alone makes the datagram malformed
            // yet still Taken, not Foreign.
            ++known_pairs;
            const std::string_view text = named->value;
            const auto value = number_of(text);
            const QuantityInfo& q = info(*quantity);
            if (!value) {
                faults.push_back(std::string(name) + ": " + shown(text) + " is not a number");
            } else if (*value < q.low || *value > q.high) {
                char range[96];
                std::snprintf(range, sizeof range, " is out of range (%g to %g%s%s)", q.low, q.high, *q.unit ? " " : "", q.unit);
                faults.push_back(std::string(name) + ": " + shown(text) + range);
            } else {
                // When a name comes twice in one datagram, the last good value stands.
                found[*quantity] = *value;
            }
        }
    });
    if (known_pairs == 0) {
        ++counts_.foreign;
        problems.push_back(number + "no name the bridge file reads (" + shown(datagram) + "): dropped");
        return Verdict::Foreign;
    }
    // Faults are held back until here, so a foreign datagram gives one message instead of one for
    // each of its pieces. Malformed counts datagrams, not faults, and such a datagram is counted
    // as taken too.
    if (!faults.empty()) {
        ++counts_.malformed;
        for (const auto& fault : faults) problems.push_back(number + fault + ": left out");
    }
    reading.merge(found);
    ++counts_.taken;
    return Verdict::Taken;
}

}  // namespace bridge
