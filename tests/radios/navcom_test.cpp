// The NAV/COM head (morvane) driven through the real host: standby digits,
// transfers, tuning knobs, the 25/50 kHz step knob and the ident knob.
#include <optional>

#include "radio_panel.h"

namespace {

using radios::kNavCom;
using radios::Point;
using radios::words;

// A point inside each mouse area of the head.
constexpr Point kComMhzUp{50, 20}, kComMhzDown{25, 20}, kComKhzUp{110, 20}, kComKhzDown{95, 20};
constexpr Point kComStandbyMhzUp{160, 20}, kComStandbyMhzDown{135, 20};
// These two areas move by whichever step the step knob has set, 25 or 50 kHz; the NAV standby
// areas further down always move by 50 kHz.
constexpr Point kComStandbyStepUp{220, 20}, kComStandbyStepDown{205, 20};
constexpr Point kComTransfer{105, 70};
constexpr Point kNavMhzUp{300, 20}, kNavMhzDown{275, 20}, kNavKhzUp{360, 20}, kNavKhzDown{345, 20};
constexpr Point kNavStandbyMhzUp{410, 20}, kNavStandbyMhzDown{385, 20};
constexpr Point kNavStandby50Up{470, 20}, kNavStandby50Down{455, 20};
constexpr Point kNavTransfer{355, 70};
constexpr Point kNavKnobDown{410, 100}, kNavKnobUp{445, 100};
// The step toggle lies between the two halves of the COM knob, so its x must stay between theirs.
constexpr Point kComKnobDown{150, 100}, kStepToggle{185, 100}, kComKnobUp{210, 100};
constexpr Point kIdent{300, 125};

// Indices into the gauge's elements. The first four are text displays read through shown(); the
// last two are knob pictures, of which only hidden() is checked.
enum Display { kNavActive = 1, kNavStandby = 2, kComActive = 3, kComStandby = 4, kIdentKnob = 5, kStepKnob = 6 };

// Frequencies are decimal digits packed in hex with the leading 1 dropped. NAV codes and both
// active codes have two decimals, so 0x1080 is 110.80; the COM standby has three, so 0x23525 is
// 123.525.
class NavComHead : public radios::RadioPanel {
protected:
    // The head started with a stored record (none: the defaults).
    host::Gauge& start_with(std::optional<std::vector<uint32_t>> record = std::nullopt, uint32_t nav_active = 0x1080,
                            uint32_t com_active = 0x2290) {
        // The seed comes before start() so that the record is already stored when the head loads.
        // Word 0 is the NAV standby and word 1 the COM standby; a record passed in must have both.
        if (record) seed(kNavCom, words({(*record)[0], (*record)[1]}));
        host::Gauge& radio = start("morvane");
        panel->variables().set_code(host::kVarNav1Frequency, nav_active);
        panel->variables().set_code(host::kVarCom1Frequency, com_active);
        // The receivers were set after the head started, so one more update lets it see them
        // before a test looks at it.
        panel->cycle();
        return radio;
    }

