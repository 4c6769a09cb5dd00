// The panel host driving real modules: the mixture lever and small fixture
// modules that show the parts of the contract no real gauge shows yet.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "flight/aircraft_panel.h"
#include "host/host.h"
#include "support/module_files.h"

namespace {

using test_support::fixture_file;
using test_support::gauge_file;

// GoogleTest builds a new fixture for each test, so every test starts with its own panel and an
// empty event log.
class HostTest : public ::testing::Test {
protected:
    flight::AircraftPanel panel{flight::PanelOptions{.aircraft_dynamics = false}};

    // Needs at least one logged event, since with an empty log the index would wrap below zero.
    const host::LoggedEvent& last_event() { return panel.events()[panel.events().size() - 1]; }
};

// ---------------------------------------------------------------- mixture lever

TEST_F(HostTest, MixtureDragTurnsPointerHeightIntoLeverPosition) {
    host::Gauge& lever = panel.add_gauge(gauge_file("yorlen"));
    panel.start();
    // y is the pointer's height within the drag area (its box starts at y = 1).
    struct Case {
        int y;
        uint32_t position;
    };
    // The position is (42 - y) * 512, held between 0 and 16384: y = 26 gives 16 * 512 = 8192, and
    // y = 10 gives exactly 16384. The second row goes past both ends, where the position must stay
    // at the limit.
    const Case cases[] = {{10, 16384}, {11, 15872}, {26, 8192}, {41, 512}, {42, 0},
                          {0, 16384},  {5, 16384},  {-20, 16384}, {43, 0}, {51, 0}, {90, 0}};
    // The drag has to begin with a press inside the area. After that the moves may leave it, as
    // with y = -20 or 90, and still reach the handler.
    ASSERT_TRUE(panel.press(lever, 18, 1 + 10));
    for (const Case& c : cases) {
        const uint64_t before = panel.events().total();
        panel.move(18, 1 + c.y);
        // Compares the running total and not the size, because a full log drops old events and its
        // size would stop growing.
        ASSERT_EQ(panel.events().total(), before + 1) << "one event per drag call, y " << c.y;
        EXPECT_EQ(last_event().event, 0x100EDu);
        EXPECT_EQ(last_event().value, c.position) << "y " << c.y;
    }
    panel.release();
}

TEST_F(HostTest, MixtureEventMovesTheLeverThroughTheAircraft) {
    host::Gauge& lever = panel.add_gauge(gauge_file("yorlen"));
    panel.start();
    // Height 26 within the area stands for position 8192, so this one press sends the lever to the
    // middle.
    panel.press(lever, 10, 1 + 26);
    panel.release();
    EXPECT_EQ(panel.variables().number(host::kVarMixture), 8192.0);
    // The variable has already changed at this point, but the slider is checked only after a cycle
    // has redrawn it.
    panel.cycle();
    const host::ElementState* slider = lever.element_of_kind(ElementKind::SLIDER_ELEMENT);
    ASSERT_NE(slider, nullptr);
    // The lever rises 0.0012 pixels for each unit of mixture, so 8192 units lift it 9.8304 from
    // its rest at 19.
    EXPECT_NEAR(19 + slider->offset_y, 19 - 9.8304, 1e-9);
}

TEST_F(HostTest, LeverTopEdgeFollowsTheMixtureVariable) {
    host::Gauge& lever = panel.add_gauge(gauge_file("yorlen"));
    panel.start();
    const host::ElementState* slider = lever.element_of_kind(ElementKind::SLIDER_ELEMENT);
    ASSERT_NE(slider, nullptr);
    // Both ends and the middle, in an order that goes up and then back down, so an offset that
    // added up from cycle to cycle would show.
    for (auto [mixture, top] : {std::pair{0.0, 19.0}, std::pair{16384.0, 19.0 - 19.6608}, std::pair{8192.0, 19.0 - 9.8304}}) {
        panel.variables().set_number(host::kVarMixture, mixture);
        panel.cycle();
        // The offset is relative to the position in the element's record, so the two are added to
        // get the edge on the panel.
        EXPECT_NEAR(slider->record->position.y + slider->offset_y, top, 1e-9) << mixture;
        EXPECT_EQ(slider->offset_x, 0.0);  // the horizontal axis names no variable
    }
    EXPECT_NEAR(19.0 - 19.6608, -0.66, 0.001);
}

TEST_F(HostTest, MixtureBackgroundIsHiddenButLaysOutTheMouseArea) {
    host::Gauge& lever = panel.add_gauge(gauge_file("yorlen"));
    panel.start();
    // Hidden means only that the background is not drawn. Its size still sets the mouse area
    // checked next.
    EXPECT_TRUE(lever.elements.at(0).hidden());
    EXPECT_EQ(lever.mouse_width, 36);
    EXPECT_EQ(lever.mouse_height, 103);
    // The same point has a help number but takes no press: help comes from the area covering the
    // whole gauge, while a press needs a child area with a handler.
    EXPECT_EQ(panel.help_at(lever, 20, 80), 0xA025u);
    EXPECT_FALSE(panel.press(lever, 20, 80)) << "the lower half has no area";
    EXPECT_EQ(panel.events().size(), 0u);
}

// ---------------------------------------------------------------- frame contract

TEST_F(HostTest, GenerateRoutinePassesItsArgumentThroughUnchanged) {
    host::Gauge& lever = panel.add_gauge(gauge_file("yorlen"));
    panel.start();
    // The values on both sides of the sign bit and the largest one would expose a phase that was
    // narrowed or compared as a signed number on the way.
    for (uint32_t phase : {0u, 1u, 2u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        panel.generate(lever, phase);
        EXPECT_EQ(lever.last_generate_phase, phase);
    }
}

TEST_F(HostTest, ParentOnlyMouseListIsInstalledRegisteredAndUnregistered) {
    host::Gauge& gauge = panel.add_gauge(fixture_file("parent_only"));
    panel.start();
    EXPECT_EQ(gauge.calls(SLOT_MOUSE_INSTALL), 1u);
    EXPECT_EQ(gauge.calls(SLOT_MOUSE_REGISTER), 1u);
    EXPECT_TRUE(gauge.mouse_registered);
    EXPECT_EQ(panel.help_at(gauge, 5, 5), 0xA020u);
    EXPECT_FALSE(panel.click(gauge, 5, 5)) << "no child area, so no handler";
    // Unregistering belongs to the kill, so the count and the flag are read only afterwards.
    panel.kill_all();
    EXPECT_EQ(gauge.calls(SLOT_MOUSE_UNREGISTER), 1u);
    EXPECT_FALSE(gauge.mouse_registered);
}

TEST_F(HostTest, GaugeWithoutMouseListCallsNoMouseService) {
    host::Gauge& lamp = panel.add_gauge(fixture_file("no_mouse"));
    panel.start();
    // Three cycles make the counts below tell the services apart: 3 for those called in every
    // cycle, 1 for those called once in a gauge's life.
    panel.run(3);
    panel.kill_all();
    for (PanelSlot slot : {SLOT_MOUSE_INSTALL, SLOT_MOUSE_REGISTER, SLOT_MOUSE_UNREGISTER}) {
        EXPECT_EQ(lamp.calls(slot), 0u) << slot;
    }
    // This gauge never asks for an element update, although it generates and draws in each cycle.
    EXPECT_EQ(lamp.calls(SLOT_ELEMENTS_UPDATE), 0u);
    EXPECT_EQ(lamp.calls(SLOT_ELEMENTS_INSTALL), 1u);
    EXPECT_EQ(lamp.calls(SLOT_ELEMENTS_INITIALIZE), 1u);
    EXPECT_EQ(lamp.calls(SLOT_ELEMENTS_GENERATE), 3u);
    EXPECT_EQ(lamp.calls(SLOT_ELEMENTS_DRAW), 3u);
    EXPECT_EQ(lamp.calls(SLOT_ELEMENTS_KILL), 1u);
    EXPECT_EQ(lamp.calls(SLOT_VAR_READ), 3u);
}

TEST_F(HostTest, PanelOfSeveralModulesGoesThroughTheWholeLifecycle) {
    host::Gauge& lever = panel.add_gauge(gauge_file("yorlen"));
    host::Gauge& parent = panel.add_gauge(fixture_file("parent_only"));
    host::Gauge& lamp = panel.add_gauge(fixture_file("no_mouse"));
    // The stages are called one at a time here, instead of through start, so the state between
    // installing and initializing can be seen.
    panel.install_all();
    for (host::Gauge* g : {&lever, &parent, &lamp}) {
        EXPECT_EQ(g->stage, host::GaugeStage::Installed);
        EXPECT_EQ(g->calls(SLOT_ELEMENTS_INITIALIZE), 0u) << "every gauge is installed before any is initialized";
    }
    panel.initialize_all();
    panel.run(5);
    for (host::Gauge* g : {&lever, &parent, &lamp}) {
        EXPECT_EQ(g->stage, host::GaugeStage::Initialized);
        EXPECT_EQ(g->calls(SLOT_ELEMENTS_DRAW), 5u);
    }
    panel.kill_all();
    for (host::Gauge* g : {&lever, &parent, &lamp}) EXPECT_EQ(g->stage, host::GaugeStage::Killed);
    // Unloading empties the list of gauges, so the references taken above are not used after this
    // call.
    panel.unload_all();
    EXPECT_TRUE(panel.gauges().empty());
}

// ---------------------------------------------------------------- named variables

TEST_F(HostTest, BoundRecordIsClearedWhenItsOwnerUnregisters) {
    // Only the address of this variable matters; its value is never read.
    uint32_t storage = 0;
    HOST_VAR bound{}, unbound{};
    panel.svc_named_var_register(&storage, kNamedVarType32, "nav_on");
    panel.svc_named_var_bind(&bound, "nav_on");
    // Binding a name nobody has registered is not an error and leaves the pointer null.
    panel.svc_named_var_bind(&unbound, "land_on");
    EXPECT_EQ(bound.var_pointer, &storage);
    EXPECT_EQ(unbound.var_pointer, nullptr) << "no owner: left null";
    // The host must reach into the record bound earlier and clear it, or the gauge would go on
    // reading storage its owner has given up.
    panel.svc_named_var_unregister("nav_on");
    EXPECT_EQ(bound.var_pointer, nullptr);
    EXPECT_EQ(panel.named_variable("nav_on"), nullptr);
    // A name registered after the bind stays unbound for that record.
    panel.svc_named_var_register(&storage, kNamedVarType32, "land_on");
    EXPECT_EQ(unbound.var_pointer, nullptr);
}

// ---------------------------------------------------------------- bad input

TEST_F(HostTest, MissingModuleFileIsAClearError) {
    try {
        panel.load_module("/nonexistent/nowhere.so");
        // Reached only if nothing was thrown. An exception of another type is not caught here and
        // fails the test as well.
        FAIL() << "loaded a file that does not exist";
    } catch (const host::HostError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/nowhere.so does not exist"), std::string::npos) << e.what();
    }
}

TEST_F(HostTest, ModuleWithoutExportsIsAClearError) {
    try {
        panel.load_module(fixture_file("no_exports"));
        FAIL() << "loaded a library that is not a gauge module";
    } catch (const host::HostError& e) {
        EXPECT_NE(std::string(e.what()).find("does not export ImportTable"), std::string::npos) << e.what();
    }
    // The refused module must leave nothing behind in the panel.
    EXPECT_TRUE(panel.gauges().empty());
}

TEST_F(HostTest, MissingBitmapIsAClearErrorAndTheOtherGaugesWorkOn) {
    // Added first, so it is gauges()[0] and its failure comes up before the lever has had its
    // turn.
    panel.add_gauge(fixture_file("missing_bitmap"));
    host::Gauge& lever = panel.add_gauge(gauge_file("yorlen"));
    try {
        panel.install_all();
        FAIL() << "installed a gauge whose bitmap is missing";
    } catch (const host::HostError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("missing_bitmap"), std::string::npos) << message;
        EXPECT_NE(message.find("bitmap resource 999 is missing"), std::string::npos) << message;
    }
    EXPECT_TRUE(panel.gauges()[0]->failed);
    // Carrying on after the error is the point of the test: the lever must pass through both later
    // stages, while the failed gauge is skipped and gets no updates.
    panel.initialize_all();
    panel.run(2);
    EXPECT_EQ(lever.stage, host::GaugeStage::Initialized);
    EXPECT_EQ(lever.calls(SLOT_ELEMENTS_UPDATE), 2u);
    EXPECT_EQ(panel.gauges()[0]->calls(SLOT_ELEMENTS_UPDATE), 0u);
}

TEST_F(HostTest, UnknownGaugeNameListsTheModulesGauges) {
    try {
        panel.add_gauge(gauge_file("yorlen"), "no such gauge");
        FAIL();
    } catch (const host::HostError& e) {
        // The quoted name in the message is the gauge the module really has, so the reader can
        // correct the request.
        EXPECT_NE(std::string(e.what()).find("\"yorlen.gau\""), std::string::npos) << e.what();
    }
}

}  // namespace

