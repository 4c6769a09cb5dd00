// Plain pixel containers shared by the renderer, the quantiser and the
// bitmap writer.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace artgen {

struct Rgb8 {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

// The two colours with a meaning of their own in the host: pure black is "see
// through" in pictures drawn with black transparency, and the window colour
// lets the moving picture behind a window show.
inline constexpr Rgb8 kKeyBlack{0, 0, 0};
inline constexpr Rgb8 kKeyWindow{1, 1, 1};

inline bool isKey(Rgb8 c) { return c == kKeyBlack || c == kKeyWindow; }

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<Rgb8> pixels;  // row-major, top row first

    RgbImage() = default;
    RgbImage(int w, int h) : width(w), height(h), pixels(std::size_t(w) * h) {}
    Rgb8& at(int x, int y) { return pixels[std::size_t(y) * width + x]; }
    const Rgb8& at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

struct IndexedImage {
    int width = 0;
    int height = 0;
    std::array<Rgb8, 256> palette{};
    std::vector<std::uint8_t> indices;  // row-major, top row first

    Rgb8 colourAt(int x, int y) const {
        return palette[indices[std::size_t(y) * width + x]];
    }
};

}  // namespace artgen
