// The fuel pressure gauge's records in dobrel.gau, word for word.
#include <gtest/gtest.h>

#include "gau_records.h"

namespace {

using namespace gau::layout;
using gau::Failures;
using gau::ScalePoint;

// Checks dobrel's records against literal values, going from the background down a single line of
// elements: the dial holds the needle and the needle holds the cover. One test covers that tree
// and the element heads, another the needle's variable, callback and scale. The child counts are
// asserted before a list is indexed, so a missing element stops the tree test instead of being
// read out of bounds.
TEST(DobrelGau, HeaderNamesTheGaugeAndItsSize) {
    gau::Module gau("dobrel");
    EXPECT_EQ(gau.header().gauge_name, "dobrel");
    EXPECT_EQ(gau.header().default_size, 40u);
}

TEST(DobrelGau, DialCarriesTheNeedleWhichCarriesTheCover) {
    gau::Module gau("dobrel");
    const uint32_t dial = gau.background();
    gau::expect_head(gau, dial, {gau::kStaticImage, 4096, 0, 0, 0, 0, 0x4001});
    EXPECT_TRUE(gau::failure_list(gau, gau.failures(dial)).empty());
    const std::vector<uint32_t> dial_children = gau.children(dial);
    ASSERT_EQ(dial_children.size(), 1u);

    const uint32_t needle = dial_children[0];
    gau::expect_head(gau, needle, {gau::kNeedle, 8192, 103, 155, 3, 5, 0x4003});
    EXPECT_EQ(gau::failure_list(gau, gau.failures(needle)), (Failures{{2, 0}, {10, 1}}));
    const std::vector<uint32_t> needle_children = gau.children(needle);
    ASSERT_EQ(needle_children.size(), 1u);

    const uint32_t cover = needle_children[0];
    // The cover's bitmap is 204 by 51, so at y 111 it ends at 111 + 51 = 162, the dial's full
    // height, and spans its whole width.
    gau::expect_head(gau, cover, {gau::kStaticImage, 12288, 0, 111, 0, 0, 0x4001});
    EXPECT_TRUE(gau.children(cover).empty());
    EXPECT_TRUE(gau::failure_list(gau, gau.failures(cover)).empty());
    // the picture record is the host's
    gau::expect_zeros(gau, cover, static_image_element::image, static_image_element::size);
}

TEST(DobrelGau, NeedleReadsTheFuelPressureThroughItsFourPointScale) {
    gau::Module gau("dobrel");
    // at() throws on an empty child list, so a missing needle fails this test rather than giving a
    // stray address.
    const uint32_t needle = gau.children(gau.background()).at(0);
    gau::expect_host_var(gau, needle, needle_element::value_var, 152);
    EXPECT_NE(gau.word(needle, needle_element::value_callback), 0u);  // fuel_pressure_callback
    // The end offset is not part of the range: needle_param_a itself must be 1, as the next check
    // shows.
    gau::expect_zeros(gau, needle, needle_element::reserved, needle_element::needle_param_a);
    EXPECT_EQ(gau.signed_word(needle, needle_element::needle_param_a), 1);
    EXPECT_EQ(gau.signed_word(needle, needle_element::needle_param_b), 1);
    EXPECT_EQ(gau.word(needle, needle_element::scale_count), 4u);
    EXPECT_EQ(gau.signed_word(needle, needle_element::needle_param_c), 0);
    // The number of points has to agree with scale_count above. The last one jumps from 30 to 9999
    // while x only goes from 178 to 186.
    EXPECT_EQ(gau::scale_table(gau, needle),
              (std::vector<ScalePoint>{{31, 29, 0.0}, {133, 30, 20.0}, {178, 30, 30.0}, {186, 30, 9999.0}}));
    gau::expect_zeros(gau, needle, needle_element::host, needle_element::size);
}

TEST(DobrelGau, MouseListOnlyGivesTheHelpNumber) {
    gau::Module gau("dobrel");
    gau::expect_help_only_mouse_list(gau, 0xA606);
}

TEST(DobrelGau, CarriesItsBitmapsAtTheirSizes) {
    gau::Module gau("dobrel");
    gau::expect_bitmaps(gau, {{4096, 204, 162}, {8192, 120, 9}, {12288, 204, 51}});
}

}  // namespace
