// Mixture lever.
//
// Reads:  host variable 130, the mixture lever position (0 = idle cut-off,
//         16384 = full rich), which places the lever picture.
// Drives: event 0x100ED with a new position 0..16384 while the pointer is
//         dragged over the upper part of the gauge.
// The gauge keeps no state: the lever follows the host's variable whatever
// moved it.
#include "frame/gauge.h"

namespace {

constexpr uint32_t kMixtureVariable = 130;
constexpr uint32_t kMixtureSetEvent = 0x100ED;
constexpr int32_t kMixtureFullRich = 16384;
// The drag span: the pointer 10 pixels into the area is full rich, and each
// pixel further down is worth 512, down to idle cut-off at 42.
constexpr int32_t kDragTop = 10;
constexpr int32_t kUnitsPerPixel = 512;

int32_t GAUGE_CALL mixture_drag(PIXEL_POINT* relative_point, uint32_t mouse_flags);

extern GAUGEHDR gauge_header;
extern STATIC_IMAGE_ELEMENT background;

SLIDER_ELEMENT lever = {
    .head = {.kind = ElementKind::SLIDER_ELEMENT, .resource_id = 102, .position = {0, 19},
             .gauge_header = &gauge_header, .image_flags = 0x00000003},
    .axis_x = {.var = {.var_number = 0}, .callback = nullptr, .scale = 0.0},
    .axis_y = {.var = {.var_number = kMixtureVariable}, .callback = nullptr, .scale = -0.0012},
};

ELEMENT_BASE* background_children[] = {&lever.head, nullptr};

// Hidden for good: only the lever is seen, but the background's size lays out
// the mouse area.
STATIC_IMAGE_ELEMENT background = {
    .head = {.kind = ElementKind::STATIC_IMAGE_ELEMENT, .resource_id = 101, .position = {0, 0},
             .gauge_header = &gauge_header, .next_elements = background_children,
             .image_flags = ELEMENT_HIDDEN_FLAG},
};

ELEMENT_BASE* element_list[] = {&background.head, nullptr};

MOUSE_AREA mouse_rect[] = {
    {.area_kind = MouseAreaKind::PARENT, .x = 1, .y = 1, .width = 0, .height = 0, .cursor = CURSOR_NONE,
     .help_id = 0xA025},
    {.area_kind = MouseAreaKind::CHILD, .x = 1, .y = 1, .width = 34, .height = 52, .cursor = CURSOR_HAND,
     .mouse_flags = MOUSE_DRAG, .handler = mixture_drag},
    {.area_kind = MouseAreaKind::END_OF_LIST, .cursor = CURSOR_NONE},
};

using Routines = StandardRoutines<background, mouse_rect, gauge_header>;

GAUGEHDR gauge_header = Routines::gauge_header("yorlen.gau", element_list, 36);

// Turns the pointer's height into a lever position, clamped to the lever's
// range, and sends it on every call, changed or not. Worked out in 64 bits:
// a pointer far outside the gauge clamps like one just outside it.
int32_t GAUGE_CALL mixture_drag(PIXEL_POINT* relative_point, uint32_t mouse_flags) {
    (void)mouse_flags;
    int64_t position = kMixtureFullRich - (int64_t{relative_point->y} - kDragTop) * kUnitsPerPixel;
    if (position > kMixtureFullRich) {
        position = kMixtureFullRich;
    } else if (position < 0) {
        position = 0;
    }
    host_send_event(kMixtureSetEvent, static_cast<uint32_t>(position));
    return 0;
}

}  // namespace

GAUGE_LINKAGE(gauge_header);
