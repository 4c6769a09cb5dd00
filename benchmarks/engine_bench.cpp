// The engine instruments on a panel of their own (tachometer with hour
// meter, fuel pressure, carburettor heat, standby attitude): what a cycle
// costs, how many heap allocations it makes once initialized, and how often
// the hour meter writes its file in a simulated minute with the engine
// stopped and running. For comparison, the minute also counts the updates
// that would have rewritten the file had every update with a tick count
// divisible by 6 saved, as the meter did before it compared readings: 1080
// a minute while stopped at such a count; while running it depends on where
// the count rests between counting seconds (a multiple of 6 or not).
//
// The allocation counter works at malloc level, so a save's fopen buffer counts.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "allocation_counter.h"
#include "flight/aircraft_panel.h"
#include "host/host.h"
#include "platform/native_files.h"

namespace {

constexpr int kCyclesPerMinute = 18 * 60;
constexpr double kDrumTravel = 221 - 20;

// The hour meter's file goes into a directory of the benchmark's own, gone
// again when the benchmark ends.
class FreshDirectory {
public:
    FreshDirectory() : previous_(std::filesystem::current_path()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "wexa-bench-engine-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
            std::filesystem::current_path(path_);
        }
    }
    ~FreshDirectory() {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

void add_engine_gauges(flight::AircraftPanel& panel) {
    for (const char* module : {"kalvoder", "dobrel", "wistam", "zephan"}) {
        panel.add_gauge(std::filesystem::path(WEXA_NATIVE_GAUGE_DIR) / (std::string(module) + ".so"));
    }
}

void BM_EngineGaugesCycle(benchmark::State& state) {
    FreshDirectory directory;
    flight::AircraftPanel panel;
    add_engine_gauges(panel);
    panel.start();
    panel.aircraft().controls().engine_running = true;
    panel.aircraft().controls().throttle = 0.6;
    panel.aircraft().controls().pitch_target = 5.0;
    panel.aircraft().controls().bank_target = -20.0;
    panel.run(18);

    const uint64_t before = bench::heap_allocations();
    for (auto _ : state) panel.cycle();
    const uint64_t after = bench::heap_allocations();
    state.counters["malloc_level_allocations_per_cycle"] =
        benchmark::Counter(static_cast<double>(after - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_EngineGaugesCycle);

// One iteration is one simulated minute. Argument: engine running (1) or not.
void BM_HourMeterMinute(benchmark::State& state) {
    FreshDirectory directory;
    flight::AircraftPanel panel;
    add_engine_gauges(panel);
    panel.start();
    panel.aircraft().controls().engine_running = state.range(0) != 0;
    panel.aircraft().controls().throttle = 0.3;
    panel.run(18);
    const host::ElementState& tenths_drum = panel.gauges().front()->elements.at(1);

    uint64_t unmended_writes = 0;
    const uint64_t moves_before = platform_file_moves();
    const uint64_t allocations_before = bench::heap_allocations();
    for (auto _ : state) {
        for (int cycle = 0; cycle < kCyclesPerMinute; ++cycle) {
            panel.cycle();
            const long ticks = std::lround(tenths_drum.offset_y / kDrumTravel * 1080.0);
            if (ticks % 6 == 0) ++unmended_writes;
        }
    }
    const double minutes = static_cast<double>(state.iterations());
    state.counters["writes_per_minute"] = static_cast<double>(platform_file_moves() - moves_before) / minutes;
    state.counters["writes_per_minute_unmended"] = static_cast<double>(unmended_writes) / minutes;
    state.counters["malloc_level_allocations_per_cycle"] =
        static_cast<double>(bench::heap_allocations() - allocations_before) / (minutes * kCyclesPerMinute);
}
BENCHMARK(BM_HourMeterMinute)->ArgName("engine_running")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
