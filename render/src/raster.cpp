#include "raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace render::raster {

Box Box::meet(const Box& o) const {
    return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
}

Box Box::join(const Box& o) const {
    if (empty()) return o;
    if (o.empty()) return *this;
    return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
}

// A picture's runs and tiles, from what its pixels' alpha is.
template <typename Alpha>
void Runs::build(int width, int height, Alpha alpha) {
    row_start_.assign(static_cast<size_t>(std::max(height, 0)) + 1, 0);
    for (int level = 0; level < 2; ++level) {
        const int size = kTile >> level;
        columns_[level] = (std::max(width, 0) + size - 1) / size;
        tiles_[level].assign(static_cast<size_t>(columns_[level]) * ((std::max(height, 0) + size - 1) / size), 0xFF);
    }
    for (int y = 0; y < height; ++y) {
        row_start_[static_cast<size_t>(y)] = static_cast<uint32_t>(runs_.size());
        for (int x = 0; x < width;) {
            const uint32_t a = alpha(x, y);
            if (a == 0) {
                ++x;
                continue;
            }
            const bool opaque = a == 255;
            int end = x + 1;
            while (end < width) {
                const uint32_t b = alpha(end, y);
                if (b == 0 || (b == 255) != opaque) break;
                ++end;
            }
            runs_.push_back({x, end, opaque});
            bounds_ = bounds_.join(Box{x, y, end, y + 1});
            x = end;
        }
        for (int x = 0; x < width; ++x) {
            const uint32_t a = alpha(x, y);
            const uint8_t kind = a == 0 ? SeeThrough : a == 255 ? Opaque : Mixed;
            for (int level = 0; level < 2; ++level) {
                const int size = kTile >> level;
                uint8_t& t = tiles_[level][static_cast<size_t>(y / size) * columns_[level] + x / size];
                t = t == 0xFF ? kind : (t == kind ? t : static_cast<uint8_t>(Mixed));
            }
        }
    }
    // A tile that reaches past the picture's edge has see-through beyond it.
    for (int level = 0; level < 2; ++level) {
        const int size = kTile >> level;
        const int rows = static_cast<int>(tiles_[level].size()) / std::max(columns_[level], 1);
        for (int ty = 0; ty < rows; ++ty) {
            for (int tx = 0; tx < columns_[level]; ++tx) {
                uint8_t& t = tiles_[level][static_cast<size_t>(ty) * columns_[level] + tx];
                const bool cut = (tx + 1) * size > width || (ty + 1) * size > height;
                if (cut && t != SeeThrough) t = Mixed;
            }
        }
    }
    row_start_[static_cast<size_t>(std::max(height, 0))] = static_cast<uint32_t>(runs_.size());
}

Runs Runs::of_pixels(const uint32_t* data, int stride, int width, int height) {
    Runs r;
    r.build(width, height, [&](int x, int y) { return data[static_cast<std::ptrdiff_t>(y) * stride + x] >> 24; });
    return r;
}

Runs Runs::of_mask(const uint8_t* data, int stride, int width, int height) {
    Runs r;
    r.build(width, height, [&](int x, int y) { return uint32_t{data[static_cast<std::ptrdiff_t>(y) * stride + x]}; });
    return r;
}

