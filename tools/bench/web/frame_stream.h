// Pictures of the panel for the pages, at the scales they ask for, drawn on
// the host thread only when something on the panel changed.
//
// Reads:  the scales pages asked for lately (in quarters: a page zoomed to
//         150 % on an ordinary screen asks for 1.5); after every round of
//         cycles, what the renderer says changed at each scale.
// Drives: numbered frames per scale, each with the rectangle it changed, so
//         that a page one or a few frames behind gets only that rectangle.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "host/host.h"
#include "host/panel.h"
#include "render/draw.h"
#include "reply.h"

namespace bench::web {

class FrameStream {
public:
    static constexpr double kMinScale = 0.5;
    static constexpr double kMaxScale = 4.0;
    // The largest picture of the panel drawn: a side and a count of pixels
    // (a 16384-pixel panel at scale 4 would need gigabytes).
    static constexpr double kMaxPictureSide = 16384;
    static constexpr double kMaxPicturePixels = 64.0 * 1024 * 1024;
    // Scales drawn at once (pages at different zooms), not every scale there is.
    static constexpr size_t kMaxScalesDrawn = 3;

    explicit FrameStream(const host::PanelLayout& layout);
    ~FrameStream();

    // On the host thread: draws every scale a page asked for lately and
    // wakes the pages waiting for it, when anything changed.
    void draw(host::Host& host);
    // Waits up to `timeout` for a frame newer than frame `after` at the
    // scale; 204 when none came. A page one or a few frames behind gets only
    // the rectangle that changed since (X-Frame-Rect: x, y, width, height in
    // the picture's pixels); frame 0, or one too old, gets the whole panel.
    // X-Frame numbers the frame, X-Frame-Size gives the whole picture's
    // width and height. A page one frame behind gets only the pixels that
    // changed (X-Frame-Encoding: runs; the body is render::FrameDelta's
    // compressed runs, X-Frame-Rect the rectangle holding them).
    Reply frame(uint64_t after, int quarters, std::chrono::milliseconds timeout);
    // Wakes every waiting page (they answer at once).
    void stop();
    // Lets go of every scale's pictures: pages asking again start from a
    // fresh picture (after drawing failed).
    void forget_scales();

    uint64_t frames_drawn() const { return frames_drawn_; }

private:
    struct Scale;

    const host::PanelLayout& layout_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::map<int, std::unique_ptr<Scale>> scales_;  // by quarters
    bool stopping_ = false;
    uint64_t frames_drawn_ = 0;
};

// Parses a scale the page asks for: a number within the allowed range, kept
// in quarters; an empty text is the panel's own size. False with the reason
// when it is not one.
bool parse_scale(const std::string& text, int& quarters, std::string& error);

}  // namespace bench::web
