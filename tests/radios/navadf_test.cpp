// The NAV/ADF head (sardel) driven through the real host: the ADF displays in
// both modes, standby digit editing, the thousands digit, transfers, the
// knob, the idents, and the second NAV receiver.
#include <optional>

#include "radio_panel.h"

namespace {

using radios::kNavAdf;
using radios::Point;
using radios::words;

// Clicks pixel positions on the running head and checks the display texts, the last event sent,
// the receiver variables and the record left after the gauge is killed. Tests begin with
// start_with, which seeds a stored record if one is given, starts the gauge and then lets it see
// the receiver through an update. Receiver changes that the head must notice go through set_adf,
// because that also runs a cycle. Tests that look at the record of several cases open a new panel
// for each, since reading it kills the gauges.
constexpr Point kAdfHundredsUp{25, 30}, kAdfTensUp{50, 30}, kAdfUnitsUp{70, 30};
constexpr Point kAdfHundredsDown{25, 60}, kAdfTensDown{50, 60}, kAdfUnitsDown{70, 60};
constexpr Point kThousandsOn{135, 30}, kStandbyHundredsUp{155, 30}, kStandbyTensUp{175, 30};
constexpr Point kStandbyUnitsUp{195, 30}, kStandbyTenthsUp{215, 30};
constexpr Point kThousandsOff{135, 60}, kStandbyHundredsDown{155, 60}, kStandbyTensDown{175, 60};
constexpr Point kStandbyUnitsDown{195, 60}, kStandbyTenthsDown{215, 60};
constexpr Point kAdfTransfer{105, 85};
constexpr Point kAdfKnobDown{160, 100}, kAdfKnobUp{200, 100};
constexpr Point kAdfIdent{100, 130};
constexpr Point kNavMhzUp{300, 20}, kNavMhzDown{275, 20}, kNavKhzUp{360, 20}, kNavKhzDown{345, 20};
constexpr Point kNavStandby50Up{470, 20}, kNavStandbyMhzDown{385, 20};
constexpr Point kNavTransfer{355, 70}, kNavKnobDown{410, 100}, kNavKnobUp{445, 100};
constexpr Point kNavIdent{300, 125};

// Keys of the head's elements, used both with shown() and to look up radio.elements.
enum Display { kNavActive = 1, kNavStandby = 2, kAdfActive = 3, kAdfStandby = 4, kNavIdentKnob = 5, kAdfIdentKnob = 6 };

// The frequency holds hundreds, tens and units as decimal digits, while the extension holds the
// thousands in bits 8-11 and the tenths in the lowest digit: 0x0350 with 0x0105 is 1350.5 kHz.
struct Adf {
    uint32_t freq;
    uint32_t ext;
};

class NavAdfHead : public radios::RadioPanel {
protected:
    // The record is seeded before the gauge starts, and without one the head uses its default
    // standbys. A given record must have at least three words, as they are indexed unchecked; the
    // last two are the ADF standby's frequency and extension.
    host::Gauge& start_with(std::optional<std::vector<uint32_t>> record, double mode, Adf active) {
        if (record) seed(kNavAdf, words({(*record)[0], (*record)[1], (*record)[2]}));
        host::Gauge& radio = start("sardel");
        set_adf(mode, active);
        return radio;
    }
    // The receiver as the next update shows it to the head.
    void set_adf(double mode, Adf active) {
        panel->variables().set_number(host::kVarAdfExtendedMode, mode);
        panel->variables().set_code(host::kVarAdfFrequency, active.freq);
        panel->variables().set_code(host::kVarAdfExtension, active.ext);
        // Without this cycle the variables would change while the head still showed the values of
        // its last update.
        panel->cycle();
    }
    // Gives the exact standby digits, including those the display hides. The gauges are killed by
    // this call, so clicks and display checks must come before it.
    std::vector<uint8_t> record_after_kill() {
        panel->kill_all();
        return stored(kNavAdf);
    }
    // Returns the table in use at the moment, so it has to be fetched again after a mode change.
    // The cast relies on the element at kAdfActive being a STRING_ELEMENT.
    const HIGHLIGHT_RANGE* adf_highlights(host::Gauge& radio) {
        return reinterpret_cast<STRING_ELEMENT*>(radio.elements.at(kAdfActive).record)->highlights;
    }
};

// The default standby is 200.1 kHz in both modes; normal mode merely leaves out the tenths. The
// leading space is the place of the thousands digit, which becomes 1 for the active 1350.5.
TEST_F(NavAdfHead, DefaultStandbyFollowsTheReceiversMode) {
    host::Gauge& radio = start_with(std::nullopt, 0.0, {0x0350, 0x0000});
    EXPECT_EQ(shown(radio, kAdfStandby), " 200");
    EXPECT_EQ(shown(radio, kAdfActive), " 350");
    set_adf(1.0, {0x0350, 0x0105});
    EXPECT_EQ(shown(radio, kAdfStandby), " 200.1");
    EXPECT_EQ(shown(radio, kAdfActive), "1350.5");
    EXPECT_EQ(shown(radio, kNavActive), "111.30");
    EXPECT_EQ(shown(radio, kNavStandby), "108.00");
}

TEST_F(NavAdfHead, ModeChangeSwitchesFormatsAndHighlightTables) {
    struct Case {
        double mode;
        const char* active;
        const char* standby;
        HIGHLIGHT_RANGE first;
    };
    // Normal and extended cases alternate, beginning with extended after a normal start, so each
    // one is a real switch. The first highlight covers characters 0 to 1 in extended mode, the
    // thousands and hundreds, and character 1 alone in normal mode.
    const Case cases[] = {
        {1.0, " 350.5", " 200.1", {19, 0, 1}},
        {0.0, " 350", " 200", {19, 1, 1}},
        {-1.5, " 350.5", " 200.1", {19, 0, 1}},  // truncated toward zero: -1, extended
        {0.7, " 350", " 200", {19, 1, 1}},       // truncated toward zero: 0, normal
        {2.0, " 350.5", " 200.1", {19, 0, 1}},
    };
    host::Gauge& radio = start_with(std::nullopt, 0.0, {0x0350, 0x0005});
    for (const Case& c : cases) {
        set_adf(c.mode, {0x0350, 0x0005});
        EXPECT_EQ(shown(radio, kAdfActive), c.active) << c.mode;
        EXPECT_EQ(shown(radio, kAdfStandby), c.standby) << c.mode;
        const HIGHLIGHT_RANGE* table = adf_highlights(radio);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table[0].selection_id, c.first.selection_id);
        EXPECT_EQ(table[0].first_char, c.first.first_char) << c.mode;
        EXPECT_EQ(table[0].last_char, c.first.last_char) << c.mode;
        // The tens and units ranges start at the same characters in both tables, and an entry with
        // selection 0 and first character -1 ends the table.
        EXPECT_EQ(table[1].first_char, 2);
        EXPECT_EQ(table[2].first_char, 3);
        EXPECT_EQ(table[3].selection_id, 0);
        EXPECT_EQ(table[3].first_char, -1);
    }
}

