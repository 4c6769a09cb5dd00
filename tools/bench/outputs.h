// What a flight leaves in its output directory (--out), behind one
// interface: the records every bench writes (events.txt, named.txt,
// clicks.wav; records.h) and, on the bench that draws, the pictures as well
// (a PNG at every mark, panel.apng; the drawing is render/'s).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "flight/aircraft_panel.h"
#include "host/panel.h"

namespace bench {

struct OutputOptions {
    std::filesystem::path directory;
    bool pictures = true;        // a PNG at every mark and the animation, where the bench draws
    int frame_every_cycles = 3;  // 6 animation frames a second of flight
    bool animation = true;
};

class Outputs {
public:
    virtual ~Outputs() = default;
    // At a mark: the named variables added to named.txt and, where drawn, a
    // picture of the panel. Returns the summary line the terminal shows.
    virtual std::string mark(const std::string& name) = 0;
    // After every host cycle (the animation's frames).
    virtual void after_cycle() = 0;
    // Finishes every file. Returns the lines to show; what could not be
    // written is in errors().
    virtual std::string finish() = 0;
    // Every file that could not be written (a full disk, a directory that
    // cannot be made), one message each.
    virtual const std::vector<std::string>& errors() const = 0;
};

// The outputs for a flight of `panel`: with pictures when they are asked for
// and this bench draws, the records alone otherwise.
std::unique_ptr<Outputs> open_outputs(flight::AircraftPanel& panel, const host::PanelLayout& layout,
                                      const OutputOptions& options);

// Whether this bench draws (pictures, plots, a window): the native bench
// does; the 32-bit bench that flies the shipped files writes records only.
bool bench_draws();

}  // namespace bench
