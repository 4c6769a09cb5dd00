// What the bench leaves behind after a flight: pictures of the panel at the
// script's marks, the panel animated, the event log and the named variables
// as text, the clicks as a WAV file; and a progress bar while it flies.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "render/draw.h"
#include "render/flight_records.h"
#include "host/host.h"
#include "host/panel.h"
#include "host/progress.h"

namespace host {

// An animated PNG written frame by frame. Each frame after the first holds
// only the rectangle that changed since the one before, so a panel on which
// one needle moves costs little. Frames go to the file as they come; the
// frame count is filled in when the file is closed.
class AnimationWriter {
public:
    AnimationWriter() = default;
    ~AnimationWriter();
    AnimationWriter(const AnimationWriter&) = delete;
    AnimationWriter& operator=(const AnimationWriter&) = delete;

    // Starts the file; false with the reason in `error`.
    bool open(const std::filesystem::path& path, int width, int height, int frames_per_second, std::string& error);
    // Adds the canvas (of the size given to open) as the next frame.
    bool add_frame(const Canvas& canvas, std::string& error);
    // Finishes the file; false with the reason in `error`.
    bool close(std::string& error);
    uint32_t frames() const { return frames_; }
    bool is_open() const { return file_ != nullptr; }

private:
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    int width_ = 0, height_ = 0, fps_ = 6;
    uint32_t frames_ = 0;
    uint32_t sequence_ = 0;
    long frame_count_at_ = 0;       // file offset of the animation control chunk
    std::unique_ptr<uint32_t[]> previous_;  // the last frame's pixels

    bool chunk(const char type[4], const unsigned char* data, size_t size, std::string& error);
    bool frame_data(const Canvas& canvas, int x, int y, int w, int h, bool first, std::string& error);
};

// Everything the bench writes into its output directory while a flight runs.
class FlightRecorder {
public:
    struct Options {
        std::filesystem::path directory;
        int frame_every_cycles = 3;  // 6 frames a second of flight
        bool animation = true;
    };

    FlightRecorder(Host& host, const PanelLayout& layout, Options options);
    ~FlightRecorder();

    // A PNG of the panel now, named after the mark; returns the summary line
    // the terminal shows.
    std::string snapshot(const std::string& mark);
    // Called after every host cycle: every few cycles a frame of the animation.
    void after_cycle();
    // Closes the animation, writes events.txt, named.txt and, when the
    // platform captured sound, clicks.wav. Returns the lines to show.
    std::string finish();

    Canvas& canvas() { return canvas_; }

private:
    Host& host_;
    PanelLayout layout_;
    Options options_;
    Canvas canvas_;
    PanelRenderer renderer_;
    AnimationWriter animation_;
    std::string animation_error_;
    FlightRecords records_;
    int marks_ = 0;
    uint64_t cycles_since_frame_ = 0;

    void draw();
};

}  // namespace host
