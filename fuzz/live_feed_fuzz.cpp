// Live feed datagrams, parsed: any bytes (split into datagrams at 0x1E) leave
// only values within their quantities' ranges, and every fault a line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "flight/live_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    flight::FeedParser parser;
    flight::LogRow sample;
    std::vector<std::string> problems;
    size_t start = 0;
    while (start <= input.size()) {
        const size_t end = input.find('\x1e', start);
        parser.parse(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start), sample, problems);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    for (const auto& p : problems) {
        if (p.empty()) std::abort();
    }
    const double rpm = sample[flight::LogField::Rpm];
    if (sample.has(flight::LogField::Rpm) && !(rpm >= 0 && rpm < 5000)) std::abort();
    const double pitch = sample[flight::LogField::Pitch];
    if (sample.has(flight::LogField::Pitch) && !(pitch >= -90 && pitch <= 90)) std::abort();
    if (sample.has(flight::LogField::Date) || sample.has(flight::LogField::Time)) std::abort();  // never set on the aircraft
    return 0;
}
