// The master switch on a panel with the light switches and the generator
// light: its rocker, its clicks and the 41-name bus it writes on every update.
#include <array>
#include <map>

#include "electrical_panel.h"

namespace {

using namespace electrical;

// One name on the bus and the rule for its value: 1 when its condition holds, otherwise 0.
struct BusName {
    const char* name;
    bool battery_only;  // false: needs battery and alternator
};

// In binding order.
const std::array<BusName, 41> kBus = {{
    {"batt1_on", true},   {"volts_on", true},       {"startvolts1_on", true}, {"gen_on", true},
    {"nav_on", true},     {"land_on", true},        {"pitot_on", true},       {"strobe_on", true},
    {"av_on", true},      {"lowvolts_on", true},    {"gen2_on", true},        {"volts2_on", true},
    {"startvolts2_on", true}, {"batt2_on", true},   {"flaps_on", true},       {"gen3_on", true},
    {"volts3_on", true},  {"startvolts3_on", true}, {"batt3_on", true},       {"gen4_on", true},
    {"volts4_on", true},  {"startvolts4_on", true}, {"batt4_on", true},       {"acamps_on", false},
    {"aclamp_off", false}, {"acamps2_on", false},   {"aclamp2_off", false},   {"acamps3_on", false},
    {"aclamp3_off", false}, {"acamps4_on", false},  {"aclamp4_off", false},   {"spare0", true},
    {"spare1", true},     {"spare2", true},         {"spare3", true},         {"spare4", true},
    {"spare5", true},     {"spare6", true},         {"spare7", true},         {"spare8", true},
    {"spare9", true},
}};

class MasterSwitch : public Panel {
protected:
    // The whole electrical panel, with the test owning the 37 names that no
    // gauge of ours owns, so that every write of the bus can be seen.
    void SetUp() override {
        Panel::SetUp();
        master = &load("brannoc");
        load("pellun");
        load("ravolt");
        load("finrow");
        // Install and initialize are split on purpose. The gauges register their own names at
        // install and the master switch binds at initialize, so the remaining names must be
        // registered in between or they would stay unbound.
        panel.install_all();
        for (size_t i = 0; i < kBus.size(); ++i) {
            // The light switches and the lamp already own nav_on, land_on, gen_on and aclamp_off,
            // which leaves 41 - 4 = 37 names for the test. Slot i of unowned matches entry i of
            // kBus, and the slots of owned names stay unused.
            if (panel.named_variable(kBus[i].name) == nullptr) {
                panel.svc_named_var_register(&unowned[i], kNamedVarType32, kBus[i].name);
            }
        }
        panel.initialize_all();
    }

    // The on-picture is passed first. The elements come in off/on pairs, 1 and 2 for the battery,
    // 3 and 4 for the alternator, and shows_on also checks that exactly one of each pair is
    // hidden.
    bool battery_shows_on() { return shows_on(*master, 2, 1); }
    bool alternator_shows_on() { return shows_on(*master, 4, 3); }

    // Battery-group and both-group values: each group must read one value.
    struct BusValues {
        uint32_t battery_group;
        uint32_t both_group;
    };
    // Reads all 41 names through their owners' storage, sorted by battery_only, and checks that
    // each group agrees before its first value stands for the whole group.
    BusValues bus() {
        std::map<bool, std::vector<uint32_t>> seen;
        for (const BusName& n : kBus) seen[n.battery_only].push_back(named(n.name));
        for (auto& [group, values] : seen) {
            for (uint32_t v : values) EXPECT_EQ(v, values.front()) << (group ? "battery" : "both") << " group split";
        }
        // 33 + 8 = 41: these counts catch an entry of kBus that has slipped into the wrong group.
        EXPECT_EQ(seen[true].size(), 33u);
        EXPECT_EQ(seen[false].size(), 8u);
        return BusValues{seen[true].front(), seen[false].front()};
    }

