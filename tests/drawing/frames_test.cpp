// Frames drawn one after another on the same canvas: the renderer redraws
// only the gauges whose elements changed, from pictures it keeps between
// frames. Each frame must still look as the panel drawn afresh, say truly
// whether and where it changed, and start over when the canvas was drawn
// into from outside.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "flight/aircraft_panel.h"
#include "host/host.h"
#include "host/panel.h"
#include "platform/native.h"
#include "render/draw.h"
#include "fresh_state_test.h"

namespace {

std::vector<uint32_t> pixels_of(const render::Canvas& canvas) {
    std::vector<uint32_t> out;
    out.reserve(static_cast<size_t>(canvas.width()) * canvas.height());
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) out.push_back(canvas.pixel(x, y));
    }
    return out;
}

// Pixels further apart than the drawing tests' tolerance (a channel off by
// more than 24).
long differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    long count = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            if (std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)) > 24) {
                ++count;
                break;
            }
        }
    }
    return count;
}

struct Step {
    const char* what;
    std::function<void(flight::AircraftPanel&)> fly;
    bool changes;  // whether the panel's picture changes
};

class PanelFrames : public FreshStateTest {
protected:
    PanelFrames() : FreshStateTest("wexa-frames-") {}

    // Flies the steps; after each, a frame on the kept canvas against the
    // panel drawn afresh by a new renderer, and the change it reported
    // against the pixels that really changed.
    // The same at another scale than 1 (a zoomed page), where the panel is
    // also held against each gauge drawn on its own into its scaled place;
    // the gauges' picture versions must change exactly when a frame does.
    void fly_frames(const host::PanelLayout& layout, const std::vector<Step>& steps, double scale = 1.0) {
        flight::AircraftPanel panel;
        ASSERT_TRUE(host::add_panel_gauges(panel, layout, WEXA_NATIVE_GAUGE_DIR).empty());
        panel.start();
        panel.cycle();
        const int width = static_cast<int>(std::lround(layout.width * scale));
        const int height = static_cast<int>(std::lround(layout.height * scale));
        render::Canvas canvas(width, height);
        render::PanelRenderer renderer;
        const render::PanelChange first = renderer.draw_panel(canvas, panel, layout.background, scale);
        EXPECT_TRUE(first.changed && first.width == width && first.height == height);
        std::vector<uint32_t> before = pixels_of(canvas);
        std::vector<uint64_t> versions_before = versions(panel);
        for (const Step& step : steps) {
            step.fly(panel);
            const render::PanelChange change = renderer.draw_panel(canvas, panel, layout.background, scale);
            const std::vector<uint32_t> after = pixels_of(canvas);

            render::Canvas fresh(width, height);
            render::PanelRenderer fresh_renderer;
            fresh_renderer.draw_panel(fresh, panel, layout.background, scale);
            // At the panel's own size the two agree but for a few pixels. At
            // other sizes the text of a string drawn live over its gauge's
            // kept picture is shaded somewhat differently from the same text
            // drawn into it (about 0.4 % of the default panel's pixels).
            const long allowed = static_cast<long>((scale == 1.0 ? 0.0001 : 0.01) * width * height);
            EXPECT_LE(differing(after, pixels_of(fresh)), allowed) << step.what << ": not as the panel drawn afresh";
            if (scale != 1.0) {
                // Each gauge in its scaled place, every element painted
                // through the gauge's scale: pictures the renderer keeps
                // pre-scaled at whole pixels shade their edges a little
                // differently, a gauge out of place differs far more.
                render::Canvas each(width, height);
                each.fill(layout.background);
                render::PanelRenderer gauge_renderer;
                for (const auto& g : panel.gauges()) {
                    gauge_renderer.draw_gauge(each, *g, render::scaled_placement(*g, scale), panel.highlight_selection());
                }
                EXPECT_LE(differing(after, pixels_of(each)), static_cast<long>(0.01 * width * height))
                    << step.what << ": not as each gauge drawn afresh in its place";
            }

            EXPECT_EQ(change.changed, step.changes) << step.what;
            const std::vector<uint64_t> versions_after = versions(panel);
            EXPECT_EQ(versions_after != versions_before, step.changes) << step.what << ": picture versions";
            versions_before = versions_after;
            // Every changed pixel lies in the rectangle reported, and in one
            // of the gauge by gauge rectangles (each inside the first).
            auto in = [](const render::PanelChange& r, int x, int y) {
                return r.changed && x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
            };
            const auto& parts = renderer.last_changes();
            EXPECT_EQ(parts.empty(), !change.changed) << step.what;
            for (const auto& part : parts) {
                EXPECT_TRUE(in(change, part.x, part.y) && in(change, part.x + part.width - 1, part.y + part.height - 1))
                    << step.what << ": a gauge's rectangle outside the panel's";
            }
            int outside = 0, outside_parts = 0;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const size_t i = static_cast<size_t>(y) * width + x;
                    if (after[i] == before[i]) continue;
                    outside += in(change, x, y) ? 0 : 1;
                    outside_parts += std::any_of(parts.begin(), parts.end(), [&](const auto& r) { return in(r, x, y); }) ? 0 : 1;
                }
            }
            EXPECT_EQ(outside, 0) << step.what << ": pixels changed outside the reported rectangle";
            EXPECT_EQ(outside_parts, 0) << step.what << ": pixels changed outside every gauge's rectangle";
            if (step.changes) EXPECT_NE(after, before) << step.what;
            before = after;
        }
    }

    static std::vector<uint64_t> versions(flight::AircraftPanel& panel) {
        std::vector<uint64_t> out;
        for (const auto& g : panel.gauges()) out.push_back(render::picture_version(*g, panel.highlight_selection()));
        return out;
    }

    static host::Gauge& gauge(flight::AircraftPanel& panel, const char* label) {
        host::Gauge* g = panel.find_gauge(label);
        if (g == nullptr) throw std::runtime_error(std::string("no gauge ") + label);
        return *g;
    }

    // The default panel: switches, a turn with the engine running, a radio
    // tuned and highlighted, and rest before and after.
    static std::vector<Step> default_panel_steps() {
        return {
            {"nothing happened", [](flight::AircraftPanel&) {}, false},
            {"master switch and lights on", [](flight::AircraftPanel& p) {
                 p.click(gauge(p, "brannoc"), 65, 50);
                 p.click(gauge(p, "brannoc"), 20, 50);
                 p.click(gauge(p, "pellun"), 20, 30);
                 p.click(gauge(p, "ravolt"), 20, 30);
                 p.run(3);
             }, true},
            {"engine running, a turn begun", [](flight::AircraftPanel& p) {
                 p.aircraft().controls().engine_running = true;
                 p.aircraft().controls().throttle = 0.7;
                 p.aircraft().controls().bank_target = 25;
                 p.aircraft().controls().pitch_target = 8;
                 p.run(36);
             }, true},
            {"the turn goes on", [](flight::AircraftPanel& p) { p.run(9); }, true},
            {"COM standby tuned", [](flight::AircraftPanel& p) {
                 p.aircraft().controls().engine_running = false;
                 p.aircraft().controls().bank_target = 0;
                 p.aircraft().controls().pitch_target = 0;
                 p.aircraft().set_dynamics(false);
                 p.click(gauge(p, "morvane"), 167, 30);
                 p.cycle();
             }, true},
            {"a radio digit highlighted", [](flight::AircraftPanel& p) {
                 p.set_highlight_selection(4);
                 p.cycle();
             }, true},
            {"nothing happened again", [](flight::AircraftPanel& p) { p.cycle(); }, false},
        };
    }
};

