// A flight with its outputs, as `wexa-bench --panel panels/default.panel --out
// <dir>` flies it: the default panel, master switch and lights on, the engine
// started, a climbing turn, then straight and level cruise for the rest of
// the flight, a PNG at every mark, the animation at six frames a second, the
// event log, the named variables and the clicks at the end. One iteration is
// one whole flight; the argument is its length in minutes.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "default_panel.h"
#include "flight/script.h"
#include "render/draw.h"
#include "render/output.h"

namespace {

std::string flight_of(int minutes) {
    std::ostringstream script;
    script << "click brannoc 65 50\nclick brannoc 20 50\nclick pellun 20 30\nclick ravolt 20 30\n"
              "engine start\nthrottle 0.6\nrun 10s\nmark run-up\n"
              "attitude 10 -20\nrun 30s\nmark climbing-turn\nattitude 0 0\nrun 20s\n";
    const int cruise_seconds = minutes * 60 - 60;
    for (int done = 0; done < cruise_seconds;) {
        const int step = std::min(600, cruise_seconds - done);
        script << "run " << step << "s\n";
        done += step;
        script << "mark cruise-" << done / 60 << "min\n";
    }
    script << "engine stop\nrun 2s\nmark shutdown\n";
    return script.str();
}

void BM_FlightWithOutput(benchmark::State& state) {
    const int minutes = static_cast<int>(state.range(0));
    const std::string script = flight_of(minutes);
    const host::PanelLayout layout = bench::default_layout();
    uint64_t frames = 0;
    for (auto _ : state) {
        bench::ScratchDirectory directory("wexa-bench-flight");
        flight::AircraftPanel panel;
        host::add_panel_gauges(panel, layout, WEXA_NATIVE_GAUGE_DIR);
        std::ostringstream transcript;
        flight::ScriptRunner runner(panel, WEXA_NATIVE_GAUGE_DIR, transcript);
        runner.execute("start", "(bench)");
        render::FlightRecorder recorder(panel, layout, render::FlightRecorder::Options{directory.path() / "out", 3, true});
        runner.on_mark = [&](const std::string& name) { transcript << recorder.snapshot(name) << "\n"; };
        runner.on_cycle = [&] { recorder.after_cycle(); };
        runner.run_text(script, "(bench flight)");
        transcript << recorder.finish();
        panel.unload_all();
        frames = panel.cycle_count() / 3;
    }
    state.counters["flight_minutes"] = minutes;
    state.counters["animation_frames_taken"] = static_cast<double>(frames);
}
BENCHMARK(BM_FlightWithOutput)->ArgName("minutes")->Arg(10)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);

// The animation's compression level: frames of the default panel in a turn
// (the attitude indicator and the tachometer changing), written at each zlib
// level. Time per frame and the file's size, to choose the level by.
void BM_AnimationFrameCompression(benchmark::State& state) {
    bench::ScratchDirectory directory("wexa-bench-apng");
    const host::PanelLayout layout = bench::default_layout();
    flight::AircraftPanel panel;
    bench::fly_default_panel(panel, layout);
    render::Canvas canvas(layout.width, layout.height);
    render::PanelRenderer renderer;
    render::AnimationWriter writer;
    std::string error;
    writer.open(directory.path() / "a.apng", layout.width, layout.height, 6, error, static_cast<int>(state.range(0)));
    writer.add_frame(canvas, renderer.draw_panel(canvas, panel, layout.background), error);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 3; ++i) {
            const bool one_way = (panel.cycle_count() / 36) % 2 == 0;
            panel.aircraft().controls().bank_target = one_way ? 30.0 : -30.0;
            panel.aircraft().controls().throttle = one_way ? 0.8 : 0.4;
            panel.cycle();
        }
        const render::PanelChange change = renderer.draw_panel(canvas, panel, layout.background);
        state.ResumeTiming();
        writer.add_frame(canvas, change, error);
    }
    writer.close(error);
    state.counters["file_bytes_per_frame"] =
        static_cast<double>(std::filesystem::file_size(directory.path() / "a.apng")) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AnimationFrameCompression)->ArgName("level")->Arg(1)->Arg(3)->Arg(6)->Arg(9)->Iterations(600)->Unit(benchmark::kMicrosecond);

}  // namespace