namespace {

// How far around each cell of a grid every cell has its colour: 0 on a cell
// next to another colour (one of its eight neighbours), else the chessboard
// distance to the nearest such cell (at most 255). Along any path from a cell
// to one of another colour the colour changes somewhere, at a cell next to
// another colour, so every cell nearer than that has the first cell's colour.
template <typename Colour>
std::vector<uint8_t> reach_table(int width, int height, Colour colour) {
    std::vector<uint8_t> reach(static_cast<size_t>(width) * static_cast<size_t>(height), 255);
    auto at = [&](int x, int y) -> uint8_t& { return reach[static_cast<size_t>(y) * width + x]; };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t c = colour(x, y);
            for (int dy = -1; dy <= 1 && at(x, y) != 0; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < width && ny < height && colour(nx, ny) != c) {
                        at(x, y) = 0;
                        break;
                    }
                }
            }
        }
    }
    auto nearer = [](uint8_t& cell, uint8_t neighbour) {
        if (neighbour < 255 && neighbour + 1 < cell) cell = static_cast<uint8_t>(neighbour + 1);
    };
    for (int y = 0; y < height; ++y) {  // from above and the left
        for (int x = 0; x < width; ++x) {
            uint8_t& cell = at(x, y);
            if (x > 0) nearer(cell, at(x - 1, y));
            if (y > 0) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (x + dx >= 0 && x + dx < width) nearer(cell, at(x + dx, y - 1));
                }
            }
        }
    }
    for (int y = height - 1; y >= 0; --y) {  // from below and the right
        for (int x = width - 1; x >= 0; --x) {
            uint8_t& cell = at(x, y);
            if (x + 1 < width) nearer(cell, at(x + 1, y));
            if (y + 1 < height) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (x + dx >= 0 && x + dx < width) nearer(cell, at(x + dx, y + 1));
                }
            }
        }
    }
    return reach;
}

}  // namespace

Texture::Texture(const uint32_t* data, int stride, int width, int height)
    : data_(data), stride_(stride), width_(std::max(width, 0)), height_(std::max(height, 0)) {
    // Edge pixels carried on: a cell beyond the edges has its nearest edge
    // pixel's colour, and no fewer cells around it share that colour than
    // around that edge pixel.
    reach_padded_ = reach_table(width_, height_, [&](int x, int y) { return at(x, y); });
    // See-through beyond the edges: the picture with a ring of see-through
    // cells around it; farther out every cell is see-through.
    reach_bare_ = reach_table(width_ + 2, height_ + 2, [&](int x, int y) {
        return (x >= 1 && y >= 1 && x <= width_ && y <= height_) ? at(x - 1, y - 1) : 0u;
    });
    same_.resize(static_cast<size_t>(width_) * height_);
    for (int y = 0; y < height_; ++y) {
        const uint32_t* row = this->row(y);
        uint16_t* same = same_.data() + static_cast<size_t>(y) * width_;
        for (int x = width_ - 1; x >= 0; --x) {
            same[x] = (x + 1 < width_ && row[x + 1] == row[x]) ? static_cast<uint16_t>(std::min(same[x + 1] + 1, 65535))
                                                                : 1;
            if (row[x] != 0) shown_ = shown_.join(Box{x, y, x + 1, y + 1});
        }
    }
}

bool Texture::one_colour(int x0, int y0, int x1, int y1, uint32_t& colour) const {
    colour = at(x0, y0);
    const int needed = x1 - x0 + 1;
    for (int y = y0; y <= y1; ++y) {
        if (at(x0, y) != colour || same_[static_cast<size_t>(y) * width_ + x0] < needed) return false;
    }
    return true;
}

