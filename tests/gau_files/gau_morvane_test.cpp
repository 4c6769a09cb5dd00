// The NAV/COM head's records in morvane.gau, word for word.
#include <gtest/gtest.h>

#include "radio_records.h"

namespace {

using gau_radio::Area;

// Checks morvane's records against literal values, reading several head fields by raw offset: 0x04
// is the bitmap, 0x08 and 0x0C the position, 0x2C the failure list and 0x30 the image flags. The
// background has six children, four displays followed by two pictures, and the second test relies
// on that order. Background and children must all point at the same failure list.
TEST(MorvaneGau, HeaderBackgroundAndFailureList) {
    gau::Module gau("morvane");
    EXPECT_EQ(gau.header().gauge_name, "morvane");
    EXPECT_EQ(gau.header().default_size, 170u);
    const uint32_t background = gau.background();
    EXPECT_EQ(gau.word(background, 0x04), 4096u);
    EXPECT_EQ(gau.word(background, 0x08), 0u);
    EXPECT_EQ(gau.word(background, 0x0C), 0u);
    EXPECT_EQ(gau.word(background, 0x30), 0x1u);
    const uint32_t failures = gau.word(background, 0x2C);
    gau_radio::expect_failures(gau, failures, {{9, 0}, {1, 2}, {16, 0}});
    const auto children = gau.children(background);
    ASSERT_EQ(children.size(), 6u);
    for (uint32_t child : children) EXPECT_EQ(gau.word(child, 0x2C), failures) << "one shared failure list";
}

TEST(MorvaneGau, DisplaysAndKnobPictures) {
    gau::Module gau("morvane");
    const auto children = gau.children(gau.background());
    ASSERT_EQ(children.size(), 6u);
    const uint32_t failures = gau.word(gau.background(), 0x2C);
    // Entry i belongs to children[i], so the order here is that of the child list. The first
    // numbers, 270, 380, 20, 130, show that it does not run in ascending order.
    const gau_radio::Display displays[] = {
        {270, {24, 0, 0}, false, 0x0000FFFF, {{6, 0, 2}, {7, 4, 5}}},
        {380, {1, 0, 0}, false, 0x000064FF, {}},
        {20, {23, 0, 0}, false, 0x0000FFFF, {{4, 0, 2}, {5, 4, 5}}},
        {130, {1, 0, 0}, false, 0x000064FF, {}},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("display " + std::to_string(i));
        gau_radio::expect_display(gau, children[i], displays[i], failures);
    }
    gau_radio::expect_picture(gau, children[4], {8192, 294, 110}, failures);
    gau_radio::expect_picture(gau, children[5], {12288, 153, 81}, failures);
    gau_radio::expect_bitmap(gau, "#4096", 501, 154);
    gau_radio::expect_bitmap(gau, "#8192", 61, 35);
    gau_radio::expect_bitmap(gau, "#12288", 61, 52);
}

// Read as x, y, width and height, areas with codes 1 and 2 come in pairs, 2 on the left. The first
// pair covers 20 to 45 and 45 to 70, so the two halves meet at x 45. In the row at y 87 the left
// pair leaves 175 to 195 between its halves for an area with code 5.
TEST(MorvaneGau, MouseListHasTheTwentyFourAreas) {
    // The two masks differ in one bit, 0x00200000, which is set for the five areas at y 87 and for
    // no others.
    constexpr uint32_t click = 0x20000000, repeat = 0x20200000;
    gau_radio::expect_mouse_list("morvane", {
        {1, 0, 0, 0, 0, -1, 0},
        {2, 45, 10, 25, 45, 1, click},  {2, 20, 10, 25, 45, 2, click},  {2, 105, 10, 15, 45, 1, click},
        {2, 90, 10, 15, 45, 2, click},  {2, 155, 10, 25, 45, 1, click}, {2, 130, 10, 25, 45, 2, click},
        {2, 215, 10, 15, 45, 1, click}, {2, 200, 10, 15, 45, 2, click}, {2, 95, 60, 30, 45, 5, click},
        {2, 295, 10, 25, 45, 1, click}, {2, 270, 10, 25, 45, 2, click}, {2, 355, 10, 15, 45, 1, click},
        {2, 340, 10, 15, 45, 2, click}, {2, 405, 10, 25, 45, 1, click}, {2, 380, 10, 25, 45, 2, click},
        {2, 465, 10, 15, 45, 1, click}, {2, 450, 10, 15, 45, 2, click}, {2, 345, 60, 30, 45, 5, click},
        {2, 400, 87, 35, 40, 2, repeat}, {2, 435, 87, 35, 40, 1, repeat}, {2, 140, 87, 35, 40, 2, repeat},
        {2, 175, 87, 20, 40, 5, repeat}, {2, 195, 87, 35, 40, 1, repeat}, {2, 293, 112, 40, 40, 5, click},
        {3, 0, 0, 0, 0, -1, 0},
    });
}

}  // namespace
