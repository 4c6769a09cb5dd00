// Test fixture: a gauge whose mouse list holds only the parent and end
// records, there to show a help number over the whole gauge.
#include "frame/gauge.h"

namespace {
extern GAUGEHDR gauge_header;

STATIC_IMAGE_ELEMENT background = {
    .head = {.kind = ElementKind::STATIC_IMAGE_ELEMENT, .resource_id = 101, .gauge_header = &gauge_header,
             .image_flags = 0x1},
};
ELEMENT_BASE* element_list[] = {&background.head, nullptr};

MOUSE_AREA mouse_rect[] = {
    {.area_kind = MouseAreaKind::PARENT, .cursor = CURSOR_NONE, .help_id = 0xA020},
    {.area_kind = MouseAreaKind::END_OF_LIST, .cursor = CURSOR_NONE},
};

using Routines = StandardRoutines<background, mouse_rect, gauge_header>;
GAUGEHDR gauge_header = Routines::gauge_header("parent only", element_list, 36);
}  // namespace

GAUGE_LINKAGE(gauge_header);
