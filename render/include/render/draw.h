// Drawing the panel: every gauge's element tree painted with cairo, the way
// the simulator's panel system shows it.
//
// Reads:  each gauge's ElementState list (tree order, each element before its
//         children), the pictures the host decoded at install, the element
//         records' image flags (read at draw time, so a gauge that moves its
//         hidden bit is seen at the next frame), the string elements' text
//         buffers and highlight tables, the host's highlight selection.
// Drives: the pixels of a Canvas, one gauge scaled into its panel placement.
//
// How the records' drawing options are read here:
// - ELEMENT_HIDDEN_FLAG: the element itself is not drawn; its children are.
// - image flag 0x2: pure black (0, 0, 0) in the element's picture is
//   see-through. Pictures without it are drawn opaque, black included.
// - window pictures (moving images, sprites): window-colour (1, 1, 1) pixels
//   show the bitmap behind, pure black pixels show nothing at all, every other
//   pixel is drawn over the bitmap.
// - sprites: the texture is drawn at one texture pixel per background pixel,
//   its edge pixels carried on outwards, so a horizon shifted or turned far
//   still fills its window with sky and ground. The texture point
//   `image_offset` lies on the window's centre plus the shift, and the shift
//   turns with the texture. `texture_scale_x/y` and `sprite_param_a/b` do not
//   change the picture in this host (see draw_sprite()).
// - strings: Liberation Sans stands in for "Arial" (the same metrics), at
//   three quarters of the box height, narrowed to fit the box when the text
//   is wider; DrawText's DT_CENTER, DT_RIGHT, DT_VCENTER and DT_BOTTOM place it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "host/host.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace host {

// An RGB picture the panel is drawn into (cairo image, 32 bits a pixel).
class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    // 0x00RRGGBB of a pixel; 0 outside the canvas.
    uint32_t pixel(int x, int y) const;
    void fill(uint32_t rgb);
    // Writes the canvas as a PNG; false with the reason in `error`.
    bool write_png(const std::filesystem::path& path, std::string& error) const;
    // Rows of 0x??RRGGBB words (the top byte means nothing), stride() bytes apart.
    const uint32_t* row(int y) const;
    int stride() const;

    cairo_t* context() { return context_; }
    cairo_surface_t* surface() { return surface_; }

private:
    int width_;
    int height_;
    cairo_surface_t* surface_;
    cairo_t* context_;
};

// Colours as the records hold them (0x00BBGGRR) turned into 0x00RRGGBB.
inline uint32_t rgb_of_colorref(uint32_t colorref) {
    return ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

// Draws gauges. Keeps cairo copies of the pictures it has drawn (made at first
// use), so a frame of an unchanged panel allocates nothing.
class PanelRenderer {
public:
    PanelRenderer();
    ~PanelRenderer();
    PanelRenderer(const PanelRenderer&) = delete;
    PanelRenderer& operator=(const PanelRenderer&) = delete;

    // The whole panel: the background colour, then every gauge at its
    // placement, in the order the gauges were added.
    void draw_panel(Canvas& canvas, Host& host, uint32_t background_rgb);
    // One gauge scaled into `placement` (a width of 0 means the background
    // picture's own size; a height of 0 keeps the picture's proportions).
    // A gauge that failed is drawn as a marked empty box with its name.
    void draw_gauge(Canvas& canvas, const Gauge& gauge, const Placement& placement, int32_t selection);
    // Forgets the cached pictures. draw_panel() does it itself when the
    // panel's gauges change; callers of draw_gauge() call it when the host
    // unloads its modules.
    void forget_pictures();

    struct Cache;  // cairo copies of pictures, font faces, glyph buffer

private:
    std::unique_ptr<Cache> cache_;
    size_t panel_signature_ = 0;
};

}  // namespace host
