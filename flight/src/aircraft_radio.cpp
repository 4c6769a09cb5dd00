// The radios of the aircraft model: what the radio heads' events do to the
// receivers' frequencies and idents.
//
// Frequencies are the host's BCD codes: COM 1 (variable 23) and NAV 1 and 2
// (24, 27) without the leading 1 of the MHz (0x2290 is 122.90 MHz); the ADF
// (16) in hundreds, tens and units of kHz with its extension (18: thousands
// digit in group 2, tenths in group 0). Like the receivers' own knobs, the
// MHz and kHz steps turn round within their range without carrying: COM
// 118..136 MHz in 25 kHz channels, NAV 108..117 MHz in 50 kHz steps, and each
// ADF digit wheel 0..9 on its own.
#include "flight/aircraft.h"
#include "flight/frequency_code.h"

namespace flight {

using namespace host;

namespace {

enum RadioEvent : uint32_t {
    kCom1MhzDown = 0x10064,
    kCom1MhzUp = 0x10065,
    kCom1KhzDown = 0x10066,
    kCom1KhzUp = 0x10067,
    kNav1MhzDown = 0x10068,
    kNav1MhzUp = 0x10069,
    kNav1KhzDown = 0x1006A,
    kNav1KhzUp = 0x1006B,
    kNav2MhzDown = 0x1006C,
    kNav2MhzUp = 0x1006D,
    kNav2KhzDown = 0x1006E,
    kNav2KhzUp = 0x1006F,
    kAdfHundredsUp = 0x10070,
    kAdfTensUp = 0x10071,
    kAdfUnitsUp = 0x10072,
    kAdfHundredsDown = 0x10082,
    kAdfTensDown = 0x10083,
    kAdfUnitsDown = 0x10084,
    kCom1Set = 0x100AB,
    kNav1Set = 0x100AC,
    kNav2Set = 0x100AD,
    kAdfSet = 0x100B2,
    kAdfSetExtended = 0x1024A,
    kAdfSetExtendedThousand = 0x1024B,
    kNav1IdentToggle = 0x10132,
    kNav2IdentToggle = 0x10133,
    kAdfIdentToggle = 0x10136,
};

struct EventName {
    uint32_t event;
    const char* name;
};

constexpr EventName kRadioEventNames[] = {
    {kCom1MhzDown, "com1_mhz_down"},   {kCom1MhzUp, "com1_mhz_up"},
    {kCom1KhzDown, "com1_khz_down"},   {kCom1KhzUp, "com1_khz_up"},
    {kNav1MhzDown, "nav1_mhz_down"},   {kNav1MhzUp, "nav1_mhz_up"},
    {kNav1KhzDown, "nav1_khz_down"},   {kNav1KhzUp, "nav1_khz_up"},
    {kNav2MhzDown, "nav2_mhz_down"},   {kNav2MhzUp, "nav2_mhz_up"},
    {kNav2KhzDown, "nav2_khz_down"},   {kNav2KhzUp, "nav2_khz_up"},
    {kAdfHundredsUp, "adf_100_up"},    {kAdfTensUp, "adf_10_up"},
    {kAdfUnitsUp, "adf_1_up"},         {kAdfHundredsDown, "adf_100_down"},
    {kAdfTensDown, "adf_10_down"},     {kAdfUnitsDown, "adf_1_down"},
    {kCom1Set, "com1_set"},            {kNav1Set, "nav1_set"},
    {kNav2Set, "nav2_set"},            {kAdfSet, "adf_set"},
    {kAdfSetExtended, "adf_set_tenths"}, {kAdfSetExtendedThousand, "adf_set_tenths_1000"},
    {kNav1IdentToggle, "nav1_ident_toggle"}, {kNav2IdentToggle, "nav2_ident_toggle"},
    {kAdfIdentToggle, "adf_ident_toggle"},
};

using frequency_code::digit;

// Turns a number round within low..high, both included.
int wrap(int n, int low, int high) {
    const int span = high - low + 1;
    return low + (((n - low) % span) + span) % span;
}

// The MHz of a NAV or COM code: the two digits above the kHz, 100 left out.
uint32_t with_mhz_stepped(uint32_t code, int step, int low, int high) {
    const int mhz = static_cast<int>(digit(code, 3) * 10 + digit(code, 2));
    const int next = wrap(mhz + step, low, high);
    return (code & ~0xFF00u & 0xFFFFu) | static_cast<uint32_t>((next / 10) << 12 | (next % 10) << 8);
}

// COM channels are 25 kHz apart; the code keeps 10 kHz, so x.x2 stands for
// x.x25 and x.x7 for x.x75.
uint32_t com_with_khz_stepped(uint32_t code, int direction) {
    const int hundredths = static_cast<int>(digit(code, 1) * 10 + digit(code, 0));
    const int khz = hundredths * 10 + ((digit(code, 0) == 2 || digit(code, 0) == 7) ? 5 : 0);
    const int channel = wrap(khz / 25 + direction, 0, 39);
    const int shown = channel * 25 / 10;
    return (code & 0xFF00u) | static_cast<uint32_t>((shown / 10) << 4 | (shown % 10));
}

uint32_t nav_with_khz_stepped(uint32_t code, int direction) {
    const int hundredths = static_cast<int>(digit(code, 1) * 10 + digit(code, 0));
    const int step = wrap(hundredths / 5 + direction, 0, 19) * 5;
    return (code & 0xFF00u) | static_cast<uint32_t>((step / 10) << 4 | (step % 10));
}

uint32_t with_digit_stepped(uint32_t code, int group, int direction) {
    const uint32_t next = static_cast<uint32_t>(wrap(static_cast<int>(digit(code, group)) + direction, 0, 9));
    return frequency_code::with_digit(code, group, next);
}

constexpr int kComMhzLow = 18, kComMhzHigh = 36;  // 118..136 MHz
constexpr int kNavMhzLow = 8, kNavMhzHigh = 17;   // 108..117 MHz

bool step_nav(Variables& vars, uint32_t variable, uint32_t event, uint32_t first_event) {
    const uint32_t code = vars.code(variable);
    switch (event - first_event) {
        case 0: vars.set_code(variable, with_mhz_stepped(code, -1, kNavMhzLow, kNavMhzHigh)); return true;
        case 1: vars.set_code(variable, with_mhz_stepped(code, +1, kNavMhzLow, kNavMhzHigh)); return true;
        case 2: vars.set_code(variable, nav_with_khz_stepped(code, -1)); return true;
        case 3: vars.set_code(variable, nav_with_khz_stepped(code, +1)); return true;
    }
    return false;
}

}  // namespace

bool apply_radio_event(Variables& vars, RadioState& radios, uint32_t event, uint32_t value) {
    const uint32_t com = vars.code(kVarCom1Frequency);
    const uint32_t adf = vars.code(kVarAdfFrequency);
    switch (event) {
        case kCom1MhzDown: vars.set_code(kVarCom1Frequency, with_mhz_stepped(com, -1, kComMhzLow, kComMhzHigh)); return true;
        case kCom1MhzUp: vars.set_code(kVarCom1Frequency, with_mhz_stepped(com, +1, kComMhzLow, kComMhzHigh)); return true;
        case kCom1KhzDown: vars.set_code(kVarCom1Frequency, com_with_khz_stepped(com, -1)); return true;
        case kCom1KhzUp: vars.set_code(kVarCom1Frequency, com_with_khz_stepped(com, +1)); return true;
        case kNav1MhzDown: case kNav1MhzUp: case kNav1KhzDown: case kNav1KhzUp:
            return step_nav(vars, kVarNav1Frequency, event, kNav1MhzDown);
        case kNav2MhzDown: case kNav2MhzUp: case kNav2KhzDown: case kNav2KhzUp:
            return step_nav(vars, kVarNav2Frequency, event, kNav2MhzDown);
        case kAdfHundredsUp: vars.set_code(kVarAdfFrequency, with_digit_stepped(adf, 2, +1)); return true;
        case kAdfTensUp: vars.set_code(kVarAdfFrequency, with_digit_stepped(adf, 1, +1)); return true;
        case kAdfUnitsUp: vars.set_code(kVarAdfFrequency, with_digit_stepped(adf, 0, +1)); return true;
        case kAdfHundredsDown: vars.set_code(kVarAdfFrequency, with_digit_stepped(adf, 2, -1)); return true;
        case kAdfTensDown: vars.set_code(kVarAdfFrequency, with_digit_stepped(adf, 1, -1)); return true;
        case kAdfUnitsDown: vars.set_code(kVarAdfFrequency, with_digit_stepped(adf, 0, -1)); return true;
        case kCom1Set: vars.set_code(kVarCom1Frequency, value); return true;
        case kNav1Set: vars.set_code(kVarNav1Frequency, value); return true;
        case kNav2Set: vars.set_code(kVarNav2Frequency, value); return true;
        // Whole kHz: the thousands digit and the tenths go.
        case kAdfSet:
            vars.set_code(kVarAdfFrequency, value);
            vars.set_code(kVarAdfExtension, 0);
            return true;
        // Hundreds to tenths in the argument; the thousands digit in the event.
        case kAdfSetExtended:
        case kAdfSetExtendedThousand:
            vars.set_code(kVarAdfFrequency, (value >> 4) & 0xFFF);
            vars.set_code(kVarAdfExtension, (event == kAdfSetExtendedThousand ? 0x100 : 0) | (value & 0xF));
            return true;
        case kNav1IdentToggle: radios.nav1_ident = !radios.nav1_ident; return true;
        case kNav2IdentToggle: radios.nav2_ident = !radios.nav2_ident; return true;
        case kAdfIdentToggle: radios.adf_ident = !radios.adf_ident; return true;
    }
    return false;
}

const char* radio_event_name(uint32_t event) {
    for (const EventName& e : kRadioEventNames) {
        if (e.event == event) return e.name;
    }
    return nullptr;
}

}  // namespace flight
