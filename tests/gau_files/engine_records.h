// Reading the engine gauges' records out of a built .gau file: element
// heads, embedded variables, failure lists, scale tables, bitmaps and the
// mouse list (which no export points to: it is found by its parent record).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "gau_module.h"

namespace gau_records {

struct Head {
    uint32_t kind;
    uint32_t resource_id;
    int32_t x, y;                    // position
    int32_t offset_x, offset_y;      // image_offset
    uint32_t image_flags;
};

// The 60-byte head: what the gauge sets, and zeros in every host field.
inline void expect_head(const gau::Module& gau, uint32_t element, const Head& expected) {
    SCOPED_TRACE(::testing::Message() << "element with bitmap " << expected.resource_id);
    EXPECT_EQ(gau.word(element, 0x00), expected.kind);
    EXPECT_EQ(gau.word(element, 0x04), expected.resource_id);
    EXPECT_EQ(gau.signed_word(element, 0x08), expected.x);
    EXPECT_EQ(gau.signed_word(element, 0x0C), expected.y);
    EXPECT_EQ(gau.word(element, 0x10), 0u);  // previous_position: the host's
    EXPECT_EQ(gau.word(element, 0x14), 0u);
    EXPECT_EQ(gau.signed_word(element, 0x18), expected.offset_x);
    EXPECT_EQ(gau.signed_word(element, 0x1C), expected.offset_y);
    EXPECT_EQ(gau.word(element, 0x20), gau.header().va);
    EXPECT_EQ(gau.word(element, 0x24), 0u);
    EXPECT_EQ(gau.word(element, 0x30), expected.image_flags);
    EXPECT_EQ(gau.word(element, 0x34), 0u);
    EXPECT_EQ(gau.word(element, 0x38), 0u);
}

// An embedded HOST_VAR: its number, and nothing of the host's filled in.
inline void expect_variable(const gau::Module& gau, uint32_t element, uint32_t offset, uint32_t number) {
    EXPECT_EQ(gau.word(element, offset), number) << "variable at " << offset;
    for (uint32_t word = 4; word < 28; word += 4) EXPECT_EQ(gau.word(element, offset + word), 0u) << offset + word;
}

inline void expect_zeros(const gau::Module& gau, uint32_t element, uint32_t from, uint32_t to) {
    for (uint32_t offset = from; offset < to; offset += 4) EXPECT_EQ(gau.word(element, offset), 0u) << offset;
}

// Key and action of each failure record up to the end record, which must be
// all zeros like the reserved word of every record.
inline std::vector<std::pair<int32_t, int32_t>> failures(const gau::Module& gau, uint32_t element) {
    std::vector<std::pair<int32_t, int32_t>> out;
    const uint32_t list = gau.word(element, 0x2C);
    if (list == 0) return out;
    for (uint32_t at = list; out.size() < 16; at += 12) {
        EXPECT_EQ(gau.word(at, 8), 0u);
        if (gau.word(at, 0) == 0) {
            EXPECT_EQ(gau.word(at, 4), 0u);
            break;
        }
        out.emplace_back(gau.signed_word(at, 0), gau.signed_word(at, 4));
    }
    return out;
}

struct ScalePoint {
    int32_t x, y;
    double value;
    bool operator==(const ScalePoint&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const ScalePoint& p) {
    return out << "(" << p.x << ", " << p.y << ": " << p.value << ")";
}

inline std::vector<ScalePoint> scale_table(const gau::Module& gau, uint32_t needle) {
    std::vector<ScalePoint> out;
    const uint32_t table = gau.word(needle, 0x70);
    for (uint32_t i = 0; table != 0 && i < gau.word(needle, 0x74); ++i) {
        const uint32_t at = table + 24 * i;
        out.push_back({gau.signed_word(at, 0), gau.signed_word(at, 4), gau.number(at, 8)});
        EXPECT_EQ(gau.number(at, 16), 0.0) << "the host's word of point " << i;
    }
    return out;
}

struct Bitmap {
    const char* name;  // "#4096"
    int32_t width, height;
};

inline void expect_bitmaps(const gau::Module& gau, std::initializer_list<Bitmap> bitmaps) {
    for (const Bitmap& b : bitmaps) {
        const pe::Resource* bitmap = gau.image.resource("#2", b.name);
        ASSERT_NE(bitmap, nullptr) << b.name;
        ASSERT_GE(bitmap->bytes.size(), 40u);
        auto word = [&](size_t at) {
            return int32_t(bitmap->bytes[at] | bitmap->bytes[at + 1] << 8 | bitmap->bytes[at + 2] << 16 |
                           bitmap->bytes[at + 3] << 24);
        };
        EXPECT_EQ(word(0), 40) << b.name;
        EXPECT_EQ(word(4), b.width) << b.name;
        EXPECT_EQ(word(8), b.height) << b.name;
        EXPECT_EQ(bitmap->bytes[14], 8) << b.name;
    }
}

// The mouse list: eleven words a record, from the parent record that carries
// this help number up to and including the end record.
using MouseRecord = std::vector<uint32_t>;

inline std::vector<MouseRecord> mouse_list(const std::string& module, uint32_t help_id) {
    std::ifstream in(gau::dist_path(module), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto word = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    const uint32_t parent[11] = {1, 0, 0, 0, 0, 0xFFFFFFFF, help_id, 0, 0, 0, 0};
    std::vector<MouseRecord> out;
    for (size_t at = 0; at + 44 <= bytes.size(); at += 4) {
        bool match = true;
        for (int i = 0; i < 11 && match; ++i) match = word(at + 4 * i) == parent[i];
        if (!match) continue;
        for (size_t record = at; record + 44 <= bytes.size() && out.size() < 64; record += 44) {
            MouseRecord r;
            for (int i = 0; i < 11; ++i) r.push_back(word(record + 4 * i));
            out.push_back(r);
            if (r[0] == 3) break;
        }
        break;
    }
    return out;
}

inline const MouseRecord kEndOfMouseList = {3, 0, 0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0, 0};

}  // namespace gau_records
