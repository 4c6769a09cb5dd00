// Test fixture: a gauge whose needle names a bitmap the module does not carry.
#include "frame/gauge.h"

namespace {
// Hangs a needle under a background image and publishes both through one gauge header, which is
// declared ahead of its definition because the elements store its address.
extern GAUGEHDR gauge_header;

NEEDLE_ELEMENT needle = {
    .head = {.kind = ElementKind::NEEDLE_ELEMENT, .resource_id = 999, .position = {18, 50},
             .gauge_header = &gauge_header, .image_flags = 0x7},
    .value_var = {.var_number = 130},
};
// The needle is reached through the background's next_elements and not through element_list. Both
// arrays need the closing nullptr to mark their end.
ELEMENT_BASE* children[] = {&needle.head, nullptr};
STATIC_IMAGE_ELEMENT background = {
    .head = {.kind = ElementKind::STATIC_IMAGE_ELEMENT, .resource_id = 101, .gauge_header = &gauge_header,
             .next_elements = children, .image_flags = 0x1},
};
ELEMENT_BASE* element_list[] = {&background.head, nullptr};
MOUSE_AREA mouse_rect[] = {
    {.area_kind = MouseAreaKind::PARENT, .cursor = CURSOR_NONE},
    {.area_kind = MouseAreaKind::END_OF_LIST, .cursor = CURSOR_NONE},
};

using Routines = StandardRoutines<background, mouse_rect, gauge_header>;
GAUGEHDR gauge_header = Routines::gauge_header("missing bitmap", element_list, 36);
}  // namespace

GAUGE_LINKAGE(gauge_header);
