// Test fixture: a lamp-style gauge with no mouse list at all. Its install
// and kill call no mouse service, and its update does its own work without
// asking the host to update the elements.
#include "frame/gauge.h"

namespace {
// Wires hand-written routines into a gauge header instead of using StandardRoutines, which takes a
// mouse list as a parameter. Query, install, initialize, generate, draw and kill pass the
// background to the host, and the lamp hangs below it as a child. The update reads the gauge's own
// variable and shows or hides the lamp from it.
extern GAUGEHDR gauge_header;

ICON_ELEMENT lamp = {
    .head = {.kind = ElementKind::ICON_ELEMENT, .resource_id = 102, .gauge_header = &gauge_header, .image_flags = 0x7},
    .state_var = {.var_number = 136},
    .image_count = 1,
};
ELEMENT_BASE* children[] = {&lamp.head, nullptr};
STATIC_IMAGE_ELEMENT background = {
    .head = {.kind = ElementKind::STATIC_IMAGE_ELEMENT, .resource_id = 101, .gauge_header = &gauge_header,
             .next_elements = children, .image_flags = 0x3},
};
ELEMENT_BASE* element_list[] = {&background.head, nullptr};
// Separate from the lamp's state_var although both name variable 136; the update reads this one.
HOST_VAR reading = {.var_number = 136};

void GAUGE_CALL query_routine() { host_elements_query(&background.head); }
void GAUGE_CALL install_routine(HINSTANCE resource_file_handle) { host_elements_install(&background.head, resource_file_handle); }
void GAUGE_CALL initialize_routine() { host_elements_initialize(&background.head); }
// The read comes first so that the test uses the current value. A reading of 327.9 shows the lamp,
// while exactly 328.0 hides it.
void GAUGE_CALL update_routine() {
    host_var_read(&reading);
    if (reading.value.number < 328.0) {
        frame::show_element(lamp.head);
    } else {
        frame::hide_element(lamp.head);
    }
}
void GAUGE_CALL generate_routine(uint32_t phase) { host_elements_generate(&background.head, phase); }
void GAUGE_CALL draw_routine() { host_elements_draw(&background.head); }
void GAUGE_CALL kill_routine() { host_elements_kill(&background.head); }

GAUGEHDR gauge_header = {
    .version = kGaugeHeaderVersion,
    .gauge_name = "no mouse",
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
}  // namespace

GAUGE_LINKAGE(gauge_header);
