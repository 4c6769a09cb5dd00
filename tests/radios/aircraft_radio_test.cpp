// The aircraft model's radios: what each radio event does to the receivers.
#include <gtest/gtest.h>

#include "flight/aircraft.h"

namespace {

// Applies radio events by number to an aircraft model and compares the frequency codes, extension
// and ident flags it leaves with tables of expected results. The table-driven tests build new
// Variables and a new Aircraft for each case, so no case sees the tuning of another. The last test
// calls the radio event functions directly, with no Aircraft, to check that neighbouring event
// numbers are turned down.
struct Tuning {
    uint32_t variable;
    uint32_t before;
    uint32_t event;
    uint32_t value;
    uint32_t after;
};

// Checks two things for each event: the addressed receiver reaches the expected code, and the
// other three frequencies keep theirs.
TEST(AircraftRadios, StepEventsTurnRoundWithinTheirRange) {
    using namespace host;
    using namespace flight;
    // Codes hold four decimal digits, one per hex digit, with the leading 1 of the COM and NAV
    // frequencies left out: 0x2290 is 122.90 MHz. A 25 kHz channel loses its last digit, so 0x2292
    // stands for 122.925. Stepping kHz up from 0x2297 gives 0x2200, with the MHz digits unchanged.
    const Tuning cases[] = {
        // COM 1: MHz 118..136, kHz in 25 kHz channels, no carry between them.
        {kVarCom1Frequency, 0x2290, 0x10065, 0, 0x2390},
        {kVarCom1Frequency, 0x3697, 0x10065, 0, 0x1897},
        {kVarCom1Frequency, 0x1800, 0x10064, 0, 0x3600},
        {kVarCom1Frequency, 0x2290, 0x10067, 0, 0x2292},
        {kVarCom1Frequency, 0x2292, 0x10067, 0, 0x2295},
        {kVarCom1Frequency, 0x2297, 0x10067, 0, 0x2200},
        {kVarCom1Frequency, 0x2200, 0x10066, 0, 0x2297},
        {kVarCom1Frequency, 0x2291, 0x10067, 0, 0x2292},  // off a channel: to the next one
        // NAV 1 and NAV 2: MHz 108..117, kHz in 50 kHz steps.
        {kVarNav1Frequency, 0x1080, 0x10069, 0, 0x1180},
        {kVarNav1Frequency, 0x1795, 0x10069, 0, 0x0895},
        {kVarNav1Frequency, 0x0800, 0x10068, 0, 0x1700},
        {kVarNav1Frequency, 0x1095, 0x1006B, 0, 0x1000},
        {kVarNav1Frequency, 0x1000, 0x1006A, 0, 0x1095},
        {kVarNav2Frequency, 0x1130, 0x1006D, 0, 0x1230},
        {kVarNav2Frequency, 0x0830, 0x1006C, 0, 0x1730},
        {kVarNav2Frequency, 0x1130, 0x1006F, 0, 0x1135},
        {kVarNav2Frequency, 0x1130, 0x1006E, 0, 0x1125},
        // ADF: each digit wheel on its own.
        {kVarAdfFrequency, 0x0350, 0x10070, 0, 0x0450},
        {kVarAdfFrequency, 0x0950, 0x10070, 0, 0x0050},
        {kVarAdfFrequency, 0x0395, 0x10071, 0, 0x0305},
        {kVarAdfFrequency, 0x0359, 0x10072, 0, 0x0350},
        {kVarAdfFrequency, 0x0050, 0x10082, 0, 0x0950},
        {kVarAdfFrequency, 0x0305, 0x10083, 0, 0x0395},
        {kVarAdfFrequency, 0x0350, 0x10084, 0, 0x0359},
        // Set events.
        {kVarCom1Frequency, 0x2290, 0x100AB, 0x2345, 0x2345},
        {kVarNav1Frequency, 0x1080, 0x100AC, 0x0800, 0x0800},
        {kVarNav2Frequency, 0x1130, 0x100AD, 0x1795, 0x1795},
    };
    for (const Tuning& c : cases) {
        Variables vars;
        Aircraft aircraft(vars);
        // Written after the Aircraft is built, so the case's code is the one in place when the
        // event arrives.
        vars.set_code(c.variable, c.before);
        const uint32_t others[] = {kVarCom1Frequency, kVarNav1Frequency, kVarNav2Frequency, kVarAdfFrequency};
        uint32_t before[4];
        for (int i = 0; i < 4; ++i) before[i] = vars.code(others[i]);
        EXPECT_TRUE(aircraft.apply_event(c.event, c.value)) << std::hex << c.event;
        for (int i = 0; i < 4; ++i) {
            // The snapshot supplies the expected value of the receivers that the event does not
            // address.
            const uint32_t expected = others[i] == c.variable ? c.after : before[i];
            EXPECT_EQ(vars.code(others[i]), expected) << std::hex << "event " << c.event << " from " << c.before
                                                      << ", variable " << std::dec << others[i];
        }
        EXPECT_NE(Aircraft::event_name(c.event), nullptr) << std::hex << c.event;
    }
}

// The four digits of 0x1024A and 0x1024B are hundreds, tens, units and tenths. 0x3505 therefore
// becomes frequency 0x0350 and tenths 5 in the extension, and 0x1024B also sets the thousands
// digit, giving 0x0105.
TEST(AircraftRadios, AdfSetEventsSetFrequencyAndExtension) {
    using namespace host;
    using namespace flight;
    struct Case {
        uint32_t event;
        uint32_t value;
        uint32_t frequency;
        uint32_t extension;
    };
    const Case cases[] = {
        {0x100B2, 0x0305, 0x0305, 0x0000},  // whole kHz: tenths and thousands go
        {0x1024A, 0x3505, 0x0350, 0x0005},
        {0x1024B, 0x3505, 0x0350, 0x0105},
        {0x1024B, 0x0000, 0x0000, 0x0100},
        {0x1024A, 0x9999, 0x0999, 0x0009},
    };
    for (const Case& c : cases) {
        Variables vars;
        Aircraft aircraft(vars);
        // Differs from all the expected extensions, so a thousands or tenths digit left over from
        // before the event makes the case fail.
        vars.set_code(kVarAdfExtension, 0x0107);
        EXPECT_TRUE(aircraft.apply_event(c.event, c.value));
        EXPECT_EQ(vars.code(kVarAdfFrequency), c.frequency) << std::hex << c.event << " " << c.value;
        EXPECT_EQ(vars.code(kVarAdfExtension), c.extension) << std::hex << c.event << " " << c.value;
        EXPECT_EQ(vars.number(kVarAdfExtendedMode), 0.0) << "the mode is the receiver's own";
    }
}

TEST(AircraftRadios, IdentEventsToggleTheirReceiversIdent) {
    using namespace host;
    using namespace flight;
    struct Case {
        uint32_t event;
        // A pointer to member lets one loop check a different flag of RadioState in each case.
        bool RadioState::*flag;
    };
    const Case cases[] = {
        {0x10132, &RadioState::nav1_ident},
        {0x10133, &RadioState::nav2_ident},
        {0x10136, &RadioState::adf_ident},
    };
    for (const Case& c : cases) {
        Variables vars;
        Aircraft aircraft(vars);
        EXPECT_TRUE(aircraft.apply_event(c.event, 0));
        EXPECT_TRUE(aircraft.radios().*c.flag);
        // Counting the flags that are on, after the event's own flag was seen on, shows that
        // neither of the other two was switched as well.
        int on = 0;
        for (const Case& other : cases) on += (aircraft.radios().*other.flag) ? 1 : 0;
        EXPECT_EQ(on, 1) << "only its own ident";
        EXPECT_TRUE(aircraft.apply_event(c.event, 0));
        EXPECT_FALSE(aircraft.radios().*c.flag);
        EXPECT_STRNE(Aircraft::event_name(c.event), "");
    }
}

// Most of these numbers lie directly beside a handled one, such as 0x10063 below 0x10064 and
// 0x1024C above 0x1024B, so a range check that is off by one is caught.
TEST(AircraftRadios, OtherEventsAreNotRadioEvents) {
    host::Variables vars;
    flight::RadioState radios;
    for (uint32_t event : {0x10063u, 0x10073u, 0x10081u, 0x10085u, 0x100AEu, 0x10134u, 0x1024Cu, 0u}) {
        EXPECT_FALSE(flight::apply_radio_event(vars, radios, event, 0x1234)) << std::hex << event;
        EXPECT_EQ(flight::radio_event_name(event), nullptr) << std::hex << event;
    }
    EXPECT_EQ(vars.code(host::kVarCom1Frequency), 0u);
}

}  // namespace
