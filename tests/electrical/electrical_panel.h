// The electrical gauges on the real host: loading them, reading and writing
// the bus as the master switch and the owners see it, and what each cycle
// sent to the aircraft.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "flight/aircraft_panel.h"
#include "host/host.h"
#include "sound_log.h"
#include "support/module_files.h"

namespace electrical {

using test_support::gauge_file;

// Click points on the master switch, in its background pixels.
struct Point {
    int x, y;
};
inline constexpr Point kBatteryHalf = {68, 50};
inline constexpr Point kAlternatorHalf = {23, 50};
inline constexpr Point kBothOn = {46, 30};
inline constexpr Point kBothOff = {46, 70};
inline constexpr Point kLightSwitch = {20, 30};

class Panel : public ::testing::Test {
protected:
    void SetUp() override {
        sound_log::let_sounds_finish();
        platform_sound_reset();
    }
    void TearDown() override {
        panel.unload_all();
        EXPECT_EQ(platform_sound_live_devices(), 0) << "every switch gives its device back at kill";
        EXPECT_EQ(platform_sound_live_buffers(), 0);
        platform_sound_reset();
    }

    host::Gauge& load(const std::string& module) { return panel.add_gauge(gauge_file(module)); }

    // An owner's variable, through the storage it registered.
    uint32_t& named(const std::string& name) {
        const host::NamedVariable* variable = panel.named_variable(name);
        EXPECT_NE(variable, nullptr) << name << " is not registered";
        static uint32_t nowhere = 0xDEAD;
        return variable ? *static_cast<uint32_t*>(variable->storage) : nowhere;
    }

    void click(host::Gauge& gauge, Point at) { ASSERT_TRUE(panel.click(gauge, at.x, at.y)) << "no area there"; }

    // Events sent since the last call, oldest first.
    std::vector<uint32_t> new_events() {
        std::vector<uint32_t> out;
        for (const auto& e : panel.events().since(events_seen)) {
            EXPECT_EQ(e.value, 0u);
            out.push_back(e.event);
        }
        events_seen = panel.events().total();
        return out;
    }

    // Whether a pair of icons on one spot shows its on-picture; elements are
    // numbered in tree order (the background is 0).
    static bool shows_on(const host::Gauge& gauge, size_t on_element, size_t off_element) {
        const host::ElementState& on = gauge.elements.at(on_element);
        const host::ElementState& off = gauge.elements.at(off_element);
        EXPECT_NE(on.hidden(), off.hidden()) << gauge.label << ": exactly one of the pair is hidden";
        return !on.hidden();
    }

    flight::AircraftPanel panel{flight::PanelOptions{.aircraft_dynamics = false}};
    uint64_t events_seen = 0;
};

}  // namespace electrical
