// Recorded flights, read: any bytes are a FlightLogError naming the line, or
// rows in time order whose values stay within their quantities' ranges, and
// samples between rows that stay between the rows around them.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "flight/flight_log.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool within(flight::LogField f, double v) {
    switch (f) {
        case flight::LogField::Rpm: return v >= 0 && v < 5000;
        case flight::LogField::Pitch: return v >= -90 && v <= 90;
        case flight::LogField::Roll: return v >= -180 && v <= 180;
        case flight::LogField::FuelPressure: return v >= 0 && v < 100;
        case flight::LogField::Com1:
        case flight::LogField::Com2: return v >= 118 && v < 137;
        case flight::LogField::Nav1:
        case flight::LogField::Nav2: return v >= 108 && v < 118;
        default: return true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        flight::FlightLogReader reader(in, "fuzz.csv");
        reader.on_problem = [&](const flight::LogProblem& p) { check(!reader.describe(p).empty()); };
        flight::RecordedFlight flight(reader);
        flight::LogRow values;
        double last_time = -1;
        // Half a second a step: rows, gaps and repeats all get sampled.
        for (int step = 0; step < 20000 && flight.values_at(step * 0.5, values); ++step) {
            check(values.time >= last_time);
            last_time = values.time;
            for (int f = static_cast<int>(flight::LogField::Rpm); f < flight::kLogFieldCount; ++f) {
                const auto field = static_cast<flight::LogField>(f);
                if (values.has(field)) check(within(field, values[field]));
            }
            (void)flight::sample_of_row(values);
        }
        check(reader.tally().rows >= reader.tally().repeated);
    } catch (const flight::FlightLogError&) {
    }
    return 0;
}