namespace {

// A pixel's four channels spread over four 16-bit lanes (blue, red, green,
// alpha from the bottom), so that one 64-bit multiply weighs them all.
constexpr uint64_t kLanes = 0x00FF00FF00FF00FFull;

inline uint64_t spread(uint32_t p) { return (p & 0x00FF00FFu) | (uint64_t{p & 0xFF00FF00u} << 24); }
inline uint32_t gather(uint64_t e) {
    return static_cast<uint32_t>(e & 0x00FF00FFu) | static_cast<uint32_t>((e >> 24) & 0xFF00FF00u);
}
// a + (b - a) w / 256 in every lane, w in [0, 256].
inline uint64_t lerp(uint64_t a, uint64_t b, uint32_t w) { return ((a * (256 - w) + b * w) >> 8) & kLanes; }
// Every lane times m / 255, rounded.
inline uint64_t times(uint64_t e, uint32_t m) {
    const uint64_t t = e * m + 0x0080008000800080ull;
    return ((t + ((t >> 8) & kLanes)) >> 8) & kLanes;
}

inline uint32_t bilinear(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, uint32_t wx, uint32_t wy) {
    return gather(lerp(lerp(spread(tl), spread(tr), wx), lerp(spread(bl), spread(br), wx), wy));
}

// Premultiplied s over d.
inline uint32_t over(uint32_t s, uint32_t d) {
    const uint32_t a = s >> 24;
    if (a == 255) return s;
    if (a == 0) return d;  // premultiplied: no alpha, no colour
    return s + gather(times(spread(d), 255 - a));
}

inline uint32_t masked(uint32_t s, uint32_t m) { return m == 255 ? s : gather(times(spread(s), m)); }

// Positions in the picture: 16.16 fixed point, half a pixel taken off, so
// the whole part is the top-left of the four pixels sampled and the
// fraction weighs them.
constexpr double kOne = 65536.0;
// Farther than this (in picture pixels) a sample stands for nothing useful,
// and the sums could overflow.
constexpr double kFar = 1e9;

struct Walk {
    int64_t u = 0, v = 0, du = 0, dv = 0;
};

bool usable(const Affine& a) {
    for (double d : {a.xx, a.yx, a.xy, a.yy, a.x0, a.y0}) {
        if (!std::isfinite(d)) return false;
    }
    return std::fabs(a.xx) < 1e6 && std::fabs(a.yx) < 1e6 && std::fabs(a.xy) < 1e6 && std::fabs(a.yy) < 1e6;
}

inline uint32_t tap(const Texture& t, int64_t x, int64_t y, Edge edge) {
    if (edge == Edge::Pad) {
        return t.at(static_cast<int>(std::clamp<int64_t>(x, 0, t.width() - 1)),
                    static_cast<int>(std::clamp<int64_t>(y, 0, t.height() - 1)));
    }
    if (x < 0 || y < 0 || x >= t.width() || y >= t.height()) return 0;
    return t.at(static_cast<int>(x), static_cast<int>(y));
}

inline uint32_t sample(const Texture& t, int64_t u, int64_t v, Edge edge) {
    const int64_t ix = u >> 16, iy = v >> 16;
    const uint32_t wx = static_cast<uint32_t>(u >> 8) & 0xFF, wy = static_cast<uint32_t>(v >> 8) & 0xFF;
    if (static_cast<uint64_t>(ix) < static_cast<uint64_t>(t.width() - 1) &&
        static_cast<uint64_t>(iy) < static_cast<uint64_t>(t.height() - 1)) {
        const uint32_t* p = t.row(static_cast<int>(iy)) + ix;
        return bilinear(p[0], p[1], p[t.stride()], p[t.stride() + 1], wx, wy);
    }
    return bilinear(tap(t, ix, iy, edge), tap(t, ix + 1, iy, edge), tap(t, ix, iy + 1, edge),
                    tap(t, ix + 1, iy + 1, edge), wx, wy);
}

// The source's sample at w, and its weight in the mask.
inline uint32_t sample_at(const Texture& t, const Walk& w, Edge edge, uint64_t last_x, uint64_t last_y) {
    const int64_t ix = w.u >> 16, iy = w.v >> 16;
    if (static_cast<uint64_t>(ix) < last_x && static_cast<uint64_t>(iy) < last_y) {
        const uint32_t* p = t.row(static_cast<int>(iy)) + ix;
        const uint32_t tl = p[0], tr = p[1], bl = p[t.stride()], br = p[t.stride() + 1];
        if (tl == tr && tl == bl && tl == br) return tl;  // four equal pixels need no weighing
        return bilinear(tl, tr, bl, br, static_cast<uint32_t>(w.u >> 8) & 0xFF, static_cast<uint32_t>(w.v >> 8) & 0xFF);
    }
    return sample(t, w.u, w.v, edge);
}

// Columns [xa, xb) of one canvas row painted from the source, pixel by
// pixel, the walk standing at xa. `mask` holds the mask's values from column
// xa on, or is null for no mask.
void paint_span(uint32_t* row, int xa, int xb, const Source& source, Walk w, const uint8_t* mask) {
    const Texture& t = *source.texture;
    const uint64_t last_x = static_cast<uint64_t>(t.width() - 1), last_y = static_cast<uint64_t>(t.height() - 1);
    if (mask == nullptr) {
        for (int x = xa; x < xb; ++x, w.u += w.du, w.v += w.dv) {
            row[x] = over(sample_at(t, w, source.edge, last_x, last_y), row[x]);
        }
        return;
    }
    for (int x = xa; x < xb; ++x, w.u += w.du, w.v += w.dv) {
        const uint32_t k = mask[x - xa];
        if (k != 0) row[x] = over(masked(sample_at(t, w, source.edge, last_x, last_y), k), row[x]);
    }
}

// Sample positions over the canvas in fixed point: pixel (x, y) samples the
// picture at (u0 + ux x + uy y, v0 + vx x + vy y).
struct Grid {
    int64_t u0 = 0, v0 = 0, ux = 0, vx = 0, uy = 0, vy = 0;

