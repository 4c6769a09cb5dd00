// Reading a radio head's records out of its .gau file: the displays, the
// knob pictures, the failure list and the mouse list (found by its bytes,
// since no export leads to it).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gau_module.h"

namespace gau_radio {

// One expected record of the mouse list. Kind 1 is the parent that opens the list, 2 a child area
// with a handler, and 3 the record that ends it.
struct Area {
    uint32_t kind;
    int32_t x, y, width, height, cursor;
    uint32_t flags;
};

struct Display {
    int32_t x;
    // The element has room for three value sources, so all three are given, with 0 for an unused
    // one.
    uint32_t variables[3];
    // Covers the three callback words together: either all are set or all are null.
    bool value_callbacks;
    uint32_t highlight_colour;
    std::vector<std::array<int32_t, 3>> highlights;  // without the end row
};

struct Picture {
    uint32_t resource;
    int32_t x, y;
};

// Puts the word together byte by byte, so neither alignment nor the machine's byte order matters.
// The caller must make sure that at + 3 is inside the vector. The cast keeps a last byte of 0x80
// or more from being shifted into the sign bit of an int.
inline uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// The mouse list's records as words, from its parent to its end record.
inline std::vector<std::vector<uint32_t>> mouse_list(const std::string& module, const Area& first_child) {
    std::ifstream in(gau::dist_path(module), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The parent record is the same for each module: kind 1, a cursor of -1 and zeros elsewhere.
    // That alone could match by chance, so the first child is compared too.
    const uint32_t parent[11] = {1, 0, 0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0, 0};
    // Only the first eight words of the child are known beforehand. The handler in word 9 is an
    // address that differs between modules, so it is left out of the search.
    const uint32_t child[8] = {2,
                               uint32_t(first_child.x),
                               uint32_t(first_child.y),
                               uint32_t(first_child.width),
                               uint32_t(first_child.height),
                               uint32_t(first_child.cursor),
                               0,
                               first_child.flags};
    // A record is 11 words, 44 bytes, and a match needs two of them, hence 88. The search steps by
    // 4 because the list is expected on a word boundary of the file.
    for (size_t at = 0; at + 88 <= bytes.size(); at += 4) {
        bool match = true;
        for (int i = 0; i < 11 && match; ++i) match = le32(bytes, at + 4 * i) == parent[i];
        for (int i = 0; i < 8 && match; ++i) match = le32(bytes, at + 44 + 4 * i) == child[i];
        if (!match) continue;
        std::vector<std::vector<uint32_t>> records;
        // Collects records until the one of kind 3. The limit of 64 and the end of the file stop a
        // chance match that has no end record, after which the search goes on from the next word.
        for (size_t r = at; r + 44 <= bytes.size() && records.size() < 64; r += 44) {
            std::vector<uint32_t> words;
            for (int i = 0; i < 11; ++i) words.push_back(le32(bytes, r + 4 * i));
            records.push_back(words);
            if (words[0] == 3) return records;
        }
    }
    // An empty result means the list was not found, which expect_mouse_list reports as a wrong
    // number of records.
    return {};
}

// The expected areas must hold the whole list in file order, parent first and end record last. The
// entry at index 1 has to be the first child, as it is what the list is found by.
inline void expect_mouse_list(const std::string& module, const std::vector<Area>& expected) {
    const auto records = mouse_list(module, expected.at(1));
    ASSERT_EQ(records.size(), expected.size()) << "mouse list of " << module;
    std::vector<uint32_t> handlers;
    for (size_t i = 0; i < expected.size(); ++i) {
        const Area& a = expected[i];
        const std::vector<uint32_t>& r = records[i];
        EXPECT_EQ(r[0], a.kind) << "area " << i;
        EXPECT_EQ(int32_t(r[1]), a.x) << "area " << i;
        EXPECT_EQ(int32_t(r[2]), a.y) << "area " << i;
        EXPECT_EQ(int32_t(r[3]), a.width) << "area " << i;
        EXPECT_EQ(int32_t(r[4]), a.height) << "area " << i;
        // The words are read unsigned, so the cast is needed for a cursor of -1, stored as
        // 0xFFFFFFFF.
        EXPECT_EQ(int32_t(r[5]), a.cursor) << "area " << i;
        EXPECT_EQ(r[6], 0u) << "area " << i << ": no help number";
        EXPECT_EQ(r[7], a.flags) << "area " << i;
        EXPECT_EQ(r[8], 0u) << "area " << i;
        EXPECT_EQ(r[10], 0u) << "area " << i;
        if (a.kind == 2) {
            EXPECT_NE(r[9], 0u) << "area " << i << " has a handler";
            handlers.push_back(r[9]);
        } else {
            EXPECT_EQ(r[9], 0u) << "area " << i;
        }
    }
    // Sorting brings equal addresses side by side, the only place where std::unique looks for
    // them. It returns the end exactly when no handler is used twice.
    std::sort(handlers.begin(), handlers.end());
    EXPECT_EQ(std::unique(handlers.begin(), handlers.end()), handlers.end()) << "each area its own routine and argument";
}

// Rows are 12 bytes: key, action and a zero word. The loop goes one past the expected rows to
// check the end row, so with two failures the row at byte 24 must be all zeros.
inline void expect_failures(const gau::Module& gau, uint32_t list, const std::vector<std::array<int32_t, 2>>& expected) {
    for (size_t i = 0; i <= expected.size(); ++i) {
        const int32_t key = i < expected.size() ? expected[i][0] : 0;
        const int32_t action = i < expected.size() ? expected[i][1] : 0;
        EXPECT_EQ(gau.signed_word(list, 12 * uint32_t(i)), key) << "failure " << i;
        EXPECT_EQ(gau.signed_word(list, 12 * uint32_t(i) + 4), action) << "failure " << i;
        EXPECT_EQ(gau.word(list, 12 * uint32_t(i) + 8), 0u) << "failure " << i;
    }
}

inline void expect_highlights(const gau::Module& gau, uint32_t table, const std::vector<std::array<int32_t, 3>>& rows) {
    ASSERT_NE(table, 0u);
    for (size_t i = 0; i <= rows.size(); ++i) {
        // The end row is 0, -1, -1 and not all zeros, and it is checked after the last expected
        // row.
        const std::array<int32_t, 3> row = i < rows.size() ? rows[i] : std::array<int32_t, 3>{0, -1, -1};
        for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(gau.signed_word(table, 12 * uint32_t(i) + 4 * j), row[j]) << "row " << i;
    }
}

// A display: a 312-byte string element.
inline void expect_display(const gau::Module& gau, uint32_t element, const Display& d, uint32_t failures) {
    EXPECT_EQ(gau.word(element, 0x00), 2u);
    EXPECT_EQ(gau.word(element, 0x04), 0xFFFFFFFFu);
    EXPECT_EQ(gau.signed_word(element, 0x08), d.x);
    EXPECT_EQ(gau.signed_word(element, 0x0C), 12);
    // The element points back to the header of its own gauge.
    EXPECT_EQ(gau.word(element, 0x20), gau.header().va);
    EXPECT_EQ(gau.word(element, 0x28), 0u);
    EXPECT_EQ(gau.word(element, 0x2C), failures);
    EXPECT_EQ(gau.word(element, 0x30), 0x5u);
    for (uint32_t i = 0; i < 3; ++i) {
        // The sources are 28 bytes apart, at 0x3C, 0x58 and 0x74, and end at 0x90, where the next
        // run of zero words starts. Only the first word of each, the variable, is set.
        EXPECT_EQ(gau.word(element, 0x3C + 28 * i), d.variables[i]) << "source " << i;
        for (uint32_t w = 4; w < 28; w += 4) EXPECT_EQ(gau.word(element, 0x3C + 28 * i + w), 0u) << "source " << i;
        if (d.value_callbacks) {
            EXPECT_NE(gau.word(element, 0xA8 + 4 * i), 0u);
        } else {
            EXPECT_EQ(gau.word(element, 0xA8 + 4 * i), 0u);
        }
    }
    for (uint32_t at = 0x90; at < 0xA8; at += 4) EXPECT_EQ(gau.word(element, at), 0u);
    EXPECT_NE(gau.word(element, 0xB4), 0u);  // text callback
    EXPECT_EQ(gau.word(element, 0xB8), 0u);  // the host's text buffer
    EXPECT_EQ(gau.signed_word(element, 0xC0), 100);
    EXPECT_EQ(gau.signed_word(element, 0xC4), 40);
    EXPECT_EQ(gau.word(element, 0xD0), 0x000000FFu);
    EXPECT_EQ(gau.word(element, 0xD4), 0u);
    EXPECT_EQ(gau.word(element, 0xD8), d.highlight_colour);
    for (uint32_t at = 0xDC; at < 0xF8; at += 4) EXPECT_EQ(gau.word(element, at), 0u);
    // The font name is a fixed field of 32 bytes. Everything after "Arial" must be zero, so
    // leftover bytes behind the name would fail as well.
    const std::vector<uint8_t> font = gau.image.bytes_va(element + 0xF8, 32);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(font.data()), 5), "Arial");
    for (size_t i = 5; i < 32; ++i) EXPECT_EQ(font[i], 0u);
    EXPECT_EQ(gau.word(element, 0x118), 400u);
    EXPECT_EQ(gau.word(element, 0x11C), 1u);
    EXPECT_EQ(gau.word(element, 0x120), 0x25u);
    EXPECT_EQ(gau.word(element, 0x124), 6u);
    EXPECT_EQ(gau.word(element, 0x128), 0u);
    // A display without highlights has a null pointer here, not a pointer to a table with only an
    // end row.
    if (d.highlights.empty()) {
        EXPECT_EQ(gau.word(element, 0x12C), 0u);
    } else {
        expect_highlights(gau, gau.word(element, 0x12C), d.highlights);
    }
    EXPECT_EQ(gau.word(element, 0x130), 0u);
    EXPECT_EQ(gau.word(element, 0x134), 0u);
}

