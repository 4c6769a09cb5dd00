// The table of every gauge module's pictures: which resource number, what
// size, and which function draws it.
#pragma once

#include <cairo.h>

#include <span>
#include <string_view>

namespace artgen {

using DrawFn = void (*)(cairo_t*);

struct Picture {
    int resource;
    int width;
    int height;
    // Window pictures keep the window colour (1,1,1) where the moving
    // picture behind must show.  In every other picture a stray (1,1,1) from
    // antialiasing against black is folded into black.
    bool window;
    DrawFn draw;
};

struct Module {
    std::string_view name;
    std::span<const Picture> pictures;
    bool hasClick;  // switch modules also carry the click sound
};

std::span<const Module> modules();
const Module* findModule(std::string_view name);

}  // namespace artgen
