#include "render/frame_delta.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace render {

FrameDelta::FrameDelta() : deflater_(2) {}

void FrameDelta::reset(const Canvas& canvas) {
    width_ = canvas.width();
    height_ = canvas.height();
    last_.resize(static_cast<size_t>(width_) * height_);
    for (int y = 0; y < height_; ++y) std::memcpy(&last_[static_cast<size_t>(y) * width_], canvas.row(y), width_ * 4u);
    parts_.clear();
    png_.clear();
}

bool FrameDelta::update(const Canvas& canvas, const PanelChange& area) {
    one_area_.assign(1, area);
    return update(canvas, one_area_);
}

bool FrameDelta::update(const Canvas& canvas, const std::vector<PanelChange>& areas) {
    parts_.clear();
    png_.clear();
    if (canvas.width() != width_ || canvas.height() != height_) {
        // Nothing to compare with: every pixel is new.
        reset(canvas);
        parts_.push_back({0, 0, width_, height_});
        std::fill(last_.begin(), last_.end(), 0);
        encode(canvas, true);
        remember(canvas);
        return true;
    }
    for (const PanelChange& area : areas) {
        if (!area.changed) continue;
        const int left = std::clamp(area.x, 0, width_), top = std::clamp(area.y, 0, height_);
        const int right = std::clamp(area.x + area.width, 0, width_), bottom = std::clamp(area.y + area.height, 0, height_);
        if (right > left && bottom > top) find_parts(canvas, left, top, right, bottom);
    }
    if (parts_.empty()) return false;
    encode(canvas, false);
    remember(canvas);
    return true;
}

void FrameDelta::find_parts(const Canvas& canvas, int left, int top, int right, int bottom) {
    constexpr int T = kTile;
    const int first_column = left / T, columns = (right + T - 1) / T - first_column;
    dirty_.resize(static_cast<size_t>(columns));
    for (int band = top / T * T; band < bottom; band += T) {
        const int band_end = std::min(band + T, height_);
        std::fill(dirty_.begin(), dirty_.end(), 0);
        for (int y = std::max(band, top); y < std::min(band_end, bottom); ++y) {
            const uint32_t* now = canvas.row(y);
            const uint32_t* before = &last_[static_cast<size_t>(y) * width_];
            for (int c = 0; c < columns; ++c) {
                if (dirty_[c]) continue;
                const int x = (first_column + c) * T, end = std::min(x + T, width_);
                dirty_[c] = std::memcmp(now + x, before + x, static_cast<size_t>(end - x) * 4) != 0;
            }
        }
        // Runs of changed tiles; each continues a part of the row above that
        // it overlaps (widening it), or starts one.
        for (int c = 0; c < columns;) {
            if (!dirty_[c]) {
                ++c;
                continue;
            }
            int run_end = c;
            while (run_end < columns && dirty_[run_end]) ++run_end;
            const int x0 = (first_column + c) * T, x1 = std::min((first_column + run_end) * T, width_);
            bool continued = false;
            for (size_t p = 0; p < parts_.size() && !continued; ++p) {
                Part& part = parts_[p];
                if (part.y + part.height != band || part.x >= x1 || part.x + part.width <= x0) continue;
                const int part_right = std::max(part.x + part.width, x1);
                part.x = std::min(part.x, x0);
                part.width = part_right - part.x;
                part.height = band_end - part.y;
                continued = true;
            }
            if (!continued) parts_.push_back({x0, band, x1 - x0, band_end - band});
            c = run_end;
        }
    }
}

void FrameDelta::pack(int& width, int& height) {
    // Rows ("shelves") about as wide as the parts' area is square, and never
    // narrower than the widest part: little see-through room left over.
    double area = 0;
    width = 0;
    for (const Part& p : parts_) {
        area += static_cast<double>(p.width) * p.height;
        width = std::max(width, p.width);
    }
    width = std::max(width, static_cast<int>(std::ceil(std::sqrt(area))));
    order_.resize(parts_.size());
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    std::sort(order_.begin(), order_.end(), [&](size_t a, size_t b) { return parts_[a].height > parts_[b].height; });
    int x = 0, shelf = 0, shelf_height = 0;
    for (size_t i : order_) {
        Part& p = parts_[i];
        if (x + p.width > width) {
            shelf += shelf_height;
            x = 0;
            shelf_height = 0;
        }
        p.from_x = x;
        p.from_y = shelf;
        x += p.width;
        shelf_height = std::max(shelf_height, p.height);
    }
    height = shelf + shelf_height;
}

void FrameDelta::encode(const Canvas& canvas, bool opaque) {
    int width = 0, height = 0;
    pack(width, height);
    const size_t row_bytes = 1 + static_cast<size_t>(width) * 4;
    rows_.assign(row_bytes * height, 0);
    for (const Part& p : parts_) {
        for (int r = 0; r < p.height; ++r) {
            const uint32_t* now = canvas.row(p.y + r) + p.x;
            const uint32_t* before = &last_[static_cast<size_t>(p.y + r) * width_ + p.x];
            unsigned char* out = rows_.data() + row_bytes * (p.from_y + r) + 1 + static_cast<size_t>(p.from_x) * 4;
            for (int c = 0; c < p.width; ++c, out += 4) {
                const uint32_t pixel = now[c];
                if (!opaque && ((pixel ^ before[c]) & 0xFFFFFF) == 0) continue;  // see-through: the page keeps its pixel
                out[0] = static_cast<unsigned char>(pixel >> 16);
                out[1] = static_cast<unsigned char>(pixel >> 8);
                out[2] = static_cast<unsigned char>(pixel);
                out[3] = 0xFF;
            }
        }
    }
    // "Sub": each byte less the same byte of the pixel to its left.
    for (int r = 0; r < height; ++r) {
        unsigned char* row = rows_.data() + row_bytes * r;
        row[0] = 1;
        unsigned char* data = row + 1;
        for (size_t i = static_cast<size_t>(width) * 4 - 1; i >= 4; --i) data[i] = static_cast<unsigned char>(data[i] - data[i - 4]);
    }
    if (!deflater_.compress_filtered(rows_.data(), rows_.size())) return;
    png_.assign("\x89PNG\r\n\x1a\n", 8);
    unsigned char header[13];
    png_image_header(header, width, height, true);
    append_png_chunk(png_, "IHDR", header, sizeof header);
    append_png_chunk(png_, "IDAT", deflater_.data(), deflater_.size());
    append_png_chunk(png_, "IEND", nullptr, 0);
}

void FrameDelta::remember(const Canvas& canvas) {
    for (const Part& p : parts_) {
        for (int r = 0; r < p.height; ++r) {
            std::memcpy(&last_[static_cast<size_t>(p.y + r) * width_ + p.x], canvas.row(p.y + r) + p.x, p.width * 4u);
        }
    }
}

std::string FrameDelta::parts_text() const {
    std::string text;
    for (const Part& p : parts_) {
        if (!text.empty()) text += ';';
        const char* separator = "";
        for (int n : {p.x, p.y, p.width, p.height, p.from_x, p.from_y}) {
            text += separator;
            text += std::to_string(n);
            separator = ",";
        }
    }
    return text;
}

}  // namespace render