// A long flight keeps the latest events only, in order, while the running
// count goes on: whoever reads "since" an index it saw keeps up, and one
// that fell behind gets what is still kept.
TEST(EventLogTest, KeepsTheLatestEventsInOrderAsTheCountGoesOn) {
    host::EventLog log(4);
    // The third field is the event number, 100 + i, so an entry shows its index: of the indexes 0
    // to 9, a log of four keeps 6 to 9, events 106 to 109.
    for (uint32_t i = 0; i < 10; ++i) log.add(host::LoggedEvent{i, 0, 100 + i, i, true});
    EXPECT_EQ(log.total(), 10u);
    ASSERT_EQ(log.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(log[i].event, 106 + i) << i;
    // The argument is an index in the running count, not a place in the log. With a total of 10,
    // since(8) gives the entries 8 and 9.
    const auto recent = log.since(8);
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].event, 108u);
    EXPECT_EQ(recent[1].event, 109u);
    // Entries 1 to 5 are already gone, so the answer starts at the oldest one kept, index 6.
    const auto behind = log.since(1);
    ASSERT_EQ(behind.size(), 4u) << "only what is still kept";
    EXPECT_EQ(behind[0].event, 106u);
    // Asking from the total itself is how a reader that is up to date finds nothing new.
    EXPECT_TRUE(log.since(10).empty());
}