TEST_F(NavAdfHead, ExtendedKnobStepsTenthsAndWrapsAround) {
    struct Case {
        Adf active;
        Point area;
        uint32_t event;
        uint32_t argument;
        const char* shown_after;
    };
    // The knob moves by 0.1 kHz between 200.1 and 1699.9 and wraps at both ends. The event carries
    // the thousands digit and the argument the other four: 1699.9 goes out as 0x1024B with 0x6999,
    // and 350.6 as 0x1024A with 0x3506.
    const Case cases[] = {
        {{0x0350, 0x0005}, kAdfKnobUp, 0x1024A, 0x3506, " 350.6"},
        {{0x0350, 0x0000}, kAdfKnobDown, 0x1024A, 0x3499, " 349.9"},
        {{0x0999, 0x0009}, kAdfKnobUp, 0x1024B, 0x0000, "1000.0"},
        {{0x0000, 0x0100}, kAdfKnobDown, 0x1024A, 0x9999, " 999.9"},
        {{0x0200, 0x0001}, kAdfKnobDown, 0x1024B, 0x6999, "1699.9"},
        {{0x0699, 0x0109}, kAdfKnobUp, 0x1024A, 0x2001, " 200.1"},
        {{0x0350, 0x0105}, kAdfKnobUp, 0x1024B, 0x3506, "1350.6"},
    };
    host::Gauge& radio = start_with(std::nullopt, 1.0, {0x0350, 0x0005});
    for (const Case& c : cases) {
        set_adf(1.0, c.active);
        ASSERT_TRUE(click(radio, c.area));
        EXPECT_EQ(last_event().event, c.event) << std::hex << c.active.freq << " " << c.active.ext;
        EXPECT_EQ(last_event().value, c.argument) << std::hex << c.active.freq << " " << c.active.ext;
        EXPECT_EQ(shown(radio, kAdfActive), c.shown_after) << "the aircraft tunes the receiver";
    }
}

