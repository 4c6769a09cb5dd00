/*
 * Turns a panel's text into a layout, puts its gauges on a Host, and converts between panel pixels
 * and gauge pixels. read_panel_file hands the text to parse_panel, which stops at the first bad
 * line with a PanelError. add_panel_gauges then loads each entry and copies its placement into the
 * Gauge, collecting errors instead of stopping. From there on the placement in the Gauge counts,
 * and placed_size turns it into a size for hit testing and for layout_in_rows, which arranges
 * gauges without a panel file. Sizes come from the background picture, with 64 by 64 used while
 * there is none.
 */
#include "host/panel.h"

#include "host/module_image.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "host/input.h"

namespace host {

namespace {

constexpr int kMaxPanelSide = 16384;

// Blanks separate words, and a carriage return counts as one, so files with Windows line ends read
// alike. A word that starts with a quote keeps its blanks and loses its quotes; "" gives an empty
// word. A quote in the middle of an unquoted word is an ordinary character.
std::vector<std::string> words_of(const std::string& line, const std::string& where) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        if (line[i] == '"') {
            const size_t end = line.find('"', i + 1);
            if (end == std::string::npos) throw PanelError(where + ": a quoted name has no closing quote");
            words.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        size_t end = i;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
        words.push_back(line.substr(i, end - i));
        i = end;
    }
    return words;
}

// The narrowing at the end relies on read_whole_number holding the value between min and max,
// which are both ints.
int whole_number(const std::string& text, const std::string& where, const char* what, int min, int max) {
    int64_t value = 0;
    std::string why;
    if (!read_whole_number(text, min, max, value, why)) throw PanelError(where + ": " + what + " " + why);
    return static_cast<int>(value);
}

uint32_t colour(const std::string& text, const std::string& where) {
    // Checking the length and each digit first means std::stoul cannot throw. "#1A2B3C" becomes
    // 0x1A2B3C, red in the highest byte.
    const bool good = text.size() == 7 && text[0] == '#' &&
                      std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    if (!good) throw PanelError(where + ": a colour is written #RRGGBB, not '" + shown_text(text) + "'");
    return static_cast<uint32_t>(std::stoul(text.substr(1), nullptr, 16));
}

}  // namespace

