// Reads a built .gau file's records as the simulator's panel system finds
// them: behind the exports ImportTable and Linkage, the gauge header, the
// element tree, and the records no export leads to (the mouse list, the
// sound-list entry), which are found by their contents in the module's data.
// Every field is read at its byte offset in the 32-bit layout, named below
// after the field; nothing of the project's own headers is used, so a record
// laid out wrongly there shows here.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pe_image.h"

namespace gau {

// ---------------------------------------------------------------- layout
// Where each field lies, in bytes from the start of its record.
namespace layout {

namespace import_table {
inline constexpr uint32_t module_id = 0x00, table = 0x04, end_marker = 0x08;
}
namespace linkage {
inline constexpr uint32_t module_id = 0x00, module_init = 0x04, module_deinit = 0x08, reserved = 0x0C,
                          gauges = 0x18;
}
namespace gauge_header {
inline constexpr uint32_t version = 0x00, gauge_name = 0x04, element_list = 0x08, routines = 0x0C,  // seven
    reserved = 0x28, default_size = 0x2C, host = 0x30;                                              // ten words
}
namespace host_var {
inline constexpr uint32_t var_number = 0x00, size = 28;
}
namespace failure_record {
inline constexpr uint32_t key = 0x00, action = 0x04, reserved = 0x08, size = 12;
}
namespace scale_point {
inline constexpr uint32_t x = 0x00, y = 0x04, value = 0x08, host = 0x10, size = 24;
}
namespace highlight_range {
inline constexpr uint32_t size = 12;  // selection, first and last character
}

// The head every element starts with.
namespace element_head {
inline constexpr uint32_t kind = 0x00, resource_id = 0x04, position_x = 0x08, position_y = 0x0C,
                          previous_position_x = 0x10, previous_position_y = 0x14, image_offset_x = 0x18,
                          image_offset_y = 0x1C, gauge_header = 0x20, host_reserved = 0x24, next_elements = 0x28,
                          failures = 0x2C, image_flags = 0x30, reserved = 0x34, size = 60;
}
namespace static_image_element {
inline constexpr uint32_t image = 0x3C, size = 80;
}
namespace needle_element {
inline constexpr uint32_t value_var = 0x3C, value_callback = 0x58, reserved = 0x5C, needle_param_a = 0x68,
                          needle_param_b = 0x6C, scale_table = 0x70, scale_count = 0x74, needle_param_c = 0x78,
                          host = 0x7C, size = 224;
}
namespace string_element {
inline constexpr uint32_t source_vars = 0x3C, host_values = 0x90, value_callbacks = 0xA8, text_callback = 0xB4,
                          text = 0xB8, reserved = 0xBC, box_width = 0xC0, box_height = 0xC4, reserved2 = 0xC8,
                          text_colour = 0xD0, background_colour = 0xD4, highlight_colour = 0xD8, host = 0xDC,
                          font_name = 0xF8, font_weight = 0x118, font_charset = 0x11C, text_format = 0x120,
                          max_chars = 0x124, reserved3 = 0x128, highlights = 0x12C, host2 = 0x130, size = 312;
}
namespace slider_axis {
inline constexpr uint32_t var = 0x00, callback = 0x1C, scale = 0x20, reserved = 0x28, size = 44;
}
namespace slider_element {
inline constexpr uint32_t axis_x = 0x3C, axis_y = 0x68, host = 0x94, size = 168;
}
namespace icon_element {
inline constexpr uint32_t state_var = 0x3C, state_callback = 0x58, reserved = 0x5C, image_count = 0x70, host = 0x74,
                          size = 132;
}
namespace moving_axis {
inline constexpr uint32_t var = 0x00, callback = 0x1C, min = 0x20, max = 0x28, reserved = 0x30, size = 52;
}
namespace moving_image_element {
inline constexpr uint32_t axis_x = 0x3C, axis_y = 0x70, host = 0xA4, size = 248;
}
namespace sprite_axis {
inline constexpr uint32_t var = 0x00, callback = 0x1C, scale = 0x20, size = 40;
}
namespace sprite_element {
inline constexpr uint32_t axis_x = 0x3C, axis_y = 0x64, axis_rotation = 0x8C, texture_scale_x = 0xB4,
                          texture_scale_y = 0xB8, sprite_param_a = 0xBC, sprite_param_b = 0xC0, host = 0xC4,
                          size = 320;
}
namespace mouse_area {
inline constexpr uint32_t handler = 0x24, size = 44;  // eleven words
}
// A bitmap resource starts with a bare BITMAPINFOHEADER (no file header).
namespace bitmap_info {
inline constexpr uint32_t header_size = 0x00, width = 0x04, height = 0x08, bit_count = 0x0E;
}

}  // namespace layout

// Element kinds, drawing flags, mouse area kinds and actions, as the files hold them.
enum ElementKind : uint32_t { kStaticImage = 0, kNeedle = 1, kString = 2, kSlider = 3, kIcon = 4, kMovingImage = 5, kSprite = 6 };
inline constexpr uint32_t kHiddenFlag = 0x40000000;
inline constexpr uint32_t kNoResource = 0xFFFFFFFF;
enum MouseAreaKind : uint32_t { kParentArea = 1, kChildArea = 2, kEndOfMouseList = 3 };
inline constexpr uint32_t kMouseClick = 0x20000000, kMouseClickRepeat = 0x20200000;
inline constexpr int32_t kNoCursor = -1, kCursorUp = 1, kCursorDown = 2, kCursorHand = 5;

// ---------------------------------------------------------------- the file

// The .gau files of the build tree, or those of WEXA_GAU_DIR when it is set
// (a release's files, unpacked from its zip, are checked that way).
inline std::filesystem::path gau_dir() {
    const char* dir = std::getenv("WEXA_GAU_DIR");
    return dir != nullptr && *dir != '\0' ? std::filesystem::path(dir) : std::filesystem::path(WEXA_DIST_DIR);
}

// A module's file in the directory the win32 build writes, or in another.
inline std::filesystem::path module_file(const std::string& module,
                                         const std::filesystem::path& directory = gau_dir()) {
    return directory / (module + ".gau");
}

struct Header {
    uint32_t va;
    uint32_t version;
    std::string gauge_name;
    uint32_t element_list;
    uint32_t routines[7];  // query, install, initialize, update, generate, draw, kill
    uint32_t reserved;
    uint32_t default_size;
    uint32_t host[10];
};

class Module {
public:
    explicit Module(const std::string& module, const std::filesystem::path& directory = gau_dir())
        : image(module_file(module, directory).string()) {}

