// The canvas painter's pixel work held against cairo drawing the same: a
// picture turned, scaled and shifted, through a window's mask or not, its
// edges carried on or see-through. The painter fills stretches of one colour
// without sampling them; a stretch wrongly taken for one colour (a line or a
// corner of the picture lost) shows as pixels far off cairo's.
#include <gtest/gtest.h>
#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "raster.h"

namespace {

using render::raster::Affine;
using render::raster::Box;
using render::raster::Edge;
using render::raster::Mask;
using render::raster::Pixels;
using render::raster::Runs;
using render::raster::Source;
using render::raster::Texture;

constexpr int kSize = 96;         // the picture
constexpr int kCanvas = 160;      // the canvas, square
constexpr uint32_t kBackground = 0xFF203040;

struct Surface {
    cairo_surface_t* s;
    explicit Surface(cairo_format_t format, int w, int h) : s(cairo_image_surface_create(format, w, h)) {}
    ~Surface() { cairo_surface_destroy(s); }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    uint32_t* pixels() { return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s)); }
    uint8_t* bytes() { return cairo_image_surface_get_data(s); }
    int stride() const { return cairo_image_surface_get_stride(s); }
};

// A horizon-like picture: sky and ground, a white line between, thin ladder
// lines and a small checkered patch; with `see_through`, a needle-like bar on
// a see-through ground instead.
void draw_picture(Surface& picture, bool see_through) {
    uint32_t* p = picture.pixels();
    const int stride = picture.stride() / 4;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            uint32_t c;
            if (see_through) {
                const bool bar = y >= 40 && y < 47 && x >= 6 && x < 90;
                const bool tip = y >= 42 && y < 45 && x >= 90 && x < 94;
                c = bar ? 0xFFF0F0F0 : tip ? 0xFFE04020 : 0;
                if (bar && (y == 40 || y == 46)) c = 0x80606060;  // a soft, half see-through edge
            } else {
                c = y < 48 ? 0xFF3070D0 : 0xFF804020;
                if (y == 48 || y == 49) c = 0xFFFFFFFF;
                if ((y == 30 || y == 64) && x >= 30 && x < 66) c = 0xFFFFFFFF;
                if (x >= 70 && x < 78 && y >= 10 && y < 18 && (x + y) % 2 == 0) c = 0xFF000000;
            }
            p[y * stride + x] = c;
        }
    }
    cairo_surface_mark_dirty(picture.s);
}

// A round window with soft edges, as a placed window's openings are.
void draw_round_mask(Surface& mask) {
    uint8_t* m = mask.bytes();
    for (int y = 0; y < kCanvas; ++y) {
        for (int x = 0; x < kCanvas; ++x) {
            const double d = std::hypot(x + 0.5 - 80, y + 0.5 - 80);
            m[y * mask.stride() + x] = static_cast<uint8_t>(std::clamp((62.0 - d) * 127.5, 0.0, 255.0));
        }
    }
    cairo_surface_mark_dirty(mask.s);
}

