// What a page that holds the last frame is sent of the next: the parts that
// changed, their unchanged pixels see-through. Laid over the last frame they
// must make the new one exactly, and they must leave out what did not change.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "render/draw.h"
#include "render/frame_delta.h"

namespace {

cairo_surface_t* decode(const std::string& png) {
    struct Reader {
        const std::string& bytes;
        size_t at = 0;
    } reader{png};
    return cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* r = static_cast<Reader*>(closure);
            if (r->at + length > r->bytes.size()) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, r->bytes.data() + r->at, length);
            r->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
}

// Sets pixels of the canvas (0x00RRGGBB) where `paint` gives one; the top
// byte is left as `top`, which means nothing.
void paint(render::Canvas& canvas, const std::function<bool(int, int, uint32_t&)>& colour, uint32_t top = 0) {
    cairo_surface_t* target = cairo_get_target(canvas.context());
    cairo_surface_flush(target);
    unsigned char* data = cairo_image_surface_get_data(target);
    for (int y = 0; y < canvas.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * canvas.stride());
        for (int x = 0; x < canvas.width(); ++x) {
            uint32_t rgb = 0;
            if (colour(x, y, rgb)) row[x] = top | (rgb & 0xFFFFFF);
        }
    }
    cairo_surface_mark_dirty(target);
}

using Picture = std::vector<uint32_t>;

Picture picture_of(const render::Canvas& canvas) {
    Picture p;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) p.push_back(canvas.pixel(x, y));
    }
    return p;
}

// The parts laid over the page's picture as a browser does ("over"): a
// pixel either replaces the page's or is fully see-through.
void lay_over(Picture& page, int width, const render::FrameDelta& delta) {
    cairo_surface_t* png = decode(delta.png());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    const unsigned char* data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    const int png_width = cairo_image_surface_get_width(png), png_height = cairo_image_surface_get_height(png);
    std::vector<int> taken(static_cast<size_t>(png_width) * png_height, 0);
    for (const auto& part : delta.parts()) {
        ASSERT_TRUE(part.from_x >= 0 && part.from_y >= 0 && part.from_x + part.width <= png_width &&
                    part.from_y + part.height <= png_height) << "a part outside the picture";
        for (int r = 0; r < part.height; ++r) {
            const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(part.from_y + r) * stride);
            for (int c = 0; c < part.width; ++c) {
                ASSERT_EQ(taken[static_cast<size_t>(part.from_y + r) * png_width + part.from_x + c]++, 0)
                    << "two parts share pixels of the picture";
                const uint32_t pixel = row[part.from_x + c], alpha = pixel >> 24;
                ASSERT_TRUE(alpha == 0 || alpha == 0xFF) << "a half see-through pixel";
                if (alpha == 0xFF) page[static_cast<size_t>(part.y + r) * width + part.x + c] = pixel & 0xFFFFFF;
            }
        }
    }
    cairo_surface_destroy(png);
}

bool covered(const render::FrameDelta& delta, int x, int y) {
    for (const auto& p : delta.parts()) {
        if (x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height) return true;
    }
    return false;
}

TEST(FrameDelta, ThePartsLaidOverTheLastFrameMakeTheNewOneAndLeaveOutWhatStayed) {
    // 100 x 70: the last column and row of tiles are cut by the edges.
    render::Canvas canvas(100, 70);
    paint(canvas, [](int x, int y, uint32_t& rgb) {
        rgb = (x * 2654435761u) ^ (y * 40503u);
        return true;
    });
    render::FrameDelta delta;
    delta.reset(canvas);
    Picture page = picture_of(canvas);

    // A horizon-like slanted edge across the left tiles, a blob at the top
    // right, the far corner pixel, and a pixel whose top byte alone changed.
    paint(canvas, [](int x, int y, uint32_t& rgb) {
        if (x < 40 && y > 20 && y < 60 && x + y > 50 && x + y < 56) {
            rgb = 0x3366CC;
            return true;
        }
        if (x >= 80 && x < 85 && y >= 2 && y < 6) {
            rgb = 0x000000;
            return true;
        }
        if (x == 99 && y == 69) {
            rgb = 0xFFFFFF;
            return true;
        }
        return false;
    });
    paint(canvas, [&](int x, int y, uint32_t& rgb) {
        rgb = canvas.pixel(x, y);
        return x == 60 && y == 40;
    }, 0xFF000000u);

    ASSERT_TRUE(delta.update(canvas, render::PanelChange::whole(canvas)));
    ASSERT_FALSE(delta.png().empty());
    lay_over(page, canvas.width(), delta);
    EXPECT_EQ(page, picture_of(canvas));

    EXPECT_TRUE(covered(delta, 99, 69));
    EXPECT_FALSE(covered(delta, 55, 50)) << "a tile that did not change was sent";
    int area = 0;
    for (const auto& p : delta.parts()) {
        EXPECT_EQ(p.x % render::FrameDelta::kTile, 0);
        EXPECT_LE(p.x + p.width, canvas.width());
        EXPECT_LE(p.y + p.height, canvas.height());
        area += p.width * p.height;
    }
    EXPECT_LT(area, canvas.width() * canvas.height() / 2);
}

TEST(FrameDelta, EachFrameSendsOnlyWhatChangedSinceTheOneBefore) {
    render::Canvas canvas(64, 48);
    paint(canvas, [](int, int, uint32_t& rgb) {
        rgb = 0x2E3236;
        return true;
    });
    render::FrameDelta delta;
    delta.reset(canvas);
    Picture page = picture_of(canvas);

    paint(canvas, [](int x, int y, uint32_t& rgb) {
        rgb = 0xFF0000;
        return x == 3 && y == 3;
    });
    ASSERT_TRUE(delta.update(canvas, {true, 0, 0, 10, 10}));
    lay_over(page, canvas.width(), delta);
    ASSERT_EQ(delta.parts().size(), 1u);
    EXPECT_EQ(delta.parts_text(), "0,0,16,16,0,0");

    paint(canvas, [](int x, int y, uint32_t& rgb) {
        rgb = 0x00FF00;
        return x == 40 && y == 30;
    });
    ASSERT_TRUE(delta.update(canvas, render::PanelChange::whole(canvas)));
    lay_over(page, canvas.width(), delta);
    EXPECT_EQ(delta.parts_text(), "32,16,16,16,0,0") << "the first change was sent again";
    EXPECT_EQ(page, picture_of(canvas));

    // Drawn again the same: no pixel changed, nothing to send.
    EXPECT_FALSE(delta.update(canvas, render::PanelChange::whole(canvas)));
    EXPECT_TRUE(delta.parts().empty());
}

TEST(FrameDelta, ACanvasOfAnotherSizeIsSentWhole) {
    render::Canvas small(20, 20), large(40, 30);
    paint(large, [](int x, int y, uint32_t& rgb) {
        rgb = x < 20 ? 0x000000 : (x * 7 + y) & 0xFF;  // black pixels too: nothing taken for unchanged
        return true;
    });
    render::FrameDelta delta;
    delta.reset(small);
    ASSERT_TRUE(delta.update(large, {true, 0, 0, 1, 1}));
    ASSERT_EQ(delta.parts_text(), "0,0,40,30,0,0");
    Picture page(40 * 30, 0x123456);
    lay_over(page, 40, delta);
    EXPECT_EQ(page, picture_of(large));
}

}  // namespace
