// The radio heads' records, word for word: morvane.gau (NAV/COM) and
// sardel.gau (NAV/ADF). Both are built from one radio library, so their
// frequency displays and knob pictures are checked by the same rules.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "gau_records.h"

namespace {

using namespace gau::layout;
using gau::MouseArea;

// A frequency display: a string element of three sources in Arial.
struct Display {
    // Only x differs between displays; expect_display fixes y at 12 for all of them.
    int32_t x;
    // One host variable number for each source slot in the element; the displays that read a
    // single variable expect 0 in the other two.
    uint32_t variables[3];
    // Covers the three slots together: true wants a callback in each of them, false wants null in
    // each.
    bool value_callbacks;
    uint32_t highlight_colour;
    // Each row is a selection, then its first and last character. An empty vector means the
    // element must hold a null pointer, not a table with just an end row.
    std::vector<std::array<int32_t, 3>> highlights;  // without the end row
};

void expect_highlights(const gau::Module& gau, uint32_t table, const std::vector<std::array<int32_t, 3>>& rows) {
    ASSERT_NE(table, 0u);
    // The loop runs one step past the given rows to reach the end row. With two rows, i = 2
    // expects {0, -1, -1}, so a table that goes on longer than expected fails too.
    for (uint32_t i = 0; i <= rows.size(); ++i) {
        const std::array<int32_t, 3> row = i < rows.size() ? rows[i] : std::array<int32_t, 3>{0, -1, -1};
        for (uint32_t j = 0; j < 3; ++j) {
            // Rows are 12 bytes apart and columns 4, so the last character of row 1 is read at 12
            // * 1 + 4 * 2 = 20.
            EXPECT_EQ(gau.signed_word(table, highlight_range::size * i + 4 * j), row[j]) << "row " << i;
        }
    }
}

// Checks the element against values common to the four displays plus those in d. The failures
// argument is the address the element must hold, so the list's contents are left to
// expect_header_and_background.
void expect_display(const gau::Module& gau, uint32_t element, const Display& d, uint32_t failures) {
    namespace at = string_element;
    EXPECT_EQ(gau.word(element, element_head::kind), uint32_t(gau::kString));
    EXPECT_EQ(gau.word(element, element_head::resource_id), gau::kNoResource);
    EXPECT_EQ(gau.signed_word(element, element_head::position_x), d.x);
    EXPECT_EQ(gau.signed_word(element, element_head::position_y), 12);
    // The element must point back to the header that Linkage leads to.
    EXPECT_EQ(gau.word(element, element_head::gauge_header), gau.header().va);
    EXPECT_EQ(gau.word(element, element_head::next_elements), 0u);
    EXPECT_EQ(gau.word(element, element_head::failures), failures);
    EXPECT_EQ(gau.word(element, element_head::image_flags), 0x5u);
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("source " + std::to_string(i));
        // Each embedded variable takes 28 bytes, so the sources start at 0x3C, 0x58 and 0x74 and
        // end at 0x90, where host_values begins.
        gau::expect_host_var(gau, element, at::source_vars + host_var::size * i, d.variables[i]);
        if (d.value_callbacks) {
            EXPECT_NE(gau.word(element, at::value_callbacks + 4 * i), 0u);
        } else {
            EXPECT_EQ(gau.word(element, at::value_callbacks + 4 * i), 0u);
        }
    }
    // The end offset is exclusive: this covers the six words from 0x90 up to the callbacks at
    // 0xA8, which were checked above.
    gau::expect_zeros(gau, element, at::host_values, at::value_callbacks);
    EXPECT_NE(gau.word(element, at::text_callback), 0u);
    EXPECT_EQ(gau.word(element, at::text), 0u);  // the host's text buffer
    EXPECT_EQ(gau.signed_word(element, at::box_width), 100);
    EXPECT_EQ(gau.signed_word(element, at::box_height), 40);
    EXPECT_EQ(gau.word(element, at::text_colour), 0x000000FFu);
    EXPECT_EQ(gau.word(element, at::background_colour), 0u);
    EXPECT_EQ(gau.word(element, at::highlight_colour), d.highlight_colour);
    gau::expect_zeros(gau, element, at::host, at::font_name);
    // The font name is a fixed field of 32 bytes. Five letters are compared, then the 27 bytes
    // after them must be zero, which proves both the terminator and the padding.
    const std::vector<uint8_t> font = gau.image.bytes_va(element + at::font_name, 32);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(font.data()), 5), "Arial");
    for (size_t i = 5; i < 32; ++i) EXPECT_EQ(font[i], 0u);
    EXPECT_EQ(gau.word(element, at::font_weight), 400u);
    EXPECT_EQ(gau.word(element, at::font_charset), 1u);
    EXPECT_EQ(gau.word(element, at::text_format), 0x25u);
    // The highlight rows in these tests go no further than character 5, the last of six when
    // counted from 0.
    EXPECT_EQ(gau.word(element, at::max_chars), 6u);
    EXPECT_EQ(gau.word(element, at::reserved3), 0u);
    if (d.highlights.empty()) {
        EXPECT_EQ(gau.word(element, at::highlights), 0u);
    } else {
        expect_highlights(gau, gau.word(element, at::highlights), d.highlights);
    }
    gau::expect_zeros(gau, element, at::host2, at::size);
}

