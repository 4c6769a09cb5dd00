// Standby attitude indicator.
//
// Reads:  host variable 77, the aircraft's pitch, which moves the horizon up
//         and down (1.8 texture pixels per unit, limited to +-43), and host
//         variable 79, its bank, which turns the horizon (scale -1) and the
//         bank pointer (by the value itself).
// Drives: nothing; the host draws the horizon behind the instrument's window
//         and the pointer over it. The gauge has nothing to click.
#include "frame/gauge.h"

namespace {

constexpr uint32_t kPitchVariable = 77;
constexpr uint32_t kBankVariable = 79;
// Beyond this the horizon would leave the window.
constexpr double kPitchShown = 43.0;

double GAUGE_CALL pitch_limit(HOST_VAR* var);

extern GAUGEHDR gauge_header;

FAILURE_RECORD attitude_failures[] = {
    {.key = 1, .action = 3},
    {.key = 0},
};

NEEDLE_ELEMENT bank_pointer = {
    .head = {.kind = ElementKind::NEEDLE_ELEMENT, .resource_id = 4112, .position = {126, 133},
             .image_offset = {7, 100}, .gauge_header = &gauge_header, .failures = attitude_failures,
             .image_flags = 0x00000007},
    .value_var = {.var_number = kBankVariable},
    .value_callback = nullptr,
    .needle_param_a = 30,
    .needle_param_b = 133,
    .scale_table = nullptr,
    .scale_count = 0,
    .needle_param_c = 0,
};

ELEMENT_BASE* horizon_children[] = {&bank_pointer.head, nullptr};

SPRITE_ELEMENT horizon = {
    .head = {.kind = ElementKind::SPRITE_ELEMENT, .resource_id = 4128, .position = {0, 0},
             .image_offset = {125, 127}, .gauge_header = &gauge_header, .next_elements = horizon_children,
             .failures = attitude_failures, .image_flags = 0x00000005},
    .axis_x = {.var = {.var_number = 0}, .callback = nullptr, .scale = 1.0},
    .axis_y = {.var = {.var_number = kPitchVariable}, .callback = pitch_limit, .scale = 1.8},
    .axis_rotation = {.var = {.var_number = kBankVariable}, .callback = nullptr, .scale = -1.0},
    .texture_scale_x = 0.42f,
    .texture_scale_y = 0.42f,
    .sprite_param_a = 74,
    .sprite_param_b = 86,
};

ELEMENT_BASE* face_children[] = {&horizon.head, nullptr};

STATIC_IMAGE_ELEMENT face = {
    .head = {.kind = ElementKind::STATIC_IMAGE_ELEMENT, .resource_id = 4096, .position = {0, 0},
             .gauge_header = &gauge_header, .next_elements = face_children, .image_flags = 0x00000015},
};

ELEMENT_BASE* element_list[] = {&face.head, nullptr};

// Nothing to click: the list only gives the gauge its help number.
MOUSE_AREA mouse_rect[] = {
    {.area_kind = MouseAreaKind::PARENT, .cursor = CURSOR_NONE, .help_id = 0xA004},
    {.area_kind = MouseAreaKind::END_OF_LIST, .cursor = CURSOR_NONE},
};

using Routines = StandardRoutines<face, mouse_rect, gauge_header>;

GAUGEHDR gauge_header = Routines::gauge_header("Horizel by Orvandel", element_list, 256);

// Holds the pitch shown within +-43. The upper test comes first, so a value
// that compares with nothing (NaN) fails both and shows as -43.
double GAUGE_CALL pitch_limit(HOST_VAR* var) {
    const double pitch = var->value.number;
    if (pitch > kPitchShown) return kPitchShown;
    if (pitch >= -kPitchShown) return pitch;
    return -kPitchShown;
}

}  // namespace

GAUGE_LINKAGE(gauge_header);
