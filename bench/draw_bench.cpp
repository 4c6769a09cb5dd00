// Drawing the panel: what one frame of the whole panel costs, and how many
// heap allocations it makes once every picture has been drawn once.
// The host's update cycle, which draws nothing, is update_cycle_bench.cpp.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "allocation_counter.h"
#include "host/draw.h"
#include "host/host.h"
#include "host/panel.h"

namespace {

// Every gauge module the build made, and the drawing tests' fixtures when
// they are there (they carry the element kinds the panel does not have yet).
std::vector<std::filesystem::path> panel_modules() {
    std::vector<std::filesystem::path> modules;
    const std::filesystem::path gauges = WEXA_NATIVE_GAUGE_DIR;
    for (const auto& dir : {gauges, gauges.parent_path() / "test-gauges"}) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            const auto name = entry.path().stem().string();
            const bool fixture = dir != gauges;
            if (entry.path().extension() == ".so" && (!fixture || name.rfind("draw_", 0) == 0)) {
                modules.push_back(entry.path());
            }
        }
    }
    std::sort(modules.begin(), modules.end());
    return modules;
}

void BM_PanelFrame(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / "wexa-bench-draw";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    host::Host panel;
    for (const auto& module : panel_modules()) panel.add_gauge(module);
    panel.start();
    panel.aircraft().controls().engine_running = true;
    panel.aircraft().controls().throttle = 0.5;
    panel.aircraft().controls().bank_target = 20;
    panel.run(18);
    const host::PanelLayout layout = host::layout_in_rows(panel);
    host::Canvas canvas(layout.width, layout.height);
    host::PanelRenderer renderer;
    renderer.draw_panel(canvas, panel, layout.background);  // the pictures' cairo copies are made once

    const uint64_t before = bench::allocations();
    for (auto _ : state) {
        renderer.draw_panel(canvas, panel, layout.background);
        benchmark::DoNotOptimize(canvas.pixel(0, 0));
    }
    const uint64_t after = bench::allocations();
    state.counters["gauges"] = static_cast<double>(panel.gauges().size());
    state.counters["pixels"] = static_cast<double>(layout.width) * layout.height;
    state.counters["allocations_per_frame"] =
        benchmark::Counter(static_cast<double>(after - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PanelFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
