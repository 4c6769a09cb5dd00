// The host's update cycle for the whole default panel as a pilot flies it:
// master switch and lights on, engine running. What one cycle (aircraft step,
// then update, generate and draw of every gauge) costs, and how many heap
// allocations it makes once the panel is flying.
//
// With the engine running the hour meter saves its reading a few times a
// minute (a file written and moved into place); those cycles are timed apart,
// so the cycle's median is the panel's own cost and the save's is its own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "allocation_counter.h"
#include "default_panel.h"
#include "platform/native_files.h"

namespace {

void BM_PanelUpdateCycle(benchmark::State& state) {
    bench::ScratchDirectory directory("wexa-bench-cycle");
    flight::AircraftPanel panel;
    bench::fly_default_panel(panel, bench::default_layout());

    std::vector<double> plain, saving;  // microseconds per cycle
    plain.reserve(static_cast<size_t>(state.max_iterations));
    saving.reserve(static_cast<size_t>(state.max_iterations));
    uint64_t allocations_between_saves = 0;
    uint64_t allocations_in_saves = 0;
    for (auto _ : state) {
        const uint64_t moves = platform_file_moves();
        const uint64_t allocations = bench::heap_allocations();
        const auto start = std::chrono::steady_clock::now();
        panel.cycle();
        const double us = bench::seconds_since(start) * 1e6;
        const uint64_t made = bench::heap_allocations() - allocations;
        if (platform_file_moves() != moves) {
            saving.push_back(us);
            allocations_in_saves += made;
        } else {
            plain.push_back(us);
            allocations_between_saves += made;
        }
    }
    state.counters["gauges"] = static_cast<double>(panel.gauges().size());
    state.counters["cycle_median_us"] = bench::median(plain);
    state.counters["malloc_level_allocations_between_saves"] = static_cast<double>(allocations_between_saves);
    state.counters["hour_meter_saves"] = static_cast<double>(saving.size());
    state.counters["save_cycle_median_us"] = bench::median(saving);
    state.counters["malloc_level_allocations_per_save"] =
        saving.empty() ? 0.0 : static_cast<double>(allocations_in_saves) / static_cast<double>(saving.size());
}
// Half an hour of flight: ninety hour-meter saves among them.
BENCHMARK(BM_PanelUpdateCycle)->Iterations(18 * 60 * 30);

}  // namespace

BENCHMARK_MAIN();
