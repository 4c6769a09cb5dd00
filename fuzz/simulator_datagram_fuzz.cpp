// A simulator's datagrams through FlightGear's bridge file: any bytes (split
// into datagrams at 0x1E) are taken, dropped or reported, never a crash; every
// value kept lies within its quantity's range, every problem is a short line,
// and the counts add up.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/datagrams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bridge::BridgeMap map =
        bridge::BridgeMap::read_file(WEXA_SIMULATOR_DIR "/flightgear/c172p.bridge");
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    bridge::DatagramReader reader(map);
    bridge::Reading reading;
    std::vector<std::string> problems;
    size_t start = 0;
    while (start <= input.size()) {
        const size_t end = input.find('\x1e', start);
        reader.read(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start), reading, problems);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    for (const auto& p : problems) {
        if (p.empty() || p.size() > 300) std::abort();
    }
    for (const auto& q : bridge::kQuantities) {
        const auto& v = reading[q.quantity];
        if (v && !(*v >= q.low && *v <= q.high)) std::abort();
    }
    const auto& c = reader.counts();
    if (c.taken + c.oversized + c.foreign != c.datagrams || c.malformed > c.taken) std::abort();
    return 0;
}