    pe::Image image;

    uint32_t word(uint32_t va, uint32_t offset = 0) const { return image.u32_va(va + offset); }
    int32_t signed_word(uint32_t va, uint32_t offset) const { return static_cast<int32_t>(word(va, offset)); }
    double number(uint32_t va, uint32_t offset) const { return image.f64_va(va + offset); }

    uint32_t import_table() const { return *image.export_va("ImportTable"); }
    uint32_t linkage() const { return *image.export_va("Linkage"); }

    Header header() const {
        namespace at = layout::gauge_header;
        Header h{};
        h.va = word(linkage(), layout::linkage::gauges);
        h.version = word(h.va, at::version);
        h.gauge_name = image.string_va(word(h.va, at::gauge_name));
        h.element_list = word(h.va, at::element_list);
        for (uint32_t i = 0; i < 7; ++i) h.routines[i] = word(h.va, at::routines + 4 * i);
        h.reserved = word(h.va, at::reserved);
        h.default_size = word(h.va, at::default_size);
        for (uint32_t i = 0; i < 10; ++i) h.host[i] = word(h.va, at::host + 4 * i);
        return h;
    }

    // A null-terminated list of element pointers.
    std::vector<uint32_t> pointer_list(uint32_t va) const {
        std::vector<uint32_t> out;
        for (uint32_t p = word(va); p != 0 && out.size() < 64; p = word(va, 4 * static_cast<uint32_t>(out.size()))) {
            out.push_back(p);
        }
        return out;
    }
    uint32_t background() const { return pointer_list(header().element_list).at(0); }
    std::vector<uint32_t> children(uint32_t element) const {
        const uint32_t list = word(element, layout::element_head::next_elements);
        return list ? pointer_list(list) : std::vector<uint32_t>{};
    }
    uint32_t failures(uint32_t element) const { return word(element, layout::element_head::failures); }
};

// The DLLs every Windows installation has; a gauge may import only these.
inline bool is_system_dll(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::set<std::string> system = {"kernel32.dll", "user32.dll", "msvcrt.dll", "advapi32.dll",
                                                 "dsound.dll", "gdi32.dll"};
    return system.count(name) == 1;
}

// ---------------------------------------------------------------- checks

// An element's head: what the gauge sets, and zeros in every host field.
// The failure list is checked when given.
struct Head {
    uint32_t kind;
    uint32_t resource_id;
    int32_t x, y;                // position
    int32_t offset_x, offset_y;  // image_offset
    uint32_t image_flags;
};

inline void expect_head(const Module& gau, uint32_t element, const Head& expected,
                        std::optional<uint32_t> failures = std::nullopt) {
    namespace at = layout::element_head;
    SCOPED_TRACE(::testing::Message() << "element with bitmap " << expected.resource_id);
    EXPECT_EQ(gau.word(element, at::kind), expected.kind);
    EXPECT_EQ(gau.word(element, at::resource_id), expected.resource_id);
    EXPECT_EQ(gau.signed_word(element, at::position_x), expected.x);
    EXPECT_EQ(gau.signed_word(element, at::position_y), expected.y);
    EXPECT_EQ(gau.word(element, at::previous_position_x), 0u);  // the host's
    EXPECT_EQ(gau.word(element, at::previous_position_y), 0u);
    EXPECT_EQ(gau.signed_word(element, at::image_offset_x), expected.offset_x);
    EXPECT_EQ(gau.signed_word(element, at::image_offset_y), expected.offset_y);
    EXPECT_EQ(gau.word(element, at::gauge_header), gau.header().va);
    EXPECT_EQ(gau.word(element, at::host_reserved), 0u);
    if (failures) EXPECT_EQ(gau.word(element, at::failures), *failures);
    EXPECT_EQ(gau.word(element, at::image_flags), expected.image_flags);
    EXPECT_EQ(gau.word(element, at::reserved), 0u);
    EXPECT_EQ(gau.word(element, at::reserved + 4), 0u);
}

// An embedded HOST_VAR: its number, and nothing of the host's filled in.
inline void expect_host_var(const Module& gau, uint32_t record, uint32_t offset, uint32_t number) {
    EXPECT_EQ(gau.word(record, offset + layout::host_var::var_number), number) << "variable at " << offset;
    for (uint32_t word = 4; word < layout::host_var::size; word += 4) {
        EXPECT_EQ(gau.word(record, offset + word), 0u) << offset + word;
    }
}

inline void expect_zeros(const Module& gau, uint32_t record, uint32_t from, uint32_t to) {
    for (uint32_t offset = from; offset < to; offset += 4) EXPECT_EQ(gau.word(record, offset), 0u) << offset;
}

// Key and action of each failure record up to the end record, which must be
// all zeros like the reserved word of every record. No list reads as empty.
inline std::vector<std::pair<int32_t, int32_t>> failure_list(const Module& gau, uint32_t list) {
    namespace at = layout::failure_record;
    std::vector<std::pair<int32_t, int32_t>> out;
    if (list == 0) return out;
    for (uint32_t record = list; out.size() < 64; record += at::size) {
        EXPECT_EQ(gau.word(record, at::reserved), 0u) << "failure " << out.size();
        if (gau.word(record, at::key) == 0) {
            EXPECT_EQ(gau.word(record, at::action), 0u) << "the end record";
            break;
        }
        out.emplace_back(gau.signed_word(record, at::key), gau.signed_word(record, at::action));
    }
    return out;
}
using Failures = std::vector<std::pair<int32_t, int32_t>>;

struct ScalePoint {
    int32_t x, y;
    double value;
    bool operator==(const ScalePoint&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const ScalePoint& p) {
    return out << "(" << p.x << ", " << p.y << ": " << p.value << ")";
}

inline std::vector<ScalePoint> scale_table(const Module& gau, uint32_t needle) {
    namespace at = layout::scale_point;
    std::vector<ScalePoint> out;
    const uint32_t table = gau.word(needle, layout::needle_element::scale_table);
    const uint32_t count = gau.word(needle, layout::needle_element::scale_count);
    for (uint32_t i = 0; table != 0 && i < count && i < 64; ++i) {
        const uint32_t point = table + at::size * i;
        out.push_back({gau.signed_word(point, at::x), gau.signed_word(point, at::y), gau.number(point, at::value)});
        EXPECT_EQ(gau.number(point, at::host), 0.0) << "the host's word of point " << i;
    }
    return out;
}

// An icon's words past the head: no state variable unless given, no
// callback, the picture count, every host field zero.
inline void expect_icon(const Module& gau, uint32_t icon, uint32_t state_variable, uint32_t image_count) {
    namespace at = layout::icon_element;
    EXPECT_EQ(gau.word(icon, layout::element_head::kind), uint32_t(kIcon));
    expect_host_var(gau, icon, at::state_var, state_variable);
    EXPECT_EQ(gau.word(icon, at::state_callback), 0u);
    expect_zeros(gau, icon, at::reserved, at::image_count);
    EXPECT_EQ(gau.word(icon, at::image_count), image_count);
    expect_zeros(gau, icon, at::host, at::size);
}

// Bitmap resources: 8-bit pictures of these sizes.
struct Bitmap {
    uint32_t resource;
    int32_t width, height;
};

inline void expect_bitmaps(const Module& gau, std::initializer_list<Bitmap> bitmaps) {
    namespace at = layout::bitmap_info;
    for (const Bitmap& b : bitmaps) {
        const pe::Resource* bitmap = gau.image.resource("#2", "#" + std::to_string(b.resource));
        ASSERT_NE(bitmap, nullptr) << b.resource;
        ASSERT_GE(bitmap->bytes.size(), 40u);
        auto word = [&](size_t offset) {
            return int32_t(bitmap->bytes[offset] | bitmap->bytes[offset + 1] << 8 | bitmap->bytes[offset + 2] << 16 |
                           bitmap->bytes[offset + 3] << 24);
        };
        EXPECT_EQ(word(at::header_size), 40) << b.resource;
        EXPECT_EQ(word(at::width), b.width) << b.resource;
        EXPECT_EQ(word(at::height), b.height) << b.resource;
        EXPECT_EQ(bitmap->bytes[at::bit_count], 8) << b.resource;
    }
}

// A mouse area as its eleven words; the handler is checked apart.
struct MouseArea {
    uint32_t kind;
    int32_t x, y, width, height, cursor;
    uint32_t help_id, flags;
    bool has_handler;
};

// Finds the one mouse list that holds exactly these areas, from its parent to
// its end record, checks every word of it (each handler a routine of the
// module's code, no two areas the same) and returns its address (0 when it
// is not there).
inline uint32_t expect_mouse_list(const Module& gau, const std::vector<MouseArea>& areas) {
    std::vector<pe::Word> pattern;
    for (const MouseArea& a : areas) {
        for (uint32_t w : {a.kind, uint32_t(a.x), uint32_t(a.y), uint32_t(a.width), uint32_t(a.height),
                           uint32_t(a.cursor), a.help_id, a.flags, 0u}) {
            pattern.push_back(pe::Word{w});
        }
        pattern.push_back(a.has_handler ? pe::kAnyWord : pe::Word{0});
        pattern.push_back(pe::Word{0});
    }
    const std::vector<uint32_t> found = gau.image.find(pattern);
    EXPECT_EQ(found.size(), 1u) << "the mouse list, exactly once";
    if (found.size() != 1) return 0;
    std::vector<uint32_t> handlers;
    for (uint32_t i = 0; i < areas.size(); ++i) {
        const uint32_t handler = gau.word(found[0], layout::mouse_area::size * i + layout::mouse_area::handler);
        if (areas[i].has_handler) {
            EXPECT_TRUE(gau.image.is_code(handler)) << "area " << i << ": handler in the code";
            handlers.push_back(handler);
        }
    }
    std::sort(handlers.begin(), handlers.end());
    EXPECT_EQ(std::unique(handlers.begin(), handlers.end()), handlers.end()) << "each area its own handler";
    return found[0];
}

// The mouse list of a gauge that takes no clicks: its parent area gives the
// help number, then the list ends.
inline void expect_help_only_mouse_list(const Module& gau, uint32_t help_id) {
    EXPECT_NE(expect_mouse_list(gau, {{kParentArea, 0, 0, 0, 0, kNoCursor, help_id, 0, false},
                                      {kEndOfMouseList, 0, 0, 0, 0, kNoCursor, 0, 0, false}}),
              0u);
}

// The click a switch plays: the RCDATA resource of 496 bytes, DirectSound
// imported by ordinal 1 only, and the sound-list entry: "CLICK" padded with
// zeros to 32 bytes, then a null set pointer; and the list { entry, null }
// that points to it.
inline void expect_click_and_dsound(const Module& gau) {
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

    std::vector<pe::Word> entry = {pe::Word{'C' | 'L' << 8 | 'I' << 16 | uint32_t('C') << 24}, pe::Word{'K'}};
    for (int i = 0; i < 7; ++i) entry.push_back(pe::Word{0});
    const std::vector<uint32_t> entries = gau.image.find(entry);
    ASSERT_EQ(entries.size(), 1u) << "one 36-byte GAUGE_SOUND named CLICK";
    EXPECT_EQ(gau.image.find({pe::Word{entries[0]}, pe::Word{0}}).size(), 1u) << "the sound list { &entry, null }";
}

}  // namespace gau
