// The generator warning light: lit while battery and alternator are on and
// the generator turns below 328, compared in single precision.
#include "electrical_panel.h"

namespace {

using namespace electrical;

class GeneratorLight : public Panel {
protected:
    // The base SetUp runs first to clear the sound state. No cycle runs here, so each test begins
    // before the lamp's first update.
    void SetUp() override {
        Panel::SetUp();
        lamp = &load("finrow");
        panel.start();
    }

    // Element 1 is the lit picture over the background, so the lamp is lit exactly when that
    // element isn't hidden.
    bool lit() { return !lamp->elements.at(1).hidden(); }

    host::Gauge* lamp = nullptr;
};

TEST_F(GeneratorLight, LitOnlyWithBothHalvesOnAndTheGeneratorSlow) {
    struct Case {
        uint32_t gen_on, aclamp_off;
        double speed;
        bool lit;
    };
    // Floats just below 328 are about 0.00003 apart. 327.99999999 therefore rounds up to 328 and
    // is no longer below the limit, while 327.9999 lies about three steps under it and still
    // lights the lamp.
    const Case cases[] = {
        {1, 1, 327.0, true},   {1, 1, 328.0, false},     {1, 1, 500.0, false},
        {1, 1, 0.0, true},     {1, 1, -5.0, true},
        // 327.99999999 becomes 328 in single precision; 327.9999 stays below.
        {1, 1, 327.99999999, false}, {1, 1, 327.9999, true},
        {1, 0, 0.0, false},    {1, 0, 327.0, false},     // alternator off
        {0, 0, 0.0, false},    {0, 0, 327.0, false},     // battery off
        {0, 1, 327.0, false},  {2, 1, 327.0, false},     // only exactly 1 is on
    };
    // The cases share one loaded lamp, so each sets all three inputs before the cycle that makes
    // the lamp look at them.
    for (const Case& c : cases) {
        named("gen_on") = c.gen_on;
        named("aclamp_off") = c.aclamp_off;
        panel.variables().set_number(host::kVarGeneratorSpeed, c.speed);
        panel.cycle();
        EXPECT_EQ(lit(), c.lit) << c.gen_on << "/" << c.aclamp_off << " at " << c.speed;
    }
}

TEST_F(GeneratorLight, ShowsLitUntilTheFirstUpdateDecides) {
    EXPECT_TRUE(lit());
    EXPECT_EQ(lamp->elements.at(1).record->image_flags, 0x00000007u);
    panel.cycle();
    EXPECT_FALSE(lit()) << "nobody wrote the bus: dark";
}

TEST_F(GeneratorLight, NeverTouchesTheMouseAndLeavesTheElementsUpdateToTheHost) {
    panel.run(4);
    // Unregistering and the elements kill happen at kill, so the counts below are taken after it.
    panel.kill_all();
    for (PanelSlot slot : {SLOT_MOUSE_INSTALL, SLOT_MOUSE_REGISTER, SLOT_MOUSE_UNREGISTER, SLOT_ELEMENTS_UPDATE,
                           SLOT_SEND_EVENT}) {
        EXPECT_EQ(lamp->calls(slot), 0u) << slot;
    }
    // One variable read for each of the four cycles.
    EXPECT_EQ(lamp->calls(SLOT_VAR_READ), 4u);
    EXPECT_EQ(lamp->calls(SLOT_NAMED_VAR_REGISTER), 2u);
    EXPECT_EQ(lamp->calls(SLOT_NAMED_VAR_UNREGISTER), 2u);
    EXPECT_EQ(lamp->calls(SLOT_ELEMENTS_KILL), 1u);
    EXPECT_EQ(panel.named_variable("gen_on"), nullptr);
    EXPECT_EQ(panel.named_variable("aclamp_off"), nullptr);
}

// With the master switch and the engine of the aircraft model.
TEST(GeneratorLightOnThePanel, FollowsTheMasterSwitchAndTheEngine) {
    // This test doesn't use the Panel fixture, so it has to let earlier sounds finish itself.
    sound_log::let_sounds_finish();
    flight::AircraftPanel panel;  // aircraft running
    host::Gauge& master = panel.add_gauge(gauge_file("brannoc"));
    host::Gauge& lamp = panel.add_gauge(gauge_file("finrow"));
    panel.start();
    auto lit = [&] { return !lamp.elements.at(1).hidden(); };
    panel.run(2);
    EXPECT_FALSE(lit());
    // Battery alone raises gen_on but leaves aclamp_off at 0, so the lamp stays dark although the
    // generator stands still.
    ASSERT_TRUE(panel.click(master, kBatteryHalf.x, kBatteryHalf.y));
    panel.run(2);
    EXPECT_FALSE(lit()) << "alternator off";
    ASSERT_TRUE(panel.click(master, kAlternatorHalf.x, kAlternatorHalf.y));
    panel.run(2);
    EXPECT_TRUE(lit()) << "engine stopped: the generator does not charge";

    panel.aircraft().controls().engine_running = true;
    panel.aircraft().controls().throttle = 0.6;
    // The loop gives the engine at most 360 cycles and stops early once the speed reaches 400,
    // well clear of 328. The assertion after it tells a slow engine from a faulty lamp.
    for (int i = 0; i < 18 * 20 && panel.variables().number(host::kVarGeneratorSpeed) < 400.0; ++i) panel.cycle();
    ASSERT_GE(panel.variables().number(host::kVarGeneratorSpeed), 400.0) << "the engine did not spin up";
    // One more cycle lets the lamp update after the loop has seen the higher speed, whichever of
    // the two is updated first within a cycle.
    panel.cycle();
    EXPECT_FALSE(lit()) << "charging";
}

}  // namespace