    Walk at(int x, int y) const { return {u0 + ux * x + uy * y, v0 + vx * x + vy * y, ux, vx}; }
};

// The grid over `area`; false when the picture lies too far off to sample.
bool grid_over(const Affine& a, const Box& area, Grid& g) {
    if (!usable(a)) return false;
    for (int x : {area.left, area.right}) {
        for (int y : {area.top, area.bottom}) {
            const double px = x + 0.5, py = y + 0.5;
            if (!(std::fabs(a.xx * px + a.xy * py + a.x0) < kFar) || !(std::fabs(a.yx * px + a.yy * py + a.y0) < kFar)) {
                return false;
            }
        }
    }
    g.u0 = std::llround((a.xx * 0.5 + a.xy * 0.5 + a.x0 - 0.5) * kOne);
    g.v0 = std::llround((a.yx * 0.5 + a.yy * 0.5 + a.y0 - 0.5) * kOne);
    g.ux = std::llround(a.xx * kOne);
    g.vx = std::llround(a.yx * kOne);
    g.uy = std::llround(a.xy * kOne);
    g.vy = std::llround(a.yy * kOne);
    return true;
}

// Blocks of canvas pixels: a block whose samples all weigh pixels of one
// colour (the sky, the ground, the see-through around a needle) is filled at
// once, known from its centre sample's reach; any other is split in four,
// down to blocks of a few pixels, which are sampled one by one.
constexpr int kBlock = Runs::kTile;
constexpr int kSmallestBlock = 4;

// The reach a size x size block's centre sample needs for the whole block
// to be of its colour: any other sample lies within half a block's steps of
// it, its top-left pixel one further (rounding down), its other pixels one
// more.
int block_reach(const Grid& g, int size) {
    const double half = size / 2.0;
    const double along_u = half * double(std::abs(g.ux) + std::abs(g.uy)) / kOne;
    const double along_v = half * double(std::abs(g.vx) + std::abs(g.vy)) / kOne;
    return static_cast<int>(std::min(std::floor(std::max(along_u, along_v)), 1e6)) + 3;
}

// One run's pixels [left, right) of a canvas row painted with one colour,
// through the mask from `mask` on (null: wholly).
void blend_run(uint32_t* row, int left, int right, uint32_t colour, const uint8_t* mask) {
    if (mask == nullptr && (colour >> 24) == 255) {
        std::fill(row + left, row + right, colour);
        return;
    }
    for (int x = left; x < right; ++x) {
        const uint32_t k = mask ? mask[x - left] : 255;
        if (k != 0) row[x] = over(masked(colour, k), row[x]);
    }
}

// Where the source is painted: everywhere, or through a mask, whose tiles
// the blocks then match (a block's corner on the mask's tile corners).
class Coverage {
public:
    explicit Coverage(const Mask* mask) : mask_(mask) {}

