// Drawing the panel: what one frame of the whole panel costs, and how many
// heap allocations it makes once every picture has been drawn once.
// The host's update cycle, which draws nothing, is update_cycle_bench.cpp.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "allocation_counter.h"
#include "render/draw.h"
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

// Draws frames of a started panel laid out by `layout` (or in rows when it
// has no size).
void draw_frames(benchmark::State& state, host::Host& panel, host::PanelLayout layout) {
    try {
        panel.start();
    } catch (const host::HostError&) {
        // A gauge that fails is drawn as a marked box; the frame still counts.
    }
    panel.aircraft().controls().engine_running = true;
    panel.aircraft().controls().throttle = 0.5;
    panel.aircraft().controls().bank_target = 20;
    panel.aircraft().controls().pitch_target = 5;
    panel.run(18);
    if (layout.width == 0) layout = host::layout_in_rows(panel);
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

void work_in_scratch_directory() {
    const auto dir = std::filesystem::temp_directory_path() / "wexa-bench-draw";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
}

// The default panel file with whichever of its modules the build has made.
void BM_DefaultPanelFrame(benchmark::State& state) {
    const auto file = std::filesystem::path(__FILE__).parent_path().parent_path() / "panels" / "default.panel";
    const host::PanelLayout layout = host::read_panel_file(file);
    work_in_scratch_directory();
    host::Host panel;
    host::add_panel_gauges(panel, layout, WEXA_NATIVE_GAUGE_DIR);
    draw_frames(state, panel, layout);
}
BENCHMARK(BM_DefaultPanelFrame)->Unit(benchmark::kMicrosecond);

// Every module and drawing fixture side by side, at their own sizes.
void BM_EveryModuleFrame(benchmark::State& state) {
    work_in_scratch_directory();
    host::Host panel;
    for (const auto& module : panel_modules()) panel.add_gauge(module);
    draw_frames(state, panel, host::PanelLayout{});
}
BENCHMARK(BM_EveryModuleFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
