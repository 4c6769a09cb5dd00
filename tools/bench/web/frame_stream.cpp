#include "frame_stream.h"

#include <cmath>
#include <limits>
#include <vector>

#include "host/input.h"
#include "render/frame_delta.h"
#include "render/png.h"

namespace bench::web {

using Clock = std::chrono::steady_clock;

namespace {

// A scale nobody asked for in this long is no longer drawn; after the
// longer time its pictures are let go.
constexpr auto kScaleIdle = std::chrono::seconds(5);
constexpr auto kScaleForgotten = std::chrono::seconds(60);

}  // namespace

// The panel as drawn at one scale, and what changed from frame to frame.
struct FrameStream::Scale {
    static constexpr size_t kKeptChanges = 36;  // two seconds of a moving panel

    int quarters = 4;
    Clock::time_point wanted;
    std::unique_ptr<render::Canvas> canvas;
    render::PanelRenderer renderer;
    uint64_t number = 0;                                     // the frame the canvas holds; 0: none yet
    std::deque<std::pair<uint64_t, render::PanelChange>> changes;  // frame number, what it changed
    render::FrameDelta delta;                                // the pixels the latest frame changed
    std::string latest;                                      // the latest change: its runs, or its picture
    bool latest_runs = false;                                // `latest` holds runs of pixels, not a PNG
    render::PanelChange latest_box;                          // where the latest change is
    std::string whole_png;                                   // the whole picture at `whole_number`
    uint64_t whole_number = 0;
};

FrameStream::FrameStream(const host::PanelLayout& layout) : layout_(layout) {}
FrameStream::~FrameStream() = default;

void FrameStream::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
}

void FrameStream::draw(host::Host& host) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    if (scales_.empty()) return;
    bool drew = false;
    for (auto it = scales_.begin(); it != scales_.end();) {
        Scale& s = *it->second;
        if (now - s.wanted > kScaleForgotten) {
            it = scales_.erase(it);
            continue;
        }
        ++it;
        if (now - s.wanted > kScaleIdle) continue;
        const double scale = s.quarters / 4.0;
        if (!s.canvas) {
            s.canvas = std::make_unique<render::Canvas>(static_cast<int>(std::lround(layout_.width * scale)),
                                                        static_cast<int>(std::lround(layout_.height * scale)));
        }
        // The renderer redraws only what changed, and says where.
        render::PanelChange change = s.renderer.draw_panel(*s.canvas, host, layout_.background, scale);
        if (s.number == 0) {
            change = render::PanelChange::whole(*s.canvas);
            s.delta.reset(*s.canvas);
            s.latest = render::encode_png(*s.canvas);
            s.latest_runs = false;
            s.latest_box = change;
        } else {
            // Only the pixels that changed go to a page that has the frame
            // before; a drawing that changed no pixel is no new frame.
            if (!change.changed || !s.delta.update(*s.canvas, s.renderer.last_changes())) continue;
            s.latest_runs = !s.delta.runs().empty();
            if (s.latest_runs) {
                s.latest = s.delta.runs();
                s.latest_box = s.delta.box();
            } else {  // the rectangle drawn, as a picture
                s.latest = render::encode_png(*s.canvas, change);
                s.latest_box = change;
            }
        }
        s.number += 1;
        s.changes.emplace_back(s.number, change);
        while (s.changes.size() > Scale::kKeptChanges) s.changes.pop_front();
        ++frames_drawn_;
        drew = true;
    }
    if (drew) ready_.notify_all();
}

void FrameStream::forget_scales() {
    std::lock_guard lock(mutex_);
    scales_.clear();
}

Reply FrameStream::frame(uint64_t after, int quarters, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Each scale asked for is drawn at every change, on the host thread: a
    // few at once (pages at different zooms), not every scale there is.
    const auto now = Clock::now();
    size_t drawn = 0;
    for (const auto& [other, state] : scales_) drawn += other != quarters && now - state->wanted <= kScaleIdle ? 1 : 0;
    if (drawn >= kMaxScalesDrawn) {
        Reply busy = Reply::error(503, "pictures at " + std::to_string(kMaxScalesDrawn) +
                                           " other scales are being drawn; ask again when a page at another zoom closes");
        busy.headers = {{"Retry-After", "5"}};
        return busy;
    }
    auto& slot = scales_[quarters];
    if (!slot) {
        slot = std::make_unique<Scale>();
        slot->quarters = quarters;
    }
    Scale* state = slot.get();
    state->wanted = Clock::now();
    // A page that counts frames of an earlier server starts again.
    auto newer = [&] { return state->number > after || (state->number > 0 && after > state->number); };
    ready_.wait_for(lock, timeout, [&] { return stopping_ || newer(); });
    if (!newer() || !state->canvas) return Reply::none();
    if (after > state->number) after = 0;
    state->wanted = Clock::now();
    // What changed since the page's frame, if every change since is known.
    render::PanelChange box;
    const bool known = after > 0 && !state->changes.empty() && state->changes.front().first <= after + 1;
    for (const auto& [number, changed] : state->changes) {
        if (number > after) box.add(changed);
    }
    if (!known) box = render::PanelChange::whole(*state->canvas);
    Reply reply = Reply::png("");
    if (!known) {
        if (state->whole_number != state->number) {
            state->whole_png = render::encode_png(*state->canvas);
            state->whole_number = state->number;
        }
        reply.body = state->whole_png;
    } else if (after + 1 == state->number) {
        reply.body = state->latest;
        box = state->latest_box;
        if (state->latest_runs) {
            reply.content_type = "application/octet-stream";
            reply.headers.emplace_back("X-Frame-Encoding", "runs");
        }
    } else {
        reply.body = render::encode_png(*state->canvas, box);
    }
    reply.headers.emplace_back("X-Frame", std::to_string(state->number));
    reply.headers.emplace_back("X-Frame-Rect", std::to_string(box.x) + "," + std::to_string(box.y) + "," +
                                                   std::to_string(box.width) + "," + std::to_string(box.height));
    reply.headers.emplace_back("X-Frame-Size",
                               std::to_string(state->canvas->width()) + "," + std::to_string(state->canvas->height()));
    return reply;
}

bool parse_scale(const std::string& text, int& quarters, std::string& error) {
    if (text.empty()) {
        quarters = 4;
        return true;
    }
    double scale = 0;
    std::string why;
    constexpr double kAny = std::numeric_limits<double>::max();
    if (!host::read_real_number(text, -kAny, kAny, scale, why)) {
        error = "scale must be a number, not '" + text + "'";
        return false;
    }
    if (scale < FrameStream::kMinScale || scale > FrameStream::kMaxScale) {
        error = "scale " + text + " is outside 0.5 to 4";
        return false;
    }
    quarters = static_cast<int>(std::lround(scale * 4));
    return true;
}

}  // namespace bench::web