PanelLayout parse_panel(const std::string& text, const std::string& source_name) {
    PanelLayout layout;
    bool have_panel = false;
    std::istringstream in{std::string(without_byte_order_mark(text))};
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string where = source_name + ":" + std::to_string(number);
        // '#' starts a comment, except as the first character of a colour word.
        for (size_t hash = line.find('#'); hash != std::string::npos; hash = line.find('#', hash + 1)) {
            // In "panel 800 600 background #102030 # dusk" the first '#' follows a blank and
            // precedes a hex digit, so it stays; the second precedes a blank and cuts the line. A
            // '#' in the first column starts a comment whatever follows.
            const bool colour_mark = hash > 0 && (line[hash - 1] == ' ' || line[hash - 1] == '\t') &&
                                     hash + 1 < line.size() && std::isxdigit(static_cast<unsigned char>(line[hash + 1]));
            if (!colour_mark) {
                line.resize(hash);
                break;
            }
        }
        const auto words = words_of(line, where);
        if (words.empty()) continue;
        const std::string& command = words[0];
        if (command == "panel") {
            if (have_panel) throw PanelError(where + ": the panel's size is already given");
            if (!layout.gauges.empty()) throw PanelError(where + ": the 'panel' line comes before the gauges");
            if (words.size() != 3 && !(words.size() == 5 && words[3] == "background")) {
                throw PanelError(where + ": usage: panel <width> <height> [background #RRGGBB]");
            }
            layout.width = whole_number(words[1], where, "the panel's width", 1, kMaxPanelSide);
            layout.height = whole_number(words[2], where, "the panel's height", 1, kMaxPanelSide);
            if (words.size() == 5) layout.background = colour(words[4], where);
            have_panel = true;
        } else if (command == "gauge") {
            const std::string usage = ": usage: gauge <module> at <x> <y> [size <width> [<height>]] [name \"<gauge name>\"]";
            if (!have_panel) throw PanelError(where + ": a 'panel <width> <height>' line comes first");
            if (words.size() < 5 || words[2] != "at") throw PanelError(where + usage);
            PanelGauge gauge;
            gauge.module = words[1];
            // Kept so that add_panel_gauges can name the file and line when loading fails, long
            // after parsing.
            gauge.where = where;
            // Negative positions are allowed, so a gauge may hang over the panel's left or top
            // edge.
            gauge.placement.x = whole_number(words[3], where, "x", -kMaxPanelSide, kMaxPanelSide);
            gauge.placement.y = whole_number(words[4], where, "y", -kMaxPanelSide, kMaxPanelSide);
            // i walks the optional parts and must end at the word count. For gauge alt at 10 20
            // size 200 name "B", i is 5 at size and 7 after the width; the word there is name, so
            // no height is read, and i ends at 9, the number of words.
            size_t i = 5;
            if (i < words.size() && words[i] == "size") {
                if (i + 1 >= words.size()) throw PanelError(where + usage);
                gauge.placement.width = whole_number(words[i + 1], where, "the width", 1, kMaxPanelSide);
                i += 2;
                if (i < words.size() && words[i] != "name") {
                    gauge.placement.height = whole_number(words[i], where, "the height", 1, kMaxPanelSide);
                    ++i;
                }
            }
            if (i < words.size() && words[i] == "name") {
                if (i + 1 >= words.size()) throw PanelError(where + usage);
                gauge.gauge_name = words[i + 1];
                i += 2;
            }
            // substr(1) drops the usage text's leading colon, leaving the space that separates it
            // from the quoted word.
            if (i != words.size()) throw PanelError(where + ": unexpected '" + shown_text(words[i]) + "'" + usage.substr(1));
            layout.gauges.push_back(gauge);
        } else {
            throw PanelError(where + ": unknown command '" + shown_text(command) +
                             "' (a panel file has 'panel' and 'gauge' lines)");
        }
    }
    if (!have_panel) throw PanelError(source_name + ": no 'panel <width> <height>' line");
    return layout;
}

PanelLayout read_panel_file(const std::filesystem::path& path) {
    std::string text;
    if (std::string why; !read_text_file(path, text, why)) throw PanelError("panel file " + path.string() + " " + why);
    PanelLayout layout = parse_panel(text, path.string());
    layout.directory = path.parent_path();
    return layout;
}

// A module written with a slash is a path relative to the panel file, extension included:
// "../mods/a.so" with base "panels" gives "mods/a.so". A bare name is looked up in gauge_dir with
// the host's own extension added.
std::filesystem::path module_path(const std::string& module, const std::filesystem::path& gauge_dir,
                                  const std::filesystem::path& base) {
    if (module.find('/') != std::string::npos) {
        return base.empty() ? std::filesystem::path(module) : (base / module).lexically_normal();
    }
    // The 32-bit and Windows hosts fly the shipped .gau files; the native one
    // its own builds of the same gauges.
    return gauge_dir / (module + module_file_extension());
}

// Entries keep their file order on the host, which decides which gauge gauge_at picks where two
// overlap. The gauges are only loaded here; installing and initializing them is left to the
// caller.
std::vector<std::string> add_panel_gauges(Host& host, const PanelLayout& layout, const std::filesystem::path& gauge_dir) {
    std::vector<std::string> errors;
    for (const auto& entry : layout.gauges) {
        try {
            Gauge& gauge = host.add_gauge(module_path(entry.module, gauge_dir, layout.directory), entry.gauge_name);
            gauge.placement = entry.placement;
        } catch (const HostError& e) {
            errors.push_back(entry.where + ": " + e.what());
        }
    }
    return errors;
}

