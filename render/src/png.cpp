/*
 * Turns pixels into PNG data in memory, with libdeflate doing the compression and the checksums.
 * Pixels pass through PngDeflater, which filters the rows and packs them into one zlib stream, and
 * encode_png then wraps that stream in the signature and chunks. The gauge and panel functions
 * first draw on a canvas of their own and hand it to the same encoder. An empty string means that
 * there was nothing to encode or that compression failed.
 */
#include "render/png.h"

#include <libdeflate.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace render {

// PNG stores its numbers with the highest byte first, whatever the machine's own order: 0x01020304
// becomes 1, 2, 3, 4.
void put_png_u32(unsigned char* at, uint32_t value) {
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
}

void put_png_u16(unsigned char* at, uint16_t value) {
    at[0] = static_cast<unsigned char>(value >> 8);
    at[1] = static_cast<unsigned char>(value);
}

// The length counts the data alone, without the type or the checksum.
void png_chunk_head(unsigned char head[8], const char type[4], size_t size) {
    put_png_u32(head, static_cast<uint32_t>(size));
    std::memcpy(head + 4, type, 4);
}

// The checksum covers type and data but not the length. Empty data is skipped because
// libdeflate_crc32 returns its starting value for a null buffer, which would lose the type's part
// for a chunk such as IEND.
uint32_t png_chunk_crc(const char type[4], const unsigned char* data, size_t size) {
    uint32_t crc = libdeflate_crc32(0, type, 4);
    if (size > 0) crc = libdeflate_crc32(crc, data, size);
    return crc;
}

void png_image_header(unsigned char header[13], int width, int height, bool alpha) {
    put_png_u32(header, static_cast<uint32_t>(width));
    put_png_u32(header + 4, static_cast<uint32_t>(height));
    header[8] = 8;   // bits per sample
    // compress() writes three bytes per pixel, so its rows belong with a header made without
    // alpha.
    header[9] = alpha ? 6 : 2;  // RGBA or RGB
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering
    header[12] = 0;  // not interlaced
}

// ------------------------------------------------------------ PngDeflater

PngDeflater::PngDeflater(int level) : level_(std::clamp(level, 0, 9)) {}

PngDeflater::~PngDeflater() {
    if (compressor_) libdeflate_free_compressor(compressor_);
}

// Takes the rectangle at (x, y) and drops its alpha. Each row becomes a filter byte and three
// bytes per pixel, so 100 pixels make 301 bytes.
bool PngDeflater::compress(const uint32_t* pixels, size_t stride, int x, int y, int width, int height, size_t room) {
    const size_t row_bytes = 1 + static_cast<size_t>(width) * 3;
    filtered_.resize(row_bytes * height);
    for (int r = 0; r < height; ++r) {
        // The stride is in bytes, so the row is found on a byte pointer before x is added in
        // pixels.
        const auto* src = reinterpret_cast<const uint32_t*>(reinterpret_cast<const unsigned char*>(pixels) +
                                                            static_cast<size_t>(y + r) * stride) + x;
        unsigned char* dst = filtered_.data() + row_bytes * r;
        dst[0] = 1;  // "Sub": each byte less its left neighbour's
        // Starts at zero again for each row, as the filter has no left neighbour for the first
        // pixel.
        uint32_t left = 0;
        for (int c = 0; c < width; ++c) {
            const uint32_t p = src[c];
            // Only the low byte of the difference is kept, so it wraps: 0x10 after 0x20 gives
            // 0xF0, and a decoder adding modulo 256 gets 0x10 back.
            dst[1 + c * 3] = static_cast<unsigned char>((p >> 16) - (left >> 16));
            dst[2 + c * 3] = static_cast<unsigned char>((p >> 8) - (left >> 8));
            dst[3 + c * 3] = static_cast<unsigned char>(p - left);
            left = p;
        }
    }
    return compress_filtered(filtered_.data(), filtered_.size(), room);
}