TEST_F(NavAdfHead, NormalKnobStepsWholeKilohertzAndWrapsAround) {
    struct Case {
        uint32_t active;
        Point area;
        uint32_t sent;
    };
    // In normal mode the range is 200 to 999 kHz. The step is made on the number and not on a
    // single digit, so 300 goes down to 299.
    const Case cases[] = {
        {0x0200, kAdfKnobDown, 0x0999}, {0x0999, kAdfKnobUp, 0x0200},
        {0x0350, kAdfKnobUp, 0x0351},   {0x0300, kAdfKnobDown, 0x0299},
    };
    host::Gauge& radio = start_with(std::nullopt, 0.0, {0x0350, 0x0000});
    for (const Case& c : cases) {
        // The extension carries tenths here to show that they do not find their way into the value
        // sent.
        set_adf(0.0, {c.active, 0x0005});
        ASSERT_TRUE(click(radio, c.area));
        EXPECT_EQ(last_event().event, 0x100B2u);
        EXPECT_EQ(last_event().value, c.sent) << std::hex << c.active;
        EXPECT_EQ(panel->variables().code(host::kVarAdfFrequency), c.sent);
    }
}

TEST_F(NavAdfHead, TransferInBothModes) {
    struct Case {
        double mode;
        std::vector<uint32_t> record;
        Adf active;
        uint32_t event;
        uint32_t argument;
    };
    // Normal mode sends the whole kilohertz of the standby, so 200.1 goes out as 0x0200. Extended
    // mode sends all its digits: 1350.5 becomes 0x1024B with 0x3505.
    const Case cases[] = {
        {0.0, {0x0800, 0x0200, 0x0001}, {0x0350, 0x0005}, 0x100B2, 0x0200},
        {1.0, {0x0800, 0x0350, 0x0105}, {0x0200, 0x0001}, 0x1024B, 0x3505},
        {1.0, {0x0800, 0x0350, 0x0005}, {0x0412, 0x0103}, 0x1024A, 0x3505},
    };
    for (const Case& c : cases) {
        open_panel();
        host::Gauge& radio = start_with(c.record, c.mode, c.active);
        ASSERT_TRUE(click(radio, kAdfTransfer));
        EXPECT_EQ(last_event().event, c.event) << c.mode;
        EXPECT_EQ(last_event().value, c.argument) << c.mode;
        // The standby takes the active frequency with its extension.
        EXPECT_EQ(record_after_kill(), words({0x0800, c.active.freq, c.active.ext})) << c.mode;
    }
}

// The code is set directly and not through set_adf, whose cycle would let the head see 0x0777. The
// standby must receive the 0x0350 that was on display when the user clicked.
TEST_F(NavAdfHead, TransferTakesTheActiveFrequencyTheDisplayLastShowed) {
    host::Gauge& radio = start_with(std::vector<uint32_t>{0x0800, 0x0200, 0x0001}, 0.0, {0x0350, 0x0000});
    // Changed behind the head's back, before its next update.
    panel->variables().set_code(host::kVarAdfFrequency, 0x0777);
    ASSERT_TRUE(click(radio, kAdfTransfer));
    EXPECT_EQ(record_after_kill(), words({0x0800, 0x0350, 0x0000}));
}

TEST_F(NavAdfHead, ThousandsDigitSwitchesOnAndOffOnce) {
    struct Case {
        uint32_t ext;
        Point area;
        int clicks;
        uint32_t expected;
    };
    // The areas set or clear the digit instead of counting, so a second click changes nothing:
    // 0x0001 becomes 0x0101 and stays there. The tenths are left alone.
    const Case cases[] = {
        {0x0001, kThousandsOn, 1, 0x0101}, {0x0001, kThousandsOn, 2, 0x0101},
        {0x0101, kThousandsOff, 1, 0x0001}, {0x0101, kThousandsOff, 2, 0x0001},
        {0x0000, kThousandsOff, 1, 0x0000}, {0x0109, kThousandsOn, 1, 0x0109},
    };
    for (const Case& c : cases) {
        open_panel();
        host::Gauge& radio = start_with(std::vector<uint32_t>{0x0800, 0x0350, c.ext}, 1.0, {0x0350, 0x0000});
        ASSERT_TRUE(click(radio, c.area, c.clicks));
        // Builds the expected text from the extension: 0x0101 gives "1350.1" and 0x0001 gives "
        // 350.1".
        EXPECT_EQ(shown(radio, kAdfStandby), std::string(c.expected & 0xF00 ? "1" : " ") + "350." +
                                                  char('0' + (c.expected & 0xF)));
        EXPECT_EQ(record_after_kill(), words({0x0800, 0x0350, c.expected})) << std::hex << c.ext << " x" << c.clicks;
    }
}