    host::Gauge* master = nullptr;
    // The host is given the addresses of these slots, so the array must stay in place while the
    // names are registered.
    std::array<uint32_t, 41> unowned{};
};

TEST_F(MasterSwitch, BindsAllFortyOneNamesOnceAtInitialize) {
    EXPECT_EQ(master->calls(SLOT_NAMED_VAR_BIND), 41u);
    panel.run(5);
    EXPECT_EQ(master->calls(SLOT_NAMED_VAR_BIND), 41u) << "never bound again";
    // One elements update for each of the five cycles, requested by the master switch itself.
    EXPECT_EQ(master->calls(SLOT_ELEMENTS_UPDATE), 5u);
    EXPECT_FALSE(battery_shows_on());
    EXPECT_FALSE(alternator_shows_on());
}

TEST_F(MasterSwitch, BusFollowsTheRockerHalves) {
    struct Case {
        const char* what;
        std::vector<Point> clicks;
        uint32_t battery_group, both_group;
        bool battery_on, alternator_on;
    };
    // A half toggles its own side, while kBothOn and kBothOff set both sides. In the fifth case
    // the battery goes 1, 0, 1 and the alternator stays on, so both groups end at 1. An alternator
    // without the battery powers neither group.
    const Case cases[] = {
        {"battery on, alternator off", {kBatteryHalf}, 1, 0, true, false},
        {"alternator on, battery off", {kAlternatorHalf}, 0, 0, false, true},
        {"alternator, then battery", {kAlternatorHalf, kBatteryHalf}, 1, 1, true, true},
        {"both on, then battery off", {kBatteryHalf, kAlternatorHalf, kBatteryHalf}, 0, 0, false, true},
        {"both on, battery off and on again", {kBothOn, kBatteryHalf, kBatteryHalf}, 1, 1, true, true},
        {"both on, then both off", {kBothOn, kBothOff}, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one module, whose rocker keeps its position from the case before.
        click(*master, kBothOff);  // start from both off
        panel.cycle();
        for (Point p : c.clicks) {
            click(*master, p);
            panel.cycle();  // each step is heard and reaches the bus
        }
        const BusValues values = bus();
        EXPECT_EQ(values.battery_group, c.battery_group);
        EXPECT_EQ(values.both_group, c.both_group);
        EXPECT_EQ(battery_shows_on(), c.battery_on);
        EXPECT_EQ(alternator_shows_on(), c.alternator_on);
    }
}

TEST_F(MasterSwitch, BusChangesAtTheNextUpdateNotAtTheClick) {
    click(*master, kBatteryHalf);
    EXPECT_TRUE(battery_shows_on()) << "the rocker moves at once";
    EXPECT_EQ(named("nav_on"), 0u) << "owners still see the old value";
    panel.cycle();
    EXPECT_EQ(named("nav_on"), 1u);
}

// Counts both the plays that started and the status queries, since a click asked for while another
// still sounds makes a query but no play.
TEST_F(MasterSwitch, EveryChangeClicksAndNoChangeIsSilent) {
    struct Case {
        const char* what;
        std::vector<Point> before;
        Point clicked;
        int clicks;  // plays that started
        int play_requests;  // status queries the library made
        bool battery_on, alternator_on;
    };
    // In the third case both halves move, so the sound is asked for twice: the first request
    // plays, the second finds it still playing, giving 1 play and 2 queries. With the battery
    // already on, only the alternator moves, giving 1 and 1.
    const Case cases[] = {
        {"battery half", {}, kBatteryHalf, 1, 1, true, false},
        {"alternator half", {}, kAlternatorHalf, 1, 1, false, true},
        {"both on from both off: the second click is dropped", {}, kBothOn, 1, 2, true, true},
        {"both on with the battery already on", {kBatteryHalf}, kBothOn, 1, 1, true, true},
        {"both off with both already off", {}, kBothOff, 0, 0, false, false},
        {"both on with both already on", {kBothOn}, kBothOn, 0, 0, true, true},
        {"both off with only the alternator on", {kAlternatorHalf}, kBothOff, 1, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        click(*master, kBothOff);
        for (Point p : c.before) click(*master, p);
        // Gives the clicks of the preparation time to end; one still sounding would swallow the
        // click under test.
        panel.cycle();
        // The sound log keeps counting across cases, so each case compares differences, not
        // totals.
        const int plays = sound_log::successful_plays();
        const size_t statuses = sound_log::calls(SoundCall::GetStatus).size();
        click(*master, c.clicked);
        EXPECT_EQ(sound_log::successful_plays() - plays, c.clicks);
        EXPECT_EQ(sound_log::calls(SoundCall::GetStatus).size() - statuses, size_t(c.play_requests));
        EXPECT_EQ(battery_shows_on(), c.battery_on);
        EXPECT_EQ(alternator_shows_on(), c.alternator_on);
        panel.cycle();
    }
}

// The bus is written on every update, not just when the rocker moves, so values changed by an
// owner last until the next cycle.
TEST_F(MasterSwitch, OwnerThatClearsItsVariableSeesItSetAgain) {
    click(*master, kBothOn);
    panel.cycle();
    named("nav_on") = 0;
    named("aclamp_off") = 0;
    // Slot 40 belongs to spare9, the last name in kBus. The 7 shows that the update stores a plain
    // 1 over whatever was there.
    unowned[40] = 7;
    panel.cycle();
    EXPECT_EQ(named("nav_on"), 1u);
    EXPECT_EQ(named("aclamp_off"), 1u);
    EXPECT_EQ(unowned[40], 1u);
}

TEST_F(MasterSwitch, NameRegisteredAfterTheBindStaysUnbound) {
    panel.svc_named_var_unregister("spare9");
    uint32_t late = 0;
    // The name now points to new storage, but the master switch did its binding during SetUp and
    // doesn't look the name up again.
    panel.svc_named_var_register(&late, kNamedVarType32, "spare9");
    // spare9 needs just the battery, so a fresh binding would have put 1 into late.
    click(*master, kBatteryHalf);
    panel.run(3);
    EXPECT_EQ(late, 0u) << "bound once, when nobody owned it";
    EXPECT_EQ(named("spare8"), 1u) << "the other names still work";
}

// Built without the fixture, because its SetUp gives every name an owner.
TEST(MasterSwitchAlone, NamesWithNoOwnerAreSkipped) {
    sound_log::let_sounds_finish();
    flight::AircraftPanel panel{flight::PanelOptions{.aircraft_dynamics = false}};
    host::Gauge& master = panel.add_gauge(gauge_file("brannoc"));
    panel.start();
    // With both halves on, every name would be due a 1, so each of the 41 has to be skipped for
    // want of an owner.
    ASSERT_TRUE(panel.click(master, kBothOn.x, kBothOn.y));
    panel.run(3);  // writes through 41 null pointers would not get here
    EXPECT_EQ(master.calls(SLOT_ELEMENTS_UPDATE), 3u);
    // The master switch binds names but registers none of its own.
    EXPECT_TRUE(panel.named_variables().empty());
    EXPECT_EQ(panel.events().size(), 0u) << "the master switch sends no events";
}

TEST_F(MasterSwitch, RockerPositionsOutliveAKill) {
    click(*master, kBatteryHalf);
    // Kill gives the sound device back but leaves the module loaded; unloading comes later, in
    // TearDown. The rocker position can therefore still be read here.
    panel.kill_all();
    EXPECT_EQ(platform_sound_live_devices(), 0);
    EXPECT_TRUE(battery_shows_on()) << "module state lives as long as the module";
}

}  // namespace
