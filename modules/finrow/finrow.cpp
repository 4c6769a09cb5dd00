// Generator warning light.
//
// Reads:  "gen_on" (1 while the master switch's battery half is on) and
//         "aclamp_off" (1 while battery and alternator are both on), named
//         variables of its own that the master switch writes; host variable
//         136, the generator's speed.
// Drives: the lamp: lit while battery and alternator are on and the
//         generator turns too slowly to charge (below 328), dark otherwise.
// No mouse areas, no events, no sound. The update leaves the elements to the
// host: it only moves the lamp's hidden bit.
#include "frame/gauge.h"

namespace {

constexpr uint32_t kGeneratorSpeedVariable = 136;
// The generator charges from this speed on.
constexpr float kChargingSpeed = 328.0f;

uint32_t gen_on = 0;
uint32_t aclamp_off = 0;
HOST_VAR varGenLight = {.var_number = kGeneratorSpeedVariable};

void GAUGE_CALL install_routine(HINSTANCE resource_file_handle);
void GAUGE_CALL update_routine();
void GAUGE_CALL kill_routine();

extern GAUGEHDR gauge_header;

FAILURE_RECORD lamp_failures[] = {
    {.key = 1, .action = 2},
    {.key = 0},
};

// Covers the dark lamp exactly. Not hidden at load: the lit picture shows
// until the first update decides.
ICON_ELEMENT gen_lamp = {
    .head = {.kind = ElementKind::ICON_ELEMENT, .resource_id = 8192, .position = {0, 0},
             .gauge_header = &gauge_header, .failures = lamp_failures, .image_flags = 0x00000007},
    .state_var = {.var_number = kGeneratorSpeedVariable},
    .image_count = 1,
};
ELEMENT_BASE* lamp_list[] = {&gen_lamp.head, nullptr};

STATIC_IMAGE_ELEMENT background = {
    .head = {.kind = ElementKind::STATIC_IMAGE_ELEMENT, .resource_id = 4096, .position = {0, 0},
             .gauge_header = &gauge_header, .next_elements = lamp_list, .image_flags = 0x00000003},
};

ELEMENT_BASE* element_list[] = {&background.head, nullptr};

// The lamp has no mouse list, so the routines that would hand one over are
// its own; the others only forward the background.
void GAUGE_CALL query_routine() { host_elements_query(&background.head); }
void GAUGE_CALL initialize_routine() { host_elements_initialize(&background.head); }
void GAUGE_CALL generate_routine(uint32_t phase) { host_elements_generate(&background.head, phase); }
void GAUGE_CALL draw_routine() { host_elements_draw(&background.head); }

GAUGEHDR gauge_header = {
    .version = kGaugeHeaderVersion,
    .gauge_name = "QRT Quarne Master Generator Light",
    .element_list = element_list,
    .query_routine = query_routine,
    .install_routine = install_routine,
    .initialize_routine = initialize_routine,
    .update_routine = update_routine,
    .generate_routine = generate_routine,
    .draw_routine = draw_routine,
    .kill_routine = kill_routine,
    .default_size = 57,
};

void GAUGE_CALL install_routine(HINSTANCE resource_file_handle) {
    host_elements_install(&background.head, resource_file_handle);
    host_named_var_register(&gen_on, kNamedVarType32, "gen_on");
    host_named_var_register(&aclamp_off, kNamedVarType32, "aclamp_off");
}

// The speed is compared in single precision, as the lamp's logic always
// has: 327.99999999 rounds to 328 and leaves the lamp dark.
void GAUGE_CALL update_routine() {
    host_var_read(&varGenLight);
    const float speed = static_cast<float>(varGenLight.value.number);
    if (gen_on == 1 && aclamp_off == 1 && speed < kChargingSpeed) {
        frame::show_element(gen_lamp.head);
    } else {
        frame::hide_element(gen_lamp.head);
    }
}

void GAUGE_CALL kill_routine() {
    host_elements_kill(&background.head);
    host_named_var_unregister("gen_on");
    host_named_var_unregister("aclamp_off");
}

}  // namespace

GAUGE_LINKAGE(gauge_header);