// Without a height, the picture's proportions are kept: a 200 by 100 background placed 300 wide
// becomes 150 high. A height given alone leaves the width at the picture's own.
void placed_size(const Gauge& gauge, const Placement& placement, int& width, int& height) {
    const Picture* background = gauge.elements.empty() ? nullptr : gauge.elements[0].picture;
    const int own_width = background ? background->width() : 64;
    const int own_height = background ? background->height() : 64;
    width = placement.width > 0 ? placement.width : own_width;
    height = placement.height > 0 ? placement.height
                                  : static_cast<int>(std::lround(double(width) * own_height / std::max(own_width, 1)));
}

void to_gauge_pixels(const Gauge& gauge, int panel_x, int panel_y, int& gauge_x, int& gauge_y) {
    int width = 0, height = 0;
    placed_size(gauge, gauge.placement, width, height);
    const Picture* background = gauge.elements.empty() ? nullptr : gauge.elements[0].picture;
    const int own_w = background && background->width() > 0 ? background->width() : width;
    const int own_h = background && background->height() > 0 ? background->height() : height;
    // The 0.5 samples the middle of the panel pixel. With a 200 wide background placed 400 wide at
    // x 10, panel x 15 gives 5.5 * 200 / 400 = 2.75, so 2. floor, unlike a plain cast, makes panel
    // x 9 come out as -1 rather than 0, so points left of the gauge stay outside it.
    gauge_x = static_cast<int>(std::floor((panel_x - gauge.placement.x + 0.5) * own_w / std::max(width, 1)));
    gauge_y = static_cast<int>(std::floor((panel_y - gauge.placement.y + 0.5) * own_h / std::max(height, 1)));
}

// Searches from the last gauge back, so the one added later wins an overlap. gauge_x and gauge_y
// are written only on a hit.
Gauge* gauge_at(Host& host, int panel_x, int panel_y, int& gauge_x, int& gauge_y) {
    auto& gauges = host.gauges();
    for (auto it = gauges.rbegin(); it != gauges.rend(); ++it) {
        Gauge& g = **it;
        int width = 0, height = 0;
        placed_size(g, g.placement, width, height);
        if (panel_x < g.placement.x || panel_y < g.placement.y || panel_x >= g.placement.x + width ||
            panel_y >= g.placement.y + height) {
            continue;
        }
        to_gauge_pixels(g, panel_x, panel_y, gauge_x, gauge_y);
        return &g;
    }
    return nullptr;
}

// Overwrites the placement of every gauge on the host; the returned layout carries only the
// panel's size, with no gauge entries. With max_width 300 and two gauges of 150 by 100, the first
// sits at 16, 16; the second would need 182 + 150 + 16 = 348, so it starts a row at y 132, and the
// panel becomes 182 by 248.
PanelLayout layout_in_rows(Host& host, int max_width) {
    constexpr int kMargin = 16;
    PanelLayout layout;
    int x = kMargin, y = kMargin, row_height = 0, widest = 0;
    for (auto& gauge : host.gauges()) {
        int width = 0, height = 0;
        placed_size(*gauge, Placement{}, width, height);
        // A gauge wider than max_width still gets a row: the first test stops it from wrapping
        // again when it already stands at the left margin.
        if (x > kMargin && x + width + kMargin > max_width) {
            x = kMargin;
            y += row_height + kMargin;
            row_height = 0;
        }
        gauge->placement = Placement{x, y, 0, 0};
        x += width + kMargin;
        widest = std::max(widest, x);
        row_height = std::max(row_height, height);
    }
    // widest already includes the right margin. With no gauges it is 0, and the panel comes out as
    // 32 by 32, margins alone.
    layout.width = std::max(widest, 2 * kMargin);
    layout.height = y + row_height + kMargin;
    return layout;
}

}  // namespace host