// The four displays, the first four elements on the background.
void expect_displays(const gau::Module& gau, const std::array<Display, 4>& displays) {
    // The order of the child list matters: displays[i] is compared with children[i], and the count
    // is asserted first so that the indexing stays in range.
    const auto children = gau.children(gau.background());
    ASSERT_EQ(children.size(), 6u);
    for (size_t i = 0; i < displays.size(); ++i) {
        SCOPED_TRACE("display " + std::to_string(i));
        expect_display(gau, children[i], displays[i], gau.failures(gau.background()));
    }
}

// A knob picture: a static image hidden at load.
struct Picture {
    uint32_t resource;
    int32_t x, y;
};

void expect_picture(const gau::Module& gau, uint32_t element, const Picture& p, uint32_t failures) {
    EXPECT_EQ(gau.word(element, element_head::kind), uint32_t(gau::kStaticImage));
    EXPECT_EQ(gau.word(element, element_head::resource_id), p.resource);
    EXPECT_EQ(gau.signed_word(element, element_head::position_x), p.x);
    EXPECT_EQ(gau.signed_word(element, element_head::position_y), p.y);
    EXPECT_EQ(gau.word(element, element_head::failures), failures);
    // The whole word is compared, so the hidden flag and 0x2 must be set and no other bit:
    // 0x40000002.
    EXPECT_EQ(gau.word(element, element_head::image_flags), gau::kHiddenFlag | 0x2u);
    gau::expect_zeros(gau, element, static_image_element::image, static_image_element::size);
}

// A radio head's mouse list: the parent, these child areas (each with a
// handler of its own, no help number), the end record.
void expect_radio_mouse_list(const gau::Module& gau, std::vector<MouseArea> children) {
    // The vector is taken by value because the parent and end records are put around the caller's
    // areas here. The search wants the records back to back in this order: 24 areas become 26
    // records of eleven words, 286 words in a row.
    children.insert(children.begin(), MouseArea{gau::kParentArea, 0, 0, 0, 0, gau::kNoCursor, 0, 0, false});
    children.push_back(MouseArea{gau::kEndOfMouseList, 0, 0, 0, 0, gau::kNoCursor, 0, 0, false});
    // The address is 0 unless the list was found exactly once.
    EXPECT_NE(gau::expect_mouse_list(gau, children), 0u);
}

