/*
 * Turns an uncompressed 8, 24 or 32-bit bitmap resource, which starts at its header, into a
 * top-down array of 0x00RRGGBB pixels. Header, dimensions, palette and pixel span are all checked
 * against size before picture is touched, so a refused resource leaves picture as it was and puts
 * the reason in error. The little-endian readers take single bytes, so data needs no alignment.
 */
#include "host/picture.h"

#include <cstring>

namespace host {

namespace {

uint32_t read_u32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t read_u16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool decode_bitmap_resource(const unsigned char* data, size_t size, Picture& picture, std::string& error) {
    if (data == nullptr || size < 40) {
        error = "bitmap resource is shorter than its 40-byte header";
        return false;
    }
    const uint32_t header_size = read_u32(data);
    const int32_t width = static_cast<int32_t>(read_u32(data + 4));
    const int32_t signed_height = static_cast<int32_t>(read_u32(data + 8));
    const uint16_t bits = read_u16(data + 14);
    const uint32_t compression = read_u32(data + 16);
    uint32_t colours_used = read_u32(data + 32);
    if (header_size < 40 || header_size > size) {
        error = "bitmap resource has an unknown header size";
        return false;
    }
    // These limits also keep the later sums in range: negating the height cannot overflow, and the
    // largest pixel block, 65536 bytes a row times 16384 rows, is 2^30 and fits a 32-bit size_t.
    if (width <= 0 || signed_height == 0 || width > 16384 || signed_height > 16384 || signed_height < -16384) {
        error = "bitmap resource has an impossible size";
        return false;
    }
    if (compression != 0 || (bits != 8 && bits != 24 && bits != 32)) {
        error = "bitmap resource is not an uncompressed 8, 24 or 32-bit picture";
        return false;
    }
    const bool bottom_up = signed_height > 0;
    const int32_t height = bottom_up ? signed_height : -signed_height;

    size_t offset = header_size;
    uint32_t palette[256] = {};
    if (bits == 8) {
        if (colours_used == 0 || colours_used > 256) colours_used = 256;
        if (offset + 4ull * colours_used > size) {
            error = "bitmap resource ends inside its palette";
            return false;
        }
        for (uint32_t i = 0; i < colours_used; ++i) {
            const unsigned char* quad = data + offset + 4 * i;
            palette[i] = (uint32_t(quad[2]) << 16) | (uint32_t(quad[1]) << 8) | quad[0];
        }
        offset += 4ull * colours_used;
    }
    // Rows are padded to whole 4-byte words: 5 pixels of 24 bits are 120 bits, which round up to
    // 128, so 16 bytes.
    const size_t row_bytes = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
    if (offset + row_bytes * height > size) {
        error = "bitmap resource ends inside its pixels";
        return false;
    }

    picture.record = PictureRecord{kPictureTag, width, height};
    picture.pixels.assign(static_cast<size_t>(width) * height, 0);
    for (int32_t row = 0; row < height; ++row) {
        // A positive height stores the lowest row first: with height 3, stored row 0 lands in y 2.
        const int32_t y = bottom_up ? height - 1 - row : row;
        const unsigned char* src = data + offset + row_bytes * row;
        uint32_t* dst = &picture.pixels[static_cast<size_t>(y) * width];
        for (int32_t x = 0; x < width; ++x) {
            if (bits == 8) {
                // An index past colours_used finds a zeroed entry and gives black.
                dst[x] = palette[src[x]];
            } else {
                const unsigned char* p = src + x * (bits / 8);
                dst[x] = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
            }
        }
    }
    return true;
}

}  // namespace host