    // Calls paint(y, left, right, mask from left or null) for each run of
    // rows [top, bottom) within columns [left, right).
    template <typename Paint>
    void each_run(int top, int bottom, int left, int right, Paint&& paint) const {
        for (int y = top; y < bottom; ++y) {
            if (!mask_) {
                paint(y, left, right, nullptr);
                continue;
            }
            const int my = y - mask_->y;
            const uint8_t* row = mask_->data + static_cast<std::ptrdiff_t>(my) * mask_->stride;
            const Runs::Run* last = mask_->runs->end(my);
            for (const Runs::Run* run = mask_->runs->begin(my); run != last && run->start + mask_->x < right; ++run) {
                const int from = std::max(run->start + mask_->x, left), to = std::min(run->end + mask_->x, right);
                if (from < to) paint(y, from, to, run->opaque ? nullptr : row + (from - mask_->x));
            }
        }
    }
    // What the mask is over the size x size block with its corner at (x, y).
    Runs::Tile tile(int x, int y, int size) const {
        if (!mask_) return Runs::Opaque;
        const int level = size == Runs::kTile ? 0 : 1;
        return mask_->runs->tile(level, (x - mask_->x) / size, (y - mask_->y) / size);
    }
    // Where blocks start so that they match the mask's tiles.
    int block_start(int from, bool across) const {
        if (!mask_) return from;
        const int origin = across ? mask_->x : mask_->y;
        return origin + ((from - origin) / kBlock) * kBlock;  // the area starts within the mask
    }

private:
    const Mask* mask_;
};

// True, with the colour, when the n samples from w on all weigh pixels of
// one colour.
bool row_of_one_colour(const Texture& t, Edge edge, const Walk& w, int n, uint32_t& colour) {
    const int64_t ub = w.u + w.du * (n - 1), vb = w.v + w.dv * (n - 1);
    int64_t x0 = std::min(w.u, ub) >> 16, x1 = (std::max(w.u, ub) >> 16) + 1;
    int64_t y0 = std::min(w.v, vb) >> 16, y1 = (std::max(w.v, vb) >> 16) + 1;
    const int64_t width = t.width(), height = t.height();
    if (edge == Edge::Pad) {
        x0 = std::clamp<int64_t>(x0, 0, width - 1);
        x1 = std::clamp<int64_t>(x1, 0, width - 1);
        y0 = std::clamp<int64_t>(y0, 0, height - 1);
        y1 = std::clamp<int64_t>(y1, 0, height - 1);
    } else {
        if (x1 < 0 || y1 < 0 || x0 >= width || y0 >= height) {
            colour = 0;
            return true;
        }
        if (x0 < 0 || y0 < 0 || x1 >= width || y1 >= height) return false;
    }
    return t.one_colour(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1),
                        colour);
}

// Columns [left, right) of a canvas row (a few pixels): all at once when
// their samples weigh pixels of one colour (in a thin box of the picture,
// often of one colour where the block's surroundings were not), else one by
// one.
void paint_row(uint32_t* row, int left, int right, const Source& source, const Walk& w, const uint8_t* mask) {
    uint32_t colour = 0;
    if (row_of_one_colour(*source.texture, source.edge, w, right - left, colour)) {
        if (colour != 0) blend_run(row, left, right, colour, mask);
        return;
    }
    paint_span(row, left, right, source, w, mask);
}

