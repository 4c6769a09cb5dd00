// What one frame of the panel changed, in pixels, for a viewer that holds
// the frame before it: the tiles whose pixels differ from the last frame's,
// gathered into a few rectangles ("parts"), packed side by side in rows
// into one PNG in which every pixel that kept its colour is see-through. Laid at
// their places over the last frame (ordinary "over" drawing), the parts make
// the new frame exactly.
//
// Why: a moving panel changes a few gauges at once (the horizon turning,
// the tachometer's needle, the fuel pressure), far apart; one rectangle
// around them all is most of the panel, and most of its pixels did not
// change. Sending only the changed tiles, with the unchanged pixels inside
// them see-through, costs a fraction of the encoding and of the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/draw.h"
#include "render/png.h"

namespace render {

class FrameDelta {
public:
    // Side of the tiles the picture is compared in, in pixels.
    static constexpr int kTile = 16;

    // A rectangle of the canvas, and where its pixels stand in the PNG.
    struct Part {
        int x = 0, y = 0, width = 0, height = 0;
        int from_x = 0, from_y = 0;
    };

    FrameDelta();

    // The canvas as it is now becomes the last frame (a whole picture was sent).
    void reset(const Canvas& canvas);
    // Compares the canvas with the last frame inside `area` (where the
    // renderer says it drew), finds the parts that changed, encodes them,
    // and makes the canvas the last frame. False when no pixel changed. A
    // canvas of another size than the last frame's is taken whole. When
    // zlib refuses, the PNG is empty (the parts are still found).
    bool update(const Canvas& canvas, const PanelChange& area);
    // The same, looking only inside the rectangles the renderer drew
    // (PanelRenderer::last_changes()).
    bool update(const Canvas& canvas, const std::vector<PanelChange>& areas);

    const std::vector<Part>& parts() const { return parts_; }
    // The parts as one PNG of 8-bit RGBA pixels; empty when zlib refused.
    const std::string& png() const { return png_; }
    // The parts as "x,y,width,height,from_x,from_y" joined by ";".
    std::string parts_text() const;

private:
    void find_parts(const Canvas& canvas, int left, int top, int right, int bottom);
    // Places the parts in the PNG, tallest first, in rows; its size.
    void pack(int& width, int& height);
    // Every pixel of the parts is sent when `opaque`, else only the changed ones.
    void encode(const Canvas& canvas, bool opaque);
    void remember(const Canvas& canvas);

    int width_ = 0, height_ = 0;
    std::vector<uint32_t> last_;         // the last frame's pixels, width_ x height_
    std::vector<unsigned char> dirty_;   // per tile of a tile row: changed
    std::vector<Part> parts_;
    std::vector<PanelChange> one_area_;
    std::vector<size_t> order_;
    std::vector<unsigned char> rows_;    // the parts' rows, filtered for PNG
    PngDeflater deflater_;
    std::string png_;
};

}  // namespace render
