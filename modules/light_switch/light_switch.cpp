// Light switch: navigation lights (pellun) or landing lights (ravolt).
//
// Reads:  its circuit power, a named variable of its own ("nav_on" or
//         "land_on") that the master switch writes 1 or 0 into; the
//         simulator's own state of the lights (host variable 10 or 14), once,
//         to start in the position of lights that are already on.
// Drives: the lights-on event once when power and switch are both on; the
//         lights-off event on every update while either is off, so the lights
//         stay off whatever else tries to turn them on. Every flip clicks.
//
// The two modules differ only in the settings of their switch_settings.h.
// Below, `power` is the module's "nav_on" / "land_on", `lights` its `nav1` /
// `land1`, `switch_on` / `switch_off` the icons `navon` / `landon` and
// `nav_off` / `land_off`, and `light_switch` the handler `nav_lights_switch`
// / `land_switch`.
#include "frame/gauge.h"
#include "gauge_sound/gauge_sound.h"
#include "switch_settings.h"

namespace {

int32_t nSwitch = 0;     // switch position: 0 off, 1 on
int32_t nCheck = 0;      // 1 once the start-up match with the simulator's lights was made
int32_t nBattCheck = 0;  // 1 while the lights-on event is due the next time power and switch are on
uint32_t power = 0;      // circuit power, written by the master switch: 1 powered

HOST_VAR lights = {.var_number = kSwitchSettings.lights_variable};

GAUGE_SOUND master = {.name = "CLICK", .object = nullptr};
GAUGE_SOUND* sound_list[] = {&master, nullptr};

int32_t GAUGE_CALL light_switch(PIXEL_POINT* relative_point, uint32_t mouse_flags);

void GAUGE_CALL install_routine(HINSTANCE resource_file_handle);
void GAUGE_CALL update_routine();
void GAUGE_CALL kill_routine();

extern GAUGEHDR gauge_header;

FAILURE_RECORD fail[] = {
    {.key = 1, .action = 0},
    {.key = 0},
};

// Two icons on one spot, one of them hidden. At load the switch shows off.
ICON_ELEMENT switch_on = {
    .head = {.kind = ElementKind::ICON_ELEMENT, .resource_id = 8192, .position = {17, 24},
             .gauge_header = &gauge_header, .failures = fail, .image_flags = ELEMENT_HIDDEN_FLAG | 0x00000003},
    .state_var = {.var_number = 0},
    .image_count = 2,
};
ELEMENT_BASE* plist1[] = {&switch_on.head, nullptr};

ICON_ELEMENT switch_off = {
    .head = {.kind = ElementKind::ICON_ELEMENT, .resource_id = 8195, .position = {17, 24},
             .gauge_header = &gauge_header, .next_elements = plist1, .failures = fail, .image_flags = 0x00000003},
    .state_var = {.var_number = 0},
    .image_count = 2,
};
ELEMENT_BASE* plist2[] = {&switch_off.head, nullptr};

STATIC_IMAGE_ELEMENT background = {
    .head = {.kind = ElementKind::STATIC_IMAGE_ELEMENT, .resource_id = 4096, .position = {0, 0},
             .gauge_header = &gauge_header, .next_elements = plist2, .image_flags = 0x00000001},
};

ELEMENT_BASE* list[] = {&background.head, nullptr};

MOUSE_AREA mouse_rect[] = {
    {.area_kind = MouseAreaKind::PARENT, .x = 0, .y = 0, .width = 0, .height = 0, .cursor = CURSOR_NONE},
    {.area_kind = MouseAreaKind::CHILD, .x = 0, .y = 0, .width = 40, .height = 60, .cursor = CURSOR_HAND,
     .mouse_flags = MOUSE_CLICK, .handler = light_switch},
    {.area_kind = MouseAreaKind::END_OF_LIST, .cursor = CURSOR_NONE},
};

using Routines = StandardRoutines<background, mouse_rect, gauge_header>;

// The gauge's own routines; the others forward.
GAUGEHDR gauge_header = Routines::gauge_header(kSwitchSettings.gauge_name, list, 38, {
    .install_routine = install_routine,
    .update_routine = update_routine,
    .kill_routine = kill_routine,
});

void show_switch_on() {
    frame::show_element(switch_on.head);
    frame::hide_element(switch_off.head);
}

void show_switch_off() {
    frame::show_element(switch_off.head);
    frame::hide_element(switch_on.head);
}

// Switching off sends nothing here: the next update sends lights-off.
int32_t GAUGE_CALL light_switch(PIXEL_POINT*, uint32_t) {
    if (nSwitch == 0) {
        PlayGaugeSound(&master, 0);
        nSwitch = 1;
        show_switch_on();
        if (power == 1) host_send_event(kSwitchSettings.lights_on_event, 0);
    } else {
        PlayGaugeSound(&master, 0);
        nSwitch = 0;
        show_switch_off();
    }
    return 0;
}

void GAUGE_CALL install_routine(HINSTANCE resource_file_handle) {
    frame::install_elements_and_mouse(background, mouse_rect, gauge_header, resource_file_handle);
    InitGaugeSound(sound_list, resource_file_handle);
    host_named_var_register(&power, kNamedVarType32, kSwitchSettings.power_name);
}

void GAUGE_CALL update_routine() {
    host_var_read(&lights);

    // The first time the circuit has power while the simulator's lights are
    // already on, the switch starts in the on position: no click, no event.
    if (lights.value.number != 0.0 && nCheck == 0 && power == 1) {
        nCheck = 1;
        nSwitch = 1;
        show_switch_on();
    }

    // Lights-on once per change to powered and on; lights-off on every
    // update while either is off. Both events set the lights to a state, so
    // sending one again changes nothing.
    if (power == 1 && nSwitch == 1 && nBattCheck == 1) {
        host_send_event(kSwitchSettings.lights_on_event, 0);
        nBattCheck = 0;
    } else if (power == 0 || nSwitch == 0) {
        host_send_event(kSwitchSettings.lights_off_event, 0);
        nBattCheck = 1;
    }

    host_elements_update(&background.head);
}

void GAUGE_CALL kill_routine() {
    frame::kill_mouse_and_elements(background, mouse_rect, gauge_header);
    CloseGaugeSound(sound_list);
    host_named_var_unregister(kSwitchSettings.power_name);
}

}  // namespace

GAUGE_LINKAGE(gauge_header);