// The rows must already begin with their filter bytes. The compressor is made on first use and
// kept for later calls.
bool PngDeflater::compress_filtered(const unsigned char* rows, size_t size, size_t room) {
    if (!compressor_) compressor_ = libdeflate_alloc_compressor(level_);
    if (!compressor_) return false;
    const size_t bound = libdeflate_zlib_compress_bound(compressor_, size);
    // The buffer only grows, so repeated calls reuse it; size_ tells how much of it counts,
    // including the `room` bytes left free at the front.
    if (packed_.size() < room + bound) packed_.resize(room + bound);
    const size_t packed = libdeflate_zlib_compress(compressor_, rows, size, packed_.data() + room, bound);
    if (packed == 0) return false;
    size_ = room + packed;
    return true;
}

// ------------------------------------------------------------ whole files

void append_png_chunk(std::string& out, const char type[4], const unsigned char* data, size_t size) {
    unsigned char head[8], tail[4];
    png_chunk_head(head, type, size);
    put_png_u32(tail, png_chunk_crc(type, data, size));
    out.append(reinterpret_cast<const char*>(head), 8);
    out.append(reinterpret_cast<const char*>(data), size);
    out.append(reinterpret_cast<const char*>(tail), 4);
}

std::string encode_png(const uint32_t* pixels, int width, int height, size_t stride) {
    PngDeflater deflater(1);
    // The size test comes first, because a negative width or height would turn into a huge size_t
    // in compress().
    if (width <= 0 || height <= 0 || !deflater.compress(pixels, stride, 0, 0, width, height)) return {};
    std::string out("\x89PNG\r\n\x1a\n", 8);
    unsigned char header[13];
    png_image_header(header, width, height);
    append_png_chunk(out, "IHDR", header, sizeof header);
    append_png_chunk(out, "IDAT", deflater.data(), deflater.size());
    append_png_chunk(out, "IEND", nullptr, 0);
    return out;
}

std::string encode_png(const Canvas& canvas, const PanelChange& area) {
    // The one-argument form calls back here with PanelChange::whole, so that must count as changed
    // or the two would call each other endlessly.
    if (!area.changed) return encode_png(canvas);
    // Both edges are clamped, not the width: x = -10 with a width of 30 leaves columns 0 to 20.
    const int left = std::clamp(area.x, 0, canvas.width()), top = std::clamp(area.y, 0, canvas.height());
    const int right = std::clamp(area.x + area.width, 0, canvas.width());
    const int bottom = std::clamp(area.y + area.height, 0, canvas.height());
    if (right <= left || bottom <= top) return {};
    const auto* first = canvas.row(top) + left;
    // Rows of the part are still a whole canvas row apart, hence the canvas's stride.
    return encode_png(first, right - left, bottom - top, static_cast<size_t>(canvas.stride()));
}

std::string encode_png(const Canvas& canvas) { return encode_png(canvas, PanelChange::whole(canvas)); }

std::string gauge_png(const host::Gauge& gauge, double scale, uint32_t background_rgb, int32_t selection) {
    // The first element's picture sets the size; without one the gauge is taken as 64 x 64.
    const host::Picture* background = gauge.elements.empty() ? nullptr : gauge.elements[0].picture;
    const int width = background ? background->width() : 64, height = background ? background->height() : 64;
    host::Placement placed;
    // However small the scale, at least one pixel remains for the canvas.
    placed.width = std::max(1, static_cast<int>(std::lround(width * scale)));
    placed.height = std::max(1, static_cast<int>(std::lround(height * scale)));
    Canvas canvas(placed.width, placed.height);
    canvas.fill(background_rgb);
    PanelRenderer renderer;
    renderer.draw_gauge(canvas, gauge, placed, selection);
    return encode_png(canvas);
}

// Drawn at the layout's own size, without scaling.
std::string panel_png(host::Host& host, const host::PanelLayout& layout) {
    Canvas canvas(layout.width, layout.height);
    PanelRenderer renderer;
    renderer.draw_panel(canvas, host, layout.background);
    return encode_png(canvas);
}

}  // namespace render
