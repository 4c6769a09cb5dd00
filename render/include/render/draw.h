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
// - IMAGE_BLACK_SEE_THROUGH_FLAG: pure black (0, 0, 0) anywhere in the
//   element's picture is see-through (needles, knobs and switch pictures over
//   their plate).
// - IMAGE_OUTLINE_SEE_THROUGH_FLAG without the other: the picture's pure
//   black outside its face is see-through: the black that reaches the
//   picture's border, as around a round dial or the rounded corners of a
//   plate, so the panel shows around the instrument. Black the face encloses
//   (a radio's frequency windows, the hour meter's drum openings) is drawn
//   black.
// - neither flag: the picture is drawn opaque, black included.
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
#include <vector>

#include "host/host.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace render {

namespace raster {
struct Box;
}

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

    // Drawing into the canvas directly: a PanelRenderer then draws the whole
    // panel afresh at its next frame.
    cairo_t* context() {
        ++version_;
        return context_;
    }
    // Counts the changes made to the canvas from outside a renderer's frame.
    uint64_t version() const { return version_; }

private:
    friend class PanelRenderer;
    int width_;
    int height_;
    uint64_t version_ = 0;
    cairo_surface_t* surface_;
    cairo_t* context_;
};

// Colours as the records hold them (0x00BBGGRR) turned into 0x00RRGGBB.
inline uint32_t rgb_of_colorref(uint32_t colorref) {
    return ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

// What a panel frame changed on the canvas: nothing, or the pixels inside one
// rectangle (panel pixels).
struct PanelChange {
    bool changed = false;
    int x = 0, y = 0, width = 0, height = 0;

    // The rectangle that holds both changes.
    void add(const PanelChange& other);
    static PanelChange whole(const Canvas& canvas) { return {true, 0, 0, canvas.width(), canvas.height()}; }
};

// Where a gauge stands on the panel drawn at `scale` (1: panel pixels): its
// corners scaled and rounded, so gauges that meet on the panel still meet.
host::Placement scaled_placement(const host::Gauge& gauge, double scale);

// Changes whenever what the gauge's picture shows changes (an element moved,
// turned, hidden, shown, a text or its highlight changed, the gauge failed):
// a viewer that kept the picture of a version need not draw it again.
uint64_t picture_version(const host::Gauge& gauge, int32_t selection);

// Draws gauges. Keeps cairo copies of the pictures it has drawn (made at first
// use), each also at the size and place it has on the panel, so a frame
// allocates nothing once every picture has been drawn once.
//
// draw_panel() remembers what every element showed at the last frame and
// redraws only the gauges whose elements changed since, into the same
// canvas, and inside each such gauge only the pixels its changed elements
// covered before and cover now; a frame of an unchanged panel touches no
// pixel and says so. For each gauge it keeps the panel's picture of the
// gauge's elements that have never changed (the background, the static
// layers), and paints only the others over it.
class PanelRenderer {
public:
    PanelRenderer();
    ~PanelRenderer();
    PanelRenderer(const PanelRenderer&) = delete;
    PanelRenderer& operator=(const PanelRenderer&) = delete;

    // The whole panel: the background colour, then every gauge at its
    // placement, in the order the gauges were added, all at `scale` (the
    // canvas is the panel's size times the scale). Redraws what changed
    // since this renderer's last frame on the same canvas, and tells where;
    // a front-end that finds nothing changed need not show the frame again.
    PanelChange draw_panel(Canvas& canvas, host::Host& host, uint32_t background_rgb, double scale = 1.0);
    // Where the last draw_panel() drew, gauge by gauge: rectangles inside
    // the one it returned, far fewer pixels when gauges far apart changed;
    // empty when it drew nothing.
    const std::vector<PanelChange>& last_changes() const { return last_changes_; }
    // One gauge scaled into `placement` (a width of 0 means the background
    // picture's own size; a height of 0 keeps the picture's proportions),
    // every element drawn afresh. A gauge that failed is drawn as a marked
    // empty box with its name.
    void draw_gauge(Canvas& canvas, const host::Gauge& gauge, const host::Placement& placement, int32_t selection);
    // One element of a gauge alone, as the gauge shows it, at `scale` on a
    // see-through picture of the gauge's background size: a layer of an
    // exploded view. A hidden element leaves its layer empty. PNG bytes with
    // an alpha channel; empty when the gauge cannot be drawn or has no such
    // element.
    std::string element_layer_png(const host::Gauge& gauge, size_t index, double scale, int32_t selection);
    // Forgets the cached pictures. draw_panel() does it itself when the
    // panel's gauges change; callers of draw_gauge() call it when the host
    // unloads its modules.
    void forget_pictures();

    struct Cache;        // cairo copies of pictures, font faces, glyph buffer
    struct GaugeMemory;  // what a gauge's elements showed at the last frame

private:
    std::unique_ptr<Cache> cache_;
    std::vector<GaugeMemory> gauges_;
    size_t panel_signature_ = 0;
    const Canvas* canvas_ = nullptr;
    uint64_t canvas_version_ = 0;
    uint32_t background_ = 0;
    uint64_t frame_ = 0;  // frames drawn, for how long each element has stood still
    std::vector<PanelChange> last_changes_;

    void draw_gauge_over(Canvas& canvas, GaugeMemory& memory, int32_t selection, bool on_own_underlay,
                         const raster::Box& clip);
    raster::Box changed_pixels(const Canvas& canvas, GaugeMemory& memory, int32_t selection);
    bool underlay_stale(const GaugeMemory& memory) const;
};

}  // namespace render