inline void expect_picture(const gau::Module& gau, uint32_t element, const Picture& p, uint32_t failures) {
    EXPECT_EQ(gau.word(element, 0x00), 0u);
    EXPECT_EQ(gau.word(element, 0x04), p.resource);
    EXPECT_EQ(gau.signed_word(element, 0x08), p.x);
    EXPECT_EQ(gau.signed_word(element, 0x0C), p.y);
    EXPECT_EQ(gau.word(element, 0x2C), failures);
    EXPECT_EQ(gau.word(element, 0x30), 0x40000002u);  // hidden at load
    // The picture element ends at byte 80, so this covers all that remains after 0x3C.
    for (uint32_t at = 0x3C; at < 80; at += 4) EXPECT_EQ(gau.word(element, at), 0u);
}

inline void expect_bitmap(const gau::Module& gau, const char* name, int32_t width, int32_t height) {
    // "#2" is the resource type for bitmaps. Such a resource has no file header and begins with
    // the BITMAPINFOHEADER, which puts the width at byte 4, the height at 8 and the bits per pixel
    // at 14.
    const pe::Resource* bitmap = gau.image.resource("#2", name);
    ASSERT_NE(bitmap, nullptr) << name;
    EXPECT_EQ(int32_t(le32(bitmap->bytes, 4)), width) << name;
    EXPECT_EQ(int32_t(le32(bitmap->bytes, 8)), height) << name;
    EXPECT_EQ(bitmap->bytes[14], 8) << name;
}

}  // namespace gau_radio
