// Replaying recorded flights: a whole log flown through the default panel as
// fast as possible, without outputs and with the pictures at marks and the
// plot (no animation), for half an hour and two hours of log. The counters
// say how much log a second of replay covers and how many heap allocations a
// cycle makes once the panel flies: none means the replay's memory does not
// grow with the log (the reader keeps one line, the plot a fixed number of
// buckets, the event log a bounded ring).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "allocation_counter.h"
#include "host/flight_log.h"
#include "host/host.h"
#include "host/panel.h"
#include "host/replay.h"
#include "platform/native.h"
#include "render/output.h"
#include "render/plot.h"

#ifdef WEXA_REPLAY_LOGS

namespace {

// The hour meter's file and the outputs go into a directory of the
// benchmark's own, gone again when it ends.
class FreshDirectory {
public:
    FreshDirectory() : previous_(std::filesystem::current_path()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "wexa-bench-replay-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
            std::filesystem::current_path(path_);
            platform_set_state_directory(path_.c_str());
        }
    }
    ~FreshDirectory() {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
        platform_set_state_directory(".");
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

std::filesystem::path log_file(int64_t minutes) {
    return std::filesystem::path(WEXA_REPLAY_LOGS) / (minutes == 30 ? "flight-0.5h.csv" : "flight-2h.csv");
}

// One replay as the bench's command flies it: the panel loaded and started,
// the log read through once for its extremes when there are outputs, then
// flown; `outputs` adds the pictures at marks and the plot.
void replay_once(benchmark::State& state, bool outputs, uint64_t& cycles, uint64_t& allocations) {
    FreshDirectory directory;
    const auto layout = host::read_panel_file(std::filesystem::path(WEXA_PANELS_DIR) / "default.panel");
    host::Host panel;
    host::add_panel_gauges(panel, layout, WEXA_NATIVE_GAUGE_DIR);
    panel.start();
    const auto path = log_file(state.range(0));

    std::ifstream log(path, std::ios::binary);
    host::FlightLogReader reader(log, path.filename().string());
    host::RecordedFlight flight(reader);
    host::FlightReplay replay(panel, flight);
    std::unique_ptr<host::FlightRecorder> recorder;
    std::vector<std::pair<double, std::string>> marks;
    double duration = 0.0;
    if (outputs) {
        std::ifstream first(path, std::ios::binary);
        host::FlightLogReader surveyor(first, path.filename().string());
        const auto survey = host::survey_log(surveyor);
        duration = survey.duration;
        recorder = std::make_unique<host::FlightRecorder>(panel, layout,
                                                          host::FlightRecorder::Options{directory.path() / "out", 3, false});
        for (double t = 0; t < duration; t += 600) marks.emplace_back(t, "minutes");
        for (const auto& m : survey.extremes) marks.emplace_back(m.seconds, m.name);
        std::sort(marks.begin(), marks.end());
    }
    size_t next_mark = 0;
    uint64_t start_allocations = 0;
    replay.run_to_end([&] {
        if (++cycles == 18) start_allocations = bench::allocations();  // the panel is flying
        if (recorder) {
            while (next_mark < marks.size() && marks[next_mark].first <= replay.seconds()) {
                recorder->snapshot(marks[next_mark++].second);
            }
        }
    });
    allocations += bench::allocations() - start_allocations;
    if (recorder) {
        std::string error;
        host::write_replay_plot(directory.path() / "out" / "plot.png", replay.comparison(), duration, {}, error);
        recorder->finish();
    }
    if (replay.comparison().difference(host::Compared::Rpm).largest_relative > 0.01) state.SkipWithError("rpm off");
    panel.unload_all();
}

void run(benchmark::State& state, bool outputs) {
    uint64_t cycles = 0, allocations = 0;
    for (auto _ : state) replay_once(state, outputs, cycles, allocations);
    const double runs = static_cast<double>(state.iterations());
    state.counters["cycles"] = static_cast<double>(cycles) / runs;
    state.counters["log_seconds_per_second"] =
        benchmark::Counter(static_cast<double>(cycles) / 18.0, benchmark::Counter::kIsRate);
    // Snapshots and the plot allocate (PNG encoding); the flight itself should not.
    state.counters["allocations_per_cycle"] = static_cast<double>(allocations) / static_cast<double>(cycles);
}

void BM_ReplayAsFastAsPossible(benchmark::State& state) { run(state, false); }
void BM_ReplayWithPicturesAndPlot(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_ReplayAsFastAsPossible)->Arg(30)->Arg(120)->ArgName("minutes")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReplayWithPicturesAndPlot)->Arg(120)->ArgName("minutes")->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

#endif
