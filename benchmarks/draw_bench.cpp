// Drawing the panel: what one frame of the default panel costs while the
// panel moves (the attitude indicator turning, the tachometer's needle
// swinging) and while it stands still, against a memcpy of the same pixels,
// and how many heap allocations a frame makes once every picture has been
// drawn once. The host's update cycle, which draws nothing, is
// update_cycle_bench.cpp.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "allocation_counter.h"
#include "default_panel.h"
#include "render/draw.h"
#include "render/frame_delta.h"
#include "render/png.h"

namespace {

// Modules of one directory, sorted; with a prefix, only those whose name starts with it.
std::vector<std::filesystem::path> modules_in(const std::filesystem::path& dir, const std::string& prefix = "") {
    std::vector<std::filesystem::path> modules;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.path().extension() == ".so" && entry.path().stem().string().rfind(prefix, 0) == 0) {
            modules.push_back(entry.path());
        }
    }
    std::sort(modules.begin(), modules.end());
    return modules;
}

// Median time of a memcpy of the canvas's pixels, in microseconds.
double memcpy_median_us(const render::Canvas& canvas) {
    const size_t bytes = static_cast<size_t>(canvas.stride()) * canvas.height();
    std::vector<unsigned char> copy(bytes);
    std::vector<double> times;
    for (int i = 0; i < 301; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(copy.data(), canvas.row(0), bytes);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        times.push_back(bench::seconds_since(start) * 1e6);
    }
    return bench::median(times);
}

// The pilot's hands keep the panel moving: every two seconds of flight the
// bank and pitch targets and the throttle swap ends.
void keep_moving(flight::AircraftPanel& panel) {
    auto& c = panel.aircraft().controls();
    const bool one_way = (panel.cycle_count() / 36) % 2 == 0;
    c.bank_target = one_way ? 30.0 : -30.0;
    c.pitch_target = one_way ? 8.0 : -4.0;
    c.throttle = one_way ? 0.8 : 0.4;
}

// One frame every three host cycles, as the animation takes them; only the
// drawing is timed.
void BM_DefaultPanelFrameMoving(benchmark::State& state) {
    bench::DrawnDefaultPanel drawn("wexa-bench-draw");
    auto& [directory, layout, panel, canvas, renderer] = drawn;

    std::vector<double> frames;
    frames.reserve(static_cast<size_t>(state.max_iterations));
    uint64_t allocations = 0;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            keep_moving(panel);
            panel.cycle();
        }
        const uint64_t before = bench::heap_allocations();
        const auto start = std::chrono::steady_clock::now();
        renderer.draw_panel(canvas, panel, layout.background);
        benchmark::DoNotOptimize(canvas.pixel(0, 0));
        const double seconds = bench::seconds_since(start);
        allocations += bench::heap_allocations() - before;
        state.SetIterationTime(seconds);
        frames.push_back(seconds * 1e6);
    }
    const double frame = bench::median(frames);
    const double copy = memcpy_median_us(canvas);
    state.counters["frame_median_us"] = frame;
    state.counters["memcpy_median_us"] = copy;
    state.counters["frame_over_memcpy"] = copy > 0 ? frame / copy : 0.0;
    state.counters["pixels"] = static_cast<double>(layout.width) * layout.height;
    state.counters["malloc_level_allocations_per_frame"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DefaultPanelFrameMoving)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// What the served page is sent of each frame of the moving panel (a frame
// every host cycle, as the page gets them at normal speed): the runs of
// changed pixels, compressed, against a PNG of the one rectangle around
// every change that was sent before, both made from the same frames in the
// same run. Only the encoding is timed.
void BM_PageFrameEncoding(benchmark::State& state) {
    bench::DrawnDefaultPanel drawn("wexa-bench-draw");
    auto& [directory, layout, panel, canvas, renderer] = drawn;
    render::FrameDelta delta;
    delta.reset(canvas);

    std::vector<double> runs_us, rectangle_us;
    double runs_bytes = 0, rectangle_bytes = 0, changed_pixels = 0, sent_pixels = 0, rectangle_pixels = 0;
    uint64_t allocations = 0, frames = 0;
    for (auto _ : state) {
        keep_moving(panel);
        panel.cycle();
        const render::PanelChange change = renderer.draw_panel(canvas, panel, layout.background);
        if (!change.changed) {
            state.SetIterationTime(0);
            continue;
        }
        const uint64_t before = bench::heap_allocations();
        auto start = std::chrono::steady_clock::now();
        delta.update(canvas, renderer.last_changes());
        benchmark::DoNotOptimize(delta.runs().data());
        const double seconds = bench::seconds_since(start);
        allocations += bench::heap_allocations() - before;
        state.SetIterationTime(seconds);
        runs_us.push_back(seconds * 1e6);
        start = std::chrono::steady_clock::now();
        const std::string rectangle = render::encode_png(canvas, change);
        rectangle_us.push_back(bench::seconds_since(start) * 1e6);
        runs_bytes += static_cast<double>(delta.runs().size());
        rectangle_bytes += static_cast<double>(rectangle.size());
        changed_pixels += static_cast<double>(delta.changed_pixels());
        sent_pixels += static_cast<double>(delta.sent_pixels());
        rectangle_pixels += static_cast<double>(change.width) * change.height;
        ++frames;
    }
    if (frames == 0) {
        state.SkipWithError("the panel did not move");
        return;
    }
    const double n = static_cast<double>(frames);
    const double runs = bench::median(runs_us), whole = bench::median(rectangle_us);
    state.counters["runs_median_us"] = runs;
    state.counters["rectangle_median_us"] = whole;
    state.counters["time_runs_over_rectangle"] = runs / whole;
    state.counters["runs_bytes_per_frame"] = runs_bytes / n;
    state.counters["rectangle_bytes_per_frame"] = rectangle_bytes / n;
    state.counters["bytes_runs_over_rectangle"] = runs_bytes / rectangle_bytes;
    state.counters["changed_pixels_per_frame"] = changed_pixels / n;
    state.counters["sent_pixels_per_frame"] = sent_pixels / n;
    state.counters["rectangle_pixels_per_frame"] = rectangle_pixels / n;
    state.counters["malloc_level_allocations_per_frame"] = static_cast<double>(allocations) / n;
}
BENCHMARK(BM_PageFrameEncoding)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

