// The standby attitude indicator's records in zephan.gau, word for word.
#include <gtest/gtest.h>

#include "gau_records.h"

namespace {

using namespace gau::layout;
using gau::Failures;

// Each test opens zephan anew and follows a chain of records: the background face holds the
// horizon, and the horizon, not the face, holds the bank pointer. The horizon and the pointer
// share one failure list and both follow variable 79, the horizon through its rotation axis. The
// name in the header is unlike the module's file name.
TEST(ZephanGau, HeaderNamesTheGaugeAndItsSize) {
    gau::Module gau("zephan");
    EXPECT_EQ(gau.header().gauge_name, "Horizel by Orvandel");
    EXPECT_EQ(gau.header().default_size, 256u);
}

TEST(ZephanGau, HorizonSpriteMovesWithPitchAndTurnsWithBank) {
    gau::Module gau("zephan");
    const uint32_t face = gau.background();
    gau::expect_head(gau, face, {gau::kStaticImage, 4096, 0, 0, 0, 0, 0x15});
    EXPECT_TRUE(gau::failure_list(gau, gau.failures(face)).empty());
    // at(0) throws when there is no child; the count on the next line then rules out a second one.
    const uint32_t horizon = gau.children(face).at(0);
    ASSERT_EQ(gau.children(face).size(), 1u);

    gau::expect_head(gau, horizon, {gau::kSprite, 4128, 0, 0, 125, 127, 0x5});
    // The extra parentheses keep the comma inside the braces from splitting the macro's argument
    // in two.
    EXPECT_EQ(gau::failure_list(gau, gau.failures(horizon)), (Failures{{1, 3}}));
    struct Axis {
        uint32_t offset, variable;
        bool callback;
        double scale;
    };
    // One row for each axis: where it starts in the record, its variable, whether it has a
    // callback, and its scale. The x row expects variable 0 and no callback.
    for (const Axis& a : {Axis{sprite_element::axis_x, 0, false, 1.0}, Axis{sprite_element::axis_y, 77, true, 1.8},
                          Axis{sprite_element::axis_rotation, 79, false, -1.0}}) {
        gau::expect_host_var(gau, horizon, a.offset + sprite_axis::var, a.variable);
        // Only the presence of a callback is checked, not which function it is.
        EXPECT_EQ(gau.word(horizon, a.offset + sprite_axis::callback) != 0, a.callback) << a.offset;
        EXPECT_EQ(gau.number(horizon, a.offset + sprite_axis::scale), a.scale) << a.offset;
    }
    // The float is compared by its bits: exponent 125 gives a factor of 0.25 and the fraction
    // gives 1.68, so 1.68 * 0.25 = 0.42.
    EXPECT_EQ(gau.word(horizon, sprite_element::texture_scale_x), 0x3ED70A3Du);  // 0.42 as a float
    EXPECT_EQ(gau.word(horizon, sprite_element::texture_scale_y), 0x3ED70A3Du);
    EXPECT_EQ(gau.signed_word(horizon, sprite_element::sprite_param_a), 74);
    EXPECT_EQ(gau.signed_word(horizon, sprite_element::sprite_param_b), 86);
    gau::expect_zeros(gau, horizon, sprite_element::host, sprite_element::size);
}

TEST(ZephanGau, BankPointerTurnsByTheBankOverTheHorizon) {
    gau::Module gau("zephan");
    const uint32_t horizon = gau.children(gau.background()).at(0);
    const std::vector<uint32_t> children = gau.children(horizon);
    ASSERT_EQ(children.size(), 1u);
    const uint32_t pointer = children[0];
    gau::expect_head(gau, pointer, {gau::kNeedle, 4112, 126, 133, 7, 100, 0x7});
    // Equal addresses mean the same list, so its contents, checked in the horizon's test, need no
    // second check here.
    EXPECT_EQ(gau.failures(pointer), gau.failures(horizon)) << "one failure list for both";
    EXPECT_TRUE(gau.children(pointer).empty());
    gau::expect_host_var(gau, pointer, needle_element::value_var, 79);
    EXPECT_EQ(gau.word(pointer, needle_element::value_callback), 0u);
    gau::expect_zeros(gau, pointer, needle_element::reserved, needle_element::needle_param_a);
    EXPECT_EQ(gau.signed_word(pointer, needle_element::needle_param_a), 30);
    EXPECT_EQ(gau.signed_word(pointer, needle_element::needle_param_b), 133);
    // The table's address and its count must both be zero.
    EXPECT_EQ(gau.word(pointer, needle_element::scale_table), 0u);  // no scale table
    EXPECT_EQ(gau.word(pointer, needle_element::scale_count), 0u);
    EXPECT_EQ(gau.signed_word(pointer, needle_element::needle_param_c), 0);
    gau::expect_zeros(gau, pointer, needle_element::host, needle_element::size);
}

TEST(ZephanGau, MouseListOnlyGivesTheHelpNumber) {
    gau::Module gau("zephan");
    gau::expect_help_only_mouse_list(gau, 0xA004);
}

TEST(ZephanGau, CarriesItsBitmapsAtTheirSizes) {
    gau::Module gau("zephan");
    // The heads checked above use 4096 for the face, 4112 for the pointer and 4128 for the
    // horizon.
    gau::expect_bitmaps(gau, {{4096, 256, 256}, {4112, 11, 21}, {4128, 256, 256}, {4131, 256, 256}});
}

}  // namespace
