// The reader of the bench's numbers, and how the user's words are quoted
// back: every number of a flight, a panel or an option goes through here.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <string>

#include "host/input.h"

namespace {

// Each row brings its own bounds, so the table reaches both ends of a range as well as the sign,
// the base and stray characters before or after the digits.
TEST(WholeNumber, TheWholeWordDecimalUnlessHexWithinItsRange) {
    struct Case {
        // A std::string, so that a row can hold a NUL byte. That row splits its literal because
        // "\02" would be read as one octal escape.
        std::string text;
        int64_t min, max;
        bool good;
        // Compared only in good rows; the 0 in refused ones is a filler.
        int64_t value;
    };
    const Case cases[] = {
        {"10", 0, 100, true, 10},
        {"010", 0, 100, true, 10},  // decimal: not octal 8
        {"0x10", 0, 100, true, 16},
        {"0XfF", 0, 1000, true, 255},
        {"-7", -10, 10, true, -7},
        {"+7", -10, 10, true, 7},
        {"-0", 0, 10, true, 0},
        {"4294967295", 0, UINT32_MAX, true, 4294967295},
        {"4294967296", 0, UINT32_MAX, false, 0},
        {"4294967297", 0, INT32_MAX, false, 0},  // not 1 by wrapping
        {"-9223372036854775808", INT64_MIN, INT64_MAX, true, INT64_MIN},
        {"9223372036854775808", INT64_MIN, INT64_MAX, false, 0},
        {"99999999999999999999999999", 0, INT32_MAX, false, 0},
        {"-1", 0, 10, false, 0},
        {"1x", 0, 10, false, 0},
        {"1e3", 0, 10000, false, 0},
        {"1.0", 0, 10, false, 0},
        {"", 0, 10, false, 0},
        {"-", -10, 10, false, 0},
        {"0x", 0, 10, false, 0},
        {" 1", 0, 10, false, 0},
        {"1 ", 0, 10, false, 0},
        {std::string("1\0" "2", 3), 0, 100, false, 0},
    };
    for (const Case& c : cases) {
        // No row expects this number, so an output that was written can be told from one left
        // alone.
        int64_t value = -12345;
        std::string why;
        EXPECT_EQ(host::read_whole_number(c.text, c.min, c.max, value, why), c.good) << host::shown_text(c.text);
        if (c.good) {
            EXPECT_EQ(value, c.value) << c.text;
        } else {
            EXPECT_EQ(value, -12345) << "a refused number leaves the value alone: " << c.text;
            EXPECT_NE(why.find("must be a whole number from " + std::to_string(c.min)), std::string::npos) << why;
            // The NUL row must be quoted as '1\x002', not cut short after the 1.
            EXPECT_NE(why.find("not '" + host::shown_text(c.text) + "'"), std::string::npos) << why;
        }
    }
}

TEST(RealNumber, DecimalNotationOnlyFiniteAndInRange) {
    struct Case {
        std::string text;
        bool good;
        double value;
    };
    // strtod would take inf, nan and 0x1p3 (8 in hexadecimal notation), so these rows pin a
    // narrower grammar. 1e999 overflows a double, whereas 1e308 still fits one.
    const Case cases[] = {
        {"0.5", true, 0.5}, {"-2", true, -2}, {"1e3", true, 1000}, {"2.5E-1", true, 0.25}, {".5", true, 0.5},
        {"5.", true, 5},    {"1e308", false, 0},  // beyond the range asked for
        {"1e999", false, 0}, {"inf", false, 0}, {"nan", false, 0}, {"0x1p3", false, 0}, {"1e", false, 0},
        {"abc", false, 0},  {".", false, 0},   {"", false, 0},     {"1.5s", false, 0},
    };
    for (const Case& c : cases) {
        // No good row expects -1, so success without a written value fails the comparison.
        double value = -1;
        std::string why;
        EXPECT_EQ(host::read_real_number(c.text, -1e6, 1e6, value, why), c.good) << c.text;
        if (c.good) EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        if (!c.good) EXPECT_NE(why.find("must be a number from"), std::string::npos) << why;
    }
}

TEST(ShownText, NothingHidesAndNothingFloods) {
    EXPECT_EQ(host::shown_text("plain words"), "plain words");
    // The explicit length keeps the NUL; built from the bare literal, the string would end at
    // "lo".
    EXPECT_EQ(host::shown_text(std::string("lo\0ad", 5)), "lo\\x00ad");
    // A tab passes unchanged, while CR, LF and DEL become two uppercase hex digits.
    EXPECT_EQ(host::shown_text("a\r\nb\x7f\tc"), "a\\x0D\\x0Ab\\x7F\tc");
    const std::string megabyte(1 << 20, 'x');
    const std::string shown = host::shown_text(megabyte);
    EXPECT_LT(shown.size(), 100u);
    // 1 << 20 is 1048576: the shortened text still tells the full size.
    EXPECT_NE(shown.find("(1048576 bytes)"), std::string::npos) << shown;
}

TEST(ByteOrderMark, SkippedOnlyAtTheStart) {
    EXPECT_EQ(host::without_byte_order_mark("\xEF\xBB\xBFstart\n"), "start\n");
    EXPECT_EQ(host::without_byte_order_mark("start\xEF\xBB\xBF"), "start\xEF\xBB\xBF");
    // Two of the mark's three bytes are no mark, so they stay.
    EXPECT_EQ(host::without_byte_order_mark("\xEF\xBB"), "\xEF\xBB");
}

}  // namespace
