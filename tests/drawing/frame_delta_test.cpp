// What a page that holds the last frame is sent of the next: the runs of
// pixels that changed. Written over the last frame they must make the new
// one exactly, and they must leave out what did not change.
#include <cairo.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "render/draw.h"
#include "render/frame_delta.h"

namespace {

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

// The runs inflated and written over the page's picture, as the page does;
// counts the pixels written. Fails on a run outside the box the delta gives.
int write_runs(Picture& page, int width, const render::FrameDelta& delta) {
    std::vector<unsigned char> raw(1 << 20);
    uLongf size = raw.size();
    const auto& packed = delta.runs();
    EXPECT_EQ(uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(packed.data()), packed.size()), Z_OK);
    const auto& box = delta.box();
    int written = 0;
    for (size_t at = 0; at + 6 <= size;) {
        const int y = raw[at] | raw[at + 1] << 8, x = raw[at + 2] | raw[at + 3] << 8, count = raw[at + 4] | raw[at + 5] << 8;
        at += 6;
        EXPECT_TRUE(y >= box.y && y < box.y + box.height && x >= box.x && x + count <= box.x + box.width)
            << "a run outside the box at " << x << "," << y;
        EXPECT_LE(at + 3 * count, size) << "a run cut short";
        for (int i = 0; i < count && at + 3 <= size; ++i, at += 3) {
            page[static_cast<size_t>(y) * width + x + i] = raw[at] << 16 | raw[at + 1] << 8 | raw[at + 2];
            ++written;
        }
    }
    return written;
}

using Areas = std::vector<render::PanelChange>;

TEST(FrameDelta, TheRunsWrittenOverTheLastFrameMakeTheNewOneAndLeaveOutWhatStayed) {
    render::Canvas canvas(100, 70);
    paint(canvas, [](int x, int y, uint32_t& rgb) {
        rgb = (x * 2654435761u) ^ (y * 40503u);
        return true;
    });
    render::FrameDelta delta;
    delta.reset(canvas);
    Picture page = picture_of(canvas);

    // A horizon-like slanted edge, a blob, the far corner pixel, two pixels
    // a gap apart (one run), two farther apart (two runs), and a pixel whose
    // top byte alone changed (not a change).
    auto changed = [](int x, int y) {
        return (x < 40 && y > 20 && y < 60 && x + y > 50 && x + y < 56) || (x >= 80 && x < 85 && y >= 2 && y < 6) ||
               (x == 99 && y == 69) || (y == 10 && (x == 10 || x == 14)) || (y == 12 && (x == 10 || x == 15));
    };
    paint(canvas, [&](int x, int y, uint32_t& rgb) {
        rgb = canvas.pixel(x, y) ^ 0x5A5A5A;
        return changed(x, y);
    });
    paint(canvas, [&](int x, int y, uint32_t& rgb) {
        rgb = canvas.pixel(x, y);
        return x == 60 && y == 40;
    }, 0xFF000000u);
    int changes = 0;
    for (int y = 0; y < 70; ++y) {
        for (int x = 0; x < 100; ++x) changes += changed(x, y) ? 1 : 0;
    }

    // The areas the renderer drew: two, overlapping, the whole canvas between them.
    ASSERT_TRUE(delta.update(canvas, Areas{{true, 0, 0, 90, 70}, {true, 50, 0, 50, 70}}));
    ASSERT_FALSE(delta.runs().empty());
    const int written = write_runs(page, canvas.width(), delta);
    EXPECT_EQ(page, picture_of(canvas));
    EXPECT_EQ(delta.changed_pixels(), static_cast<size_t>(changes));
    // The gap of three in row 10 is sent; the gap of four in row 12 is not.
    EXPECT_EQ(written, changes + 3);
    EXPECT_EQ(delta.sent_pixels(), static_cast<size_t>(written));
    const render::PanelChange box = delta.box();
    EXPECT_TRUE(box.x == 0 && box.y == 2 && box.width == 100 && box.height == 68)
        << box.x << "," << box.y << " " << box.width << "x" << box.height;
}

TEST(FrameDelta, EachFrameSendsOnlyWhatChangedSinceTheOneBeforeAndWhereTheRendererDrew) {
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
    ASSERT_TRUE(delta.update(canvas, Areas{{true, 0, 0, 10, 10}}));
    EXPECT_EQ(write_runs(page, canvas.width(), delta), 1);

    paint(canvas, [](int x, int y, uint32_t& rgb) {
        rgb = 0x00FF00;
        return (x == 40 && y == 30) || (x == 60 && y == 5);
    });
    // Only the areas given are looked at: the pixel at 60,5 waits for a
    // frame whose drawing covers it.
    ASSERT_TRUE(delta.update(canvas, Areas{{true, 32, 16, 16, 16}}));
    EXPECT_EQ(write_runs(page, canvas.width(), delta), 1) << "the first change was sent again";
    EXPECT_EQ(delta.box().x, 40);
    EXPECT_EQ(delta.box().y, 30);
    ASSERT_TRUE(delta.update(canvas, Areas{render::PanelChange::whole(canvas)}));
    EXPECT_EQ(write_runs(page, canvas.width(), delta), 1);
    EXPECT_EQ(page, picture_of(canvas));

    // Drawn again the same: no pixel changed, nothing to send.
    EXPECT_FALSE(delta.update(canvas, Areas{render::PanelChange::whole(canvas)}));
    EXPECT_FALSE(delta.update(canvas, Areas{}));
}

TEST(FrameDelta, ACanvasOfAnotherSizeAsksForItsPicture) {
    render::Canvas small(20, 20), large(40, 30);
    render::FrameDelta delta;
    delta.reset(small);
    ASSERT_TRUE(delta.update(large, Areas{{true, 0, 0, 1, 1}}));
    EXPECT_TRUE(delta.runs().empty());
    EXPECT_EQ(delta.box().width, 40);
    EXPECT_EQ(delta.box().height, 30);
    // And it is the last frame from then on.
    paint(large, [](int x, int y, uint32_t& rgb) {
        rgb = 0x123456;
        return x == 39 && y == 29;
    });
    ASSERT_TRUE(delta.update(large, Areas{render::PanelChange::whole(large)}));
    EXPECT_EQ(delta.changed_pixels(), 1u);
}

}  // namespace
