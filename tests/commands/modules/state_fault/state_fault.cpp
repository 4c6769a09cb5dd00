// Test fixture: a gauge whose state file cannot be kept. It stands for a
// platform stand-in that meets a full disk: on its third update and when it
// is killed it reports a fault, as the settings store and the hour meter's
// file do, so the bench's reporting can be seen without filling a disk.
#include "frame/gauge.h"
#include "platform/native.h"

namespace {
extern GAUGEHDR gauge_header;

STATIC_IMAGE_ELEMENT background = {
    .head = {.kind = ElementKind::STATIC_IMAGE_ELEMENT, .resource_id = 101, .gauge_header = &gauge_header,
             .image_flags = 0x3},
};
ELEMENT_BASE* element_list[] = {&background.head, nullptr};
int updates = 0;

void GAUGE_CALL install_routine(HINSTANCE resource_file_handle) { host_elements_install(&background.head, resource_file_handle); }
void GAUGE_CALL initialize_routine() { host_elements_initialize(&background.head); }
void GAUGE_CALL update_routine() {
    if (++updates == 3) platform_report_state_fault("FAULT.DAT: cannot write FAULT.DAT.tmp: No space left on device");
}
void GAUGE_CALL kill_routine() {
    platform_report_state_fault("FAULT.DAT: cannot replace FAULT.DAT when the gauge is killed: Read-only file system");
    host_elements_kill(&background.head);
}

GAUGEHDR gauge_header = {
    .version = kGaugeHeaderVersion,
    .gauge_name = "state fault",
    .element_list = element_list,
    .install_routine = install_routine,
    .initialize_routine = initialize_routine,
    .update_routine = update_routine,
    .kill_routine = kill_routine,
    .default_size = 36,
};
}  // namespace

GAUGE_LINKAGE(gauge_header);