TEST_F(PanelFrames, EachFrameLooksAsThePanelDrawnAfreshAndSaysWhatChanged) {
    const auto layout = host::read_panel_file(std::filesystem::path(WEXA_PANELS_DIR) / "default.panel");
    fly_frames(layout, default_panel_steps());
}

// A page zoomed in or out is sent frames drawn at its scale.
TEST_F(PanelFrames, AtOtherScalesEachFrameLooksAsTheGaugesDrawnAfreshInTheirScaledPlaces) {
    const auto layout = host::read_panel_file(std::filesystem::path(WEXA_PANELS_DIR) / "default.panel");
    for (double scale : {1.5, 0.75}) {
        SCOPED_TRACE(scale);
        fly_frames(layout, default_panel_steps(), scale);
    }
}

// Where gauges overlap, a change of the one beneath is drawn under the one on top.
TEST_F(PanelFrames, OverlappingGaugesStayInPanelOrder) {
    const auto layout = host::parse_panel(
        "panel 420 300 background #303540\n"
        "gauge zephan at 0 0 size 240\n"
        "gauge kalvoder at 150 40 size 240\n",
        "overlap.panel");
    fly_frames(layout, {
        {"horizon turned", [](flight::AircraftPanel& p) {
             p.aircraft().controls().bank_target = -30;
             p.run(18);
         }, true},
        {"needle moved", [](flight::AircraftPanel& p) {
             p.aircraft().controls().engine_running = true;
             p.aircraft().controls().throttle = 0.5;
             p.run(18);
         }, true},
    });
}

// Anything else drawn into the canvas is painted over at the next frame.
TEST_F(PanelFrames, CanvasDrawnIntoFromOutsideIsRedrawnWhole) {
    const auto layout = host::read_panel_file(std::filesystem::path(WEXA_PANELS_DIR) / "default.panel");
    flight::AircraftPanel panel{flight::PanelOptions{.aircraft_dynamics = false}};
    ASSERT_TRUE(host::add_panel_gauges(panel, layout, WEXA_NATIVE_GAUGE_DIR).empty());
    panel.start();
    panel.cycle();
    render::Canvas canvas(layout.width, layout.height);
    render::PanelRenderer renderer;
    renderer.draw_panel(canvas, panel, layout.background);
    const std::vector<uint32_t> drawn = pixels_of(canvas);
    canvas.fill(0xFF00FF);
    const render::PanelChange change = renderer.draw_panel(canvas, panel, layout.background);
    EXPECT_TRUE(change.changed);
    EXPECT_EQ(change.width, layout.width);
    EXPECT_EQ(pixels_of(canvas), drawn);
}

}  // namespace
