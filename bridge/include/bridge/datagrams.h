// The simulator's datagrams, read through a bridge file's names.
//
// A datagram is one or more lines of name=value pairs separated by commas.
// What can go wrong is counted, never fatal:
//   oversized  longer than kMaxDatagram bytes: dropped whole;
//   foreign    not lines of name=value pairs, control bytes, or not one name
//              the bridge file knows: dropped whole (another program's
//              traffic on the port, or a simulator sending another protocol);
//   malformed  some pairs unreadable or a value not a number or out of its
//              range: those pairs are left out, the rest counts;
//   unknown names are ignored and counted once each (a simulator sending
//              more than the panel reads is not at fault).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge_map.h"

namespace bridge {

// One value per quantity; empty where the datagram said nothing.
struct Reading {
    std::array<std::optional<double>, kQuantityCount> values;

    const std::optional<double>& operator[](Quantity q) const { return values[static_cast<size_t>(q)]; }
    std::optional<double>& operator[](Quantity q) { return values[static_cast<size_t>(q)]; }
    bool empty() const;
    // Takes every value `later` holds.
    void merge(const Reading& later);
};

enum class Verdict { Taken, Oversized, Foreign };

struct DatagramCounts {
    uint64_t datagrams = 0;  // every datagram looked at
    uint64_t taken = 0;
    uint64_t oversized = 0;
    uint64_t foreign = 0;
    uint64_t malformed = 0;  // taken, but with some pairs left out
    uint64_t unknown_names = 0;
};

class DatagramReader {
public:
    static constexpr size_t kMaxDatagram = 8192;
    // Unknown names remembered (each reported once); past this, counted only.
    static constexpr size_t kMaxUnknownNames = 64;

    explicit DatagramReader(BridgeMap map);

    // Adds what one datagram says to `reading`. Problems worth telling the
    // user go to `problems`, one line each (an unknown name only the first
    // time it is seen).
    Verdict read(std::string_view datagram, Reading& reading, std::vector<std::string>& problems);

    const DatagramCounts& counts() const { return counts_; }
    const BridgeMap& map() const { return map_; }

private:
    BridgeMap map_;
    DatagramCounts counts_;
    std::set<std::string, std::less<>> unknown_;

    std::optional<Quantity> quantity_named(std::string_view name) const;
};

}  // namespace bridge
