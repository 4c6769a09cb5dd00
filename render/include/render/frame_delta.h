// What one frame of the panel changed, in pixels, for a viewer that holds
// the frame before it: the runs of changed pixels, row by row, with their
// new colours, compressed. Written over the last frame they make the new one
// exactly.
//
// Why: a moving panel changes a few thin things at once (the horizon's edge
// and its pitch marks turning, the tachometer's needle, the fuel pressure
// needle), far apart: a few thousand pixels, where one rectangle around them
// all is most of the panel. Sending only those pixels costs a small part of
// encoding a picture of the rectangle, and of its bytes.
//
// The runs (before compression), one after another, numbers little-endian:
//   y (16 bits), x (16 bits), count (16 bits), then count pixels of R, G, B
// A run may take in a few unchanged pixels between two changed ones (their
// colour is sent as it is), which is cheaper than starting another run.
// Compressed as a zlib stream (what a browser's DecompressionStream("deflate")
// reads).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/draw.h"
#include "render/png.h"

namespace render {

class FrameDelta {
public:
    // Unchanged pixels a run takes in rather than end (a run's head is 6 bytes).
    static constexpr int kGap = 3;

    FrameDelta();

    // The canvas as it is now becomes the last frame (a whole picture was sent).
    void reset(const Canvas& canvas);
    // Compares the canvas with the last frame inside the rectangles the
    // renderer drew (PanelRenderer::last_changes()), writes the runs of what
    // changed, and makes the canvas the last frame. False when no pixel
    // changed. runs() is empty (send the pictures of what the renderer drew
    // instead) when the canvas is not the last frame's size (nothing to
    // compare with) or the compressor cannot be made.
    bool update(const Canvas& canvas, const std::vector<PanelChange>& areas);

    // The compressed runs.
    const std::string& runs() const { return compressed_; }
    // The smallest rectangle holding every changed pixel.
    const PanelChange& box() const { return box_; }
    // Changed pixels sent, and pixels sent in all (with the gaps taken in).
    size_t changed_pixels() const { return changed_; }
    size_t sent_pixels() const { return sent_; }

private:
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> last_;         // the last frame's pixels, width_ x height_
    std::vector<unsigned char> raw_;     // the runs before compression
    PngDeflater deflater_;
    std::string compressed_;
    PanelChange box_;
    size_t changed_ = 0, sent_ = 0;
};

}  // namespace render
