// What the state directory holds, read back for people: the radios' stored
// standbys as frequencies and the hour meter's reading.
#include <gtest/gtest.h>

#include "flight/stored_state.h"

namespace {

// Packs each value as four bytes, lowest first, whatever the byte order of the machine running the
// test: 0x0350 becomes 50 03 00 00.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> bytes;
    for (uint32_t v : values) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    return bytes;
}

TEST(StoredState, FrequencyCodesReadAsTheRadiosShowThem) {
    // The codes hold one decimal digit per hex digit, and the text adds the leading 1 of the MHz:
    // 0x1795 reads 1 17.95. A COM code reads the same with that 1 stored (0x118000) or left out
    // (0x021000). ADF takes two words: 0x0350 gives the middle digits, 0x0105 the thousands in its
    // high byte and the tenths in its low one, so 1 350 .5.
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {flight::nav_frequency_text(0x0800), "108.00 MHz"},
        {flight::nav_frequency_text(0x1795), "117.95 MHz"},
        {flight::com_standby_text(0x118000), "118.000 MHz"},  // the default, with the MHz's leading 1
        {flight::com_standby_text(0x23525), "123.525 MHz"},
        {flight::com_standby_text(0x021000), "121.000 MHz"},
        {flight::adf_frequency_text(0x0200, 0x0001), "200.1 kHz"},
        {flight::adf_frequency_text(0x0350, 0x0105), "1350.5 kHz"},
        {flight::adf_frequency_text(0x0999, 0x0000), "999.0 kHz"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(StoredState, SettingsValuesDecodeByTheirRadioAndSayWhenTheSizeIsWrong) {
    const auto nav_com = flight::decode_radio_settings("WXRAD001", words({0x1080, 0x23525}));
    EXPECT_EQ(nav_com.radio, "NAV/COM");
    EXPECT_EQ(nav_com.problem, "");
    ASSERT_EQ(nav_com.fields.size(), 2u);
    EXPECT_EQ(nav_com.fields[0].text, "110.80 MHz");
    EXPECT_EQ(nav_com.fields[1].name, "com_standby");
    EXPECT_EQ(nav_com.fields[1].text, "123.525 MHz");

    const auto nav_adf = flight::decode_radio_settings("WXRAD101", words({0x0800, 0x0350, 0x0105}));
    EXPECT_EQ(nav_adf.radio, "NAV/ADF");
    ASSERT_EQ(nav_adf.fields.size(), 3u);
    EXPECT_EQ(nav_adf.fields[1].text, "1350.5 kHz");

    // A short value shows its whole fields only and says what is wrong.
    const auto short_adf = flight::decode_radio_settings("WXRAD101", words({0x0800, 0x0350}));
    EXPECT_EQ(short_adf.problem, "8 bytes where the radio keeps 12");
    // The ADF frequency needs the second and third words together, so 0x0350 alone yields no field
    // and only the NAV one remains.
    EXPECT_EQ(short_adf.fields.size(), 1u);
}

TEST(StoredState, HourMeterReadsItsDrums) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool present;
        std::string reading;
    };
    // Six drum steps make a digit and 108 ticks a tenth: 6, 12, 18, 30 and 972 give 1, 2, 3, 5 and
    // 9. A drum between digits is cut down, not rounded: 35 / 6 reads 5.
    const Case cases[] = {
        {words({0, 0, 0, 0, 108}), true, "0000.1 h"},  // a new meter
        {words({6, 12, 18, 30, 972}), true, "1235.9 h"},
        {words({6, 12, 18, 35, 0}), true, "1235.0 h"},  // the units drum between 5 and 6
        {words({0, 0, 0}), true, "the file holds 12 bytes, not 20: the drums read -1"},
        {{}, false, "no file yet: the tachometer makes one reading 0000.1 h"},
    };
    for (const auto& c : cases) EXPECT_EQ(flight::decode_hour_meter(c.bytes, c.present).reading, c.reading);
}

}  // namespace
