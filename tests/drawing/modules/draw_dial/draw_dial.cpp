// Test fixture for drawing: one gauge with every element kind but the sprite,
// on the tachometer's pictures.
//
// Reads:  host variable 130 (mixture, 0..16384) for the drum, the table
//         needle and nothing else; 79 (bank) for the needle without a table;
//         141 (carburettor heat, 0 or 1) for the icon and the slider.
// Drives: nothing; the tests move the hidden bits themselves.
//
// Tree: background, then drum, table needle, plain needle (whose child is an
// opaque cover over its pivot end), string, icon, slider, hidden picture.
#include <cstring>

#include "frame/gauge.h"

namespace {

extern GAUGEHDR gauge_header;

// The table needle points left at 0, up at 8192 and right at 16384.
const SCALE_POINT needle_scale[] = {
    {.x = 50, .y = 150, .value = 0.0},
    {.x = 150, .y = 50, .value = 8192.0},
    {.x = 250, .y = 150, .value = 16384.0},
};

const HIGHLIGHT_RANGE frequency_highlights[] = {
    {.selection_id = 8, .first_char = 0, .last_char = 2},
    {.selection_id = 9, .first_char = 4, .last_char = 5},
    {.selection_id = 0, .first_char = -1, .last_char = -1},
};

extern STRING_ELEMENT display;

double GAUGE_CALL display_text(double value) {
    std::memcpy(display.text, "123.45", 7);
    return value;
}

MOVING_IMAGE_ELEMENT drum = {
    .head = {.kind = ElementKind::MOVING_IMAGE_ELEMENT, .resource_id = 8192, .position = {100, 188},
             .gauge_header = &gauge_header, .image_flags = 0x7},
    .axis_x = {.var = {.var_number = 0}},
    .axis_y = {.var = {.var_number = 130}, .min = 0.0, .max = 16384.0},
};

NEEDLE_ELEMENT table_needle = {
    .head = {.kind = ElementKind::NEEDLE_ELEMENT, .resource_id = 8197, .position = {150, 150},
             .image_offset = {10, 10}, .gauge_header = &gauge_header, .image_flags = 0x7},
    .value_var = {.var_number = 130},
    .scale_table = needle_scale,
    .scale_count = 3,
};

STATIC_IMAGE_ELEMENT cover = {
    .head = {.kind = ElementKind::STATIC_IMAGE_ELEMENT, .resource_id = 8197, .position = {10, 270},
             .gauge_header = &gauge_header, .image_flags = 0x0},
};
ELEMENT_BASE* plain_needle_children[] = {&cover.head, nullptr};

// Turns by its value in degrees; pivot at (30, 280), drawn pointing right.
NEEDLE_ELEMENT plain_needle = {
    .head = {.kind = ElementKind::NEEDLE_ELEMENT, .resource_id = 8197, .position = {30, 280},
             .image_offset = {10, 10}, .gauge_header = &gauge_header, .next_elements = plain_needle_children,
             .image_flags = 0x7},
    .value_var = {.var_number = 79},
};

STRING_ELEMENT display = {
    .head = {.kind = ElementKind::STRING_ELEMENT, .resource_id = kNoResource, .position = {20, 20},
             .gauge_header = &gauge_header, .image_flags = 0x5},
    .source_vars = {{.var_number = 130}, {.var_number = 0}, {.var_number = 0}},
    .text_callback = display_text,
    .box_size = {100, 40},
    .text_colour = 0x000000FF,        // red
    .background_colour = 0x00400000,  // dark blue
    .highlight_colour = 0x0000FFFF,   // yellow
    .font_name = "Arial",
    .font_weight = 400,
    .font_charset = 1,
    .text_format = 0x25,
    .max_chars = 6,
    .highlights = frequency_highlights,
};

ICON_ELEMENT icon = {
    .head = {.kind = ElementKind::ICON_ELEMENT, .resource_id = 8192, .position = {270, 20},
             .gauge_header = &gauge_header, .image_flags = 0x1},
    .state_var = {.var_number = 141},
    .image_count = 2,
};

SLIDER_ELEMENT slider = {
    .head = {.kind = ElementKind::SLIDER_ELEMENT, .resource_id = 8197, .position = {20, 80},
             .gauge_header = &gauge_header, .image_flags = 0x3},
    .axis_x = {.var = {.var_number = 141}, .scale = 40.0},
    .axis_y = {.var = {.var_number = 0}, .scale = 0.0},
};

STATIC_IMAGE_ELEMENT hidden_picture = {
    .head = {.kind = ElementKind::STATIC_IMAGE_ELEMENT, .resource_id = 8197, .position = {160, 230},
             .gauge_header = &gauge_header, .image_flags = ELEMENT_HIDDEN_FLAG | 0x2},
};

ELEMENT_BASE* background_children[] = {&drum.head,   &table_needle.head, &plain_needle.head, &display.head,
                                       &icon.head,   &slider.head,       &hidden_picture.head, nullptr};

STATIC_IMAGE_ELEMENT background = {
    .head = {.kind = ElementKind::STATIC_IMAGE_ELEMENT, .resource_id = 4096, .gauge_header = &gauge_header,
             .next_elements = background_children, .image_flags = 0x1},
};

ELEMENT_BASE* element_list[] = {&background.head, nullptr};

MOUSE_AREA mouse_rect[] = {
    {.area_kind = MouseAreaKind::PARENT, .cursor = CURSOR_NONE},
    {.area_kind = MouseAreaKind::END_OF_LIST, .cursor = CURSOR_NONE},
};

using Routines = StandardRoutines<background, mouse_rect, gauge_header>;

GAUGEHDR gauge_header = Routines::gauge_header("draw dial", element_list, 302);

}  // namespace

GAUGE_LINKAGE(gauge_header);
