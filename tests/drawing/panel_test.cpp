// Panel files: what a good one places where, what a bad line says, and a
// panel whose modules are partly missing or broken.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "render/draw.h"
#include "flight/aircraft_panel.h"
#include "host/host.h"
#include "host/panel.h"
#include "support/module_files.h"

namespace {

// Follows a panel from its text to its pixels: host::parse_panel turns text into a layout,
// host::add_panel_gauges loads the modules that layout names into a flight::AircraftPanel, and
// render::PanelRenderer draws the result. The parsing tests need only strings, while the later
// ones load real gauge modules from the build's directories. Those later tests depend on order:
// gauges are added, then started, then run or placed, and only then drawn or hit with the mouse.
// The mouse test goes the other way, from a panel point back to a gauge and that gauge's own
// pixels.
TEST(PanelFile, PlacesEachGaugeAsWritten) {
    const auto layout = host::parse_panel(
        "# the panel\n"
        "panel 800 400 background #1A2b3C   # dark blue-grey\n"
        "\n"
        "gauge zephan at 10 20 size 240\n"
        "gauge kalvoder at -5 30 size 200 180\n"
        "gauge morvane at 300 0 name \"morvane\"\n"
        "gauge ./x/y.so at 1 2 size 50 name \"Nav Lights Switch\"\n",
        "test.panel");
    EXPECT_EQ(layout.width, 800);
    EXPECT_EQ(layout.height, 400);
    // The colour is kept as 0xRRGGBB with a zero top byte, and its hex digits may be of either
    // case.
    EXPECT_EQ(layout.background, 0x1A2B3Cu);
    ASSERT_EQ(layout.gauges.size(), 4u);
    struct Expected {
        const char* module;
        const char* name;
        // A width or height of 0 means the line gave none: "size 240" sets only the width, and no
        // "size" at all leaves both at 0.
        int x, y, width, height;
        const char* where;
    };
    const Expected expected[] = {
        {"zephan", "", 10, 20, 240, 0, "test.panel:4"},
        {"kalvoder", "", -5, 30, 200, 180, "test.panel:5"},
        {"morvane", "morvane", 300, 0, 0, 0, "test.panel:6"},
        {"./x/y.so", "Nav Lights Switch", 1, 2, 50, 0, "test.panel:7"},
    };
    for (size_t i = 0; i < 4; ++i) {
        const auto& g = layout.gauges[i];
        const auto& e = expected[i];
        EXPECT_EQ(g.module, e.module);
        EXPECT_EQ(g.gauge_name, e.name);
        EXPECT_EQ(g.placement.x, e.x) << e.module;
        EXPECT_EQ(g.placement.y, e.y) << e.module;
        EXPECT_EQ(g.placement.width, e.width) << e.module;
        EXPECT_EQ(g.placement.height, e.height) << e.module;
        EXPECT_EQ(g.where, e.where);
    }
    // A bare name is looked up in the gauge directory and gains ".so"; a name with a slash is
    // taken as a path and never touches "/g".
    EXPECT_EQ(host::module_path("zephan", "/g"), std::filesystem::path("/g/zephan.so"));
    EXPECT_EQ(host::module_path("./x/y.so", "/g"), std::filesystem::path("./x/y.so"));
    // A panel file's paths start in its own directory.
    EXPECT_EQ(host::module_path("./x/y.so", "/g", "/panels"), std::filesystem::path("/panels/x/y.so"));
    // The joined path is normalised, so "/panels/../m/y.so" comes out as "/m/y.so"; an absolute
    // path ignores both directories.
    EXPECT_EQ(host::module_path("../m/y.so", "/g", "/panels"), std::filesystem::path("/m/y.so"));
    EXPECT_EQ(host::module_path("/abs/y.so", "/g", "/panels"), std::filesystem::path("/abs/y.so"));
    EXPECT_EQ(host::module_path("zephan", "/g", "/panels"), std::filesystem::path("/g/zephan.so"));
}

TEST(PanelFile, MalformedLineIsAnErrorNamingFileAndLine) {
    struct Case {
        // A std::string rather than a C string, since one case holds a zero byte and needs its
        // length given, and another is built a megabyte long.
        std::string text;
        std::string message;  // the whole error must start with "bad.panel:<line>: " and hold this
        int line;
    };
    // Besides wrong words and ranges, the cases pin the reading of odd bytes: a UTF-8 byte order
    // mark before "panel" is skipped, a zero byte is shown as \x00, and a number too big for an
    // int gets the ordinary range message.
    const Case cases[] = {
        {"gauge yorlen at 1 2\n", "a 'panel <width> <height>' line comes first", 1},
        {"panel 100\n", "usage: panel <width> <height>", 1},
        {"panel 100 wide\n", "the panel's height must be a whole number from 1 to 16384, not 'wide'", 1},
        {"panel 0 100\n", "the panel's width must be a whole number from 1 to 16384, not '0'", 1},
        {"panel 100 100 background blue\n", "a colour is written #RRGGBB, not 'blue'", 1},
        {"panel 100 100 background #12345\n", "a colour is written #RRGGBB", 1},
        {"panel 100 100 colour #123456\n", "usage: panel", 1},
        {"panel 100 100\npanel 200 200\n", "the panel's size is already given", 2},
        {"panel 100 100\n\ngauge yorlen 1 2\n", "usage: gauge <module> at <x> <y>", 3},
        {"panel 100 100\ngauge yorlen at 1\n", "usage: gauge", 2},
        {"panel 100 100\ngauge yorlen at 1.5 2\n", "x must be a whole number from -16384 to 16384, not '1.5'", 2},
        {"panel 100 100\ngauge yorlen at 1 2 size\n", "usage: gauge", 2},
        {"panel 100 100\ngauge yorlen at 1 2 size -3\n", "the width must be a whole number from 1 to 16384, not '-3'", 2},
        {"panel 100 100\ngauge yorlen at 1 2 size 30 40 50\n", "unexpected '50'", 2},
        {"panel 100 100\ngauge yorlen at 1 2 name \"open\n", "a quoted name has no closing quote", 2},
        {"panel 100 100\ngauge yorlen at 1 2 colour red\n", "unexpected 'colour'", 2},
        {"panel 100 100\nneedle yorlen\n", "unknown command 'needle'", 2},
        {"panel 100 100\ngauge yorlen at 1x 2\n", "x must be a whole number from -16384 to 16384, not '1x'", 2},
        {"panel 100 100\ngauge yorlen at 99999999999999999999 2\n", "x must be a whole number", 2},
        {"\xEF\xBB\xBFpanel 100 100\nneedle yorlen\n", "unknown command 'needle'", 2},
        {std::string("panel 100 100\nga\0uge yorlen at 1 2\n", 34), "unknown command 'ga\\x00uge'", 2},
        {"panel 100 100\n" + std::string(1 << 20, 'g') + "\n", "(1048576 bytes)", 2},
    };
    for (const Case& c : cases) {
        try {
            host::parse_panel(c.text, "bad.panel");
            ADD_FAILURE() << "no error for: " << c.text.substr(0, 60);
        } catch (const host::PanelError& e) {
            const std::string message = e.what();
            const std::string where = "bad.panel:" + std::to_string(c.line) + ": ";
            // rfind from position 0 can match only at the very start, so this tests the prefix
            // without searching the rest of the message.
            EXPECT_EQ(message.rfind(where, 0), 0u) << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
            EXPECT_LT(message.size(), 300u) << "a long line is not quoted whole";
        }
    }
    // Text with no panel line at all is an error too, not an empty layout.
    EXPECT_THROW(host::parse_panel("# only a comment\n", "empty.panel"), host::PanelError);
    EXPECT_THROW(host::read_panel_file("/nonexistent/x.panel"), host::PanelError);
}

TEST(PanelFile, DefaultPanelPlacesAllElevenGaugesWithoutOverlap) {
    const auto layout = host::read_panel_file(std::filesystem::path(WEXA_PANELS_DIR) / "default.panel");
    // The background pictures' sizes, which a placement without a height keeps.
    struct Size {
        const char* module;
        int width, height;
    };
    const Size sizes[] = {{"brannoc", 90, 100}, {"pellun", 60, 78},    {"ravolt", 60, 78},   {"finrow", 65, 65},
                          {"sardel", 501, 154}, {"morvane", 501, 154}, {"kalvoder", 302, 302}, {"dobrel", 204, 162},
                          {"wistam", 31, 115},  {"yorlen", 36, 103},   {"zephan", 256, 256}};
    // Eleven gauges here and eleven different names found below together prove that each module is
    // placed exactly once.
    ASSERT_EQ(layout.gauges.size(), 11u);
    struct Box {
        int x0, y0, x1, y1;
    };
    std::vector<Box> boxes;
    for (const auto& size : sizes) {
        auto it = std::find_if(layout.gauges.begin(), layout.gauges.end(),
                               [&](const host::PanelGauge& g) { return g.module == size.module; });
        ASSERT_NE(it, layout.gauges.end()) << size.module;
        const int w = it->placement.width ? it->placement.width : size.width;
        // A missing height follows the picture's proportions. The multiplication comes first
        // because whole-number division would lose the ratio: a 36 x 103 picture at width 72 gives
        // 72 * 103 / 36 = 206, but 72 * (103 / 36) would give 144.
        const int h = it->placement.height ? it->placement.height : w * size.height / size.width;
        Box b{it->placement.x, it->placement.y, it->placement.x + w, it->placement.y + h};
        EXPECT_TRUE(b.x0 >= 0 && b.y0 >= 0 && b.x1 <= layout.width && b.y1 <= layout.height) << size.module;
        for (const Box& o : boxes) {
            // Right and bottom edges are exclusive, so boxes that merely touch do not overlap: one
            // ending at x = 90 and one starting at 90 pass. Comparing with the earlier boxes alone
            // still covers each pair once.
            EXPECT_FALSE(b.x0 < o.x1 && o.x0 < b.x1 && b.y0 < o.y1 && o.y0 < b.y1) << size.module << " overlaps";
        }
        boxes.push_back(b);
    }
}

// A panel whose second line names a module that does not exist and whose
// third names one with a missing bitmap: errors for those, the rest drawn.
TEST(PanelFile, MissingAndBrokenModulesCostOnlyTheirOwnGauges) {
    const std::string dir = WEXA_TEST_GAUGE_DIR;
    const auto layout = host::parse_panel("panel 500 330\n"
                                          "gauge " + dir + "/draw_dial.so at 0 0\n"
                                          "gauge " + dir + "/no_such_gauge.so at 310 0\n"
                                          "gauge " + dir + "/missing_bitmap.so at 310 10\n"
                                          "gauge yorlen at 400 10\n",
                                          "mixed.panel");
    flight::AircraftPanel panel{flight::PanelOptions{.aircraft_dynamics = false}};
    const auto errors = host::add_panel_gauges(panel, layout, WEXA_NATIVE_GAUGE_DIR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("mixed.panel:3: ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find("no_such_gauge.so does not exist"), std::string::npos) << errors[0];
    // The absent module leaves no empty place, so index 0 is the dial, 1 the one with the missing
    // bitmap and 2 yorlen, as used below.
    ASSERT_EQ(panel.gauges().size(), 3u);

    try {
        panel.start();
        ADD_FAILURE() << "the missing bitmap went unreported";
    } catch (const host::HostError& e) {
        EXPECT_NE(std::string(e.what()).find("bitmap resource 999 is missing"), std::string::npos) << e.what();
    }
    // The panel must still be usable after start() has thrown, with the other gauges running.
    panel.run(2);

    render::Canvas canvas(layout.width, layout.height);
    render::PanelRenderer renderer;
    renderer.draw_panel(canvas, panel, layout.background);
    // The good gauges drawn as they are on their own.
    for (auto* gauge : {panel.gauges()[0].get(), panel.gauges()[2].get()}) {
        ASSERT_FALSE(gauge->failed) << gauge->label;
        int w = 0, h = 0;
        host::placed_size(*gauge, gauge->placement, w, h);
        // The reference canvas has the placed size and the same background, so pixels a gauge
        // leaves uncovered compare equal as well. The all-zero placement draws at the top left in
        // natural size, which matches because the panel text gives these gauges no size.
        render::Canvas alone(w, h);
        alone.fill(layout.background);
        renderer.draw_gauge(alone, *gauge, host::Placement{0, 0, 0, 0}, 0);
        int drawn = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(canvas.pixel(gauge->placement.x + x, gauge->placement.y + y), alone.pixel(x, y))
                    << gauge->label << " " << x << "," << y;
                // Counts pixels the gauge really changed; without it, two blank pictures would
                // pass the comparison above.
                drawn += alone.pixel(x, y) != layout.background;
            }
        }
        EXPECT_GT(drawn, 100) << gauge->label;
    }
    // The broken one marked where it stands, in its background's 36 x 103.
    const host::Gauge& broken = *panel.gauges()[1];
    EXPECT_TRUE(broken.failed);
    // The broken gauge stands at (310, 10), so this point is 10 pixels in from its left and top
    // edges.
    const uint32_t mark = canvas.pixel(320, 20);
    // Red must be more than twice green; a grey, with equal channels, could not pass.
    EXPECT_GT((mark >> 16) & 0xFF, 2 * ((mark >> 8) & 0xFF)) << std::hex << mark << ": a red box";
}

// The window's mouse: panel pixels to the gauge's background pixels, through
// the placement's offset and scale, the gauge added last on top.
TEST(PanelMouse, PanelPointsReachTheGaugeUnderThemInItsOwnPixels) {
    flight::AircraftPanel panel{flight::PanelOptions{.aircraft_dynamics = false}};
    // These references stay in use after more gauges are added. The order of adding decides which
    // gauge is hit where they overlap, so the lever has to come second.
    host::Gauge& dial = panel.add_gauge(std::filesystem::path(WEXA_TEST_GAUGE_DIR) / "draw_dial.so");
    host::Gauge& lever = panel.add_gauge(std::filesystem::path(WEXA_NATIVE_GAUGE_DIR) / "yorlen.so");
    panel.start();
    dial.placement = host::Placement{0, 0, 151, 0};  // half size
    lever.placement = host::Placement{100, 50, 72, 0};  // twice the lever's 36 x 103, over the dial
    struct Case {
        int px, py;
        host::Gauge* gauge;
        int gx, gy;
    };
    // A point maps through its pixel's centre, rounded down: on the lever x = 136 gives (136 - 100
    // + 0.5) / 2 = 18.25, so 18. The doubled lever covers x 100 to 171 and y 50 to 255, and the
    // cases probe both sides of its left and right edges.
    const Case cases[] = {
        // Each half-size dial pixel stands for two, and is read at its centre.
        {0, 0, &dial, 1, 1},        {10, 20, &dial, 21, 41},   {150, 20, &dial, 301, 41},
        {99, 60, &dial, 199, 121},  {100, 50, &lever, 0, 0},   {136, 72, &lever, 18, 11},
        {150, 150, &lever, 25, 50},
        {171, 255, &lever, 35, 102}, {172, 60, nullptr, 0, 0}, {151, 20, nullptr, 0, 0},
        {-1, 5, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        int gx = -99, gy = -99;
        host::Gauge* found = host::gauge_at(panel, c.px, c.py, gx, gy);
        EXPECT_EQ(found, c.gauge) << c.px << "," << c.py;
        // Where no gauge is hit, nothing is expected of gx and gy.
        if (c.gauge == nullptr) continue;
        EXPECT_EQ(gx, c.gx) << c.px << "," << c.py;
        EXPECT_EQ(gy, c.gy) << c.px << "," << c.py;
    }
    // A drag on the doubled lever: pressed 10 pixels into its area (full
    // rich), then dragged far below the gauge (idle cut-off).
    int gx = 0, gy = 0;
    ASSERT_EQ(host::gauge_at(panel, 100 + 2 * 18, 50 + 2 * 11, gx, gy), &lever);
    ASSERT_TRUE(panel.press(lever, gx, gy));
    EXPECT_EQ(panel.events()[panel.events().size() - 1].value, 16384u);
    // gauge_at would not find the lever this far down, so the point is converted for the pressed
    // gauge directly. The result is not clamped: (400 - 50 + 0.5) / 2 gives 175, well past the
    // lever's 103 rows.
    host::to_gauge_pixels(lever, 136, 400, gx, gy);
    EXPECT_EQ(gy, 175);
    // move() is given no gauge: it acts on the one taken by press(), until release() ends the
    // drag.
    panel.move(gx, gy);
    EXPECT_EQ(panel.events()[panel.events().size() - 1].value, 0u);
    panel.release();
}

}  // namespace
