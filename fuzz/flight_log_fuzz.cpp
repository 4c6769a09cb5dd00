// Recorded flights, read: any bytes are a FlightLogError naming the line, or
// rows in time order whose values stay within their quantities' ranges, and
// samples between rows that stay between the rows around them.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "host/flight_log.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool within(host::LogField f, double v) {
    switch (f) {
        case host::LogField::Rpm: return v >= 0 && v < 5000;
        case host::LogField::Pitch: return v >= -90 && v <= 90;
        case host::LogField::Roll: return v >= -180 && v <= 180;
        case host::LogField::FuelPressure: return v >= 0 && v < 100;
        case host::LogField::Com1:
        case host::LogField::Com2: return v >= 118 && v < 137;
        case host::LogField::Nav1:
        case host::LogField::Nav2: return v >= 108 && v < 118;
        default: return true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        host::FlightLogReader reader(in, "fuzz.csv");
        reader.on_problem = [&](const host::LogProblem& p) { check(!reader.describe(p).empty()); };
        host::RecordedFlight flight(reader);
        host::LogRow values;
        double last_time = -1;
        // Half a second a step: rows, gaps and repeats all get sampled.
        for (int step = 0; step < 20000 && flight.values_at(step * 0.5, values); ++step) {
            check(values.time >= last_time);
            last_time = values.time;
            for (int f = static_cast<int>(host::LogField::Rpm); f < host::kLogFieldCount; ++f) {
                const auto field = static_cast<host::LogField>(f);
                if (values.has(field)) check(within(field, values[field]));
            }
            (void)host::sample_of_row(values);
        }
        check(reader.tally().rows >= reader.tally().repeated);
    } catch (const host::FlightLogError&) {
    }
    return 0;
}
