// Pictures the host loads from a module's bitmap resources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// What a gauge sees behind a static image's `image` pointer: the picture's
// width and height 4 bytes in, as the install routine relies on.
struct PictureRecord {
    uint32_t tag;
    int32_t width;
    int32_t height;
};
static_assert(offsetof(PictureRecord, width) == 4 && offsetof(PictureRecord, height) == 8);

inline constexpr uint32_t kPictureTag = 0x54434950;  // "PICT"

// The two colours that pictures use as keys: black is see-through where an
// element's flags say so; the window colour lets a moving picture show.
inline constexpr uint32_t kBlack = 0x000000;
inline constexpr uint32_t kWindowColour = 0x010101;

struct Picture {
    PictureRecord record{kPictureTag, 0, 0};
    uint32_t resource_id = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows top to bottom

    int32_t width() const { return record.width; }
    int32_t height() const { return record.height; }
    uint32_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * record.width + x]; }
};

// Decodes a bitmap resource as Windows stores it (a BITMAPINFOHEADER, the
// palette, the rows; no file header). Handles 8-bit palettised and 24/32-bit
// uncompressed pictures, bottom-up or top-down. Returns false and says why in
// `error` for anything else or for a truncated resource.
bool decode_bitmap_resource(const unsigned char* data, size_t size, Picture& picture, std::string& error);

}  // namespace host
