// What the page shows of the host, as JSON: the panel and its gauges, one
// gauge's elements and mouse areas, what lies under the pointer, the named
// variables, the state directory, and the live summary of variables, bus,
// held button and gauges. Each view reads the host; none reads another's JSON.
//
// Call them on the host thread: they read what the gauges write.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "flight/aircraft_panel.h"
#include "host/host.h"
#include "host/panel.h"

namespace bench::web {

// 0x1A2B
std::string hex(uint32_t value);

nlohmann::json panel_view(host::Host& host, const host::PanelLayout& layout, const std::filesystem::path& state_dir);
nlohmann::json gauge_view(host::Host& host, const host::Gauge& gauge);
// The gauge, its area and the help under a point of the panel.
nlohmann::json hover_view(host::Host& host, int panel_x, int panel_y);
nlohmann::json named_variables_view(const host::Host& host);
nlohmann::json state_directory_view(const std::filesystem::path& state_dir);
// One event the gauges sent, with the gauge that sent it; `index` counts
// every event since the start.
nlohmann::json event_view(const host::Host& host, const host::LoggedEvent& event, uint64_t index);

// The part of the live summary that is the host's state now. Read after
// every round of cycles and compared with the one before, so that the JSON
// is made only when something in it changed.
struct LiveState {
    struct Controls {
        bool engine_running = false;
        double throttle = 0, pitch = 0, bank = 0;
        int32_t selection = 0;
        long rpm = 0;
        bool operator==(const Controls&) const = default;
    };
    struct Variable {
        const host::VariableInfo* info = nullptr;
        uint64_t bits = 0;  // the code, or the number's bits (a value that is not a number equals itself)
        bool held = false;
        std::string decoded;  // a frequency, a number with its unit
        bool operator==(const Variable&) const = default;
    };
    struct Named {
        std::string name;
        const host::Gauge* owner = nullptr;
        uint32_t type = 0;
        bool stored = false;
        int32_t value = 0;
        std::vector<std::string> binders;  // labels of the gauges that bound it
        bool operator==(const Named&) const = default;
    };
    struct GaugeStage {
        const host::Gauge* gauge = nullptr;
        host::GaugeStage stage = host::GaugeStage::Loaded;
        bool failed = false;
        bool operator==(const GaugeStage&) const = default;
    };

    Controls controls;
    bool paused = false;
    double speed = 1;
    std::vector<Variable> variables;
    std::vector<Named> named;
    const host::Gauge* held = nullptr;
    int held_area = -1;
    std::vector<GaugeStage> gauges;
    std::string source;  // where the aircraft's state comes from; empty: the model

    bool operator==(const LiveState&) const = default;
};

// Fills `state` from the host, reusing its storage.
void read_live_state(flight::AircraftPanel& host, LiveState& state);
nlohmann::json live_state_view(const LiveState& state);

}  // namespace bench::web
