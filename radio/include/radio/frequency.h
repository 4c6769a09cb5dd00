// Radio frequency codes and the tuning arithmetic both radio heads share.
//
// Every frequency is a BCD word, four bits per decimal digit, units in bits
// 0-3. The host's NAV and COM codes leave out the leading 1 of the MHz value
// and have 10 kHz resolution (0x1080 is 110.80 MHz); the COM standby keeps a
// fifth digit for 1 kHz, so a 25 kHz channel is exact (0x23525 is
// 123.525 MHz). The tuning routines work on the "tuning number", the decimal
// number that the five lowest digits spell.
#pragma once

#include <cstdint>

// The NAV band in tuning numbers: 108.00 to 117.95 MHz.
inline constexpr int32_t kNavBandLow = 800;
inline constexpr int32_t kNavBandHigh = 1795;
// The COM band of the standby digits, 118.000 to 137.000 MHz, and of the
// tuning knob, which wraps around before 137.000.
inline constexpr int32_t kComBandLow = 18000;
inline constexpr int32_t kComBandHigh = 37000;
inline constexpr int32_t kComKnobHigh = 36975;

// d0 + 10 d1 + 100 d2 + 1000 d3 + 10000 d4; bits 20 and up are ignored and a
// group above 9 simply weighs its value.
int32_t bcd_to_int(uint32_t code);
// The five decimal digits of n. Only 0..99999 have five digits: a number
// outside that range gives the nearest end of it.
uint32_t int_to_bcd(int32_t n);
// Seven bytes: groups 4, 3, 2, a full stop, groups 1, 0, NUL. Each character
// is '0' plus its group, so 10..15 print as the characters after '9'.
void format_frequency(uint32_t code, char* text);

// The ADF displays: a space or the thousands digit 1 from the extension, the
// hundreds, tens and units of `freq`, then in extended mode a full stop and
// the tenths from the extension.
void format_adf_frequency(uint32_t freq, uint32_t ext, int32_t extended, char* text);

// ---------------------------------------------------------------- NAV

// The standby digits stop at the band's ends, each step checking only the
// end it moves towards.
uint32_t nav_standby_stepped(uint32_t standby, int32_t delta);
// The tuning knob wraps around at the band's ends; delta is -5 or +5.
uint32_t nav_knob_stepped(uint32_t active, int32_t delta);

// ---------------------------------------------------------------- COM

uint32_t com_standby_stepped(uint32_t standby, int32_t delta);
// The knob steps the active frequency by `step` kHz (25 or 50) and wraps
// around; the result is a host code again (1 kHz digit dropped).
uint32_t com_knob_stepped(uint32_t active, int32_t step, bool up);
// The host code x.x2 stands for the channel x.x25 and x.x7 for x.x75: the
// five-digit standby that the transfer button keeps of an active code.
uint32_t com_standby_from_active(uint32_t active);

// ---------------------------------------------------------------- ADF

// What the ADF receiver is told when its frequency changes: in extended mode
// the event carries hundreds to tenths and says by its number whether the
// thousands digit is set; in normal mode it carries the whole kHz.
inline constexpr uint32_t kAdfSetEvent = 0x100B2;
inline constexpr uint32_t kAdfSetExtendedEvent = 0x1024A;
inline constexpr uint32_t kAdfSetExtendedThousandEvent = 0x1024B;

struct AdfSetting {
    uint32_t event;
    uint32_t argument;
};
AdfSetting adf_setting(uint32_t freq, uint32_t ext, int32_t extended);

// A standby digit step; the frequency stops at 0 and at 99999.
uint32_t adf_standby_stepped(uint32_t code, int32_t delta);
// The thousands digit of the extension, switched on or off; idempotent.
uint32_t adf_thousands_stepped(uint32_t ext, bool on);

struct AdfFrequency {
    uint32_t freq;
    uint32_t ext;
};
// The knob: 0.1 kHz steps from 200.1 to 1699.9 in extended mode, whole kHz
// from 200 to 999 in normal mode, wrapping around in both directions.
AdfFrequency adf_knob_stepped(uint32_t active, uint32_t active_ext, int32_t extended, bool up);
