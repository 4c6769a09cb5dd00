// A panel for the radio tests: its own state directory (so the registry store
// starts empty), no aircraft dynamics, and helpers to seed and read the
// stored settings.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "flight/aircraft_panel.h"
#include "host/host.h"
#include "platform/message_box_control.h"
#include "platform/native.h"
#include "platform/registry_control.h"
#include "support/module_files.h"

namespace radios {

inline constexpr const char* kKey = "SOFTWARE\\WEXA";
inline constexpr const char* kNavCom = "WXRAD001";
inline constexpr const char* kNavAdf = "WXRAD101";

using test_support::gauge_file;

// Little-endian words, as the settings records are stored.
inline std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> bytes;
    for (uint32_t v : values) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    return bytes;
}

struct Point {
    int x;
    int y;
};

class RadioPanel : public ::testing::Test {
protected:
    std::filesystem::path state;
    std::unique_ptr<flight::AircraftPanel> panel;

    void SetUp() override {
        char pattern[] = "/tmp/wexa-radios-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        state = pattern;
        platform_set_state_directory(state.c_str());
        platform_registry_reset_controls();
        platform_message_box_clear();
        open_panel();
    }

    void TearDown() override {
        close_panel();
        EXPECT_EQ(platform_registry_open_handles(), 0u) << "a registry key was left open";
        platform_registry_reset_controls();
        std::filesystem::remove_all(state);
    }

    // A new host: the bench started again on the same state directory.
    void open_panel() {
        close_panel();
        panel = std::make_unique<flight::AircraftPanel>(flight::PanelOptions{.aircraft_dynamics = false});
    }
    void close_panel() {
        if (panel) panel->unload_all();
        panel.reset();
    }

    host::Gauge& start(const std::string& module) {
        host::Gauge& gauge = panel->add_gauge(gauge_file(module));
        panel->start();
        panel->cycle();
        return gauge;
    }

    void seed(const char* name, const std::vector<uint8_t>& bytes, uint32_t type = REG_BINARY) {
        ASSERT_TRUE(platform_registry_set_value(kKey, name, type, bytes.data(), bytes.size()));
    }

    // The stored value's bytes; empty when there is none.
    std::vector<uint8_t> stored(const char* name, uint32_t* type = nullptr) {
        size_t size = 0;
        if (!platform_registry_get_value(kKey, name, type, nullptr, &size)) return {};
        std::vector<uint8_t> bytes(size);
        platform_registry_get_value(kKey, name, type, bytes.data(), &size);
        return bytes;
    }

    bool click(host::Gauge& gauge, Point p, int times = 1) {
        bool taken = true;
        for (int i = 0; i < times; ++i) taken = panel->click(gauge, p.x, p.y) && taken;
        return taken;
    }

    // The text a display shows after the next update.
    std::string shown(host::Gauge& gauge, int element) {
        panel->cycle();
        const host::ElementState& e = gauge.elements.at(element);
        return e.text ? e.text.get() : "";
    }

    const host::LoggedEvent& last_event() { return panel->events()[panel->events().size() - 1]; }

    std::vector<std::string> message_boxes() {
        std::vector<std::string> out;
        for (size_t i = 0; i < platform_message_box_count(); ++i) {
            out.push_back(std::string(platform_message_box_caption(i)) + ": " + platform_message_box_text(i));
        }
        return out;
    }
};

}  // namespace radios
