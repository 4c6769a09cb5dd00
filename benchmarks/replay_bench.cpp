// Replaying recorded flights: a whole log flown through the default panel as
// fast as possible, without outputs and with the pictures at marks and the
// plot (no animation), for half an hour and two hours of log. The counters
// say how much log a second of replay covers and how many heap allocations a
// cycle makes once the panel flies (the hour meter's saves take a few, and
// free them): the replay's memory does not grow with the log (the reader
// keeps one line, the plot a fixed number of buckets, the event log a
// bounded ring).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "allocation_counter.h"
#include "default_panel.h"
#include "flight/flight_log.h"
#include "host/host.h"
#include "host/panel.h"
#include "flight/replay.h"
#include "platform/native.h"
#include "platform/native_files.h"
#include "render/output.h"
#include "render/plot.h"

#ifdef WEXA_REPLAY_LOGS

namespace {

std::filesystem::path log_file(int64_t minutes) {
    return std::filesystem::path(WEXA_REPLAY_LOGS) / (minutes == 30 ? "flight-0.5h.csv" : "flight-2h.csv");
}

// One replay as the bench's command flies it as fast as possible: the panel
// loaded and started, the log read through once for its extremes when there
// are outputs, then flown, the state directory put on the disk at the end;
// `outputs` adds the pictures at marks and the plot.
void replay_once(benchmark::State& state, bool outputs, uint64_t& cycles, uint64_t& allocations) {
    bench::ScratchDirectory directory("wexa-bench-replay");
    const auto layout = bench::default_layout();
    platform_set_write_through(0);
    flight::AircraftPanel panel;
    host::add_panel_gauges(panel, layout, WEXA_NATIVE_GAUGE_DIR);
    panel.start();
    const auto path = log_file(state.range(0));

    std::ifstream log(path, std::ios::binary);
    flight::FlightLogReader reader(log, path.filename().string());
    flight::RecordedFlight flight(reader);
    flight::FlightReplay replay(panel, flight, outputs ? flight::PlotSeriesKept::Yes : flight::PlotSeriesKept::No);
    std::unique_ptr<render::FlightRecorder> recorder;
    std::vector<std::pair<double, std::string>> marks;
    double duration = 0.0;
    if (outputs) {
        std::ifstream first(path, std::ios::binary);
        flight::FlightLogReader surveyor(first, path.filename().string());
        const auto survey = flight::survey_log(surveyor);
        duration = survey.duration;
        recorder = std::make_unique<render::FlightRecorder>(panel, layout,
                                                          render::FlightRecorder::Options{directory.path() / "out", 3, false});
        for (double t = 0; t < duration; t += 600) marks.emplace_back(t, "minutes");
        for (const auto& m : survey.extremes) marks.emplace_back(m.seconds, m.name);
        std::sort(marks.begin(), marks.end());
    }
    size_t next_mark = 0;
    uint64_t start_allocations = 0;
    replay.run_to_end([&] {
        if (++cycles == 18) start_allocations = bench::heap_allocations();  // the panel is flying
        if (recorder) {
            while (next_mark < marks.size() && marks[next_mark].first <= replay.seconds()) {
                recorder->snapshot(marks[next_mark++].second);
            }
        }
    });
    allocations += bench::heap_allocations() - start_allocations;
    if (recorder) {
        std::string error;
        render::write_replay_plot(directory.path() / "out" / "plot.png", replay.comparison(), duration, {}, error);
        recorder->finish();
    }
    if (replay.comparison().difference(flight::Compared::Rpm).largest_relative > 0.01) state.SkipWithError("rpm off");
    panel.unload_all();
    platform_set_write_through(1);
    platform_sync_state_directory();
}

void run(benchmark::State& state, bool outputs) {
    uint64_t cycles = 0, allocations = 0;
    for (auto _ : state) replay_once(state, outputs, cycles, allocations);
    const double runs = static_cast<double>(state.iterations());
    state.counters["cycles"] = static_cast<double>(cycles) / runs;
    state.counters["log_seconds_per_second"] =
        benchmark::Counter(static_cast<double>(cycles) / 18.0, benchmark::Counter::kIsRate);
    // Pictures and the hour meter's saves allocate (PNG encoding, file
    // buffers), and free it again; the flight itself allocates nothing.
    state.counters["allocations_per_cycle"] = static_cast<double>(allocations) / static_cast<double>(cycles);
}

void BM_ReplayAsFastAsPossible(benchmark::State& state) { run(state, false); }
void BM_ReplayWithPicturesAndPlot(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_ReplayAsFastAsPossible)->Arg(30)->Arg(120)->ArgName("minutes")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReplayWithPicturesAndPlot)->Arg(120)->ArgName("minutes")->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

#endif