// The size x size block with its corner at (x, y), inside `area`.
void paint_block(const Pixels& canvas, const Box& area, int x, int y, int size, const Source& source, const Grid& g,
                 const Coverage& coverage, const int* needed, int smallest) {
    const Box b = Box{x, y, x + size, y + size}.meet(area);
    if (b.empty()) return;
    const Runs::Tile under = coverage.tile(x, y, size);
    if (under == Runs::SeeThrough) return;
    const Walk centre = g.at(x + size / 2, y + size / 2);
    uint32_t colour = 0;
    int reach = 0;
    source.texture->around(centre.u >> 16, centre.v >> 16, source.edge, colour, reach);
    if (reach >= *needed) {
        if (colour == 0) return;
        if (under == Runs::Opaque && (colour >> 24) == 255) {
            for (int row = b.top; row < b.bottom; ++row) {
                std::fill(canvas.row(row) + b.left, canvas.row(row) + b.right, colour);
            }
            return;
        }
        coverage.each_run(b.top, b.bottom, b.left, b.right, [&](int row, int left, int right, const uint8_t* mask) {
            blend_run(canvas.row(row), left, right, colour, mask);
        });
        return;
    }
    if (size > smallest) {
        const int half = size / 2;
        for (int qy = 0; qy < 2; ++qy) {
            for (int qx = 0; qx < 2; ++qx) {
                paint_block(canvas, area, x + qx * half, y + qy * half, half, source, g, coverage, needed + 1, smallest);
            }
        }
        return;
    }
    coverage.each_run(b.top, b.bottom, b.left, b.right, [&](int row, int left, int right, const uint8_t* mask) {
        paint_row(canvas.row(row), left, right, source, g.at(left, row), mask);
    });
}

// The source over the canvas inside `clip`, block by block, through the mask if any.
void sample_blocks(const Pixels& canvas, const Box& area, const Source& source, const Mask* mask) {
    Grid g;
    if (area.empty() || source.texture->width() <= 0 || source.texture->height() <= 0 ||
        !grid_over(source.to_texture, area, g)) {
        return;
    }
    int needed[8] = {};  // by block size: kBlock, kBlock / 2, ...
    for (int size = kBlock, i = 0; size >= kSmallestBlock; size /= 2, ++i) needed[i] = block_reach(g, size);
    const Coverage coverage(mask);
    // Through a mask the blocks stop at the mask's smaller tiles.
    const int smallest = mask ? Runs::kTile / 2 : kSmallestBlock;
    for (int by = coverage.block_start(area.top, false); by < area.bottom; by += kBlock) {
        for (int bx = coverage.block_start(area.left, true); bx < area.right; bx += kBlock) {
            paint_block(canvas, area, bx, by, kBlock, source, g, coverage, needed, smallest);
        }
    }
}

}  // namespace

void sample_over(const Pixels& canvas, const Box& clip, const Source& source) {
    const Box area = clip.meet(canvas.box());
    if (source.edge == Edge::Pad) {
        sample_blocks(canvas, area, source, nullptr);
        return;
    }
    // A picture with see-through surroundings (a needle): row by row, only
    // the columns whose samples weigh any of its pixels.
    Grid g;
    if (area.empty() || source.texture->width() <= 0 || source.texture->height() <= 0 ||
        !grid_over(source.to_texture, area, g)) {
        return;
    }
    const Affine& a = source.to_texture;
    for (int y = area.top; y < area.bottom; ++y) {
        double lo = area.left, hi = area.right;
        // Sample s(x) = k (x + 0.5) + c weighs a shown picture pixel (in
        // columns or rows [first, end)) while first - 1 <= s < end.
        auto limit = [&](double k, double c, int first, int end) {
            if (std::fabs(k) < 1e-12) {
                if (c < first - 1.0 || c >= end) hi = lo;
                return;
            }
            double from = (first - 1.0 - c) / k - 0.5, to = (end - c) / k - 0.5;
            if (from > to) std::swap(from, to);
            lo = std::max(lo, from);
            hi = std::min(hi, to);
        };
        const double py = y + 0.5;
        const Box& shown = source.texture->shown();
        limit(a.xx, a.xy * py + a.x0 - 0.5, shown.left, shown.right);
        limit(a.yx, a.yy * py + a.y0 - 0.5, shown.top, shown.bottom);
        if (!(hi > lo)) continue;
        // A pixel's margin either side for rounding; the samples there weigh nothing or little.
        const int left = std::max(area.left, static_cast<int>(std::floor(lo)) - 1);
        const int right = std::min(area.right, static_cast<int>(std::ceil(hi)) + 1);
        if (left < right) paint_span(canvas.row(y), left, right, source, g.at(left, y), nullptr);
    }
}

