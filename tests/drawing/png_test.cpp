// The one PNG encoder: what the served page and the animation's frames are
// made of. A picture it writes must read back, in any decoder, as the very
// pixels it was given, whether whole or a rectangle cut out of a canvas.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "render/draw.h"
#include "render/png.h"

namespace {

// The PNG read back by cairo's own decoder.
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

TEST(PngEncoding, ARectangleOfACanvasReadsBackAsItsPixels) {
    // Every pixel different, colours whose channels wrap when a row is
    // filtered by its left neighbour, and a top byte that means nothing.
    render::Canvas canvas(37, 23);
    cairo_t* cr = canvas.context();
    cairo_surface_t* target = cairo_get_target(cr);
    cairo_surface_flush(target);
    unsigned char* data = cairo_image_surface_get_data(target);
    for (int y = 0; y < canvas.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * canvas.stride());
        for (int x = 0; x < canvas.width(); ++x) {
            const uint32_t red = (x * 97 + y * 13) & 0xFF, green = (x * y * 7) & 0xFF, blue = (255 - x * 11) & 0xFF;
            row[x] = 0xA5000000u | red << 16 | green << 8 | blue;
        }
    }
    cairo_surface_mark_dirty(target);

    struct Case {
        const char* what;
        render::PanelChange area;
    };
    const Case cases[] = {
        {"the whole canvas", render::PanelChange::whole(canvas)},
        {"a rectangle inside", {true, 5, 3, 20, 11}},
        {"one pixel at the far corner", {true, 36, 22, 1, 1}},
        {"a rectangle reaching past the edge, cut to the canvas", {true, 30, 20, 20, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cairo_surface_t* read = decode(render::encode_png(canvas, c.area));
        ASSERT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS);
        const int width = std::min(c.area.x + c.area.width, canvas.width()) - c.area.x;
        const int height = std::min(c.area.y + c.area.height, canvas.height()) - c.area.y;
        ASSERT_EQ(cairo_image_surface_get_width(read), width);
        ASSERT_EQ(cairo_image_surface_get_height(read), height);
        const unsigned char* pixels = cairo_image_surface_get_data(read);
        int wrong = 0;
        for (int y = 0; y < height; ++y) {
            const auto* row =
                reinterpret_cast<const uint32_t*>(pixels + static_cast<size_t>(y) * cairo_image_surface_get_stride(read));
            for (int x = 0; x < width; ++x) wrong += (row[x] & 0xFFFFFF) != canvas.pixel(c.area.x + x, c.area.y + y);
        }
        EXPECT_EQ(wrong, 0);
        cairo_surface_destroy(read);
    }
}

}  // namespace