struct Case {
    const char* what;
    double degrees, scale, shift_x, shift_y;
    Edge edge;
    bool through_mask;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

// Canvas to picture: the picture turned by `degrees` and scaled about its
// centre, the centre placed at the canvas's centre plus the shift.
Affine to_picture(const Case& c) {
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, kCanvas / 2.0 + c.shift_x, kCanvas / 2.0 + c.shift_y);
    cairo_matrix_scale(&m, c.scale, c.scale);
    cairo_matrix_rotate(&m, c.degrees * M_PI / 180.0);
    cairo_matrix_translate(&m, -kSize / 2.0, -kSize / 2.0);
    cairo_matrix_invert(&m);
    return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

int worst_channel(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

class RasterAgainstCairo : public ::testing::TestWithParam<Case> {};

TEST_P(RasterAgainstCairo, SampledPictureMatchesCairosBilinearDrawing) {
    const Case& c = GetParam();
    Surface picture(CAIRO_FORMAT_ARGB32, kSize, kSize);
    draw_picture(picture, c.edge == Edge::None);
    Surface mask(CAIRO_FORMAT_A8, kCanvas, kCanvas);
    draw_round_mask(mask);
    const Box clip{8, 12, kCanvas - 4, kCanvas - 10};

    // cairo, bilinear, the same picture through the same matrix.
    Surface expected(CAIRO_FORMAT_RGB24, kCanvas, kCanvas);
    cairo_t* cr = cairo_create(expected.s);
    cairo_set_source_rgb(cr, 0x20 / 255.0, 0x30 / 255.0, 0x40 / 255.0);
    cairo_paint(cr);
    cairo_rectangle(cr, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
    cairo_clip(cr);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(picture.s);
    const Affine a = to_picture(c);
    cairo_matrix_t m{a.xx, a.yx, a.xy, a.yy, a.x0, a.y0};
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(pattern, c.edge == Edge::Pad ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    cairo_set_source(cr, pattern);
    if (c.through_mask) {
        cairo_mask_surface(cr, mask.s, 0, 0);
    } else {
        cairo_paint(cr);
    }
    cairo_pattern_destroy(pattern);
    cairo_destroy(cr);
    cairo_surface_flush(expected.s);

    // The painter.
    std::vector<uint32_t> canvas(static_cast<size_t>(kCanvas) * kCanvas, kBackground);
    const Pixels pixels{canvas.data(), kCanvas, kCanvas, kCanvas};
    const Texture texture(picture.pixels(), picture.stride() / 4, kSize, kSize);
    const Source source{&texture, a, c.edge};
    const Runs runs = Runs::of_mask(mask.bytes(), mask.stride(), kCanvas, kCanvas);
    if (c.through_mask) {
        render::raster::sample_over(pixels, clip, source, Mask{mask.bytes(), mask.stride(), &runs, 0, 0});
    } else {
        render::raster::sample_over(pixels, clip, source);
    }

    int worst = 0, far_off = 0;
    const uint32_t* want = expected.pixels();
    for (int y = 0; y < kCanvas; ++y) {
        for (int x = 0; x < kCanvas; ++x) {
            const int d = worst_channel(canvas[y * kCanvas + x], want[y * expected.stride() / 4 + x]);
            worst = std::max(worst, d);
            far_off += d > 3 ? 1 : 0;
        }
    }
    // cairo weighs with 7 bits, the painter with 8: a few levels apart.
    EXPECT_LE(worst, 3) << c.what << ": " << far_off << " pixels more than 3 levels off";
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, RasterAgainstCairo,
    ::testing::Values(Case{"horizon level", 0, 1.0, 0, 0, Edge::Pad, true},
                      Case{"horizon banked, panel scale", 23, 0.9375, 0, 0, Edge::Pad, true},
                      Case{"horizon banked the other way, shifted", -31, 0.9375, 4.3, -7.7, Edge::Pad, true},
                      Case{"horizon shifted past its edge", 12, 1.0, 0, 55, Edge::Pad, true},
                      Case{"horizon enlarged", 67, 1.5, -3, 2, Edge::Pad, false},
                      Case{"needle upright", 90, 1.0, 0, 0, Edge::None, false},
                      Case{"needle turned, scaled", 131, 0.9375, 2.5, -1.25, Edge::None, false},
                      Case{"needle enlarged and turned", -17, 1.5, 0, 0, Edge::None, false},
                      Case{"drum behind a window", 0, 0.9375, 0.5, -13.4, Edge::None, true},
                      Case{"needle half off the canvas", 200, 1.0, 60, 70, Edge::None, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

// A picture with see-through, half see-through and opaque parts over the
// canvas, against cairo's OVER.
TEST(RasterPicture, PictureOverMatchesCairoAndStaysInsideTheClip) {
    Surface picture(CAIRO_FORMAT_ARGB32, kSize, kSize);
    draw_picture(picture, true);
    Surface expected(CAIRO_FORMAT_RGB24, kCanvas, kCanvas);
    const Box clip{20, 30, 100, 120};
    cairo_t* cr = cairo_create(expected.s);
    cairo_set_source_rgb(cr, 0x20 / 255.0, 0x30 / 255.0, 0x40 / 255.0);
    cairo_paint(cr);
    cairo_rectangle(cr, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
    cairo_clip(cr);
    cairo_set_source_surface(cr, picture.s, 11, 7);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(expected.s);

    std::vector<uint32_t> canvas(static_cast<size_t>(kCanvas) * kCanvas, kBackground);
    const Pixels pixels{canvas.data(), kCanvas, kCanvas, kCanvas};
    const Runs runs = Runs::of_pixels(picture.pixels(), picture.stride() / 4, kSize, kSize);
    render::raster::picture_over(pixels, clip, Pixels{picture.pixels(), picture.stride() / 4, kSize, kSize}, runs, 11, 7);
    int worst = 0;
    for (int y = 0; y < kCanvas; ++y) {
        for (int x = 0; x < kCanvas; ++x) {
            worst = std::max(worst, worst_channel(canvas[y * kCanvas + x], expected.pixels()[y * expected.stride() / 4 + x]));
        }
    }
    EXPECT_LE(worst, 1);
}

// The runs and tiles a window's openings are read by.
TEST(RasterRuns, RunsAndTilesTellSeeThroughOpaqueAndMixed) {
    // 20 x 18: columns 2..17 opaque on rows 0..15, with a soft pixel at (9, 3).
    std::vector<uint8_t> mask(20 * 18, 0);
    for (int y = 0; y < 16; ++y) {
        for (int x = 2; x < 18; ++x) mask[y * 20 + x] = 255;
    }
    mask[3 * 20 + 9] = 100;
    const Runs runs = Runs::of_mask(mask.data(), 20, 20, 18);
    ASSERT_EQ(runs.end(3) - runs.begin(3), 3);
    EXPECT_TRUE(runs.begin(3)[0].opaque && runs.begin(3)[0].start == 2 && runs.begin(3)[0].end == 9);
    EXPECT_TRUE(!runs.begin(3)[1].opaque && runs.begin(3)[1].start == 9 && runs.begin(3)[1].end == 10);
    EXPECT_TRUE(runs.begin(3)[2].opaque && runs.begin(3)[2].end == 18);
    EXPECT_EQ(runs.begin(16), runs.end(16));
    EXPECT_EQ(runs.bounds(), (Box{2, 0, 18, 16}));
    // 8-pixel tiles: (0, 0) holds see-through columns 0..1, (1, 0) the soft pixel,
    // (1, 1) is wholly opaque, (2, 1) is cut by the mask's edge, (0, 2) lies below it.
    EXPECT_EQ(runs.tile(1, 0, 0), Runs::Mixed);
    EXPECT_EQ(runs.tile(1, 1, 0), Runs::Mixed);
    EXPECT_EQ(runs.tile(1, 1, 1), Runs::Opaque);
    EXPECT_EQ(runs.tile(1, 2, 1), Runs::Mixed);
    EXPECT_EQ(runs.tile(1, 1, 2), Runs::SeeThrough);
    EXPECT_EQ(runs.tile(0, 5, 5), Runs::SeeThrough);
}

}  // namespace
