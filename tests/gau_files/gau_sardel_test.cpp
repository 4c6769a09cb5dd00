// The NAV/ADF head's records in sardel.gau, word for word.
#include <gtest/gtest.h>

#include "radio_records.h"

namespace {

// Each test opens sardel afresh as a gau::Module, starts at the background record, and compares
// words in the file's own data with fixed numbers, so no state passes between tests. The
// background leads to six child records, which later checks pick by index: 0 to 3 are displays, 4
// and 5 are pictures. The background and all its children must hold the same failure list address
// at 0x2C.
TEST(SardelGau, HeaderBackgroundAndFailureList) {
    gau::Module gau("sardel");
    EXPECT_EQ(gau.header().gauge_name, "sardel");
    EXPECT_EQ(gau.header().default_size, 170u);
    const uint32_t background = gau.background();
    EXPECT_EQ(gau.word(background, 0x04), 4096u);
    EXPECT_EQ(gau.word(background, 0x30), 0x1u);
    const uint32_t failures = gau.word(background, 0x2C);
    gau_radio::expect_failures(gau, failures, {{9, 0}, {1, 2}, {16, 2}});
    const auto children = gau.children(background);
    ASSERT_EQ(children.size(), 6u);
    for (uint32_t child : children) EXPECT_EQ(gau.word(child, 0x2C), failures) << "one shared failure list";
}

// The rows of the table stand in the same order as the background's first four children, so moving
// a row breaks the match.
TEST(SardelGau, DisplaysAndIdentKnobPictures) {
    gau::Module gau("sardel");
    const auto children = gau.children(gau.background());
    // An assertion rather than an expectation: the test must stop here if children are lacking,
    // since indexes 0 to 5 are used below.
    ASSERT_EQ(children.size(), 6u);
    const uint32_t failures = gau.word(gau.background(), 0x2C);
    const gau_radio::Display displays[] = {
        {270, {27, 0, 0}, false, 0x0000FFFF, {{8, 0, 2}, {9, 4, 5}}},
        {380, {1, 0, 0}, false, 0x000064FF, {}},
        {10, {16, 17, 18}, true, 0x0000FFFF, {{19, 1, 1}, {20, 2, 2}, {21, 3, 3}}},  // the normal table at load
        {130, {1, 0, 0}, false, 0x000064FF, {}},
    };
    for (int i = 0; i < 4; ++i) {
        // Adds the index to any failure reported inside the shared helper, which could not
        // otherwise tell which display was at fault.
        SCOPED_TRACE("display " + std::to_string(i));
        gau_radio::expect_display(gau, children[i], displays[i], failures);
    }
    // One callback for each ADF variable.
    const uint32_t adf = children[2];
    // All three pairs are compared because two are not enough: A differs from B and B from C still
    // allows A to equal C.
    EXPECT_NE(gau.word(adf, 0xA8), gau.word(adf, 0xAC));
    EXPECT_NE(gau.word(adf, 0xAC), gau.word(adf, 0xB0));
    EXPECT_NE(gau.word(adf, 0xA8), gau.word(adf, 0xB0));
    gau_radio::expect_picture(gau, children[4], {8192, 294, 110}, failures);
    gau_radio::expect_picture(gau, children[5], {8192, 105, 111}, failures);
    // The "#" prefix marks a resource identified by number rather than by name.
    gau_radio::expect_bitmap(gau, "#4096", 501, 154);
    gau_radio::expect_bitmap(gau, "#8192", 61, 35);
}

TEST(SardelGau, MouseListHasTheThirtyTwoAreas) {
    // The repeat value is the click value with one more bit, 0x00200000, set. Four of the rows
    // below use it.
    constexpr uint32_t click = 0x20000000, repeat = 0x20200000;
    gau_radio::expect_mouse_list("sardel", {
        {1, 0, 0, 0, 0, -1, 0},
        {2, 20, 20, 18, 35, 1, click},  {2, 45, 20, 18, 35, 1, click},  {2, 65, 20, 18, 35, 1, click},
        {2, 20, 55, 18, 25, 2, click},  {2, 45, 55, 18, 25, 2, click},  {2, 65, 55, 18, 25, 2, click},
        {2, 130, 20, 15, 35, 1, click}, {2, 150, 20, 15, 35, 1, click}, {2, 170, 20, 15, 35, 1, click},
        {2, 190, 20, 15, 35, 1, click}, {2, 210, 20, 15, 35, 1, click}, {2, 130, 55, 15, 25, 2, click},
        {2, 150, 55, 15, 25, 2, click}, {2, 170, 55, 15, 25, 2, click}, {2, 190, 55, 15, 25, 2, click},
        {2, 210, 55, 15, 25, 2, click}, {2, 95, 75, 30, 45, 5, click},  {2, 295, 10, 25, 45, 1, click},
        {2, 270, 10, 25, 45, 2, click}, {2, 355, 10, 15, 45, 1, click}, {2, 340, 10, 15, 45, 2, click},
        {2, 405, 10, 25, 45, 1, click}, {2, 380, 10, 25, 45, 2, click}, {2, 465, 10, 15, 45, 1, click},
        {2, 450, 10, 15, 45, 2, click}, {2, 345, 60, 30, 45, 5, click}, {2, 400, 87, 35, 40, 2, repeat},
        {2, 435, 87, 35, 40, 1, repeat}, {2, 150, 87, 35, 40, 2, repeat}, {2, 185, 87, 35, 40, 1, repeat},
        {2, 293, 112, 40, 40, 5, click}, {2, 93, 112, 40, 40, 5, click},
        {3, 0, 0, 0, 0, -1, 0},
    });
}

}  // namespace
