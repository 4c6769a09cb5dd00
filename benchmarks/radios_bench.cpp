// The radio heads: what a host cycle of the two heads costs (four displays
// each, formatted on every update), what one tuning click costs, and what the
// settings store's load and save cost on the bench's registry store file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "allocation_counter.h"
#include "flight/aircraft_panel.h"
#include "host/host.h"
#include "platform/native.h"
#include "platform/win32.h"

namespace {

std::filesystem::path bench_state_directory() {
    const auto dir = std::filesystem::temp_directory_path() / "wexa-bench-radios";
    std::filesystem::create_directories(dir);
    platform_set_state_directory(dir.c_str());
    return dir;
}

std::filesystem::path module(const char* name) {
    return std::filesystem::path(WEXA_NATIVE_GAUGE_DIR) / (std::string(name) + ".so");
}

void BM_RadioHeadsUpdateCycle(benchmark::State& state) {
    bench_state_directory();
    flight::AircraftPanel panel(flight::PanelOptions{.aircraft_dynamics = false});
    panel.add_gauge(module("morvane"));
    panel.add_gauge(module("sardel"));
    panel.start();
    panel.variables().set_number(host::kVarAdfExtendedMode, 1.0);
    panel.run(18);

    const uint64_t before = bench::heap_allocations();
    for (auto _ : state) panel.cycle();
    state.counters["malloc_level_allocations_per_cycle"] = benchmark::Counter(
        static_cast<double>(bench::heap_allocations() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_RadioHeadsUpdateCycle);

// A click on the NAV knob: the handler reads the receiver, steps it and
// sends the new frequency, which the aircraft model applies.
void BM_RadioKnobClick(benchmark::State& state) {
    bench_state_directory();
    flight::AircraftPanel panel(flight::PanelOptions{.aircraft_dynamics = false, .event_log_capacity = 1 << 10});
    host::Gauge& radio = panel.add_gauge(module("morvane"));
    panel.start();
    panel.run(1);

    const uint64_t before = bench::heap_allocations();
    for (auto _ : state) panel.click(radio, 445, 100);
    state.counters["malloc_level_allocations_per_click"] = benchmark::Counter(
        static_cast<double>(bench::heap_allocations() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_RadioKnobClick);

// The registry calls of one initialize (create the key, ask the size, read)
// and of one kill (open for writing, store, which replaces the store file).
void BM_SettingsLoad(benchmark::State& state) {
    bench_state_directory();
    const uint8_t record[8] = {0x80, 0x10, 0x00, 0x00, 0x00, 0x29, 0x02, 0x00};
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\WEXA", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExA(key, "WXRAD001", 0, REG_BINARY, record, sizeof record);
    RegCloseKey(key);
    for (auto _ : state) {
        RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\WEXA", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        DWORD type = 0, size = 0;
        uint8_t buffer[8];
        RegQueryValueExA(key, "WXRAD001", nullptr, &type, nullptr, &size);
        RegQueryValueExA(key, "WXRAD001", nullptr, &type, buffer, &size);
        RegCloseKey(key);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_SettingsLoad);

void BM_SettingsSave(benchmark::State& state) {
    bench_state_directory();
    const uint8_t record[8] = {0x80, 0x10, 0x00, 0x00, 0x00, 0x29, 0x02, 0x00};
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\WEXA", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegCloseKey(key);
    for (auto _ : state) {
        RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\WEXA", 0, KEY_SET_VALUE, &key);
        RegSetValueExA(key, "WXRAD001", 0, REG_BINARY, record, sizeof record);
        RegCloseKey(key);
    }
}
BENCHMARK(BM_SettingsSave);

}  // namespace