void sample_over(const Pixels& canvas, const Box& clip, const Source& source, const Mask& mask) {
    const Box& mb = mask.runs->bounds();
    sample_blocks(canvas,
                  clip.meet(canvas.box()).meet({mb.left + mask.x, mb.top + mask.y, mb.right + mask.x, mb.bottom + mask.y}),
                  source, &mask);
}

void sample_over(const Pixels& canvas, const Box& clip, const Source& source, double left, double top, double right,
                 double bottom) {
    if (!(left < right) || !(top < bottom) || !std::isfinite(left + top + right + bottom)) return;
    const Box area = clip.meet(canvas.box()).meet({static_cast<int>(std::max(std::floor(left), -1e9)),
                                                   static_cast<int>(std::max(std::floor(top), -1e9)),
                                                   static_cast<int>(std::min(std::ceil(right), 1e9)),
                                                   static_cast<int>(std::min(std::ceil(bottom), 1e9))});
    Grid g;
    if (area.empty() || source.texture->width() <= 0 || source.texture->height() <= 0 ||
        !grid_over(source.to_texture, area, g)) {
        return;
    }
    // How much of pixel [p, p + 1) lies in [from, to).
    auto covered = [](int p, double from, double to) {
        return std::clamp(std::min(p + 1.0, to) - std::max(double(p), from), 0.0, 1.0);
    };
    for (int y = area.top; y < area.bottom; ++y) {
        const double down = covered(y, top, bottom);
        for (int x = area.left; x < area.right; ++x) {
            const uint8_t k = static_cast<uint8_t>(std::lround(covered(x, left, right) * down * 255.0));
            if (k != 0) paint_span(canvas.row(y), x, x + 1, source, g.at(x, y), k == 255 ? nullptr : &k);
        }
    }
}

void picture_over(const Pixels& canvas, const Box& clip, const Pixels& picture, const Runs& runs, int x, int y) {
    const Box area = clip.meet(canvas.box()).meet({x, y, x + picture.width, y + picture.height});
    for (int row = area.top; row < area.bottom; ++row) {
        uint32_t* to = canvas.row(row);
        const uint32_t* from = picture.row(row - y);
        for (const Runs::Run* run = runs.begin(row - y); run != runs.end(row - y); ++run) {
            const int left = std::max(run->start + x, area.left), right = std::min(run->end + x, area.right);
            if (left >= right) continue;
            if (run->opaque) {
                std::memcpy(to + left, from + (left - x), static_cast<size_t>(right - left) * sizeof(uint32_t));
            } else {
                for (int c = left; c < right; ++c) to[c] = over(from[c - x], to[c]);
            }
        }
    }
}

void copy(const Pixels& canvas, const Box& clip, const Pixels& from, int x, int y) {
    const Box area = clip.meet(canvas.box()).meet({x, y, x + from.width, y + from.height});
    for (int row = area.top; row < area.bottom; ++row) {
        std::memcpy(canvas.row(row) + area.left, from.row(row - y) + (area.left - x),
                    static_cast<size_t>(area.right - area.left) * sizeof(uint32_t));
    }
}

void fill(const Pixels& canvas, const Box& clip, uint32_t colour) {
    const Box area = clip.meet(canvas.box());
    for (int row = area.top; row < area.bottom; ++row) {
        std::fill(canvas.row(row) + area.left, canvas.row(row) + area.right, colour);
    }
}

}  // namespace render::raster