// A radio head's header and background: the panel picture at the origin, and
// one failure list the background shares with all six elements on it.
void expect_header_and_background(const gau::Module& gau, const std::string& name, const gau::Failures& failures) {
    EXPECT_EQ(gau.header().gauge_name, name);
    EXPECT_EQ(gau.header().default_size, 170u);
    const uint32_t background = gau.background();
    EXPECT_EQ(gau.word(background, element_head::resource_id), 4096u);
    EXPECT_EQ(gau.word(background, element_head::position_x), 0u);
    EXPECT_EQ(gau.word(background, element_head::position_y), 0u);
    EXPECT_EQ(gau.word(background, element_head::image_flags), 0x1u);
    const uint32_t list = gau.failures(background);
    EXPECT_EQ(gau::failure_list(gau, list), failures);
    const auto children = gau.children(background);
    ASSERT_EQ(children.size(), 6u);
    // Addresses are compared, not contents, so a child with an equal list of its own would fail.
    for (uint32_t child : children) EXPECT_EQ(gau.failures(child), list) << "one shared failure list";
}

// A child area of a radio head.
constexpr MouseArea area(int32_t x, int32_t y, int32_t width, int32_t height, int32_t cursor, uint32_t flags) {
    // The handler's address is not known beforehand. The final true lets any word match in the
    // search; expect_mouse_list then wants it to lie in the code and to differ from the other
    // handlers.
    return MouseArea{gau::kChildArea, x, y, width, height, cursor, 0, flags, true};
}
constexpr uint32_t click = gau::kMouseClick, repeat = gau::kMouseClickRepeat;

// ---------------------------------------------------------------- NAV/COM

TEST(MorvaneGau, HeaderBackgroundAndFailureList) {
    // The pairs are key and action, compared in order and without the end record.
    expect_header_and_background(gau::Module("morvane"), "morvane", {{9, 0}, {1, 2}, {16, 0}});
}

TEST(MorvaneGau, DisplaysAndKnobPictures) {
    gau::Module gau("morvane");
    expect_displays(gau, {{
        {270, {24, 0, 0}, false, 0x0000FFFF, {{6, 0, 2}, {7, 4, 5}}},
        {380, {1, 0, 0}, false, 0x000064FF, {}},
        {20, {23, 0, 0}, false, 0x0000FFFF, {{4, 0, 2}, {5, 4, 5}}},
        {130, {1, 0, 0}, false, 0x000064FF, {}},
    }});
    const auto children = gau.children(gau.background());
    // Asserted again because a failed ASSERT inside expect_displays returns from that helper
    // alone; without this, children[4] and children[5] could be read out of range.
    ASSERT_EQ(children.size(), 6u);
    const uint32_t failures = gau.failures(gau.background());
    expect_picture(gau, children[4], {8192, 294, 110}, failures);
    expect_picture(gau, children[5], {12288, 153, 81}, failures);
    gau::expect_bitmaps(gau, {{4096, 501, 154}, {8192, 61, 35}, {12288, 61, 52}});
}

TEST(MorvaneGau, MouseListHasTheTwentyFourAreas) {
    gau::Module gau("morvane");
    // Order counts, as the list is matched word for word. Areas for cursors 2 and 1 often meet
    // edge to edge: the first pair spans x 20 to 45 and 45 to 70. In the last row three areas
    // adjoin, from 140 to 175, 195 and 230.
    expect_radio_mouse_list(gau, {
        area(45, 10, 25, 45, 1, click),  area(20, 10, 25, 45, 2, click),  area(105, 10, 15, 45, 1, click),
        area(90, 10, 15, 45, 2, click),  area(155, 10, 25, 45, 1, click), area(130, 10, 25, 45, 2, click),
        area(215, 10, 15, 45, 1, click), area(200, 10, 15, 45, 2, click), area(95, 60, 30, 45, 5, click),
        area(295, 10, 25, 45, 1, click), area(270, 10, 25, 45, 2, click), area(355, 10, 15, 45, 1, click),
        area(340, 10, 15, 45, 2, click), area(405, 10, 25, 45, 1, click), area(380, 10, 25, 45, 2, click),
        area(465, 10, 15, 45, 1, click), area(450, 10, 15, 45, 2, click), area(345, 60, 30, 45, 5, click),
        area(400, 87, 35, 40, 2, repeat), area(435, 87, 35, 40, 1, repeat), area(140, 87, 35, 40, 2, repeat),
        area(175, 87, 20, 40, 5, repeat), area(195, 87, 35, 40, 1, repeat), area(293, 112, 40, 40, 5, click),
    });
}

