// The carburettor heat control's records in wistam.gau, word for word.
#include <gtest/gtest.h>

#include "engine_records.h"

namespace {

using namespace gau_records;

TEST(WistamGau, HeaderNamesTheGaugeAndItsSize) {
    gau::Module gau("wistam");
    EXPECT_EQ(gau.header().gauge_name, "wistam");
    EXPECT_EQ(gau.header().default_size, 904u);
}

TEST(WistamGau, KnobIconFollowsTheCarbHeatVariable) {
    gau::Module gau("wistam");
    const uint32_t background = gau.background();
    expect_head(gau, background, {0, 4096, 0, 0, 0, 0, 0x3});
    EXPECT_TRUE(failures(gau, background).empty());
    const std::vector<uint32_t> children = gau.children(background);
    ASSERT_EQ(children.size(), 1u);

    const uint32_t knob = children[0];
    expect_head(gau, knob, {4, 8192, 0, 0, 0, 0, 0x3});
    EXPECT_TRUE(gau.children(knob).empty());
    EXPECT_TRUE(failures(gau, knob).empty());
    expect_variable(gau, knob, 0x3C, 141);
    EXPECT_EQ(gau.word(knob, 0x58), 0u);  // no state callback
    expect_zeros(gau, knob, 0x5C, 0x70);
    EXPECT_EQ(gau.word(knob, 0x70), 2u);
    expect_zeros(gau, knob, 0x74, 132);
}

TEST(WistamGau, OneClickAreaCoversTheWholeControl) {
    const std::vector<MouseRecord> list = mouse_list("wistam", 0xA00F);
    ASSERT_EQ(list.size(), 3u);
    const MouseRecord& child = list[1];
    EXPECT_EQ(child[0], 2u);
    EXPECT_EQ((std::vector<uint32_t>(child.begin() + 1, child.begin() + 5)), (std::vector<uint32_t>{0, 0, 31, 115}));
    EXPECT_EQ(child[5], 5u);            // hand
    EXPECT_EQ(child[6], 0u);            // no help number of its own
    EXPECT_EQ(child[7], 0x20000000u);   // click
    EXPECT_EQ(child[8], 0u);
    EXPECT_NE(child[9], 0u);            // carb_heat_click
    EXPECT_EQ(child[10], 0u);
    EXPECT_EQ(list[2], kEndOfMouseList);
}

TEST(WistamGau, CarriesItsBitmapsAtTheirSizes) {
    gau::Module gau("wistam");
    expect_bitmaps(gau, {{"#4096", 31, 115}, {"#8192", 31, 115}, {"#8195", 31, 115}});
}

}  // namespace