// Frames of a panel on which nothing moved since the last one.
void BM_DefaultPanelFrameUnchanged(benchmark::State& state) {
    bench::ScratchDirectory directory("wexa-bench-draw");
    const host::PanelLayout layout = bench::default_layout();
    flight::AircraftPanel panel;
    bench::fly_default_panel(panel, layout);
    panel.aircraft().controls().engine_running = false;
    panel.run(18 * 30);  // the engine spun down, the attitude settled
    render::Canvas canvas(layout.width, layout.height);
    render::PanelRenderer renderer;
    renderer.draw_panel(canvas, panel, layout.background);

    const uint64_t before = bench::heap_allocations();
    for (auto _ : state) {
        renderer.draw_panel(canvas, panel, layout.background);
        benchmark::DoNotOptimize(canvas.pixel(0, 0));
    }
    state.counters["memcpy_median_us"] = memcpy_median_us(canvas);
    state.counters["malloc_level_allocations_per_frame"] =
        static_cast<double>(bench::heap_allocations() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DefaultPanelFrameUnchanged)->Unit(benchmark::kMicrosecond);

// The reference: a memcpy of the default panel's pixels.
void BM_DefaultPanelMemcpy(benchmark::State& state) {
    const host::PanelLayout layout = bench::default_layout();
    render::Canvas canvas(layout.width, layout.height);
    const size_t bytes = static_cast<size_t>(canvas.stride()) * canvas.height();
    std::vector<unsigned char> copy(bytes);
    for (auto _ : state) {
        std::memcpy(copy.data(), canvas.row(0), bytes);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_DefaultPanelMemcpy)->Unit(benchmark::kMicrosecond);

// Frames of gauges laid out in rows at their own sizes, each frame after a
// host cycle with the panel moving.
void draw_rows(benchmark::State& state, const std::vector<std::filesystem::path>& modules) {
    bench::ScratchDirectory directory("wexa-bench-draw");
    flight::AircraftPanel panel;
    for (const auto& module : modules) panel.add_gauge(module);
    try {
        panel.start();
    } catch (const host::HostError&) {
        // A gauge that fails is drawn as a marked box; the frame still counts.
    }
    panel.aircraft().controls().engine_running = true;
    panel.run(18);
    const host::PanelLayout layout = host::layout_in_rows(panel);
    render::Canvas canvas(layout.width, layout.height);
    render::PanelRenderer renderer;
    renderer.draw_panel(canvas, panel, layout.background);
    for (auto _ : state) {
        state.PauseTiming();
        keep_moving(panel);
        panel.cycle();
        state.ResumeTiming();
        renderer.draw_panel(canvas, panel, layout.background);
        benchmark::DoNotOptimize(canvas.pixel(0, 0));
    }
    state.counters["gauges"] = static_cast<double>(panel.gauges().size());
}

// The eleven product gauges side by side.
void BM_EveryModuleFrame(benchmark::State& state) { draw_rows(state, modules_in(WEXA_NATIVE_GAUGE_DIR)); }
BENCHMARK(BM_EveryModuleFrame)->Unit(benchmark::kMicrosecond);

// The drawing tests' fixtures (element kinds the panel does not use), apart
// from the product figures.
void BM_DrawingFixturesFrame(benchmark::State& state) {
    const auto fixtures = modules_in(std::filesystem::path(WEXA_NATIVE_GAUGE_DIR).parent_path() / "test-gauges", "draw_");
    if (fixtures.empty()) {
        state.SkipWithError("the drawing fixtures are not built");
        return;
    }
    draw_rows(state, fixtures);
}
BENCHMARK(BM_DrawingFixturesFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
