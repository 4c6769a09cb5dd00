// What a click costs at play time: PlayGaugeSound on the master switch's
// loaded click, with the heap allocations, local-heap allocations and
// resource accesses each play makes (all should be none).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <string>

#include "allocation_counter.h"
#include "gauge_sound/gauge_sound.h"
#include "platform/dsound_control.h"
#include "platform/native.h"
#include "platform/resources.h"

namespace {

// The click as the master switch module carries it, set up as the module's
// install routine does.
class LoadedClick {
public:
    LoadedClick() {
        const std::string path = std::string(WEXA_NATIVE_GAUGE_DIR) + "/brannoc.so";
        library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        const auto* table =
            library_ ? static_cast<const WEXA_RESOURCE*>(dlsym(library_, WEXA_RESOURCE_TABLE_SYMBOL)) : nullptr;
        module_ = platform_register_module("brannoc", table);
        InitGaugeSound(list, module_);
    }
    ~LoadedClick() {
        CloseGaugeSound(list);
        platform_unregister_module(module_);
        if (library_) dlclose(library_);
    }
    bool loaded() const { return click.object != nullptr; }

    GAUGE_SOUND click = {.name = "CLICK", .object = nullptr};
    GAUGE_SOUND* list[2] = {&click, nullptr};

private:
    void* library_ = nullptr;
    HINSTANCE module_ = nullptr;
};

void report(benchmark::State& state, uint64_t allocations, uint64_t local, uint64_t resources, int64_t started) {
    const double plays = static_cast<double>(state.iterations());
    state.counters["malloc_level_allocations_per_play"] = benchmark::Counter(double(allocations) / plays);
    state.counters["local_allocs_per_play"] = benchmark::Counter(double(local) / plays);
    state.counters["resource_accesses_per_play"] = benchmark::Counter(double(resources) / plays);
    state.counters["started"] = benchmark::Counter(double(started) / plays);
}

template <bool kBusy>
void play_click(benchmark::State& state) {
    // The call log and the capture belong to tests and the bench; the play
    // itself is measured without them.
    platform_sound_set_recording(false, false);
    LoadedClick loaded;
    if (!loaded.loaded()) {
        state.SkipWithError("the click did not load");
        return;
    }
    if (kBusy) PlayGaugeSound(&loaded.click, 0);
    const uint64_t allocations = bench::heap_allocations();
    const uint64_t local = platform_local_allocations();
    const uint64_t resources = platform_resource_access_count();
    int64_t started = 0;
    for (auto _ : state) {
        // A host cycle passes between two clicks: the last one has run out.
        if (!kBusy) platform_advance_time(1.0 / 18.0);
        started += PlayGaugeSound(&loaded.click, 0);
    }
    report(state, bench::heap_allocations() - allocations, platform_local_allocations() - local,
           platform_resource_access_count() - resources, started);
    platform_sound_set_recording(true, true);
}

// A click on a free buffer: status query, Play.
void BM_PlayClick(benchmark::State& state) { play_click<false>(state); }
BENCHMARK(BM_PlayClick);

// A click while the last one still plays: status query, dropped.
void BM_PlayClickWhileBusy(benchmark::State& state) { play_click<true>(state); }
BENCHMARK(BM_PlayClickWhileBusy);

}  // namespace

BENCHMARK_MAIN();
