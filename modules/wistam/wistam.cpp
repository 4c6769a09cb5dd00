// Carburettor heat control.
//
// Reads:  host variable 141, carburettor heat off (0) or on (1), which puts
//         the knob at the bottom (COLD) or at the top (HOT).
// Drives: event 0x10023, the carburettor heat toggle, on every click anywhere
//         on the control.
// The gauge keeps no state: the simulator toggles the heat on the event and
// the knob follows the variable, so two quick clicks are two toggles.
#include "frame/gauge.h"

namespace {

constexpr uint32_t kCarbHeatVariable = 141;
constexpr uint32_t kCarbHeatToggleEvent = 0x10023;

int32_t GAUGE_CALL carb_heat_click(PIXEL_POINT* relative_point, uint32_t mouse_flags);

extern GAUGEHDR gauge_header;

ICON_ELEMENT knob = {
    .head = {.kind = ElementKind::ICON_ELEMENT, .resource_id = 8192, .position = {0, 0},
             .gauge_header = &gauge_header, .image_flags = 0x3},
    .state_var = {.var_number = kCarbHeatVariable},
    .state_callback = nullptr,
    .image_count = 2,
};

ELEMENT_BASE* background_children[] = {&knob.head, nullptr};

STATIC_IMAGE_ELEMENT background = {
    .head = {.kind = ElementKind::STATIC_IMAGE_ELEMENT, .resource_id = 4096, .position = {0, 0},
             .gauge_header = &gauge_header, .next_elements = background_children, .image_flags = 0x3},
};

ELEMENT_BASE* element_list[] = {&background.head, nullptr};

// One area over the whole 31 x 115 control: there is no separate place for
// on and off.
MOUSE_AREA mouse_rect[] = {
    {.area_kind = MouseAreaKind::PARENT, .cursor = CURSOR_NONE, .help_id = 0xA00F},
    {.area_kind = MouseAreaKind::CHILD, .x = 0, .y = 0, .width = 31, .height = 115, .cursor = CURSOR_HAND,
     .mouse_flags = MOUSE_CLICK, .handler = carb_heat_click},
    {.area_kind = MouseAreaKind::END_OF_LIST, .cursor = CURSOR_NONE},
};

using Routines = StandardRoutines<background, mouse_rect, gauge_header>;

GAUGEHDR gauge_header = Routines::gauge_header("wistam", element_list, 904);

int32_t GAUGE_CALL carb_heat_click(PIXEL_POINT* relative_point, uint32_t mouse_flags) {
    (void)relative_point;
    (void)mouse_flags;
    host_send_event(kCarbHeatToggleEvent, 0);
    return 0;
}

}  // namespace

GAUGE_LINKAGE(gauge_header);
