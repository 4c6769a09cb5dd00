// The mixture lever's records in yorlen.gau, word for word.
#include <gtest/gtest.h>

#include "gau_records.h"

namespace {

using namespace gau::layout;

// Each test opens yorlen anew and reads single words at named offsets, first in the background
// record and then in its one child, the lever. The resource numbers found there, 101 and 102, are
// the two bitmaps whose sizes the last test checks.
TEST(YorlenGau, HeaderNamesTheGaugeAndItsSize) {
    gau::Module gau("yorlen");
    const gau::Header header = gau.header();
    EXPECT_EQ(header.gauge_name, "yorlen.gau");
    EXPECT_EQ(header.default_size, 36u);
}

TEST(YorlenGau, BackgroundIsHiddenAndCarriesTheLever) {
    gau::Module gau("yorlen");
    const uint32_t background = gau.background();
    EXPECT_EQ(gau.word(background, element_head::resource_id), 101u);
    EXPECT_EQ(gau.signed_word(background, element_head::position_x), 0);
    EXPECT_EQ(gau.signed_word(background, element_head::position_y), 0);
    // The record must point back at the module's own header, so this compares addresses and not
    // contents.
    EXPECT_EQ(gau.word(background, element_head::gauge_header), gau.header().va);
    // The whole word is compared, so any further bit set beside the hidden flag fails too.
    EXPECT_EQ(gau.word(background, element_head::image_flags), gau::kHiddenFlag);
    ASSERT_EQ(gau.children(background).size(), 1u);
}

TEST(YorlenGau, LeverSliderFollowsTheMixtureVariable) {
    gau::Module gau("yorlen");
    // at(0) throws if the background has no child, which ends the test instead of reading past an
    // empty list.
    const uint32_t lever = gau.children(gau.background()).at(0);
    EXPECT_EQ(gau.word(lever, element_head::kind), uint32_t(gau::kSlider));
    EXPECT_EQ(gau.word(lever, element_head::resource_id), 102u);
    EXPECT_EQ(gau.signed_word(lever, element_head::position_x), 0);
    EXPECT_EQ(gau.signed_word(lever, element_head::position_y), 19);
    EXPECT_EQ(gau.word(lever, element_head::next_elements), 0u);  // no children
    EXPECT_EQ(gau.word(lever, element_head::failures), 0u);
    EXPECT_EQ(gau.word(lever, element_head::image_flags), 0x3u);
    // axis_x: no variable, no callback, scale 0
    constexpr uint32_t x = slider_element::axis_x, y = slider_element::axis_y;
    // A field's place is the sum of two offsets, the axis within the lever and the field within
    // the axis, so both axes share one set of field offsets.
    EXPECT_EQ(gau.word(lever, x + slider_axis::var), 0u);
    EXPECT_EQ(gau.word(lever, x + slider_axis::callback), 0u);
    EXPECT_EQ(gau.number(lever, x + slider_axis::scale), 0.0);
    // axis_y: variable 130, no callback, scale -0.0012
    EXPECT_EQ(gau.word(lever, y + slider_axis::var), 130u);
    EXPECT_EQ(gau.word(lever, y + slider_axis::callback), 0u);
    // The comparison is exact, with no tolerance, so a scale that had been rounded to a float
    // would fail.
    EXPECT_EQ(gau.number(lever, y + slider_axis::scale), -0.0012);
    // every host field is zero in the file
    gau::expect_zeros(gau, lever, slider_element::host, slider_element::size);
}

TEST(YorlenGau, CarriesBothBitmapsAtTheirSizes) {
    gau::Module gau("yorlen");
    gau::expect_bitmaps(gau, {{101, 36, 103}, {102, 36, 85}});
}

}  // namespace
