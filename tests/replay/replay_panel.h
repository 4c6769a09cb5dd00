// What the replay tests share: the default panel's gauges on a real host,
// flying in a fresh directory of their own (the hour meter's file and the
// radios' store start new there).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "flight/aircraft_panel.h"
#include "host/host.h"
#include "host/panel.h"
#include "platform/native.h"

namespace replay_test {

namespace fs = std::filesystem;

inline fs::path data_file(const std::string& name) { return fs::path(WEXA_REPLAY_DATA) / name; }

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A new, empty directory that is the current one and the state directory
// while the object lives.
class WorkDirectory {
public:
    WorkDirectory() : previous_(fs::current_path()) {
        std::string pattern = (fs::temp_directory_path() / "wexa-replay-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a work directory");
        path_ = pattern;
        fs::current_path(path_);
        platform_set_state_directory(path_.c_str());
    }
    ~WorkDirectory() {
        std::error_code ec;
        fs::current_path(previous_, ec);
        platform_set_state_directory(".");
        fs::remove_all(path_, ec);
    }
    WorkDirectory(const WorkDirectory&) = delete;
    WorkDirectory& operator=(const WorkDirectory&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path previous_;
    fs::path path_;
};

class PanelTest : public ::testing::Test {
protected:
    WorkDirectory work;
    flight::AircraftPanel panel;

    // Loads the default panel's gauges and starts them.
    void start_default_panel() {
        const auto layout = host::read_panel_file(fs::path(WEXA_PANELS_DIR) / "default.panel");
        ASSERT_TRUE(host::add_panel_gauges(panel, layout, WEXA_NATIVE_GAUGE_DIR).empty());
        panel.start();
    }
    void click(const char* gauge, int x, int y) { ASSERT_TRUE(panel.click(*panel.find_gauge(gauge), x, y)) << gauge; }
};

}  // namespace replay_test
