// The frequency-code routines both radio heads are built on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "radio/frequency.h"

namespace {

TEST(FrequencyCodes, BcdToIntWeighsTheFiveLowestGroups) {
    struct Case {
        uint32_t code;
        int32_t number;
    };
    const Case cases[] = {
        {0x00000, 0},         {0x1080, 1080},  {0x23525, 23525}, {0x99999, 99999},
        {0x118000, 18000},    // the digit in bits 20-23 is ignored
        {0xFFF12345, 12345},  // and so is everything above it
        {0x000A0, 100},       // a group above 9 simply weighs its value
        {0xFFFFF, 166665},
    };
    for (const Case& c : cases) EXPECT_EQ(bcd_to_int(c.code), c.number) << std::hex << c.code;
}

TEST(FrequencyCodes, IntToBcdGivesFiveDigitsAndStopsAtTheRangeEnds) {
    struct Case {
        int32_t number;
        uint32_t code;
    };
    const Case cases[] = {
        {0, 0x0},         {7, 0x7},           {1080, 0x1080}, {18025, 0x18025},
        {99999, 0x99999}, {10000, 0x10000},   {90909, 0x90909},
        {-1, 0x0},        {-40000, 0x0},      {100000, 0x99999}, {166665, 0x99999},
    };
    for (const Case& c : cases) EXPECT_EQ(int_to_bcd(c.number), c.code) << c.number;
    for (int32_t n = 0; n <= 99999; n += 7) ASSERT_EQ(bcd_to_int(int_to_bcd(n)), n);
}

TEST(FrequencyCodes, FormatFrequencyWritesSixCharactersAndTheEnd) {
    struct Case {
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {0x1080 | 0x10000, "110.80"},
        {0x0800 | 0x10000, "108.00"},
        {(0x23525 >> 4) | 0x10000, "123.52"},  // the COM standby without its 1 kHz digit
        {0x37000 >> 4 | 0x10000, "137.00"},
        {0xF11080, "110.80"},                  // bits 20 and up are not shown
        {0x1A0B0, "1:0.;0"},                   // groups above 9: the characters after '9'
        {0x1FFFF, "1??.??"},
    };
    for (const Case& c : cases) {
        char text[8];
        std::memset(text, 'x', sizeof text);
        format_frequency(c.code, text);
        EXPECT_STREQ(text, c.text) << std::hex << c.code;
        EXPECT_EQ(text[7], 'x') << "seven bytes, no more";
    }
}

TEST(FrequencyCodes, FormatAdfFrequencyFollowsTheMode) {
    struct Case {
        uint32_t freq;
        uint32_t ext;
        int32_t extended;
        const char* text;
    };
    const Case cases[] = {
        {0x0350, 0x0105, 1, "1350.5"},
        {0x0350, 0x0005, 1, " 350.5"},
        {0x0350, 0x0005, 0, " 350"},
        {0x0200, 0x0001, 1, " 200.1"},  // the default standby
        {0x0200, 0x0001, 0, " 200"},
        {0x1350, 0x0000, 0, " 350"},    // group 3 of the frequency is never shown
        {0x0350, 0x0900, -2, "1350.0"}, // any thousands digit and any non-zero mode count
        {0x0299, 0x0010, 1, " 299.0"},  // tenths past 9 show their low digit
        {0x02A0, 0x0000, 0, " 2:0"},
    };
    for (const Case& c : cases) {
        char text[8] = "xxxxxxx";
        format_adf_frequency(c.freq, c.ext, c.extended, text);
        EXPECT_STREQ(text, c.text) << std::hex << c.freq << " " << c.ext << " " << c.extended;
    }
}

}  // namespace