    // The record the head keeps, as its kill stores it.
    std::vector<uint8_t> record_after_kill() {
        // Killing the gauges is what makes the head write its record, so anything read from its
        // displays has to be read before this call.
        panel->kill_all();
        return stored(kNavCom);
    }
};

TEST_F(NavComHead, ShowsActiveAndStandbyFrequencies) {
    host::Gauge& radio = start_with();
    EXPECT_EQ(shown(radio, kNavActive), "110.80");
    EXPECT_EQ(shown(radio, kNavStandby), "108.00");
    EXPECT_EQ(shown(radio, kComActive), "122.90");
    EXPECT_EQ(shown(radio, kComStandby), "118.00");
    // The top of each band. The active COM code has no third decimal, so 136.975 MHz is held as
    // 0x3697 and shown as 136.97.
    panel->variables().set_code(host::kVarCom1Frequency, 0x3697);
    panel->variables().set_code(host::kVarNav1Frequency, 0x1795);
    EXPECT_EQ(shown(radio, kComActive), "136.97");
    EXPECT_EQ(shown(radio, kNavActive), "117.95");
}

TEST_F(NavComHead, NavStandbyStopsAtTheBandEndsAndCarries) {
    struct Case {
        uint32_t standby;
        Point area;
        uint32_t expected;
    };
    // A step past either end stops at the end instead of wrapping: 117.50 plus 1 MHz would be
    // 118.50 and becomes 117.95, and 108.50 less 1 MHz becomes 108.00. Steps of 50 kHz carry into
    // the MHz digits, as from 108.95 to 109.00.
    const Case cases[] = {
        {0x1795, kNavStandby50Up, 0x1795},   {0x1795, kNavStandbyMhzUp, 0x1795},
        {0x0800, kNavStandby50Down, 0x0800}, {0x0800, kNavStandbyMhzDown, 0x0800},
        {0x0895, kNavStandby50Up, 0x0900},   {0x0900, kNavStandby50Down, 0x0895},
        {0x0850, kNavStandbyMhzDown, 0x0800}, {0x1750, kNavStandbyMhzUp, 0x1795},
        {0x1080, kNavStandbyMhzUp, 0x1180},  {0x1080, kNavStandbyMhzDown, 0x0980},
    };
    for (const Case& c : cases) {
        // The stored record is picked up by a newly started head, so each case needs its own host.
        // The state directory stays the same, and the new seed replaces the record the previous
        // case left.
        open_panel();
        host::Gauge& radio = start_with(std::vector<uint32_t>{c.standby, 0x18000});
        ASSERT_TRUE(click(radio, c.area));
        // The COM word is compared as well: NAV tuning must leave it at 0x18000.
        EXPECT_EQ(record_after_kill(), words({c.expected, 0x18000})) << std::hex << c.standby << " at " << c.area.x;
    }
    EXPECT_EQ(panel->events().total(), 0u) << "standby tuning sends nothing";
}

TEST_F(NavComHead, ComStandbyStopsAtTheBandEndsAndCarries) {
    struct Case {
        uint32_t standby;
        Point area;
        uint32_t expected;
        const char* text;
    };
    // The standby may rest on 137.000, a value the COM knob never sends: 136.975 plus 25 kHz stops
    // there, and so does 136.500 plus 1 MHz. The text cuts the third decimal without rounding, so
    // 123.525 reads 123.52.
    const Case cases[] = {
        {0x36975, kComStandbyStepUp, 0x37000, "137.00"},
        {0x36500, kComStandbyMhzUp, 0x37000, "137.00"},
        {0x18000, kComStandbyStepDown, 0x18000, "118.00"},
        {0x18500, kComStandbyMhzDown, 0x18000, "118.00"},
        {0x00118000, kComStandbyStepUp, 0x18025, "118.02"},  // the default loses its digit in bits 20-23
        {0x00118000, kComStandbyStepDown, 0x18000, "118.00"},
        {0x23500, kComStandbyStepUp, 0x23525, "123.52"},
        {0x23975, kComStandbyStepUp, 0x24000, "124.00"},
        {0x23525, kComStandbyMhzDown, 0x22525, "122.52"},
    };
    for (const Case& c : cases) {
        open_panel();
        host::Gauge& radio = start_with(std::vector<uint32_t>{0x0800, c.standby});
        ASSERT_TRUE(click(radio, c.area));
        // The display is checked first because the next line kills the gauge.
        EXPECT_EQ(shown(radio, kComStandby), c.text) << std::hex << c.standby;
        EXPECT_EQ(record_after_kill(), words({0x0800, c.expected})) << std::hex << c.standby << " at " << c.area.x;
    }
}

TEST_F(NavComHead, NavKnobWrapsAroundTheBand) {
    struct Case {
        uint32_t active;
        Point area;
        uint32_t sent;
    };
    // Unlike the standby, the knob goes round: one step below 108.00 is 117.95, and one step above
    // 117.95 is 108.00. The event carries the complete new frequency, not a direction.
    const Case cases[] = {
        {0x0800, kNavKnobDown, 0x1795}, {0x1795, kNavKnobUp, 0x0800},
        {0x1080, kNavKnobUp, 0x1085},   {0x1080, kNavKnobDown, 0x1075},
        {0x0895, kNavKnobUp, 0x0900},
    };
    host::Gauge& radio = start_with();
    for (const Case& c : cases) {
        panel->variables().set_code(host::kVarNav1Frequency, c.active);
        ASSERT_TRUE(click(radio, c.area));
        EXPECT_EQ(last_event().event, 0x100ACu);
        EXPECT_EQ(last_event().value, c.sent) << std::hex << c.active;
        // The event goes through the simulated aircraft, which writes the new code back to the
        // variable the head reads.
        EXPECT_EQ(panel->variables().code(host::kVarNav1Frequency), c.sent) << "the aircraft tunes the receiver";
    }
}

TEST_F(NavComHead, ComKnobWrapsAroundWithBothSteps) {
    struct Case {
        bool fifty;
        uint32_t active;
        Point area;
        uint32_t sent;
    };
    // The active code lacks the third decimal, so a last digit of 2 or 7 stands for a further 5
    // kHz: 0x2342 is 123.425, and 25 kHz more gives 123.450, sent as 0x2345. Going below 118.000
    // lands one step under 137.000 whatever the starting point, so 118.025 less 50 kHz gives
    // 136.950 and not 136.975.
    const Case cases[] = {
        {false, 0x1800, kComKnobDown, 0x3697},  // 118.000 - 25 kHz comes round to 136.975
        {false, 0x3697, kComKnobUp, 0x1800},    // 136.975 + 25 kHz is 137.000: round to 118.000
        {false, 0x2342, kComKnobUp, 0x2345},    // 123.425 + 25 kHz
        {false, 0x2345, kComKnobDown, 0x2342},
        {true, 0x3695, kComKnobUp, 0x1800},
        {true, 0x3692, kComKnobUp, 0x3697},     // 136.925 + 50 kHz is 136.975, still in the band
        {true, 0x1802, kComKnobDown, 0x3695},   // 118.025 - 50 kHz comes round to 136.950
        {true, 0x2290, kComKnobUp, 0x2295},
    };
    host::Gauge& radio = start_with();
    bool fifty = false;
    for (const Case& c : cases) {
        // One head serves all the cases and keeps its step between them. It starts at 25 kHz, so
        // the knob is clicked only where a case needs the other step.
        if (c.fifty != fifty) {
            click(radio, kStepToggle);
            fifty = c.fifty;
        }
        panel->variables().set_code(host::kVarCom1Frequency, c.active);
        ASSERT_TRUE(click(radio, c.area));
        EXPECT_EQ(last_event().event, 0x100ABu);
        EXPECT_EQ(last_event().value, c.sent) << std::hex << c.active << (c.fifty ? " step 50" : " step 25");
    }
}

TEST_F(NavComHead, ComTransferRestoresThe25kHzChannel) {
    struct Case {
        uint32_t active;
        uint32_t standby;
        uint32_t sent;
        uint32_t new_standby;
        const char* text;
    };
    // The outgoing standby loses its last digit, 0x23525 becoming 0x2352. The incoming active code
    // gains one: 5 after a 2 or 7, as in 0x2342 to 0x23425, and otherwise 0, as in 0x2345 to
    // 0x23450. Without that 5 the channel would come back 5 kHz low.
    const Case cases[] = {
        {0x2342, 0x18000, 0x1800, 0x23425, "123.42"},
        {0x2345, 0x18000, 0x1800, 0x23450, "123.45"},
        {0x2347, 0x23525, 0x2352, 0x23475, "123.47"},
        {0x2290, 0x00118000, 0x11800, 0x22900, "122.90"},  // the default's extra digit goes with it
    };
    for (const Case& c : cases) {
        open_panel();
        host::Gauge& radio = start_with(std::vector<uint32_t>{0x0800, c.standby}, 0x1080, c.active);
        ASSERT_TRUE(click(radio, kComTransfer));
        EXPECT_EQ(last_event().event, 0x100ABu);
        EXPECT_EQ(last_event().value, c.sent) << std::hex << c.active;
        EXPECT_EQ(shown(radio, kComStandby), c.text);
        EXPECT_EQ(record_after_kill(), words({0x0800, c.new_standby})) << std::hex << c.active;
    }
}

TEST_F(NavComHead, NavTransferSwapsStandbyAndActive) {
    // NAV standby and active codes have the same four digits, so this swap needs no conversion.
    host::Gauge& radio = start_with(std::vector<uint32_t>{0x0800, 0x18000}, 0x1080);
    ASSERT_TRUE(click(radio, kNavTransfer));
    EXPECT_EQ(last_event().event, 0x100ACu);
    EXPECT_EQ(last_event().value, 0x0800u);
    EXPECT_EQ(shown(radio, kNavActive), "108.00");
    EXPECT_EQ(shown(radio, kNavStandby), "110.80");
    // The second transfer can bring 110.80 back only if the first one really tuned the receiver to
    // 108.00 and moved the old active code into the standby.
    ASSERT_TRUE(click(radio, kNavTransfer));
    EXPECT_EQ(last_event().value, 0x1080u);
    EXPECT_EQ(shown(radio, kNavStandby), "108.00");
}

TEST_F(NavComHead, StepKnobTogglesBetween25And50kHz) {
    host::Gauge& radio = start_with(std::vector<uint32_t>{0x0800, 0x23500});
    // The knob's centre shows pulled out exactly while the step is 25 kHz.
    EXPECT_FALSE(radio.elements[kStepKnob].hidden());
    ASSERT_TRUE(click(radio, kStepToggle));
    EXPECT_TRUE(radio.elements[kStepKnob].hidden());
    // With the 50 kHz step 123.500 goes to 123.550; after the second toggle, 25 kHz down gives
    // 123.525, shown as 123.52.
    click(radio, kComStandbyStepUp);
    EXPECT_EQ(shown(radio, kComStandby), "123.55");
    ASSERT_TRUE(click(radio, kStepToggle));
    EXPECT_FALSE(radio.elements[kStepKnob].hidden());
    click(radio, kComStandbyStepDown);
    EXPECT_EQ(shown(radio, kComStandby), "123.52");
    // The step is the head's own setting and standby tuning stays inside the head, so the aircraft
    // hears of neither.
    EXPECT_EQ(panel->events().total(), 0u);
}

TEST_F(NavComHead, HeldStepKnobTogglesAgainAtEveryRepeat) {
    host::Gauge& radio = start_with();
    ASSERT_TRUE(panel->press(radio, kStepToggle.x, kStepToggle.y));
    EXPECT_TRUE(radio.elements[kStepKnob].hidden()) << "the press toggles once";
    // Stopping one cycle short of the delay lets the single cycle that follows show exactly when
    // the first repeat comes.
    panel->run(host::Host::kRepeatDelayCycles - 1);
    EXPECT_TRUE(radio.elements[kStepKnob].hidden());
    panel->cycle();
    EXPECT_FALSE(radio.elements[kStepKnob].hidden()) << "first repeat";
    panel->run(host::Host::kRepeatIntervalCycles);
    EXPECT_TRUE(radio.elements[kStepKnob].hidden()) << "second repeat";
    panel->release();
    panel->run(host::Host::kRepeatIntervalCycles * 2);
    EXPECT_TRUE(radio.elements[kStepKnob].hidden()) << "released: no more toggles";
}

TEST_F(NavComHead, HeldKnobStepsAtEveryRepeat) {
    host::Gauge& radio = start_with();
    ASSERT_TRUE(panel->press(radio, kNavKnobUp.x, kNavKnobUp.y));
    // Long enough for a repeat at the end of the delay and another one interval later. With the
    // press that makes three steps of 50 kHz: 110.80, 110.85, 110.90, 110.95.
    panel->run(host::Host::kRepeatDelayCycles + host::Host::kRepeatIntervalCycles);
    panel->release();
    // The press and two repeats, each one full step from what the receiver then had.
    EXPECT_EQ(panel->events().total(), 3u);
    EXPECT_EQ(panel->variables().code(host::kVarNav1Frequency), 0x1095u);
    EXPECT_EQ(shown(radio, kNavActive), "110.95");
}

TEST_F(NavComHead, IdentKnobSendsItsEventAndShowsThePulledKnob) {
    host::Gauge& radio = start_with();
    EXPECT_TRUE(radio.elements[kIdentKnob].hidden());
    ASSERT_TRUE(click(radio, kIdent));
    // The same event with value 0 is sent for on and off; the aircraft flips the ident, and the
    // pulled knob is visible while it is on.
    EXPECT_EQ(last_event().event, 0x10132u);
    EXPECT_EQ(last_event().value, 0u);
    EXPECT_FALSE(radio.elements[kIdentKnob].hidden());
    EXPECT_TRUE(panel->aircraft().radios().nav1_ident);
    ASSERT_TRUE(click(radio, kIdent));
    EXPECT_EQ(panel->events().total(), 2u);
    EXPECT_TRUE(radio.elements[kIdentKnob].hidden());
    EXPECT_FALSE(panel->aircraft().radios().nav1_ident);
}

TEST_F(NavComHead, ActiveDigitAreasSendTheReceiversTuningEvents) {
    struct Case {
        Point area;
        uint32_t event;
        uint32_t variable;
        uint32_t tuned;
    };
    // These events carry no frequency, so the aircraft does the arithmetic. COM kHz moves by 25:
    // 122.900 becomes 122.925, kept as 0x2292, or 122.875, kept as 0x2287. NAV kHz moves by 50,
    // from 110.80 to 110.85 or 110.75.
    const Case cases[] = {
        {kComMhzUp, 0x10065, host::kVarCom1Frequency, 0x2390},
        {kComMhzDown, 0x10064, host::kVarCom1Frequency, 0x2190},
        {kComKhzUp, 0x10067, host::kVarCom1Frequency, 0x2292},
        {kComKhzDown, 0x10066, host::kVarCom1Frequency, 0x2287},
        {kNavMhzUp, 0x10069, host::kVarNav1Frequency, 0x1180},
        {kNavMhzDown, 0x10068, host::kVarNav1Frequency, 0x0980},
        {kNavKhzUp, 0x1006B, host::kVarNav1Frequency, 0x1085},
        {kNavKhzDown, 0x1006A, host::kVarNav1Frequency, 0x1075},
    };
    host::Gauge& radio = start_with();
    for (const Case& c : cases) {
        // Each click retunes a receiver, so both are put back before the next case.
        panel->variables().set_code(host::kVarNav1Frequency, 0x1080);
        panel->variables().set_code(host::kVarCom1Frequency, 0x2290);
        // Taken right before the click, so the difference counts only the handler's own read and
        // not those of earlier updates.
        const uint32_t reads = radio.calls(SLOT_VAR_READ);
        ASSERT_TRUE(click(radio, c.area));
        EXPECT_EQ(last_event().event, c.event);
        EXPECT_EQ(last_event().value, 0u);
        EXPECT_EQ(radio.calls(SLOT_VAR_READ), reads + 1) << "the handler reads its receiver first";
        EXPECT_EQ(panel->variables().code(c.variable), c.tuned) << std::hex << c.event;
    }
}

TEST_F(NavComHead, ServiceRoutinesReadBothReceivers) {
    host::Gauge& radio = start_with();
    // One lookup for each receiver's variable when the head starts; later updates only read.
    EXPECT_EQ(radio.calls(SLOT_VAR_INIT), 2u);
    const uint32_t reads = radio.calls(SLOT_VAR_READ);
    panel->cycle();
    // The update's two reads and one in each active display's text.
    EXPECT_EQ(radio.calls(SLOT_VAR_READ), reads + 4);
    EXPECT_EQ(radio.mouse_width, 501);
    EXPECT_EQ(radio.mouse_height, 154);
}

}  // namespace
