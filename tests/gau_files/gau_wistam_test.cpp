// The carburettor heat control's records in wistam.gau, word for word.
#include <gtest/gtest.h>

#include "gau_records.h"

namespace {

using namespace gau::layout;

// Each test opens wistam anew and follows its records from the background to a single child, the
// knob, then checks the mouse list and the bitmaps on their own. The click area and all three
// bitmaps must agree on 31 by 115.
TEST(WistamGau, HeaderNamesTheGaugeAndItsSize) {
    gau::Module gau("wistam");
    EXPECT_EQ(gau.header().gauge_name, "wistam");
    EXPECT_EQ(gau.header().default_size, 904u);
}

TEST(WistamGau, KnobIconFollowsTheCarbHeatVariable) {
    gau::Module gau("wistam");
    const uint32_t background = gau.background();
    gau::expect_head(gau, background, {gau::kStaticImage, 4096, 0, 0, 0, 0, 0x3});
    EXPECT_TRUE(gau::failure_list(gau, gau.failures(background)).empty());
    const std::vector<uint32_t> children = gau.children(background);
    // Stops the test before children[0] is read from what could be an empty list.
    ASSERT_EQ(children.size(), 1u);

    const uint32_t knob = children[0];
    gau::expect_head(gau, knob, {gau::kIcon, 8192, 0, 0, 0, 0, 0x3});
    // The knob is the end of the tree: background, knob, nothing below.
    EXPECT_TRUE(gau.children(knob).empty());
    EXPECT_TRUE(gau::failure_list(gau, gau.failures(knob)).empty());
    gau::expect_icon(gau, knob, 141, 2);  // no state callback
}

TEST(WistamGau, OneClickAreaCoversTheWholeControl) {
    gau::Module gau("wistam");
    // The helper also returns a value, which must not be zero. Of the three rows only the middle
    // one, the click area, ends in true.
    EXPECT_NE(gau::expect_mouse_list(gau,
                                     {
                                         {gau::kParentArea, 0, 0, 0, 0, gau::kNoCursor, 0xA00F, 0, false},
                                         // carb_heat_click; no help number of its own
                                         {gau::kChildArea, 0, 0, 31, 115, gau::kCursorHand, 0, gau::kMouseClick, true},
                                         {gau::kEndOfMouseList, 0, 0, 0, 0, gau::kNoCursor, 0, 0, false},
                                     }),
              0u);
}

TEST(WistamGau, CarriesItsBitmapsAtTheirSizes) {
    gau::Module gau("wistam");
    gau::expect_bitmaps(gau, {{4096, 31, 115}, {8192, 31, 115}, {8195, 31, 115}});
}

}  // namespace
