// The benchmarks' panel: the default panel file's eleven gauges, flown as a
// pilot flies them (master switch on, lights on, engine running), in a
// scratch state directory of the benchmark's own.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "flight/aircraft_panel.h"
#include "host/host.h"
#include "host/panel.h"
#include "platform/native.h"
#include "render/draw.h"

namespace bench {

inline std::filesystem::path source_dir() { return std::filesystem::path(__FILE__).parent_path().parent_path(); }

inline host::PanelLayout default_layout() { return host::read_panel_file(source_dir() / "panels" / "default.panel"); }

// A new empty directory the benchmark works in (the hour meter's file, the
// radios' store), removed again when it goes.
class ScratchDirectory {
public:
    explicit ScratchDirectory(const char* name) : previous_(std::filesystem::current_path()) {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
            std::filesystem::current_path(path_);
            platform_set_state_directory(path_.c_str());
        }
    }
    ~ScratchDirectory() {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

// The default panel's gauges added, started, master switch (battery and
// alternator) and both light switches on, the engine running at 60% throttle,
// and a second flown so the first cycles' work is behind it.
inline void fly_default_panel(flight::AircraftPanel& panel, const host::PanelLayout& layout) {
    host::add_panel_gauges(panel, layout, WEXA_NATIVE_GAUGE_DIR);
    panel.start();
    auto click = [&](const char* label, int x, int y) {
        if (host::Gauge* g = panel.find_gauge(label)) panel.click(*g, x, y);
    };
    click("brannoc", 65, 50);  // battery
    click("brannoc", 20, 50);  // alternator
    click("pellun", 20, 30);
    click("ravolt", 20, 30);
    panel.aircraft().controls().engine_running = true;
    panel.aircraft().controls().throttle = 0.6;
    panel.run(18);
}

// The default panel flown as above in a scratch directory, drawn once on a
// canvas of its size (the pictures' copies made once, before any timing).
struct DrawnDefaultPanel {
    explicit DrawnDefaultPanel(const char* name) : directory(name) {
        fly_default_panel(panel, layout);
        renderer.draw_panel(canvas, panel, layout.background);
    }
    ScratchDirectory directory;
    const host::PanelLayout layout = default_layout();
    flight::AircraftPanel panel;
    render::Canvas canvas{layout.width, layout.height};
    render::PanelRenderer renderer;
};

inline double median(std::vector<double>& values) {
    if (values.empty()) return 0.0;
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench
