// Test fixture for drawing: the attitude indicator's sprite on its pictures,
// without its pitch limit, plus a bank pointer without a scale table.
//
// Reads:  host variable 77 (pitch, degrees) shifting the horizon 1.8 pixels a
//         degree, 79 (bank, degrees) turning it and the pointer.
// Drives: nothing.
#include "frame/gauge.h"

namespace {

extern GAUGEHDR gauge_header;

NEEDLE_ELEMENT bank_pointer = {
    .head = {.kind = ElementKind::NEEDLE_ELEMENT, .resource_id = 4112, .position = {126, 133},
             .image_offset = {7, 100}, .gauge_header = &gauge_header, .image_flags = 0x7},
    .value_var = {.var_number = 79},
};
ELEMENT_BASE* horizon_children[] = {&bank_pointer.head, nullptr};

SPRITE_ELEMENT horizon = {
    .head = {.kind = ElementKind::SPRITE_ELEMENT, .resource_id = 4128, .position = {0, 0},
             .image_offset = {125, 127}, .gauge_header = &gauge_header, .next_elements = horizon_children,
             .image_flags = 0x5},
    .axis_x = {.var = {.var_number = 0}, .scale = 1.0},
    .axis_y = {.var = {.var_number = 77}, .scale = 1.8},
    .axis_rotation = {.var = {.var_number = 79}, .scale = -1.0},
    .texture_scale_x = 0.42f,
    .texture_scale_y = 0.42f,
    .sprite_param_a = 74,
    .sprite_param_b = 86,
};
ELEMENT_BASE* background_children[] = {&horizon.head, nullptr};

STATIC_IMAGE_ELEMENT background = {
    .head = {.kind = ElementKind::STATIC_IMAGE_ELEMENT, .resource_id = 4096, .gauge_header = &gauge_header,
             .next_elements = background_children, .image_flags = 0x15},
};

ELEMENT_BASE* element_list[] = {&background.head, nullptr};

MOUSE_AREA mouse_rect[] = {
    {.area_kind = MouseAreaKind::PARENT, .cursor = CURSOR_NONE, .help_id = 0xA004},
    {.area_kind = MouseAreaKind::END_OF_LIST, .cursor = CURSOR_NONE},
};

using Routines = StandardRoutines<background, mouse_rect, gauge_header>;

GAUGEHDR gauge_header = Routines::gauge_header("draw horizon", element_list, 256);

}  // namespace

GAUGE_LINKAGE(gauge_header);
