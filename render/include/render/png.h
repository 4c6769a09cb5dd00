// PNG encoding of the panel's pictures: whole pictures as bytes (what the
// served page shows), and the pieces the animation writer puts into its
// frames. One encoder: rows of 0x??RRGGBB words (the top byte means nothing)
// become 8-bit RGB, each row filtered by its left neighbour ("Sub"), so the
// flat colour of a panel compresses well even at the fastest level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/panel.h"
#include "render/draw.h"

struct libdeflate_compressor;

namespace render {

// Compresses rectangles of pixels into a PNG's image data (a zlib stream,
// made by libdeflate: whole buffers at once, several times zlib's speed at
// its fastest levels). Keeps its compressor and buffers, so that encoding
// allocates nothing once they have grown to the largest rectangle.
class PngDeflater {
public:
    explicit PngDeflater(int level);
    ~PngDeflater();
    PngDeflater(const PngDeflater&) = delete;
    PngDeflater& operator=(const PngDeflater&) = delete;

    // The rectangle x, y, width, height of `pixels` (rows `stride` bytes
    // apart), filtered and compressed after `room` free bytes (for a frame
    // data chunk's sequence number). False when the compressor cannot be made.
    bool compress(const uint32_t* pixels, size_t stride, int x, int y, int width, int height, size_t room = 0);
    // Rows already filtered (each led by its filter type), compressed after
    // `room` free bytes.
    bool compress_filtered(const unsigned char* rows, size_t size, size_t room = 0);
    // The free bytes, then the compressed data.
    unsigned char* data() { return packed_.data(); }
    size_t size() const { return size_; }

private:
    int level_;
    libdeflate_compressor* compressor_ = nullptr;
    std::vector<unsigned char> filtered_;
    std::vector<unsigned char> packed_;
    size_t size_ = 0;
};

// A chunk's length and type (8 bytes), and its check value over type and data.
void png_chunk_head(unsigned char head[8], const char type[4], size_t size);
uint32_t png_chunk_crc(const char type[4], const unsigned char* data, size_t size);
// The image header's data (IHDR) of a picture of 8-bit RGB pixels, or RGBA
// with `alpha`.
void png_image_header(unsigned char header[13], int width, int height, bool alpha = false);
// A whole chunk (length, type, data, check value) added to `out`.
void append_png_chunk(std::string& out, const char type[4], const unsigned char* data, size_t size);
// Big-endian numbers as PNG writes them.
void put_png_u32(unsigned char* at, uint32_t value);
void put_png_u16(unsigned char* at, uint16_t value);

// A whole PNG file of the rectangle of a picture, written for speed rather
// than size (compression level 1).
std::string encode_png(const uint32_t* pixels, int width, int height, size_t stride);
// The part of the canvas inside `area` (the whole canvas when nothing changed).
std::string encode_png(const Canvas& canvas, const PanelChange& area);
std::string encode_png(const Canvas& canvas);

// One gauge drawn on its own at `scale` on the background colour, every
// element afresh, as a PNG.
std::string gauge_png(const host::Gauge& gauge, double scale, uint32_t background_rgb, int32_t selection);
// The panel drawn afresh at its own size, as a PNG.
std::string panel_png(host::Host& host, const host::PanelLayout& layout);

}  // namespace render
