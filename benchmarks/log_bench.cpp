// Reading recorded flights: the two-hour log read through row by row, by the
// current reader and, in the same run, by the reader as it was before its
// speed-up (kept in benchmarks/before/). The counters give both speeds in MB
// of log a second and their ratio; the rows each read must agree.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "before/flight_log.h"
#include "flight/flight_log.h"

#ifdef WEXA_REPLAY_LOGS

namespace {

std::string read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Rows read and a sum over their values, so neither reader's work can be
// left out and both can be checked to agree.
template <typename Reader, typename Row>
double read_through(const std::string& text, uint64_t& rows) {
    std::istringstream in(text);
    Reader reader(in, "flight-2h.csv");
    Row row;
    double sum = 0.0;
    while (reader.next(row)) {
        ++rows;
        sum += row.time + row.values[2] + row.values[3] + row.values[4] + row.values[6];
    }
    return sum;
}

void BM_ReadLogBesideBefore(benchmark::State& state) {
    const std::string text = read_whole(std::filesystem::path(WEXA_REPLAY_LOGS) / "flight-2h.csv");
    double now_seconds = 0.0, before_seconds = 0.0;
    for (auto _ : state) {
        uint64_t now_rows = 0, before_rows = 0;
        const auto t0 = std::chrono::steady_clock::now();
        const double now_sum = read_through<flight::FlightLogReader, flight::LogRow>(text, now_rows);
        const auto t1 = std::chrono::steady_clock::now();
        const double before_sum = read_through<before::FlightLogReader, before::LogRow>(text, before_rows);
        const auto t2 = std::chrono::steady_clock::now();
        if (now_rows != before_rows || now_sum != before_sum || now_rows < 7000) {
            state.SkipWithError("the readers disagree");
            return;
        }
        now_seconds += std::chrono::duration<double>(t1 - t0).count();
        before_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double megabytes = static_cast<double>(text.size()) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["now_MB_per_s"] = megabytes / now_seconds;
    state.counters["before_MB_per_s"] = megabytes / before_seconds;
    state.counters["speed_up"] = before_seconds / now_seconds;
}
BENCHMARK(BM_ReadLogBesideBefore)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

#endif
