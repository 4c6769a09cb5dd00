// Panel files: which gauge modules stand on the panel, where, and how big.
//
//   # a comment; blank lines are skipped
//   panel <width> <height> [background <colour>]
//   gauge <module> at <x> <y> [size <width> [<height>]] [name "<gauge name>"]
//
// One `panel` line, before the gauges. Positions and sizes are panel pixels,
// x to the right and y downwards. Without `size` a gauge is drawn at its
// background picture's own size; with a width only it keeps its proportions.
// A module is a module file of the gauge directory (yorlen) or a path with a
// slash (./x.so). Colours are #RRGGBB. `name` picks a gauge of the module by
// its gauge name (the module's first gauge otherwise).
//
// A malformed line is an error naming the file and the line. A module that
// cannot be loaded costs only its own gauge: the others still go on the panel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host.h"

namespace host {

class PanelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PanelGauge {
    std::string module;      // module name or path, as written
    std::string gauge_name;  // "" for the module's first gauge
    Placement placement;
    std::string where;  // file:line, for messages
};

struct PanelLayout {
    int width = 0;
    int height = 0;
    uint32_t background = 0x202326;  // 0x00RRGGBB: a dark grey panel
    std::vector<PanelGauge> gauges;
};

PanelLayout parse_panel(const std::string& text, const std::string& source_name);
PanelLayout read_panel_file(const std::filesystem::path& path);

// The module file a panel or script line names: a path when it holds a slash,
// else <gauge_dir>/<module>.so (<module>.gau in the 32-bit host, which flies the shipped files).
std::filesystem::path module_path(const std::string& module, const std::filesystem::path& gauge_dir);

// Adds the layout's gauges to the host, each at its placement. Returns one
// message per gauge that could not be added ("file:line: why"); those gauges
// are left off the panel.
std::vector<std::string> add_panel_gauges(Host& host, const PanelLayout& layout, const std::filesystem::path& gauge_dir);

// A layout for gauges added without a panel file: side by side in rows, each
// at its own size, in the order they were added. Sets each gauge's placement.
PanelLayout layout_in_rows(Host& host, int max_width = 1400);

// The size a placement gives a gauge on the panel: its background picture's
// own size unless the placement says otherwise, keeping the proportions when
// it gives a width only.
void placed_size(const Gauge& gauge, const Placement& placement, int& width, int& height);

// Which gauge is under a panel point, and where that is in the gauge's
// background pixels (what its mouse areas are laid out in); nullptr when the
// point is on no gauge. The gauge added last lies on top.
Gauge* gauge_at(Host& host, int panel_x, int panel_y, int& gauge_x, int& gauge_y);
// A panel point in a gauge's background pixels, also outside the gauge (a
// drag goes on beyond its area).
void to_gauge_pixels(const Gauge& gauge, int panel_x, int panel_y, int& gauge_x, int& gauge_y);

}  // namespace host
