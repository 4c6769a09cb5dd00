/*
 * Finds which pixels of a canvas differ from the copy kept from the previous call and packs them
 * as compressed runs. Resetting takes that copy; each update compares only the areas it is given,
 * emits runs, and brings the copy up to date as it goes. A canvas of another size starts over,
 * with the whole canvas as the box and no compressed data.
 */
#include "render/frame_delta.h"

#include <algorithm>
#include <cstring>

namespace render {

namespace {

// Same colour: the top byte of a canvas word means nothing.
inline bool same(uint32_t a, uint32_t b) { return ((a ^ b) & 0xFFFFFF) == 0; }

// Low byte first: 300 is stored as 44, 1.
void put_u16(std::vector<unsigned char>& out, int value) {
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

}  // namespace

FrameDelta::FrameDelta() : deflater_(1) {}

void FrameDelta::reset(const Canvas& canvas) {
    width_ = canvas.width();
    height_ = canvas.height();
    last_.resize(static_cast<size_t>(width_) * height_);
    // last_ is packed at width_ words a row, so rows are copied singly, whatever the canvas's own
    // spacing.
    for (int y = 0; y < height_; ++y) std::memcpy(&last_[static_cast<size_t>(y) * width_], canvas.row(y), width_ * 4u);
    compressed_.clear();
    box_ = {};
}

bool FrameDelta::update(const Canvas& canvas, const std::vector<PanelChange>& areas) {
    raw_.clear();
    compressed_.clear();
    box_ = {};
    changed_ = sent_ = 0;
    if (canvas.width() != width_ || canvas.height() != height_) {
        // Nothing to compare with: the caller sends the rectangle it drew.
        reset(canvas);
        box_ = PanelChange::whole(canvas);
        return true;
    }
    // Starts inside out, so the first run sets all four sides; right and bottom are exclusive.
    int box_left = width_, box_top = height_, box_right = 0, box_bottom = 0;
    for (const PanelChange& area : areas) {
        if (!area.changed) continue;
        const int left = std::clamp(area.x, 0, width_), top = std::clamp(area.y, 0, height_);
        const int right = std::clamp(area.x + area.width, 0, width_), bottom = std::clamp(area.y + area.height, 0, height_);
        if (right <= left || bottom <= top) continue;
        for (int y = top; y < bottom; ++y) {
            const uint32_t* now = canvas.row(y);
            uint32_t* before = &last_[static_cast<size_t>(y) * width_];
            // Most rows of a gauge's rectangle are as they were.
            if (std::memcmp(now + left, before + left, static_cast<size_t>(right - left) * 4) == 0) continue;
            for (int x = left; x < right;) {
                if (same(now[x], before[x])) {
                    ++x;
                    continue;
                }
                // A run: changed pixels, and gaps of up to kGap unchanged
                // ones between them.
                const int start = x;
                int end = x + 1;  // one past the last changed pixel
                // With pixel 10 changed, end is 11, and a change as far as 11 + kGap still joins
                // the run. Trailing unchanged pixels are left out.
                for (int at = end; at < right && at - end <= kGap; ++at) {
                    if (!same(now[at], before[at])) end = at + 1;
                }
                for (int at = start; at < end;) {
                    // The count must fit 16 bits: a run of 70000 goes out as 65535 and then 4465.
                    const int count = std::min(end - at, 0xFFFF);
                    put_u16(raw_, y);
                    put_u16(raw_, at);
                    put_u16(raw_, count);
                    for (int i = at; i < at + count; ++i) {
                        const uint32_t p = now[i];
                        changed_ += same(p, before[i]) ? 0 : 1;
                        raw_.push_back(static_cast<unsigned char>(p >> 16));
                        raw_.push_back(static_cast<unsigned char>(p >> 8));
                        raw_.push_back(static_cast<unsigned char>(p));
                    }
                    at += count;
                }
                sent_ += static_cast<size_t>(end - start);
                // Done only after the run is packed, since changed_ needs the old pixels.
                // Overlapping areas then find these equal and don't send them twice.
                std::memcpy(before + start, now + start, static_cast<size_t>(end - start) * 4);
                box_left = std::min(box_left, start);
                box_right = std::max(box_right, end);
                box_top = std::min(box_top, y);
                box_bottom = std::max(box_bottom, y + 1);
                x = end;
            }
        }
    }
    if (changed_ == 0) return false;
    box_ = {true, box_left, box_top, box_right - box_left, box_bottom - box_top};
    if (deflater_.compress_filtered(raw_.data(), raw_.size())) {
        compressed_.assign(reinterpret_cast<const char*>(deflater_.data()), deflater_.size());
    }
    return true;
}

}  // namespace render
