// NAV/COM radio head: a COM transceiver (left) and a NAV receiver (right).
//
// Reads:  host variable 23, the COM active frequency, and 24, the NAV active
//         frequency (host codes: 0x2345 is 123.45 MHz).
// Drives: the COM and NAV tuning events 0x10064..0x1006B (MHz and kHz down
//         and up), 0x100AB and 0x100AC with a new COM or NAV active frequency
//         from the transfer buttons and the tuning knobs, and 0x10132 from the
//         NAV ident knob.
// Keeps:  the two standby frequencies, tuned here and stored as "WXRAD001"
//         in the settings store from initialize to kill; the COM knob's
//         25/50 kHz step and the ident knob's position live only while the
//         module is loaded.
#include "frame/gauge.h"
#include "radio/frequency.h"
#include "radio/radio_head.h"
#include "radio/settings.h"

namespace {

constexpr uint32_t kNavVariable = 24;
constexpr uint32_t kComVariable = 23;
constexpr uint32_t kUnusedVariable = 1;

constexpr uint32_t kComSetEvent = 0x100AB;
constexpr uint32_t kNavSetEvent = 0x100AC;
constexpr uint32_t kNavIdentEvent = 0x10132;

constexpr const char* kSettingsValueName = "WXRAD001";
constexpr NAV_COM_SETTINGS kDefaultSettings = {.nav_standby = 0x00000800, .com_standby = 0x00118000};

// The standby record in use: the module's own storage, filled at initialize.
NAV_COM_SETTINGS settings_record = kDefaultSettings;
NAV_COM_SETTINGS* pSettings = &settings_record;

HOST_VAR varNavFreq = {.var_number = kNavVariable};
HOST_VAR varComFreq = {.var_number = kComVariable};
uint16_t nComStep = 25;
int32_t nNavIdent = 0;

extern GAUGEHDR gauge_header;

constinit FAILURE_RECORD failures[] = {
    {.key = 9, .action = 0},
    {.key = 1, .action = 2},
    {.key = 16, .action = 0},
    {.key = 0, .action = 0},
};

constexpr HIGHLIGHT_RANGE nav_active_highlights[] = {{6, 0, 2}, {7, 4, 5}, {0, -1, -1}};
constexpr HIGHLIGHT_RANGE com_active_highlights[] = {{4, 0, 2}, {5, 4, 5}, {0, -1, -1}};

extern STRING_ELEMENT nav_active_display;
extern STRING_ELEMENT nav_standby_display;
extern STATIC_IMAGE_ELEMENT ident_knob;
using Nav = radio::NavHalf<varNavFreq, pSettings, nav_active_display, nav_standby_display, ident_knob, nNavIdent,
                           kNavSetEvent, kNavIdentEvent>;

double GAUGE_CALL com_active_text(double value);
double GAUGE_CALL com_standby_text(double value);

// The four displays differ only in place, variable, text and highlights.
constinit STRING_ELEMENT nav_active_display =
    radio::display(&gauge_header, failures, 270, kNavVariable, Nav::nav_active_text, 0x0000FFFF, nav_active_highlights);
constinit STRING_ELEMENT nav_standby_display =
    radio::display(&gauge_header, failures, 380, kUnusedVariable, Nav::nav_standby_text, 0x000064FF, nullptr);
constinit STRING_ELEMENT com_active_display =
    radio::display(&gauge_header, failures, 20, kComVariable, com_active_text, 0x0000FFFF, com_active_highlights);
constinit STRING_ELEMENT com_standby_display =
    radio::display(&gauge_header, failures, 130, kUnusedVariable, com_standby_text, 0x000064FF, nullptr);

constinit STATIC_IMAGE_ELEMENT ident_knob = radio::ident_knob(&gauge_header, failures, 294, 110);
constinit STATIC_IMAGE_ELEMENT step_knob = {
    .head = {.kind = ElementKind::STATIC_IMAGE_ELEMENT, .resource_id = 12288, .position = {153, 81},
             .gauge_header = &gauge_header, .failures = failures, .image_flags = ELEMENT_HIDDEN_FLAG | 0x2},
};

ELEMENT_BASE* background_children[] = {
    &nav_active_display.head, &nav_standby_display.head, &com_active_display.head,
    &com_standby_display.head, &ident_knob.head,         &step_knob.head,
    nullptr,
};

constinit STATIC_IMAGE_ELEMENT background = {
    .head = {.kind = ElementKind::STATIC_IMAGE_ELEMENT, .resource_id = 4096, .position = {0, 0},
             .gauge_header = &gauge_header, .next_elements = background_children, .failures = failures,
             .image_flags = 0x1},
};

ELEMENT_BASE* element_list[] = {&background.head, nullptr};

// ---------------------------------------------------------------- handlers

template <uint32_t event>
int32_t GAUGE_CALL com_active_event(PIXEL_POINT*, uint32_t) {
    host_var_read(&varComFreq);
    host_send_event(event, 0);
    return 1;
}

void com_standby_step(int32_t delta) { pSettings->com_standby = com_standby_stepped(pSettings->com_standby, delta); }

template <int32_t delta>
int32_t GAUGE_CALL com_standby_step(PIXEL_POINT*, uint32_t) {
    com_standby_step(delta);
    return 1;
}

// The fine digits step by the COM knob's 25 or 50 kHz.
template <int32_t direction>
int32_t GAUGE_CALL com_standby_fine_step(PIXEL_POINT*, uint32_t) {
    com_standby_step(direction * static_cast<int32_t>(nComStep));
    return 1;
}

int32_t GAUGE_CALL com_transfer(PIXEL_POINT*, uint32_t) {
    host_var_read(&varComFreq);
    const uint32_t old = pSettings->com_standby >> 4;
    pSettings->com_standby = com_standby_from_active(varComFreq.value.code);
    host_send_event(kComSetEvent, old);
    return 1;
}

template <bool up>
int32_t GAUGE_CALL com_knob_step(PIXEL_POINT*, uint32_t) {
    host_var_read(&varComFreq);
    host_send_event(kComSetEvent, com_knob_stepped(varComFreq.value.code, nComStep, up));
    return 1;
}

// The knob's centre pulled out (picture shown) is the 25 kHz step.
int32_t GAUGE_CALL com_step_toggle(PIXEL_POINT*, uint32_t) {
    if (nComStep == 25) {
        frame::hide_element(step_knob.head);
        nComStep = 50;
    } else {
        nComStep = 25;
        frame::show_element(step_knob.head);
    }
    return 1;
}

// Over each display the wide pair covers the MHz digits and the narrow pair
// the kHz digits; the left of a pair lowers, the right raises.
constinit MOUSE_AREA mouse_rect[] = {
    {.area_kind = MouseAreaKind::PARENT, .cursor = CURSOR_NONE},
    radio::child(45, 10, 25, 45, CURSOR_UP, MOUSE_CLICK, com_active_event<0x10065>),
    radio::child(20, 10, 25, 45, CURSOR_DOWN, MOUSE_CLICK, com_active_event<0x10064>),
    radio::child(105, 10, 15, 45, CURSOR_UP, MOUSE_CLICK, com_active_event<0x10067>),
    radio::child(90, 10, 15, 45, CURSOR_DOWN, MOUSE_CLICK, com_active_event<0x10066>),
    radio::child(155, 10, 25, 45, CURSOR_UP, MOUSE_CLICK, com_standby_step<+1000>),
    radio::child(130, 10, 25, 45, CURSOR_DOWN, MOUSE_CLICK, com_standby_step<-1000>),
    radio::child(215, 10, 15, 45, CURSOR_UP, MOUSE_CLICK, com_standby_fine_step<+1>),
    radio::child(200, 10, 15, 45, CURSOR_DOWN, MOUSE_CLICK, com_standby_fine_step<-1>),
    radio::child(95, 60, 30, 45, CURSOR_HAND, MOUSE_CLICK, com_transfer),
    radio::child(295, 10, 25, 45, CURSOR_UP, MOUSE_CLICK, Nav::nav_active_event<0x10069>),
    radio::child(270, 10, 25, 45, CURSOR_DOWN, MOUSE_CLICK, Nav::nav_active_event<0x10068>),
    radio::child(355, 10, 15, 45, CURSOR_UP, MOUSE_CLICK, Nav::nav_active_event<0x1006B>),
    radio::child(340, 10, 15, 45, CURSOR_DOWN, MOUSE_CLICK, Nav::nav_active_event<0x1006A>),
    radio::child(405, 10, 25, 45, CURSOR_UP, MOUSE_CLICK, Nav::nav_standby_step<+100>),
    radio::child(380, 10, 25, 45, CURSOR_DOWN, MOUSE_CLICK, Nav::nav_standby_step<-100>),
    radio::child(465, 10, 15, 45, CURSOR_UP, MOUSE_CLICK, Nav::nav_standby_step<+5>),
    radio::child(450, 10, 15, 45, CURSOR_DOWN, MOUSE_CLICK, Nav::nav_standby_step<-5>),
    radio::child(345, 60, 30, 45, CURSOR_HAND, MOUSE_CLICK, Nav::nav_transfer),
    radio::child(400, 87, 35, 40, CURSOR_DOWN, MOUSE_CLICK_REPEAT, Nav::nav_knob_step<-5>),
    radio::child(435, 87, 35, 40, CURSOR_UP, MOUSE_CLICK_REPEAT, Nav::nav_knob_step<+5>),
    radio::child(140, 87, 35, 40, CURSOR_DOWN, MOUSE_CLICK_REPEAT, com_knob_step<false>),
    radio::child(175, 87, 20, 40, CURSOR_HAND, MOUSE_CLICK_REPEAT, com_step_toggle),
    radio::child(195, 87, 35, 40, CURSOR_UP, MOUSE_CLICK_REPEAT, com_knob_step<true>),
    radio::child(293, 112, 40, 40, CURSOR_HAND, MOUSE_CLICK, Nav::nav_ident_toggle),
    {.area_kind = MouseAreaKind::END_OF_LIST, .cursor = CURSOR_NONE},
};

// ---------------------------------------------------------------- displays

double GAUGE_CALL com_active_text(double value) {
    host_var_read(&varComFreq);
    format_frequency(varComFreq.value.code | 0x10000, com_active_display.text);
    return value;
}

// The standby keeps 1 kHz; the display, like the host, shows 10 kHz.
double GAUGE_CALL com_standby_text(double value) {
    format_frequency((pSettings->com_standby >> 4) | 0x10000, com_standby_display.text);
    return value;
}

// ---------------------------------------------------------------- service routines

using Routines = StandardRoutines<background, mouse_rect, gauge_header>;

void GAUGE_CALL initialize_routine() {
    host_elements_initialize(&background.head);
    host_var_init(&varNavFreq);
    host_var_init(&varComFreq);
    settings_load(kSettingsValueName, pSettings, &kDefaultSettings, sizeof(NAV_COM_SETTINGS));
    // The step knob's centre shows pulled out exactly while the step is 25 kHz.
    if (nComStep == 25) {
        frame::show_element(step_knob.head);
    } else {
        frame::hide_element(step_knob.head);
    }
}

void GAUGE_CALL update_routine() {
    host_elements_update(&background.head);
    host_var_read(&varNavFreq);
    host_var_read(&varComFreq);
}

void GAUGE_CALL kill_routine() {
    settings_save(kSettingsValueName, pSettings, sizeof(NAV_COM_SETTINGS));
    frame::kill_mouse_and_elements(background, mouse_rect, gauge_header);
}

// The gauge's own routines; the others forward.
GAUGEHDR gauge_header = Routines::gauge_header("morvane", element_list, 170, {
    .initialize_routine = initialize_routine,
    .update_routine = update_routine,
    .kill_routine = kill_routine,
});

}  // namespace

GAUGE_LINKAGE(gauge_header);
