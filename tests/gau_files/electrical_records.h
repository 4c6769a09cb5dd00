// Finding the records of a built .gau file that no export leads to: the
// mouse list, the sound-list entry and the bus name table live in the
// module's data and are reached only from its code. They are found by their
// contents, word by word, and then checked in full.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "gau_module.h"

namespace gau_records {

// A word of a pattern: a value, or anything.
struct Word {
    uint32_t value;
    bool any = false;
};
inline constexpr Word kAny{0, true};

class Sections {
public:
    explicit Sections(const std::string& module) {
        std::ifstream in(gau::dist_path(module), std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (bytes_.size() < 0x40) return;
        const uint32_t pe = u32(0x3C);
        const uint16_t count = uint16_t(bytes_[pe + 6] | bytes_[pe + 7] << 8);
        const uint16_t optional_size = uint16_t(bytes_[pe + 20] | bytes_[pe + 21] << 8);
        image_base_ = u32(pe + 24 + 28);
        for (uint16_t i = 0; i < count; ++i) {
            const size_t s = pe + 24 + optional_size + 40u * i;
            sections_.push_back(Section{std::string(reinterpret_cast<const char*>(&bytes_[s]), strnlen(reinterpret_cast<const char*>(&bytes_[s]), 8)),
                                        u32(s + 12), u32(s + 16), u32(s + 20), u32(s + 36)});
        }
    }

    // Addresses of every 4-aligned place in initialised data where the words match.
    std::vector<uint32_t> find(const std::vector<Word>& pattern) const {
        std::vector<uint32_t> out;
        for (const Section& s : sections_) {
            if (s.characteristics & 0x20) continue;  // code
            for (uint32_t at = 0; at + 4 * pattern.size() <= s.raw_size; at += 4) {
                bool match = true;
                for (size_t i = 0; i < pattern.size() && match; ++i) {
                    match = pattern[i].any || u32(s.raw_pointer + at + 4 * i) == pattern[i].value;
                }
                if (match) out.push_back(image_base_ + s.virtual_address + at);
            }
        }
        return out;
    }

    // Address of a NUL-terminated string in initialised data.
    std::optional<uint32_t> find_string(const std::string& text) const {
        for (const Section& s : sections_) {
            if (s.characteristics & 0x20) continue;
            const auto begin = bytes_.begin() + s.raw_pointer;
            const auto end = begin + s.raw_size;
            for (auto it = begin; it + text.size() < end; ++it) {
                if (std::equal(text.begin(), text.end(), it) && *(it + text.size()) == 0) {
                    return image_base_ + s.virtual_address + uint32_t(it - begin);
                }
            }
        }
        return std::nullopt;
    }

    // Whether an address lies in a code section.
    bool is_code(uint32_t va) const {
        for (const Section& s : sections_) {
            const uint32_t start = image_base_ + s.virtual_address;
            if ((s.characteristics & 0x20) && va >= start && va < start + s.raw_size) return true;
        }
        return false;
    }

private:
    struct Section {
        std::string name;
        uint32_t virtual_address, raw_size, raw_pointer, characteristics;
    };
    uint32_t u32(size_t at) const {
        return bytes_[at] | bytes_[at + 1] << 8 | bytes_[at + 2] << 16 | uint32_t(bytes_[at + 3]) << 24;
    }
    std::vector<uint8_t> bytes_;
    std::vector<Section> sections_;
    uint32_t image_base_ = 0;
};

// A mouse area as its eleven words; the handler is checked apart.
struct MouseArea {
    uint32_t kind;
    int32_t x, y, width, height, cursor;
    uint32_t help_id, flags;
    bool has_handler;
};

// Finds the one mouse list that holds these areas, checks every word of it
// and returns its address (0 when it is not there).
inline uint32_t check_mouse_list(const gau::Module& gau, const Sections& sections, const std::vector<MouseArea>& areas) {
    std::vector<Word> pattern;
    for (const MouseArea& a : areas) {
        for (uint32_t w : {a.kind, uint32_t(a.x), uint32_t(a.y), uint32_t(a.width), uint32_t(a.height),
                           uint32_t(a.cursor), a.help_id, a.flags, 0u}) {
            pattern.push_back(Word{w});
        }
        pattern.push_back(a.has_handler ? kAny : Word{0});
        pattern.push_back(Word{0});
    }
    const std::vector<uint32_t> found = sections.find(pattern);
    EXPECT_EQ(found.size(), 1u) << "the mouse list, exactly once";
    if (found.size() != 1) return 0;
    std::vector<uint32_t> handlers;
    for (size_t i = 0; i < areas.size(); ++i) {
        const uint32_t handler = gau.word(found[0], uint32_t(44 * i + 0x24));
        if (areas[i].has_handler) {
            EXPECT_TRUE(sections.is_code(handler)) << "area " << i << ": handler in the code";
            handlers.push_back(handler);
        }
    }
    std::sort(handlers.begin(), handlers.end());
    EXPECT_EQ(std::unique(handlers.begin(), handlers.end()), handlers.end()) << "one handler per area";
    return found[0];
}

// The sound-list entry: "CLICK" padded with zeros to 32 bytes, then a null
// set pointer; and the list { entry, null } that points to it.
inline void check_click_entry(const Sections& sections) {
    std::vector<Word> entry = {Word{'C' | 'L' << 8 | 'I' << 16 | uint32_t('C') << 24}, Word{'K'}};
    for (int i = 0; i < 7; ++i) entry.push_back(Word{0});
    const std::vector<uint32_t> found = sections.find(entry);
    ASSERT_EQ(found.size(), 1u) << "one 36-byte GAUGE_SOUND named CLICK";
    EXPECT_EQ(sections.find({Word{found[0]}, Word{0}}).size(), 1u) << "the sound list { &entry, null }";
}

// The click resource and the ordinal import every switch module carries.
inline void check_click_and_dsound(const gau::Module& gau, const Sections& sections) {
    const pe::Resource* click = gau.image.resource("#10", "CLICK");
    ASSERT_NE(click, nullptr) << "RCDATA CLICK";
    EXPECT_EQ(click->bytes.size(), 496u);
    bool found = false;
    for (const auto& imp : gau.image.imports()) {
        std::string dll = imp.dll;
        for (char& c : dll) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (dll != "DSOUND.DLL") continue;
        found = true;
        EXPECT_TRUE(imp.names.empty()) << "nothing from DSOUND.dll by name";
        EXPECT_EQ(imp.ordinals, std::vector<uint32_t>{1}) << "DirectSoundCreate by ordinal 1";
    }
    EXPECT_TRUE(found) << "imports DSOUND.dll";
    check_click_entry(sections);
}

// An icon's words past the head: no state variable unless given, no
// callback, the picture count, every host field zero.
inline void check_icon_tail(const gau::Module& gau, uint32_t icon, uint32_t state_variable, uint32_t image_count) {
    EXPECT_EQ(gau.word(icon, 0x00), 4u) << "icon";
    EXPECT_EQ(gau.word(icon, 0x3C), state_variable);
    for (uint32_t offset = 0x40; offset < 0x70; offset += 4) EXPECT_EQ(gau.word(icon, offset), 0u) << offset;
    EXPECT_EQ(gau.word(icon, 0x70), image_count);
    for (uint32_t offset = 0x74; offset < 0x84; offset += 4) EXPECT_EQ(gau.word(icon, offset), 0u) << offset;
}

// An element's head: resource, position, header, failures, flags.
inline void check_head(const gau::Module& gau, uint32_t element, uint32_t resource, int32_t x, int32_t y,
                       uint32_t failures, uint32_t flags) {
    EXPECT_EQ(gau.word(element, 0x04), resource);
    EXPECT_EQ(gau.signed_word(element, 0x08), x);
    EXPECT_EQ(gau.signed_word(element, 0x0C), y);
    for (uint32_t offset : {0x10u, 0x14u, 0x18u, 0x1Cu, 0x24u, 0x34u, 0x38u}) EXPECT_EQ(gau.word(element, offset), 0u) << offset;
    EXPECT_EQ(gau.word(element, 0x20), gau.header().va);
    EXPECT_EQ(gau.word(element, 0x2C), failures);
    EXPECT_EQ(gau.word(element, 0x30), flags);
}

// A failure list's words up to its terminating record.
inline std::vector<uint32_t> failure_words(const gau::Module& gau, uint32_t list) {
    std::vector<uint32_t> out;
    for (uint32_t at = list;; at += 12) {
        for (uint32_t i = 0; i < 3; ++i) out.push_back(gau.word(at, 4 * i));
        if (gau.word(at) == 0 || out.size() > 30) break;
    }
    return out;
}

// A bitmap resource's width, height and depth.
struct Bitmap {
    int32_t width, height;
    int bits;
};
inline std::optional<Bitmap> bitmap(const gau::Module& gau, uint32_t resource) {
    const pe::Resource* r = gau.image.resource("#2", "#" + std::to_string(resource));
    if (r == nullptr || r->bytes.size() < 40) return std::nullopt;
    auto word = [&](size_t at) { return int32_t(r->bytes[at] | r->bytes[at + 1] << 8 | r->bytes[at + 2] << 16 | r->bytes[at + 3] << 24); };
    return Bitmap{word(4), word(8), r->bytes[14]};
}

}  // namespace gau_records
