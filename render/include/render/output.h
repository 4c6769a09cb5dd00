// The pictures a flight leaves behind: the panel at the script's marks and
// the panel animated.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "render/draw.h"
#include "render/png.h"
#include "host/host.h"
#include "host/panel.h"

namespace render {

// An animated PNG written frame by frame. Each frame after the first holds
// only the rectangle that changed since the one before, so a panel on which
// one needle moves costs little, and a frame in which nothing changed costs
// nothing: the frame before is shown for longer instead. Frames go to the
// file as they come (each once its showing time is known); the frame count is
// filled in when the file is closed.
class AnimationWriter {
public:
    // zlib's level for the frames' pixels, chosen by measuring the default
    // panel in a turn (BM_AnimationFrameCompression): level 1 writes 6% more
    // than level 6 in half its time, level 9 saves 3% more at six times
    // level 6's time. A panel is mostly flat colour; the speed matters more.
    static constexpr int kDefaultCompression = 1;

    AnimationWriter();
    ~AnimationWriter();
    AnimationWriter(const AnimationWriter&) = delete;
    AnimationWriter& operator=(const AnimationWriter&) = delete;

    // Starts the file; false with the reason in `error`.
    bool open(const std::filesystem::path& path, int width, int height, int frames_per_second, std::string& error,
              int compression = kDefaultCompression);
    // Adds the canvas (of the size given to open) as the next frame,
    // comparing every row with the frame before.
    bool add_frame(const Canvas& canvas, std::string& error);
    // The same, for a canvas that changed since the last frame only inside
    // `since_last` (as the renderer reports it); one that did not change at
    // all only makes the frame before last longer.
    bool add_frame(const Canvas& canvas, const PanelChange& since_last, std::string& error);
    // Finishes the file; false with the reason in `error`.
    bool close(std::string& error);
    // Pictures in the file, and frame times they are shown for in all.
    uint32_t frames() const { return frames_; }
    uint64_t frame_times() const { return frame_times_; }
    bool is_open() const { return file_ != nullptr; }

private:
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    int width_ = 0, height_ = 0, fps_ = 6, compression_ = kDefaultCompression;
    uint32_t frames_ = 0;
    uint64_t frame_times_ = 0;
    uint32_t sequence_ = 0;
    long frame_count_at_ = 0;               // file offset of the animation control chunk
    std::unique_ptr<uint32_t[]> previous_;  // the last frame's pixels

    // The last frame, compressed, waiting until its showing time is known.
    struct Pending {
        bool waiting = false;
        bool first = false;
        int x = 0, y = 0, w = 0, h = 0;
        uint32_t times = 0;  // frame times it is shown for
    } pending_;
    std::unique_ptr<PngDeflater> deflater_;  // the pending frame's rows, 4 bytes kept in front
    bool chunk(const char type[4], const unsigned char* data, size_t size, std::string& error);
    bool encode(const uint32_t* pixels, size_t stride, int x, int y, int w, int h, std::string& error);
    bool write_pending(std::string& error);
    bool hold(std::string& error);
    bool add_changed(const Canvas& canvas, int left, int top, int right, int bottom, std::string& error);
};

// The pictures the bench writes into its output directory while a flight runs.
class FlightRecorder {
public:
    struct Options {
        std::filesystem::path directory;
        int frame_every_cycles = 3;  // 6 frames a second of flight
        bool animation = true;
    };

    FlightRecorder(host::Host& host, const host::PanelLayout& layout, Options options);
    ~FlightRecorder();

    // A PNG of the panel now, named after the mark; returns its file name,
    // or why it could not be written (also kept in errors()).
    std::string snapshot(const std::string& mark);
    // Called after every host cycle: every few cycles a frame of the animation.
    void after_cycle();
    // Closes the animation. Returns the lines to show; what could not be
    // written is in errors().
    std::string finish();
    // Every output file that could not be written (a full disk, a directory
    // that cannot be made), one message each.
    const std::vector<std::string>& errors() const { return errors_; }

    Canvas& canvas() { return canvas_; }

private:
    host::Host& host_;
    host::PanelLayout layout_;
    Options options_;
    Canvas canvas_;
    PanelRenderer renderer_;
    AnimationWriter animation_;
    std::string animation_error_;
    int marks_ = 0;
    uint64_t cycles_since_frame_ = 0;
    std::vector<std::string> errors_;
    PanelChange since_frame_;  // what the drawings since the last animation frame changed

    void draw();
};

}  // namespace render
