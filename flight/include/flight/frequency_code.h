// The host's frequency codes, read and written in one place on the host's
// side (the gauges' radio/ routines are the gauges' own).
//
// A code is binary-coded decimal: one decimal digit in each group of four
// bits, group 0 the lowest. COM 1 and NAV 1 and 2 leave out the leading 1 of
// the MHz (0x2290 is 122.90 MHz); the ADF counts hundreds, tens and units of
// kHz, with its thousands digit and tenths in the extension code.
#pragma once

#include <cstdint>
#include <optional>

namespace flight::frequency_code {

// The digit in a group (0: the lowest).
inline uint32_t digit(uint32_t code, int group) { return (code >> (4 * group)) & 0xF; }

// The code with one group's digit replaced.
inline uint32_t with_digit(uint32_t code, int group, uint32_t value) {
    return (code & ~(0xFu << (4 * group))) | (value & 0xF) << (4 * group);
}

// The decimal number the lowest `groups` digit groups spell: 0x23525 over
// five groups is 23525.
int32_t number_of(uint32_t code, int groups);

// The code of a number of `groups` decimal digits; nothing when it is
// negative or has more digits.
std::optional<uint32_t> code_of(int64_t number, int groups);

}  // namespace flight::frequency_code
