// The settings store with a large store file (20,000 keys, as a user's
// hand-kept or long-lived store might hold): what the radios' load costs (open
// or create the key, read the value, close) and what one saved value costs,
// which writes the whole file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/native.h"
#include "platform/registry_control.h"
#include "platform/registry_file.h"
#include "platform/win32.h"

namespace {

constexpr int kKeys = 20000;

class LargeStore {
public:
    LargeStore() {
        std::string pattern = (std::filesystem::temp_directory_path() / "wexa-bench-registry-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        path_ = pattern;
        platform_set_state_directory(path_.c_str());
        std::ofstream out(platform_registry_store_path(), std::ios::binary);
        out << "REGEDIT4\r\n";
        for (int i = 0; i < kKeys; ++i) {
            out << "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Vendor" << i % 97 << "\\Key" << i << "]\r\n\"v\"=hex:01,02,03,04\r\n";
        }
        out << "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\WEXA]\r\n\"WXRAD001\"=hex:00,08,00,00,00,80,11,00\r\n";
    }
    ~LargeStore() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        platform_set_state_directory(".");
    }

private:
    std::filesystem::path path_;
};

void RadioLoadFromLargeStore(benchmark::State& state) {
    LargeStore store;
    for (auto _ : state) {
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\WEXA", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        DWORD size = 0;
        RegQueryValueExA(key, "WXRAD001", nullptr, nullptr, nullptr, &size);
        BYTE data[16];
        size = sizeof data;
        RegQueryValueExA(key, "WXRAD001", nullptr, nullptr, data, &size);
        RegCloseKey(key);
        benchmark::DoNotOptimize(data);
    }
}
BENCHMARK(RadioLoadFromLargeStore)->Unit(benchmark::kMillisecond);

void RadioSaveIntoLargeStore(benchmark::State& state) {
    LargeStore store;
    uint32_t record[2] = {0x800, 0x118000};
    for (auto _ : state) {
        ++record[0];
        HKEY key = nullptr;
        RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\WEXA", 0, KEY_SET_VALUE, &key);
        RegSetValueExA(key, "WXRAD001", 0, REG_BINARY, reinterpret_cast<const BYTE*>(record), sizeof record);
        RegCloseKey(key);
    }
}
BENCHMARK(RadioSaveIntoLargeStore)->Unit(benchmark::kMillisecond);

// Reading a store file whose one key holds many values (a hand-kept store, or
// one another program filled): time should grow with the values, not with
// their square.
void ReadKeyOfManyValues(benchmark::State& state) {
    std::string text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Vendor]\r\n";
    for (int64_t i = 0; i < state.range(0); ++i) text += "\"value" + std::to_string(i) + "\"=hex:01,02\r\n";
    for (auto _ : state) {
        registry_file::Store store;
        registry_file::ParseError error{};
        benchmark::DoNotOptimize(registry_file::parse(text, store, error));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(ReadKeyOfManyValues)->RangeMultiplier(4)->Range(5000, 320000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
