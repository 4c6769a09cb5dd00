// Pixel work for the panel's frames: the moving parts of a gauge painted
// straight into the canvas's pixels, inside the rectangle that changed and
// nowhere else, with nothing allocated once a picture's tables are made.
//
// Pixels are 32-bit 0xAARRGGBB words with premultiplied colour (a picture's
// see-through pixels are 0); the canvas's own top byte means nothing.
// Pictures turned or scaled are sampled as cairo's default filter samples
// them at a panel's scales: at each canvas pixel's centre, bilinear between
// the four nearest picture pixels, so edges stay smooth. A stretch of one
// colour in the picture (the sky, the ground, the see-through around a
// needle) is found from a table and filled without sampling each pixel.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace render::raster {

// Columns [left, right) of rows [top, bottom).
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;

    bool empty() const { return right <= left || bottom <= top; }
    Box meet(const Box& o) const;  // the pixels in both
    Box join(const Box& o) const;  // the smallest box holding both
    bool operator==(const Box&) const = default;
};

// A picture's pixels in memory, rows `stride` pixels apart.
struct Pixels {
    uint32_t* data = nullptr;
    int stride = 0;
    int width = 0, height = 0;

    uint32_t* row(int y) const { return data + static_cast<std::ptrdiff_t>(y) * stride; }
    Box box() const { return {0, 0, width, height}; }
};

// Where a picture (or a mask) is see-through, opaque or in between, row by
// row: the runs of pixels that are not see-through, each wholly opaque or not.
class Runs {
public:
    struct Run {
        int start, end;  // columns [start, end)
        bool opaque;
    };
    // From 32-bit premultiplied pixels (alpha in the top byte).
    static Runs of_pixels(const uint32_t* data, int stride, int width, int height);
    // From an 8-bit alpha mask, `stride` bytes a row.
    static Runs of_mask(const uint8_t* data, int stride, int width, int height);

    const Run* begin(int y) const { return runs_.data() + row_start_[static_cast<size_t>(y)]; }
    const Run* end(int y) const { return runs_.data() + row_start_[static_cast<size_t>(y) + 1]; }
    int height() const { return static_cast<int>(row_start_.size()) - 1; }
    // The pixels that are not see-through (an empty box when none is).
    const Box& bounds() const { return bounds_; }

    // Square tiles of kTile >> level pixels from the corner, level 0 or 1:
    // wholly see-through, wholly opaque, or neither.
    static constexpr int kTile = 16;
    enum Tile : uint8_t { SeeThrough, Opaque, Mixed };
    Tile tile(int level, int tx, int ty) const {
        const int columns = columns_[level];
        if (tx < 0 || ty < 0 || tx >= columns) return SeeThrough;
        const size_t at = static_cast<size_t>(ty) * columns + tx;
        return at < tiles_[level].size() ? static_cast<Tile>(tiles_[level][at]) : SeeThrough;
    }

private:
    template <typename Alpha>
    void build(int width, int height, Alpha alpha);

    std::vector<Run> runs_;
    std::vector<uint32_t> row_start_;
    Box bounds_;
    std::vector<uint8_t> tiles_[2];
    int columns_[2] = {};
};

// Beyond its edges a picture is see-through, or its edge pixels carry on.
enum class Edge { None, Pad };

// A picture sampled through a transformation. Keeps, for each pixel, how far
// around it every pixel has its colour, so that a stretch of samples in one
// colour is painted without weighing each.
class Texture {
public:
    Texture(const uint32_t* data, int stride, int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return stride_; }
    uint32_t at(int x, int y) const { return data_[static_cast<std::ptrdiff_t>(y) * stride_ + x]; }
    const uint32_t* row(int y) const { return data_ + static_cast<std::ptrdiff_t>(y) * stride_; }
    // The colour of pixel (x, y), which may lie beyond the edges, and how
    // many pixels around it (chessboard distance) surely have that colour.
    void around(int64_t x, int64_t y, Edge edge, uint32_t& colour, int& reach) const;
    // True, with the colour, when columns [x0, x1] of rows [y0, y1] (inside
    // the picture) all have one colour.
    bool one_colour(int x0, int y0, int x1, int y1, uint32_t& colour) const;
    // The pixels that are not wholly see-through (0).
    const Box& shown() const { return shown_; }

private:
    const uint32_t* data_;
    int stride_, width_, height_;
    std::vector<uint8_t> reach_padded_;  // width x height
    std::vector<uint8_t> reach_bare_;    // (width + 2) x (height + 2): a see-through ring around
    std::vector<uint16_t> same_;         // pixels from each rightwards with its colour (at most 65535)
    Box shown_;
};

// Canvas point (x, y) to picture point (xx x + xy y + x0, yx x + yy y + y0).
struct Affine {
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
};

struct Source {
    const Texture* texture = nullptr;
    Affine to_texture;
    Edge edge = Edge::None;
};

// An 8-bit mask placed with its corner at canvas pixel (x, y).
struct Mask {
    const uint8_t* data = nullptr;
    int stride = 0;  // bytes
    const Runs* runs = nullptr;
    int x = 0, y = 0;
};

// The source over the canvas inside `clip`.
void sample_over(const Pixels& canvas, const Box& clip, const Source& source);
// The source over the canvas inside `clip`, through the mask.
void sample_over(const Pixels& canvas, const Box& clip, const Source& source, const Mask& mask);
// The source over the canvas inside `clip` and inside the rectangle
// (left, top)-(right, bottom) of canvas coordinates, its edge pixels partly
// covered as a filled rectangle covers them.
void sample_over(const Pixels& canvas, const Box& clip, const Source& source, double left, double top, double right,
                 double bottom);
// A picture (premultiplied) with its corner at canvas pixel (x, y) over the
// canvas inside `clip`; `runs` are the picture's.
void picture_over(const Pixels& canvas, const Box& clip, const Pixels& picture, const Runs& runs, int x, int y);
// Rows of `from` (its corner at canvas pixel (x, y)) copied into the canvas inside `clip`.
void copy(const Pixels& canvas, const Box& clip, const Pixels& from, int x, int y);
// The canvas inside `clip` filled with one colour.
void fill(const Pixels& canvas, const Box& clip, uint32_t colour);

inline void Texture::around(int64_t x, int64_t y, Edge edge, uint32_t& colour, int& reach) const {
    if (edge == Edge::Pad) {
        const int cx = static_cast<int>(std::clamp<int64_t>(x, 0, width_ - 1));
        const int cy = static_cast<int>(std::clamp<int64_t>(y, 0, height_ - 1));
        colour = at(cx, cy);
        reach = reach_padded_[static_cast<size_t>(cy) * width_ + cx];
        return;
    }
    if (x >= -1 && y >= -1 && x <= width_ && y <= height_) {
        const bool inside = x >= 0 && y >= 0 && x < width_ && y < height_;
        colour = inside ? at(static_cast<int>(x), static_cast<int>(y)) : 0;
        reach = reach_bare_[static_cast<size_t>(y + 1) * (width_ + 2) + static_cast<size_t>(x + 1)];
        return;
    }
    // Beyond the ring: see-through up to the cells next to the picture.
    const int64_t away = std::max({-1 - x, x - width_, -1 - y, y - height_});
    colour = 0;
    reach = static_cast<int>(std::min<int64_t>(away, 255));
}

}  // namespace render::raster
