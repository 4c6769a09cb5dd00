// The host's update cycle for a loaded panel: what one cycle (aircraft step,
// then update, generate and draw of every gauge) costs, and how many heap
// allocations it makes once the panel is initialized.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "host/host.h"

namespace {

// Every gauge module the build made, so the figure grows with the panel.
std::vector<std::filesystem::path> panel_modules() {
    std::vector<std::filesystem::path> modules;
    for (const auto& entry : std::filesystem::directory_iterator(WEXA_NATIVE_GAUGE_DIR)) {
        if (entry.path().extension() == ".so") modules.push_back(entry.path());
    }
    std::sort(modules.begin(), modules.end());
    return modules;
}

void BM_PanelUpdateCycle(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / "wexa-bench-cycle";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    host::Host panel;
    for (const auto& module : panel_modules()) panel.add_gauge(module);
    panel.start();
    panel.aircraft().controls().engine_running = true;
    panel.aircraft().controls().throttle = 0.5;
    panel.run(18);  // settle: first-cycle work is not the steady state

    const uint64_t before = bench::allocations();
    for (auto _ : state) panel.cycle();
    const uint64_t after = bench::allocations();
    state.counters["gauges"] = static_cast<double>(panel.gauges().size());
    state.counters["allocations_per_cycle"] =
        benchmark::Counter(static_cast<double>(after - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PanelUpdateCycle);

}  // namespace

BENCHMARK_MAIN();
