// Fuel pressure gauge.
//
// Reads:  host variable 152, the fuel pressure times 1024.
// Drives: the needle, through a four-point scale from 0 (upper left) to 30
//         (upper right); the last point, at 9999, ends its travel just past
//         30. A cover picture over the lower band of the dial hides the pivot.
// The gauge keeps no state, sends no events and has nothing to click.
#include "frame/gauge.h"

namespace {

constexpr uint32_t kFuelPressureVariable = 152;

double GAUGE_CALL fuel_pressure_callback(HOST_VAR* var);

extern GAUGEHDR gauge_header;

FAILURE_RECORD needle_failures[] = {
    {.key = 2, .action = 0},
    {.key = 10, .action = 1},
    {.key = 0},
};

// The scale is uneven: 0 to 20 takes some 43 degrees, 20 to 30 some 17.5.
const SCALE_POINT pressure_scale[] = {
    {.x = 31, .y = 29, .value = 0.0},
    {.x = 133, .y = 30, .value = 20.0},
    {.x = 178, .y = 30, .value = 30.0},
    {.x = 186, .y = 30, .value = 9999.0},
};

STATIC_IMAGE_ELEMENT cover = {
    .head = {.kind = ElementKind::STATIC_IMAGE_ELEMENT, .resource_id = 12288, .position = {0, 111},
             .gauge_header = &gauge_header, .image_flags = 0x4001},
};

// The cover is the needle's child so that it is drawn after it.
ELEMENT_BASE* needle_children[] = {&cover.head, nullptr};

NEEDLE_ELEMENT needle = {
    .head = {.kind = ElementKind::NEEDLE_ELEMENT, .resource_id = 8192, .position = {103, 155},
             .image_offset = {3, 5}, .gauge_header = &gauge_header, .next_elements = needle_children,
             .failures = needle_failures, .image_flags = 0x4003},
    .value_var = {.var_number = kFuelPressureVariable},
    .value_callback = fuel_pressure_callback,
    .needle_param_a = 1,
    .needle_param_b = 1,
    .scale_table = pressure_scale,
    .scale_count = 4,
    .needle_param_c = 0,
};

ELEMENT_BASE* dial_children[] = {&needle.head, nullptr};

STATIC_IMAGE_ELEMENT dial = {
    .head = {.kind = ElementKind::STATIC_IMAGE_ELEMENT, .resource_id = 4096, .position = {0, 0},
             .gauge_header = &gauge_header, .next_elements = dial_children, .image_flags = 0x4001},
};

ELEMENT_BASE* element_list[] = {&dial.head, nullptr};

// Nothing to click: the list only gives the gauge its help number.
MOUSE_AREA mouse_rect[] = {
    {.area_kind = MouseAreaKind::PARENT, .cursor = CURSOR_NONE, .help_id = 0xA606},
    {.area_kind = MouseAreaKind::END_OF_LIST, .cursor = CURSOR_NONE},
};

using Routines = StandardRoutines<dial, mouse_rect, gauge_header>;

GAUGEHDR gauge_header = Routines::gauge_header("dobrel", element_list, 40);

// The host keeps the pressure in 1024ths. No clamp here: the scale's last
// point stops the needle.
double GAUGE_CALL fuel_pressure_callback(HOST_VAR* var) { return var->value.number / 1024.0; }

}  // namespace

GAUGE_LINKAGE(gauge_header);
