// What the engine tests share: a panel host with the aircraft's own motion
// off (only the test moves variables), working in a fresh directory of its
// own, where the hour meter keeps its file.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "flight/aircraft_panel.h"
#include "host/host.h"
#include "support/module_files.h"

namespace engine_test {

using test_support::gauge_file;

// A new, empty directory that is the current one while the object lives.
class WorkDirectory {
public:
    WorkDirectory() : previous_(std::filesystem::current_path()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "wexa-engine-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a work directory");
        path_ = pattern;
        std::filesystem::current_path(path_);
    }
    ~WorkDirectory() {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
        std::filesystem::remove_all(path_, ec);
    }
    WorkDirectory(const WorkDirectory&) = delete;
    WorkDirectory& operator=(const WorkDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

inline std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Little-endian 32-bit words, as the hour meter's file holds them.
inline std::vector<uint8_t> words(const std::vector<int32_t>& values) {
    std::vector<uint8_t> bytes;
    for (int32_t v : values) {
        const auto u = static_cast<uint32_t>(v);
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(u >> shift));
    }
    return bytes;
}

inline std::vector<int32_t> values_of(const std::vector<uint8_t>& bytes) {
    std::vector<int32_t> values;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        values.push_back(static_cast<int32_t>(uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 |
                                              uint32_t(bytes[i + 2]) << 16 | uint32_t(bytes[i + 3]) << 24));
    }
    return values;
}

class PanelTest : public ::testing::Test {
protected:
    WorkDirectory work;
    flight::AircraftPanel panel{flight::PanelOptions{.aircraft_dynamics = false}};

    void set(uint32_t variable, double value) { panel.variables().set_number(variable, value); }
};

}  // namespace engine_test
