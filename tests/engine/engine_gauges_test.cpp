// The tachometer needle, the fuel pressure gauge, the carburettor heat
// control and the standby attitude indicator, driven through the real host.
#include <cmath>
#include <limits>

#include "engine_fixture.h"

namespace {

using engine_test::gauge_file;
using engine_test::PanelTest;

// Two directions in degrees are the same direction.
::testing::AssertionResult same_direction(double a, double b) {
    const double apart = std::remainder(a - b, 360.0);
    if (std::fabs(apart) < 1e-9) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " and " << b << " are " << apart << " degrees apart";
}

// Direction from a needle's pivot to a dial point, degrees clockwise from +x
// (y grows downwards): where the needle points at that scale point.
double direction(int pivot_x, int pivot_y, int x, int y) {
    return std::atan2(double(y - pivot_y), double(x - pivot_x)) * 180.0 / M_PI;
}

// ---------------------------------------------------------------- tachometer needle

class TachometerNeedle : public PanelTest {
protected:
    host::Gauge& tachometer = panel.add_gauge(gauge_file("kalvoder"));
    const host::ElementState* needle = nullptr;

    void SetUp() override {
        panel.start();
        needle = tachometer.element_of_kind(ElementKind::NEEDLE_ELEMENT);
        ASSERT_NE(needle, nullptr);
    }
    // The needle reads the scale factor as the gauge last read it, at the end
    // of the previous update: two cycles bring a new pair into view.
    double shown(double raw, double factor) {
        set(host::kVarEngineRawSpeed, raw);
        set(host::kVarEngineSpeedScale, factor);
        panel.run(2);
        return needle->value;
    }
};

TEST_F(TachometerNeedle, ShowsRawSpeedTimesFactorOver65535StoppingAt3300) {
    struct Case {
        double raw, factor, rpm;
    };
    const Case cases[] = {
        {16384, 65535, 3300.0},  // 16384 rpm, held at 3300
        {8192, 16384, 8192.0 / (65535.0 / 16384.0)},
        {13190, 16384, 13190.0 / (65535.0 / 16384.0)},  // just under 3300
        {16384, 0, 0.0},  // no factor: nothing shown
        {0, 16384, 0.0},
        {-400, 16384, -400.0 / (65535.0 / 16384.0)},  // no lower bound
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(shown(c.raw, c.factor), c.rpm) << c.raw << " x " << c.factor;
    }
    EXPECT_NEAR(shown(8192, 16384), 2048.03, 0.005);
}

TEST_F(TachometerNeedle, PointsAtTheScaleMarksAndStopsBetween3000And3500) {
    // With the model's factor 16384, rpm = raw / 4.000244...
    const double per_rpm = 65535.0 / 16384.0;
    struct Case {
        double rpm;
        int x, y;  // the scale point the needle must point at
    };
    for (const Case& c : {Case{0, 52, 218}, Case{1000, 45, 93}, Case{2000, 188, 36}, Case{3000, 271, 155}}) {
        shown(c.rpm * per_rpm, 16384);
        EXPECT_TRUE(same_direction(needle->rotation, direction(150, 150, c.x, c.y))) << c.rpm;
    }
    shown(16384 * per_rpm, 16384);
    const double at_3000 = direction(150, 150, 271, 155);
    const double at_3500 = direction(150, 150, 244, 225);
    EXPECT_TRUE(same_direction(needle->rotation, at_3000 + 0.6 * (at_3500 - at_3000))) << "3300 is 3/5 of the way to 3500";
}

// ---------------------------------------------------------------- fuel pressure

class FuelPressure : public PanelTest {
protected:
    host::Gauge& gauge = panel.add_gauge(gauge_file("dobrel"));
    void SetUp() override { panel.start(); }
};

TEST_F(FuelPressure, NeedleShowsRawOver1024ThroughTheUnevenScale) {
    const host::ElementState* needle = gauge.element_of_kind(ElementKind::NEEDLE_ELEMENT);
    ASSERT_NE(needle, nullptr);
    struct Case {
        double raw, shown;
        int x, y;  // scale point the needle points at
    };
    const Case cases[] = {
        {0, 0.0, 31, 29},
        {20480, 20.0, 133, 30},
        {30720, 30.0, 178, 30},
        {-2048, -2.0, 31, 29},  // below the table: held at its first point
    };
    for (const Case& c : cases) {
        set(host::kVarFuelPressureRaw, c.raw);
        panel.cycle();
        EXPECT_DOUBLE_EQ(needle->value, c.shown) << c.raw;
        EXPECT_TRUE(same_direction(needle->rotation, direction(103, 155, c.x, c.y))) << c.raw;
    }
    // 31 moves the needle only a little past 30: the last point is at 9999.
    set(host::kVarFuelPressureRaw, 31 * 1024);
    panel.cycle();
    EXPECT_DOUBLE_EQ(needle->value, 31.0);
    const double at_30 = direction(103, 155, 178, 30);
    const double at_9999 = direction(103, 155, 186, 30);
    EXPECT_GT(needle->rotation, at_30);
    EXPECT_TRUE(same_direction(needle->rotation, at_30 + (at_9999 - at_30) / 9969.0));
}

TEST_F(FuelPressure, CoverIsDrawnOverTheNeedlePivot) {
    ASSERT_EQ(gauge.elements.size(), 3u);
    const host::ElementState& needle = gauge.elements[1];
    const host::ElementState& cover = gauge.elements[2];
    EXPECT_EQ(needle.kind, ElementKind::NEEDLE_ELEMENT);
    EXPECT_EQ(cover.record->resource_id, 12288u);
    EXPECT_EQ(cover.parent, 1) << "the cover hangs from the needle, so it is drawn after it";
    // The pivot (103, 155) lies within the cover's rows 111..161.
    EXPECT_EQ(cover.record->position.y, 111);
    ASSERT_NE(cover.picture, nullptr);
    EXPECT_LE(cover.record->position.y, needle.record->position.y);
    EXPECT_GT(cover.record->position.y + cover.picture->height(), needle.record->position.y);
}

// ---------------------------------------------------------------- carburettor heat

class CarbHeat : public PanelTest {
protected:
    host::Gauge& control = panel.add_gauge(gauge_file("wistam"));
    void SetUp() override { panel.start(); }
};

TEST_F(CarbHeat, EveryClickOnTheControlSendsOneToggle) {
    struct Point {
        int x, y;
    };
    for (const Point p : {Point{0, 0}, Point{30, 0}, Point{0, 114}, Point{30, 114}, Point{15, 57}, Point{15, 5}}) {
        const uint64_t before = panel.events().total();
        EXPECT_TRUE(panel.click(control, p.x, p.y)) << p.x << "," << p.y;
        ASSERT_EQ(panel.events().total(), before + 1) << p.x << "," << p.y;
        const host::LoggedEvent& sent = panel.events()[panel.events().size() - 1];
        EXPECT_EQ(sent.event, 0x10023u);
        EXPECT_EQ(sent.value, 0u);
    }
    for (const Point p : {Point{31, 10}, Point{10, 115}}) {
        EXPECT_FALSE(panel.click(control, p.x, p.y)) << "outside the control: " << p.x << "," << p.y;
    }
    EXPECT_EQ(panel.help_at(control, 40, 40), 0xA00Fu);
}

TEST_F(CarbHeat, TwoQuickClicksAreTwoTogglesAndTheKnobFollowsTheVariable) {
    const host::ElementState* knob = control.element_of_kind(ElementKind::ICON_ELEMENT);
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(knob->second, nullptr) << "the hot picture, 8195";
    panel.cycle();
    EXPECT_EQ(knob->icon_picture, 0) << "cold: picture 8192";

    panel.click(control, 15, 100);
    panel.click(control, 15, 100);  // no cycle in between: the gauge does not wait
    ASSERT_EQ(panel.events().size(), 2u);
    EXPECT_EQ(panel.events()[0].event, panel.events()[1].event);
    EXPECT_EQ(panel.events()[0].value, panel.events()[1].value);
    EXPECT_EQ(panel.variables().number(host::kVarCarbHeat), 0.0) << "toggled on, then off";

    panel.click(control, 15, 100);
    EXPECT_EQ(panel.variables().number(host::kVarCarbHeat), 1.0);
    panel.cycle();
    EXPECT_EQ(knob->icon_picture, 1) << "hot: picture 8195";
    set(host::kVarCarbHeat, 0.0);
    panel.cycle();
    EXPECT_EQ(knob->icon_picture, 0);
}

// ---------------------------------------------------------------- standby attitude

class Attitude : public PanelTest {
protected:
    host::Gauge& indicator = panel.add_gauge(gauge_file("zephan"));
    const host::ElementState* horizon = nullptr;
    const host::ElementState* pointer = nullptr;
    void SetUp() override {
        panel.start();
        horizon = indicator.element_of_kind(ElementKind::SPRITE_ELEMENT);
        pointer = indicator.element_of_kind(ElementKind::NEEDLE_ELEMENT);
        ASSERT_NE(horizon, nullptr);
        ASSERT_NE(pointer, nullptr);
    }
};

TEST_F(Attitude, PitchShownIsHeldWithin43EitherWay) {
    struct Case {
        double pitch, shown;
    };
    const Case cases[] = {
        {0.0, 0.0},   {12.5, 12.5},   {43.0, 43.0},   {-43.0, -43.0},  {43.5, 43.0},
        {-50.0, -43.0}, {90.0, 43.0}, {-43.0001, -43.0}, {std::numeric_limits<double>::quiet_NaN(), -43.0},
    };
    for (const Case& c : cases) {
        set(host::kVarPitch, c.pitch);
        panel.cycle();
        EXPECT_DOUBLE_EQ(horizon->offset_y, c.shown * 1.8) << c.pitch;
        EXPECT_EQ(horizon->offset_x, 0.0) << "the horizontal axis names no variable";
    }
}

TEST_F(Attitude, HorizonAndBankPointerTurnWithTheSameBank) {
    for (double bank : {0.0, 30.0, -15.0, 60.0}) {
        set(host::kVarBank, bank);
        panel.cycle();
        // The horizon turns by bank x -1, the host's counter-clockwise sense;
        // the pointer, with no scale of its own, turns by the bank itself.
        EXPECT_DOUBLE_EQ(horizon->rotation, bank) << bank;
        EXPECT_DOUBLE_EQ(pointer->rotation, bank) << bank;
    }
    EXPECT_EQ(pointer->parent, 1) << "the pointer is drawn over the horizon";
}

TEST_F(Attitude, AnswersNoClickAndShowsItsHelpNumber) {
    EXPECT_FALSE(panel.click(indicator, 128, 128));
    EXPECT_EQ(panel.help_at(indicator, 128, 128), 0xA004u);
    EXPECT_EQ(panel.events().size(), 0u);
}

}  // namespace
