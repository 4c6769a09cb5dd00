#include "render/output.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <vector>


namespace render {

using host::Host;
using host::PanelLayout;

namespace {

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

// The animation as a short H.264 video, when ffmpeg is installed. ffmpeg is
// run directly, not through a shell: the paths are the user's and may hold
// any character.
std::string make_video(const std::filesystem::path& animation, const std::filesystem::path& video) {
    const auto ffmpeg = on_path("ffmpeg");
    if (ffmpeg.empty()) return "video: no ffmpeg on this machine, none made";
    // Even sizes for yuv420p; quiet unless it fails.
    const std::vector<std::string> arguments = {ffmpeg.string(), "-loglevel", "error", "-y", "-i", animation.string(),
                                                "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-pix_fmt", "yuv420p",
                                                "-nostdin", video.string()};
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "video: ffmpeg could not make " + video.string();
    }
    return "video: " + video.string();
}

}  // namespace

// ------------------------------------------------------------ AnimationWriter

AnimationWriter::AnimationWriter() = default;

AnimationWriter::~AnimationWriter() {
    std::string ignored;
    if (file_) close(ignored);
}

bool AnimationWriter::chunk(const char type[4], const unsigned char* data, size_t size, std::string& error) {
    unsigned char head[8];
    png_chunk_head(head, type, size);
    unsigned char tail[4];
    put_png_u32(tail, png_chunk_crc(type, data, size));
    if (std::fwrite(head, 1, 8, file_) != 8 || (size > 0 && std::fwrite(data, 1, size, file_) != size) ||
        std::fwrite(tail, 1, 4, file_) != 4) {
        error = "cannot write " + path_.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool AnimationWriter::open(const std::filesystem::path& path, int width, int height, int frames_per_second,
                           std::string& error, int compression) {
    path_ = path;
    width_ = width;
    height_ = height;
    fps_ = std::clamp(frames_per_second, 1, 60);
    compression_ = std::clamp(compression, 0, 9);
    deflater_.reset();
    frames_ = 0;
    frame_times_ = 0;
    sequence_ = 0;
    pending_ = Pending{};
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error = "cannot create " + path.string();
        return false;
    }
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (std::fwrite(signature, 1, 8, file_) != 8) {
        error = "cannot write " + path.string();
        return false;
    }
    unsigned char header[13];
    png_image_header(header, width, height);
    if (!chunk("IHDR", header, sizeof header, error)) return false;
    frame_count_at_ = std::ftell(file_);
    unsigned char control[8] = {};  // frame count filled in by close(); plays forever
    if (!chunk("acTL", control, sizeof control, error)) return false;
    previous_ = std::make_unique<uint32_t[]>(static_cast<size_t>(width) * height);
    return true;
}

// The rectangle x, y, w, h of a picture (rows of 0x??RRGGBB words, `stride`
// words apart), filtered and compressed (after 4 free bytes for a frame data
// chunk's sequence number). One deflate stream serves the whole animation,
// so a frame allocates nothing once the buffers have grown.
bool AnimationWriter::encode(const uint32_t* pixels, size_t stride, int x, int y, int w, int h, std::string& error) {
    if (!deflater_) deflater_ = std::make_unique<PngDeflater>(compression_);
    if (!deflater_->compress(pixels, stride * sizeof(uint32_t), x, y, w, h, 4)) {
        error = "cannot compress a frame of " + path_.string();
        return false;
    }
    return true;
}

// The waiting frame's control chunk, with the time it is shown for, and its pixels.
bool AnimationWriter::write_pending(std::string& error) {
    if (!pending_.waiting) return true;
    pending_.waiting = false;
    unsigned char control[26];
    put_png_u32(control, sequence_++);
    put_png_u32(control + 4, static_cast<uint32_t>(pending_.w));
    put_png_u32(control + 8, static_cast<uint32_t>(pending_.h));
    put_png_u32(control + 12, static_cast<uint32_t>(pending_.x));
    put_png_u32(control + 16, static_cast<uint32_t>(pending_.y));
    put_png_u16(control + 20, static_cast<uint16_t>(pending_.times));
    put_png_u16(control + 22, static_cast<uint16_t>(fps_));
    control[24] = 0;  // leave the frame in place for the next one
    control[25] = 0;  // replace the rectangle's pixels
    if (!chunk("fcTL", control, sizeof control, error)) return false;
    if (pending_.first) return chunk("IDAT", deflater_->data() + 4, deflater_->size() - 4, error);
    put_png_u32(deflater_->data(), sequence_++);
    return chunk("fdAT", deflater_->data(), deflater_->size(), error);
}

// Nothing changed: the frame before is shown one frame time longer (up to
// the longest time a frame can say, then a one-pixel frame starts anew).
bool AnimationWriter::hold(std::string& error) {
    ++frame_times_;
    if (pending_.times < 0xFFFF) {
        ++pending_.times;
        return true;
    }
    if (!write_pending(error)) return false;
    ++frames_;
    pending_ = Pending{true, false, 0, 0, 1, 1, 1};
    return encode(previous_.get(), static_cast<size_t>(width_), 0, 0, 1, 1, error);
}

bool AnimationWriter::add_changed(const Canvas& canvas, int left, int top, int right, int bottom,
                                  std::string& error) {
    if (!write_pending(error)) return false;
    const bool first = frames_ == 0;
    if (!encode(canvas.row(0), static_cast<size_t>(canvas.stride()) / sizeof(uint32_t), left, top, right - left + 1,
                bottom - top + 1, error)) {
        return false;
    }
    pending_ = Pending{true, first, left, top, right - left + 1, bottom - top + 1, 1};
    ++frames_;
    ++frame_times_;
    return true;
}

bool AnimationWriter::add_frame(const Canvas& canvas, std::string& error) {
    return add_frame(canvas, PanelChange::whole(canvas), error);
}

bool AnimationWriter::add_frame(const Canvas& canvas, const PanelChange& since_last, std::string& error) {
    if (!file_) {
        error = "the animation is not open";
        return false;
    }
    if (canvas.width() != width_ || canvas.height() != height_) {
        error = "a frame of another size than the animation's";
        return false;
    }
    if (frames_ == 0) {
        for (int y = 0; y < height_; ++y) {
            std::memcpy(previous_.get() + static_cast<size_t>(y) * width_, canvas.row(y), sizeof(uint32_t) * width_);
        }
        return add_changed(canvas, 0, 0, width_ - 1, height_ - 1, error);
    }
    if (!since_last.changed) return hold(error);

    // The rectangle that changed since the last frame, row by row inside
    // the part the caller says may have changed.
    const int x0 = std::clamp(since_last.x, 0, width_), x1 = std::clamp(since_last.x + since_last.width, 0, width_);
    const int y0 = std::clamp(since_last.y, 0, height_), y1 = std::clamp(since_last.y + since_last.height, 0, height_);
    int left = width_, top = height_, right = -1, bottom = -1;
    for (int y = y0; y < y1 && x1 > x0; ++y) {
        const uint32_t* row = canvas.row(y);
        uint32_t* before = previous_.get() + static_cast<size_t>(y) * width_;
        const size_t bytes = sizeof(uint32_t) * (x1 - x0);
        if (std::memcmp(row + x0, before + x0, bytes) == 0) continue;
        // Only the colour counts: the canvas leaves a pixel's top byte undefined.
        int l = x0, r = x1 - 1;
        while (l <= r && ((row[l] ^ before[l]) & 0x00FFFFFF) == 0) ++l;
        while (r >= l && ((row[r] ^ before[r]) & 0x00FFFFFF) == 0) --r;
        std::memcpy(before + x0, row + x0, bytes);
        if (l > r) continue;
        left = std::min(left, l);
        right = std::max(right, r);
        top = std::min(top, y);
        bottom = y;
    }
    if (right < 0) return hold(error);
    return add_changed(canvas, left, top, right, bottom, error);
}

bool AnimationWriter::close(std::string& error) {
    if (!file_) return true;
    bool ok = write_pending(error) && chunk("IEND", nullptr, 0, error);
    if (ok) {
        unsigned char control[8];
        put_png_u32(control, frames_);
        put_png_u32(control + 4, 0);
        ok = std::fseek(file_, frame_count_at_, SEEK_SET) == 0 && chunk("acTL", control, sizeof control, error);
    }
    // Buffered bytes meet a full disk only when flushed.
    if ((std::fflush(file_) != 0 || std::ferror(file_)) && ok) {
        error = "cannot finish " + path_.string();
        ok = false;
    }
    if (std::fclose(file_) != 0 && ok) {
        error = "cannot finish " + path_.string();
        ok = false;
    }
    file_ = nullptr;
    previous_.reset();
    deflater_.reset();
    return ok;
}

// ------------------------------------------------------------ FlightRecorder

FlightRecorder::FlightRecorder(Host& host, const PanelLayout& layout, Options options)
    : host_(host), layout_(layout), options_(std::move(options)), canvas_(layout.width, layout.height) {
    std::error_code ec;
    std::filesystem::create_directories(options_.directory, ec);  // a failure shows when the files are written
    if (options_.animation) {
        const int fps = std::max(1, static_cast<int>(std::lround(1.0 / (Host::kCycleSeconds * options_.frame_every_cycles))));
        if (!animation_.open(options_.directory / "panel.apng", canvas_.width(), canvas_.height(), fps, animation_error_)) {
            options_.animation = false;
            animation_.close(animation_error_);
        }
    }
}

FlightRecorder::~FlightRecorder() {
    std::string ignored;
    animation_.close(ignored);
}

// Every drawing's change is kept until the next animation frame: a mark's
// picture between two frames must not hide what it changed from the animation.
void FlightRecorder::draw() { since_frame_.add(renderer_.draw_panel(canvas_, host_, layout_.background)); }

std::string FlightRecorder::snapshot(const std::string& mark) {
    draw();
    ++marks_;
    std::string safe = mark;
    for (char& c : safe) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
    }
    const auto path = options_.directory / (two_digits(marks_) + "-" + safe + ".png");
    std::string error;
    if (canvas_.write_png(path, error)) return path.filename().string();
    errors_.push_back(error);
    return error;
}

void FlightRecorder::after_cycle() {
    if (!options_.animation) return;
    if (++cycles_since_frame_ < static_cast<uint64_t>(std::max(1, options_.frame_every_cycles))) return;
    cycles_since_frame_ = 0;
    draw();
    const PanelChange change = since_frame_;
    since_frame_ = PanelChange{};
    if (!animation_.add_frame(canvas_, change, animation_error_)) {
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
        const uint64_t times = animation_.frame_times();
        if (animation_.close(animation_error_)) {
            report << "animation: " << (dir / "panel.apng").string() << " (" << times << " frame times, " << frames
                   << " pictures)\n";
            report << make_video(dir / "panel.apng", dir / "panel.mp4") << "\n";
        }
    }
    if (!animation_error_.empty()) errors_.push_back("animation: " + animation_error_);
    return report.str();
}

}  // namespace render
