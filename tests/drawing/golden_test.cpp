// The whole default panel drawn in a handful of states and compared with
// reviewed pictures (tests/drawing/golden/*.png), pixel by pixel within a
// small tolerance, so a change in how any gauge looks is seen.
//
// To review a change on purpose: run with WEXA_UPDATE_GOLDENS=1, look at the
// rewritten pictures, and commit them. A failing comparison leaves the drawn
// picture and a difference picture next to the test binary.
#include <gtest/gtest.h>
#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "render/draw.h"
#include "flight/aircraft_panel.h"
#include "host/host.h"
#include "host/panel.h"
#include "platform/native.h"
#include "fresh_state_test.h"

namespace {

const std::filesystem::path kGoldenDir = std::filesystem::path(WEXA_GOLDEN_DIR);

// A pixel differs when a channel is off by more than this; a picture matches
// while no more than kAllowedShare of its pixels differ.
constexpr int kChannelTolerance = 24;
constexpr double kAllowedShare = 0.0001;  // about 58 pixels of the default panel

int channel_difference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift : {0, 8, 16}) {
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    }
    return worst;
}

class GoldenPanel : public FreshStateTest {
protected:
    GoldenPanel() : FreshStateTest("wexa-golden-") {}

    // Flies the default panel into a state and compares its picture.
    void expect_matches(const std::string& name, const std::function<void(flight::AircraftPanel&)>& fly) {
        const auto layout = host::read_panel_file(std::filesystem::path(WEXA_PANELS_DIR) / "default.panel");
        render::Canvas canvas(layout.width, layout.height);
        {
            flight::AircraftPanel panel{flight::PanelOptions{.aircraft_dynamics = false}};
            ASSERT_TRUE(host::add_panel_gauges(panel, layout, WEXA_NATIVE_GAUGE_DIR).empty());
            panel.start();
            panel.cycle();
            fly(panel);
            render::PanelRenderer renderer;
            renderer.draw_panel(canvas, panel, layout.background);
        }
        const auto golden = kGoldenDir / (name + ".png");
        std::string error;
        if (std::getenv("WEXA_UPDATE_GOLDENS") != nullptr) {
            ASSERT_TRUE(canvas.write_png(golden, error)) << error;
            GTEST_SKIP() << "rewrote " << golden << "; review it before committing";
        }
        cairo_surface_t* expected = cairo_image_surface_create_from_png(golden.c_str());
        ASSERT_EQ(cairo_surface_status(expected), CAIRO_STATUS_SUCCESS) << "cannot read " << golden;
        ASSERT_EQ(cairo_image_surface_get_width(expected), canvas.width());
        ASSERT_EQ(cairo_image_surface_get_height(expected), canvas.height());
        cairo_surface_flush(expected);
        const unsigned char* data = cairo_image_surface_get_data(expected);
        const int stride = cairo_image_surface_get_stride(expected);

        render::Canvas difference(canvas.width(), canvas.height());
        difference.fill(0x000000);
        long differing = 0;
        for (int y = 0; y < canvas.height(); ++y) {
            const auto* golden_row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
            for (int x = 0; x < canvas.width(); ++x) {
                if (channel_difference(golden_row[x] & 0xFFFFFF, canvas.pixel(x, y)) > kChannelTolerance) {
                    ++differing;
                    cairo_rectangle(difference.context(), x, y, 1, 1);
                }
            }
        }
        cairo_surface_destroy(expected);
        const long allowed = static_cast<long>(kAllowedShare * canvas.width() * canvas.height());
        if (differing > allowed) {
            cairo_set_source_rgb(difference.context(), 1, 0, 1);
            cairo_fill(difference.context());
            canvas.write_png(std::filesystem::path(WEXA_GOLDEN_OUT) / (name + ".drawn.png"), error);
            difference.write_png(std::filesystem::path(WEXA_GOLDEN_OUT) / (name + ".difference.png"), error);
        }
        EXPECT_LE(differing, allowed) << name << ": " << differing << " pixels differ from " << golden
                                      << "; the drawn picture and the difference are in " << WEXA_GOLDEN_OUT;
    }

    static host::Gauge& gauge(flight::AircraftPanel& panel, const char* label) {
        host::Gauge* g = panel.find_gauge(label);
        if (g == nullptr) throw std::runtime_error(std::string("no gauge ") + label);
        return *g;
    }
};

TEST_F(GoldenPanel, EveryGaugeAtRest) {
    expect_matches("at-rest", [](flight::AircraftPanel&) {});
}

TEST_F(GoldenPanel, MasterOnWithLightsAndGeneratorLamp) {
    expect_matches("master-lights-lamp", [](flight::AircraftPanel& panel) {
        panel.click(gauge(panel, "brannoc"), 65, 50);  // battery
        panel.click(gauge(panel, "brannoc"), 20, 50);  // alternator
        panel.cycle();
        panel.click(gauge(panel, "pellun"), 20, 30);
        panel.click(gauge(panel, "ravolt"), 20, 30);
        panel.run(3);
        ASSERT_EQ(panel.variables().number(host::kVarNavLights), 1.0);
        ASSERT_EQ(panel.variables().number(host::kVarLandingLights), 1.0);
    });
}

TEST_F(GoldenPanel, RadiosWithTheHighlightOn) {
    expect_matches("radios-highlight", [](flight::AircraftPanel& panel) {
        panel.set_highlight_selection(4);  // the COM active display's MHz digits
        panel.cycle();
    });
}

TEST_F(GoldenPanel, AttitudeInATwentyDegreeBankAndTenDegreesNoseUp) {
    expect_matches("attitude-bank-20-pitch-10", [](flight::AircraftPanel& panel) {
        panel.variables().set_number(host::kVarPitch, 10.0);
        panel.variables().set_number(host::kVarBank, -20.0);  // right wing down
        panel.cycle();
    });
}

}  // namespace
