#include "render/output.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <vector>

#include "host/script.h"

namespace host {

namespace {

void put_u32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

void put_u16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

std::string two_digits(int n) {
    std::ostringstream out;
    out << std::setw(2) << std::setfill('0') << n;
    return out.str();
}

// A program of that name on the PATH, or an empty path.
std::filesystem::path on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (dir.empty()) continue;
        const auto candidate = std::filesystem::path(dir) / program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// The animation as a short H.264 video, when ffmpeg is installed.
std::string make_video(const std::filesystem::path& animation, const std::filesystem::path& video) {
    const auto ffmpeg = on_path("ffmpeg");
    if (ffmpeg.empty()) return "video: no ffmpeg on this machine, none made";
    // Even sizes for yuv420p; quiet unless it fails.
    const std::string command = "'" + ffmpeg.string() + "' -loglevel error -y -i '" + animation.string() +
                                "' -vf 'pad=ceil(iw/2)*2:ceil(ih/2)*2' -pix_fmt yuv420p '" + video.string() + "'";
    if (std::system(command.c_str()) != 0) return "video: ffmpeg could not make " + video.string();
    return "video: " + video.string();
}

}  // namespace

// ------------------------------------------------------------ AnimationWriter

AnimationWriter::~AnimationWriter() {
    std::string ignored;
    if (file_) close(ignored);
}

bool AnimationWriter::chunk(const char type[4], const unsigned char* data, size_t size, std::string& error) {
    unsigned char head[8];
    put_u32(head, static_cast<uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
    if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
    unsigned char tail[4];
    put_u32(tail, static_cast<uint32_t>(crc));
    if (std::fwrite(head, 1, 8, file_) != 8 || (size > 0 && std::fwrite(data, 1, size, file_) != size) ||
        std::fwrite(tail, 1, 4, file_) != 4) {
        error = "cannot write " + path_.string();
        return false;
    }
    return true;
}

bool AnimationWriter::open(const std::filesystem::path& path, int width, int height, int frames_per_second,
                           std::string& error) {
    path_ = path;
    width_ = width;
    height_ = height;
    fps_ = std::clamp(frames_per_second, 1, 60);
    frames_ = 0;
    sequence_ = 0;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error = "cannot create " + path.string();
        return false;
    }
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::fwrite(signature, 1, 8, file_);
    unsigned char header[13];
    put_u32(header, static_cast<uint32_t>(width));
    put_u32(header + 4, static_cast<uint32_t>(height));
    header[8] = 8;   // bits per sample
    header[9] = 2;   // RGB
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering
    header[12] = 0;  // not interlaced
    if (!chunk("IHDR", header, sizeof header, error)) return false;
    frame_count_at_ = std::ftell(file_);
    unsigned char control[8] = {};  // frame count filled in by close(); plays forever
    if (!chunk("acTL", control, sizeof control, error)) return false;
    previous_ = std::make_unique<uint32_t[]>(static_cast<size_t>(width) * height);
    return true;
}

// One frame's control chunk and its pixels (the rectangle x, y, w, h).
bool AnimationWriter::frame_data(const Canvas& canvas, int x, int y, int w, int h, bool first, std::string& error) {
    unsigned char control[26];
    put_u32(control, sequence_++);
    put_u32(control + 4, static_cast<uint32_t>(w));
    put_u32(control + 8, static_cast<uint32_t>(h));
    put_u32(control + 12, static_cast<uint32_t>(x));
    put_u32(control + 16, static_cast<uint32_t>(y));
    put_u16(control + 20, 1);
    put_u16(control + 22, static_cast<uint16_t>(fps_));
    control[24] = 0;  // leave the frame in place for the next one
    control[25] = 0;  // replace the rectangle's pixels
    if (!chunk("fcTL", control, sizeof control, error)) return false;

    // Rows with the "Sub" filter: a panel is mostly flat colour.
    const size_t row_bytes = 1 + static_cast<size_t>(w) * 3;
    std::vector<unsigned char> raw(row_bytes * h);
    for (int r = 0; r < h; ++r) {
        const uint32_t* src = canvas.row(y + r) + x;
        unsigned char* dst = raw.data() + row_bytes * r;
        dst[0] = 1;
        unsigned char prev[3] = {0, 0, 0};
        for (int c = 0; c < w; ++c) {
            const unsigned char rgb[3] = {static_cast<unsigned char>(src[c] >> 16), static_cast<unsigned char>(src[c] >> 8),
                                          static_cast<unsigned char>(src[c])};
            for (int k = 0; k < 3; ++k) {
                dst[1 + c * 3 + k] = static_cast<unsigned char>(rgb[k] - prev[k]);
                prev[k] = rgb[k];
            }
        }
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(4 + packed_size);
    if (compress2(packed.data() + 4, &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) {
        error = "cannot compress a frame of " + path_.string();
        return false;
    }
    if (first) return chunk("IDAT", packed.data() + 4, packed_size, error);
    put_u32(packed.data(), sequence_++);
    return chunk("fdAT", packed.data(), packed_size + 4, error);
}

bool AnimationWriter::add_frame(const Canvas& canvas, std::string& error) {
    if (!file_) {
        error = "the animation is not open";
        return false;
    }
    if (canvas.width() != width_ || canvas.height() != height_) {
        error = "a frame of another size than the animation's";
        return false;
    }
    // The rectangle that changed since the last frame.
    int left = width_, top = height_, right = -1, bottom = -1;
    for (int y = 0; y < height_; ++y) {
        const uint32_t* row = canvas.row(y);
        uint32_t* before = previous_.get() + static_cast<size_t>(y) * width_;
        for (int x = 0; x < width_; ++x) {
            const uint32_t pixel = row[x] & 0x00FFFFFF;
            if (frames_ == 0 || pixel != before[x]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                before[x] = pixel;
            }
        }
    }
    if (right < 0) left = top = right = bottom = 0;  // nothing moved: one unchanged pixel
    const bool ok = frame_data(canvas, left, top, right - left + 1, bottom - top + 1, frames_ == 0, error);
    if (ok) ++frames_;
    return ok;
}

bool AnimationWriter::close(std::string& error) {
    if (!file_) return true;
    bool ok = chunk("IEND", nullptr, 0, error);
    if (ok) {
        unsigned char control[8];
        put_u32(control, frames_);
        put_u32(control + 4, 0);
        ok = std::fseek(file_, frame_count_at_, SEEK_SET) == 0 && chunk("acTL", control, sizeof control, error);
    }
    if (std::fclose(file_) != 0 && ok) {
        error = "cannot finish " + path_.string();
        ok = false;
    }
    file_ = nullptr;
    previous_.reset();
    return ok;
}

// ------------------------------------------------------------ FlightRecorder

FlightRecorder::FlightRecorder(Host& host, const PanelLayout& layout, Options options)
    : host_(host), layout_(layout), options_(std::move(options)), canvas_(layout.width, layout.height),
      records_(host, options_.directory) {
    std::filesystem::create_directories(options_.directory);
    if (options_.animation) {
        const int fps = std::max(1, static_cast<int>(std::lround(1.0 / (Host::kCycleSeconds * options_.frame_every_cycles))));
        if (!animation_.open(options_.directory / "panel.apng", canvas_.width(), canvas_.height(), fps, animation_error_)) {
            options_.animation = false;
        }
    }
}

FlightRecorder::~FlightRecorder() {
    std::string ignored;
    animation_.close(ignored);
}

void FlightRecorder::draw() { renderer_.draw_panel(canvas_, host_, layout_.background); }

std::string FlightRecorder::snapshot(const std::string& mark) {
    draw();
    ++marks_;
    std::string safe = mark;
    for (char& c : safe) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
    }
    const auto path = options_.directory / (two_digits(marks_) + "-" + safe + ".png");
    std::string error;
    std::string line = records_.mark(mark);
    if (canvas_.write_png(path, error)) {
        line += " -> " + path.filename().string();
    } else {
        line += " -> " + error;
    }
    return line;
}

void FlightRecorder::after_cycle() {
    if (!options_.animation) return;
    if (++cycles_since_frame_ < static_cast<uint64_t>(std::max(1, options_.frame_every_cycles))) return;
    cycles_since_frame_ = 0;
    draw();
    if (!animation_.add_frame(canvas_, animation_error_)) {
        options_.animation = false;
        std::string ignored;
        animation_.close(ignored);
    }
}

std::string FlightRecorder::finish() {
    std::ostringstream report;
    const auto dir = options_.directory;
    if (animation_.is_open()) {
        if (animation_.frames() == 0) {
            // A flight too short for a frame still gets its one picture.
            draw();
            animation_.add_frame(canvas_, animation_error_);
        }
        const uint32_t frames = animation_.frames();
        if (animation_.close(animation_error_)) {
            report << "animation: " << (dir / "panel.apng").string() << " (" << frames << " frames)\n";
            report << make_video(dir / "panel.apng", dir / "panel.mp4") << "\n";
        }
    }
    if (!animation_error_.empty()) report << "animation: " << animation_error_ << "\n";

    report << records_.finish();
    return report.str();
}

}  // namespace host
