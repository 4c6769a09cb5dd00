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
GAUGEHDR gauge_header = {
    .version = kGaugeHeaderVersion,
    .gauge_name = "parent only",
    .element_list = element_list,
    .query_routine = Routines::query_routine,
    .install_routine = Routines::install_routine,
    .initialize_routine = Routines::initialize_routine,
    .update_routine = Routines::update_routine,
    .generate_routine = Routines::generate_routine,
    .draw_routine = Routines::draw_routine,
    .kill_routine = Routines::kill_routine,
    .default_size = 36,
};
}  // namespace

GAUGE_LINKAGE(gauge_header);
