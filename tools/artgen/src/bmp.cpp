/*
 * Builds a complete bitmap file in memory from an indexed picture. encodeBmp reserves the final
 * size, then appends file header, info header, palette and pixel rows; the order of the appends is
 * the file layout. put16 and put32 write numbers lowest byte first by shifting, so the result
 * doesn't depend on the host's byte order.
 */
#include "bmp.hpp"

namespace artgen {
namespace {

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> encodeBmp(const IndexedImage& image) {
    constexpr std::uint32_t kFileHeader = 14, kInfoHeader = 40, kPalette = 256 * 4;
    constexpr std::uint32_t kPixelsAt = kFileHeader + kInfoHeader + kPalette;
    constexpr std::int32_t kPixelsPerMetre = 2835;  // 72 dpi
    // Rows are padded to a multiple of four bytes: width 19 gives stride 20, so a 19 x 56 picture
    // has 1120 pixel bytes after 1078 bytes of headers and palette.
    const std::uint32_t stride = (std::uint32_t(image.width) + 3) & ~3u;
    const std::uint32_t pixelBytes = stride * std::uint32_t(image.height);

    std::vector<std::uint8_t> out;
    out.reserve(kPixelsAt + pixelBytes);
    out.push_back('B');
    out.push_back('M');
    put32(out, kPixelsAt + pixelBytes);
    put16(out, 0);
    put16(out, 0);
    put32(out, kPixelsAt);

    put32(out, kInfoHeader);
    put32(out, std::uint32_t(image.width));
    put32(out, std::uint32_t(image.height));  // positive: rows stored bottom-up
    put16(out, 1);                            // planes
    put16(out, 8);                            // bits per pixel
    put32(out, 0);                            // uncompressed
    put32(out, pixelBytes);
    put32(out, kPixelsPerMetre);
    put32(out, kPixelsPerMetre);
    put32(out, 256);  // colours used
    put32(out, 0);    // all colours important

    for (const Rgb8& c : image.palette) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    // The image holds its top row first, so it is walked backwards to match the positive height
    // above.
    for (int y = image.height - 1; y >= 0; --y) {
        const auto row = image.indices.begin() + std::ptrdiff_t(y) * image.width;
        out.insert(out.end(), row, row + image.width);
        out.insert(out.end(), stride - std::uint32_t(image.width), 0);
    }
    return out;
}

}  // namespace artgen