TEST_F(NavAdfHead, StandbyDigitsCarryAndStopAtTheEndsOfFiveDigits) {
    struct Case {
        uint32_t freq;
        uint32_t ext;
        Point area;
        uint32_t new_freq;
        uint32_t new_ext;
    };
    // An edit adds to or subtracts from the whole number, unlike the digit wheels of the active
    // side. 299 plus 1 gives 300, and 50 minus 100 is held at 0. The extension is edited by
    // itself, so tenths passing 9 give 0x0010 and never reach the frequency.
    const Case cases[] = {
        {0x0299, 0x0001, kStandbyUnitsUp, 0x0300, 0x0001},
        {0x0999, 0x0001, kStandbyUnitsUp, 0x1000, 0x0001},  // the fourth digit is kept, not shown
        {0x0350, 0x0001, kStandbyHundredsUp, 0x0450, 0x0001},
        {0x0350, 0x0001, kStandbyTensDown, 0x0340, 0x0001},
        {0x0200, 0x0001, kStandbyHundredsDown, 0x0100, 0x0001},  // no band: below 200 is allowed
        {0x0050, 0x0001, kStandbyHundredsDown, 0x0000, 0x0001},  // stops at 0
        {0x0000, 0x0001, kStandbyUnitsDown, 0x0000, 0x0001},
        {0x99999, 0x0001, kStandbyUnitsUp, 0x99999, 0x0001},     // stops at 99999
        {0x0350, 0x0009, kStandbyTenthsUp, 0x0350, 0x0010},      // tenths carry into the next digit
        {0x0350, 0x0105, kStandbyTenthsDown, 0x0350, 0x0104},
        {0x0350, 0x0000, kStandbyTenthsDown, 0x0350, 0x0000},    // stops at 0
    };
    for (const Case& c : cases) {
        open_panel();
        host::Gauge& radio = start_with(std::vector<uint32_t>{0x0800, c.freq, c.ext}, 1.0, {0x0350, 0x0000});
        ASSERT_TRUE(click(radio, c.area));
        EXPECT_EQ(record_after_kill(), words({0x0800, c.new_freq, c.new_ext}))
            << std::hex << c.freq << " " << c.ext << " at " << c.area.x << "," << c.area.y;
        // The panel is new for each case, so the total counts this case's click alone.
        EXPECT_EQ(panel->events().total(), 0u) << "standby editing sends nothing";
    }
}

TEST_F(NavAdfHead, ActiveDigitAreasSendTheReceiversDigitEvents) {
    struct Case {
        Point area;
        uint32_t event;
        uint32_t tuned;
    };
    // The receiver turns each digit without carry or borrow: units down from 350 gives 359, not
    // 349.
    const Case cases[] = {
        {kAdfHundredsUp, 0x10070, 0x0450}, {kAdfTensUp, 0x10071, 0x0360},   {kAdfUnitsUp, 0x10072, 0x0351},
        {kAdfHundredsDown, 0x10082, 0x0250}, {kAdfTensDown, 0x10083, 0x0340}, {kAdfUnitsDown, 0x10084, 0x0359},
    };
    host::Gauge& radio = start_with(std::nullopt, 0.0, {0x0350, 0x0000});
    for (const Case& c : cases) {
        // Put back for each case because the click before it has already tuned the receiver.
        panel->variables().set_code(host::kVarAdfFrequency, 0x0350);
        ASSERT_TRUE(click(radio, c.area));
        EXPECT_EQ(last_event().event, c.event);
        EXPECT_EQ(last_event().value, 0u);
        EXPECT_EQ(panel->variables().code(host::kVarAdfFrequency), c.tuned) << std::hex << c.event;
    }
}

