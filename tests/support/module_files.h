// Where the tests find module files: the gauges the native build makes, and
// the small fixture modules the tests build for themselves.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

inline std::filesystem::path gauge_file(const std::string& module) {
    return std::filesystem::path(WEXA_NATIVE_GAUGE_DIR) / (module + ".so");
}

inline std::filesystem::path fixture_file(const std::string& module) {
    return std::filesystem::path(WEXA_TEST_GAUGE_DIR) / (module + ".so");
}

}  // namespace test_support
