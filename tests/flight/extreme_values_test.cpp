// Flights that hand the gauges and the host's own mouse code the most
// extreme values a flight file can hold: no arithmetic may overflow (the
// sanitizer build turns any that does into a failure), and the gauges answer
// as they answer for the nearest ordinary value.
#include <gtest/gtest.h>

#include <climits>
#include <sstream>

#include "host/host.h"
#include "flight/script.h"

namespace {

constexpr uint32_t kMixtureSetEvent = 0x100ED;

TEST(ExtremeValues, GaugesAndMouseCodeStayInRange) {
    struct Case {
        const char* flight;
        int64_t last_mixture;  // the value of the last mixture event, -1 for none
        const char* shown;     // text the ADF display must show, or ""
    };
    const Case cases[] = {
        // A pointer far below the lever's span is lean, like one just below it.
        {"load yorlen\nstart\ndrag yorlen 1 1 18 4929696\n", 0, ""},
        {"load yorlen\nstart\ndrag yorlen 1 1 18 -2147483648\n", 16384, ""},
        // A drag to the far end of the 32-bit range steps through it evenly.
        {"load yorlen\nstart\ndrag yorlen 0 0 0 2147483647 2\n", -1, "no mouse area"},
        {"load yorlen\nstart\ndrag yorlen 1 1 1 2147483647 2\n", 0, ""},
        {"load yorlen\nstart\ndrag yorlen 1 1 -2147483648 -2147483648 3\n", 16384, ""},
        // The relative point of a pointer beyond the 32-bit range from the
        // area's corner is held at the range's end.
        {"load yorlen\nstart\npress yorlen 10 10\nmove -2147483648 10\nrelease\n", 16384, ""},
        {"load yorlen\nstart\npress yorlen 10 10\nmove 10 -2147483648\nrelease\n", 16384, ""},
        {"load yorlen\nstart\npress yorlen 10 10\nmove 10 2147483647\nrelease\n", 0, ""},
        // A mode no whole number holds is not 0: extended, as the x86
        // conversion the shipped gauge makes would have it.
        {"load sardel\nstart\nset adf_extended_mode 3e9\nrun 1\nshow sardel\n", -1, "200.1"},
        {"load sardel\nstart\nset adf_extended_mode -3e9\nrun 1\nshow sardel\n", -1, "200.1"},
        {"load sardel\nstart\nset adf_extended_mode 0.5\nrun 1\nshow sardel\n", -1, "\" 200\""},
    };
    for (const Case& c : cases) {
        flight::AircraftPanel panel{flight::PanelOptions{.aircraft_dynamics = false}};
        std::ostringstream transcript;
        flight::ScriptRunner runner(panel, WEXA_NATIVE_GAUGE_DIR, transcript);
        ASSERT_NO_THROW(runner.run_text(c.flight, "extreme.flight")) << c.flight;
        int64_t last = -1;
        for (size_t i = 0; i < panel.events().size(); ++i) {
            if (panel.events()[i].event == kMixtureSetEvent) last = panel.events()[i].value;
        }
        EXPECT_EQ(last, c.last_mixture) << c.flight << transcript.str();
        EXPECT_NE(transcript.str().find(c.shown), std::string::npos) << c.flight << transcript.str();
        panel.unload_all();
    }
}

TEST(ExtremeValues, DragPointsRunFromOneEndToTheOther) {
    struct Case {
        int from, to, steps;
    };
    const Case cases[] = {{0, 10, 4}, {INT_MIN, INT_MAX, 7}, {INT_MAX, INT_MIN, 2}, {5, 5, INT_MAX}, {-3, INT_MAX, INT_MAX}};
    for (const Case& c : cases) {
        int previous = c.from;
        for (int step : {1, c.steps / 2, c.steps - 1}) {
            if (step < 1) continue;
            const int point = host::Host::drag_point(c.from, c.to, step, c.steps);
            EXPECT_GE(point, std::min(c.from, c.to)) << c.from << " " << c.to << " " << step;
            EXPECT_LE(point, std::max(c.from, c.to)) << c.from << " " << c.to << " " << step;
            EXPECT_TRUE(c.to >= c.from ? point >= previous : point <= previous) << "moves one way only";
            previous = point;
        }
        EXPECT_EQ(host::Host::drag_point(c.from, c.to, c.steps, c.steps), c.to);
    }
}

}  // namespace