TEST_F(NavAdfHead, NavHalfTunesTheSecondReceiver) {
    struct Case {
        Point area;
        uint32_t event;
        uint32_t value;
        uint32_t tuned;
    };
    // The MHz and kHz areas send step events with value 0, while the knob and the transfer send a
    // complete frequency with 0x100AD. The transfer must stay last, because the standby check
    // after the loop expects the 111.30 it leaves behind.
    const Case cases[] = {
        {kNavMhzUp, 0x1006D, 0, 0x1230},      {kNavMhzDown, 0x1006C, 0, 0x1030},
        {kNavKhzUp, 0x1006F, 0, 0x1135},      {kNavKhzDown, 0x1006E, 0, 0x1125},
        {kNavKnobUp, 0x100AD, 0x1135, 0x1135}, {kNavKnobDown, 0x100AD, 0x1125, 0x1125},
        {kNavTransfer, 0x100AD, 0x0800, 0x0800},
    };
    host::Gauge& radio = start_with(std::nullopt, 0.0, {0x0350, 0x0000});
    for (const Case& c : cases) {
        panel->variables().set_code(host::kVarNav2Frequency, 0x1130);
        ASSERT_TRUE(click(radio, c.area));
        EXPECT_EQ(last_event().event, c.event);
        EXPECT_EQ(last_event().value, c.value) << std::hex << c.event;
        EXPECT_EQ(panel->variables().code(host::kVarNav2Frequency), c.tuned) << std::hex << c.event;
        EXPECT_EQ(panel->variables().code(host::kVarNav1Frequency), 0x1080u) << "NAV 1 is not this head's";
    }
    EXPECT_EQ(shown(radio, kNavStandby), "111.30") << "the transfer kept the old active";
    // From 111.30 it takes 133 steps of 50 kHz to reach 117.95, so the remaining clicks show that
    // the standby stops there and does not wrap.
    click(radio, kNavStandby50Up, 200);
    EXPECT_EQ(shown(radio, kNavStandby), "117.95");
    // Nine steps down from 117.95 give 108.95. The further clicks must end at 108.00, the lower
    // limit, so the kHz part is not kept.
    click(radio, kNavStandbyMhzDown, 20);
    EXPECT_EQ(shown(radio, kNavStandby), "108.00");
}

// A knob element is visible while its ident is on. The second click switches the ident off again,
// so the next case starts with both knobs hidden.
TEST_F(NavAdfHead, IdentKnobsToggleTheirOwnIdents) {
    struct Case {
        Point area;
        uint32_t event;
        int knob;
        bool flight::RadioState::*flag;
    };
    const Case cases[] = {
        {kNavIdent, 0x10133, kNavIdentKnob, &flight::RadioState::nav2_ident},
        {kAdfIdent, 0x10136, kAdfIdentKnob, &flight::RadioState::adf_ident},
    };
    host::Gauge& radio = start_with(std::nullopt, 0.0, {0x0350, 0x0000});
    for (const Case& c : cases) {
        const int other = c.knob == kNavIdentKnob ? kAdfIdentKnob : kNavIdentKnob;
        EXPECT_TRUE(radio.elements[c.knob].hidden());
        ASSERT_TRUE(click(radio, c.area));
        EXPECT_EQ(last_event().event, c.event);
        EXPECT_FALSE(radio.elements[c.knob].hidden());
        EXPECT_TRUE(radio.elements[other].hidden());
        EXPECT_TRUE(panel->aircraft().radios().*c.flag);
        ASSERT_TRUE(click(radio, c.area));
        EXPECT_EQ(last_event().event, c.event);
        EXPECT_TRUE(radio.elements[c.knob].hidden());
        EXPECT_FALSE(panel->aircraft().radios().*c.flag);
    }
    // Two cases with two clicks each: a click sends exactly one event.
    EXPECT_EQ(panel->events().total(), 4u);
    EXPECT_FALSE(panel->aircraft().radios().nav1_ident);
}

TEST_F(NavAdfHead, ServiceRoutinesReadTheNavReceiver) {
    host::Gauge& radio = start_with(std::nullopt, 0.0, {0x0350, 0x0000});
    EXPECT_EQ(radio.calls(SLOT_VAR_INIT), 1u);
    // Taken after start_with, whose own cycle has already read variables, so the comparison covers
    // a single further update.
    const uint32_t reads = radio.calls(SLOT_VAR_READ);
    panel->cycle();
    // The update's read and the NAV active display's.
    EXPECT_EQ(radio.calls(SLOT_VAR_READ), reads + 2);
}

}  // namespace
