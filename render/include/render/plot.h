// The plot of a replayed flight: for each quantity compared, what the log
// recorded and what the gauge showed, against flight time, one strip under
// the other, as a PNG.
#pragma once

#include <filesystem>
#include <string>

#include "flight/replay.h"

namespace render {

struct PlotOptions {
    std::string title;     // the first line over the strips
    std::string subtitle;  // a second, smaller line
    int width = 1200;
    int strip_height = 130;
};

// Writes the plot; quantities with no values at all get no strip. False
// with the reason in `error`.
bool write_replay_plot(const std::filesystem::path& path, const flight::FlightComparison& comparison, double duration_seconds,
                       const PlotOptions& options, std::string& error);

}  // namespace render