// ---------------------------------------------------------------- NAV/ADF

TEST(SardelGau, HeaderBackgroundAndFailureList) {
    // Differs from the morvane list in the action of key 16, which is 2 here and 0 there.
    expect_header_and_background(gau::Module("sardel"), "sardel", {{9, 0}, {1, 2}, {16, 2}});
}

TEST(SardelGau, DisplaysAndIdentKnobPictures) {
    gau::Module gau("sardel");
    // The third display is the one with three variables and callbacks. Its highlight rows mark one
    // character each, 1, 2 and 3, where the other tables mark the ranges 0 to 2 and 4 to 5.
    expect_displays(gau, {{
        {270, {27, 0, 0}, false, 0x0000FFFF, {{8, 0, 2}, {9, 4, 5}}},
        {380, {1, 0, 0}, false, 0x000064FF, {}},
        {10, {16, 17, 18}, true, 0x0000FFFF, {{19, 1, 1}, {20, 2, 2}, {21, 3, 3}}},  // the normal table at load
        {130, {1, 0, 0}, false, 0x000064FF, {}},
    }});
    const auto children = gau.children(gau.background());
    ASSERT_EQ(children.size(), 6u);
    const uint32_t failures = gau.failures(gau.background());
    // One callback for each ADF variable.
    const uint32_t adf = children[2];
    const uint32_t callbacks = string_element::value_callbacks;
    // Inequality does not carry over from pair to pair, so the three callbacks need all three
    // comparisons; expect_display has already found them non-null.
    EXPECT_NE(gau.word(adf, callbacks), gau.word(adf, callbacks + 4));
    EXPECT_NE(gau.word(adf, callbacks + 4), gau.word(adf, callbacks + 8));
    EXPECT_NE(gau.word(adf, callbacks), gau.word(adf, callbacks + 8));
    expect_picture(gau, children[4], {8192, 294, 110}, failures);
    // Both knobs use bitmap 8192 at different positions, which is why two bitmaps are checked
    // below instead of three.
    expect_picture(gau, children[5], {8192, 105, 111}, failures);
    gau::expect_bitmaps(gau, {{4096, 501, 154}, {8192, 61, 35}});
}

TEST(SardelGau, MouseListHasTheThirtyTwoAreas) {
    gau::Module gau("sardel");
    // The first sixteen areas form upper and lower rows that meet at y = 55 (20 + 35). The repeat
    // areas at x 150 and 185 adjoin directly, with no third area between them as in morvane.
    expect_radio_mouse_list(gau, {
        area(20, 20, 18, 35, 1, click),  area(45, 20, 18, 35, 1, click),  area(65, 20, 18, 35, 1, click),
        area(20, 55, 18, 25, 2, click),  area(45, 55, 18, 25, 2, click),  area(65, 55, 18, 25, 2, click),
        area(130, 20, 15, 35, 1, click), area(150, 20, 15, 35, 1, click), area(170, 20, 15, 35, 1, click),
        area(190, 20, 15, 35, 1, click), area(210, 20, 15, 35, 1, click), area(130, 55, 15, 25, 2, click),
        area(150, 55, 15, 25, 2, click), area(170, 55, 15, 25, 2, click), area(190, 55, 15, 25, 2, click),
        area(210, 55, 15, 25, 2, click), area(95, 75, 30, 45, 5, click),  area(295, 10, 25, 45, 1, click),
        area(270, 10, 25, 45, 2, click), area(355, 10, 15, 45, 1, click), area(340, 10, 15, 45, 2, click),
        area(405, 10, 25, 45, 1, click), area(380, 10, 25, 45, 2, click), area(465, 10, 15, 45, 1, click),
        area(450, 10, 15, 45, 2, click), area(345, 60, 30, 45, 5, click), area(400, 87, 35, 40, 2, repeat),
        area(435, 87, 35, 40, 1, repeat), area(150, 87, 35, 40, 2, repeat), area(185, 87, 35, 40, 1, repeat),
        area(293, 112, 40, 40, 5, click), area(93, 112, 40, 40, 5, click),
    });
}

}  // namespace
