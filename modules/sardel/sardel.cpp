// NAV/ADF radio head: an ADF receiver (left) and the second NAV receiver
// (right).
//
// Reads:  host variable 27, the NAV 2 active frequency (host code); 16, the
//         ADF active frequency (hundreds, tens, units of kHz); 17, the ADF
//         mode (non-zero: extended, with thousands and tenths); 18, the ADF
//         extension (thousands digit in group 2, tenths in group 0).
// Drives: the NAV 2 tuning events 0x1006C..0x1006F, 0x100AD with a new NAV 2
//         active frequency, 0x10133 from the NAV ident knob; the ADF digit
//         events 0x10070..0x10072 and 0x10082..0x10084, the ADF set events
//         0x100B2 (normal mode), 0x1024A and 0x1024B (extended mode, below
//         and from 1000 kHz), and 0x10136 from the ADF ident knob.
// Keeps:  the NAV and ADF standby frequencies, tuned here and stored as
//         "WXRAD101" in the settings store from initialize to kill; the ident
//         knobs' positions live only while the module is loaded.
#include <cstring>

#include "frame/gauge.h"
#include "radio/frequency.h"
#include "radio/radio_head.h"
#include "radio/settings.h"

namespace {

constexpr uint32_t kNavVariable = 27;
constexpr uint32_t kAdfFrequencyVariable = 16;
constexpr uint32_t kAdfModeVariable = 17;
constexpr uint32_t kAdfExtensionVariable = 18;
constexpr uint32_t kUnusedVariable = 1;

constexpr uint32_t kNavSetEvent = 0x100AD;
constexpr uint32_t kNavIdentEvent = 0x10133;
constexpr uint32_t kAdfIdentEvent = 0x10136;

constexpr const char* kSettingsValueName = "WXRAD101";
constexpr NAV_ADF_SETTINGS kDefaultSettings = {
    .nav_standby = 0x00000800, .adf_standby = 0x00000200, .adf_standby_ext = 0x00000001};

// The standby record in use: the module's own storage, filled at initialize.
NAV_ADF_SETTINGS settings_record = kDefaultSettings;
NAV_ADF_SETTINGS* pSettings = &settings_record;

HOST_VAR varNavFreq = {.var_number = kNavVariable};
// The ADF active receiver as its display's value callbacks last saw it.
uint32_t nAdfActive = 0;
uint32_t nAdfActiveExt = 0;
int32_t nAdfExtended = 0;
int32_t nNavIdent = 0;
int32_t nAdfIdent = 0;

extern GAUGEHDR gauge_header;

constinit FAILURE_RECORD failures[] = {
    {.key = 9, .action = 0},
    {.key = 1, .action = 2},
    {.key = 16, .action = 2},
    {.key = 0, .action = 0},
};

constexpr HIGHLIGHT_RANGE nav_active_highlights[] = {{8, 0, 2}, {9, 4, 5}, {0, -1, -1}};
// In extended mode the first selection takes the thousands digit with the hundreds.
constexpr HIGHLIGHT_RANGE adf_normal_highlights[] = {{19, 1, 1}, {20, 2, 2}, {21, 3, 3}, {0, -1, -1}};
constexpr HIGHLIGHT_RANGE adf_extended_highlights[] = {{19, 0, 1}, {20, 2, 2}, {21, 3, 3}, {0, -1, -1}};

extern STRING_ELEMENT nav_active_display;
extern STRING_ELEMENT nav_standby_display;
extern STATIC_IMAGE_ELEMENT nav_ident_knob;
using Nav = radio::NavHalf<varNavFreq, pSettings, nav_active_display, nav_standby_display, nav_ident_knob, nNavIdent,
                           kNavSetEvent, kNavIdentEvent>;

double GAUGE_CALL adf_active_text(double value);
double GAUGE_CALL adf_standby_text(double value);
double GAUGE_CALL adf_freq_callback(HOST_VAR* var);
double GAUGE_CALL adf_mode_callback(HOST_VAR* var);
double GAUGE_CALL adf_ext_callback(HOST_VAR* var);

// The ADF active display reads all three ADF variables; its callbacks keep
// what they see for the transfer button and the knob.
constexpr STRING_ELEMENT adf_display() {
    STRING_ELEMENT element = radio::display(&gauge_header, failures, 10, kAdfFrequencyVariable, adf_active_text,
                                            0x0000FFFF, adf_normal_highlights);
    element.source_vars[1].var_number = kAdfModeVariable;
    element.source_vars[2].var_number = kAdfExtensionVariable;
    element.value_callbacks[0] = adf_freq_callback;
    element.value_callbacks[1] = adf_mode_callback;
    element.value_callbacks[2] = adf_ext_callback;
    return element;
}

constinit STRING_ELEMENT nav_active_display =
    radio::display(&gauge_header, failures, 270, kNavVariable, Nav::nav_active_text, 0x0000FFFF, nav_active_highlights);
constinit STRING_ELEMENT nav_standby_display =
    radio::display(&gauge_header, failures, 380, kUnusedVariable, Nav::nav_standby_text, 0x000064FF, nullptr);
constinit STRING_ELEMENT adf_active_display = adf_display();
constinit STRING_ELEMENT adf_standby_display =
    radio::display(&gauge_header, failures, 130, kUnusedVariable, adf_standby_text, 0x000064FF, nullptr);

// One picture of an ident knob pulled out, laid over either knob.
constinit STATIC_IMAGE_ELEMENT nav_ident_knob = radio::ident_knob(&gauge_header, failures, 294, 110);
constinit STATIC_IMAGE_ELEMENT adf_ident_knob = radio::ident_knob(&gauge_header, failures, 105, 111);

ELEMENT_BASE* background_children[] = {
    &nav_active_display.head, &nav_standby_display.head, &adf_active_display.head,
    &adf_standby_display.head, &nav_ident_knob.head,     &adf_ident_knob.head,
    nullptr,
};

constinit STATIC_IMAGE_ELEMENT background = {
    .head = {.kind = ElementKind::STATIC_IMAGE_ELEMENT, .resource_id = 4096, .position = {0, 0},
             .gauge_header = &gauge_header, .next_elements = background_children, .failures = failures,
             .image_flags = 0x1},
};

ELEMENT_BASE* element_list[] = {&background.head, nullptr};

// The NAV handlers are the shared NAV half (Nav).

// ---------------------------------------------------------------- ADF handlers

void send_adf_frequency(uint32_t freq, uint32_t ext, int32_t extended) {
    const AdfSetting setting = adf_setting(freq, ext, extended);
    host_send_event(setting.event, setting.argument);
}

template <uint32_t event>
int32_t GAUGE_CALL adf_active_event(PIXEL_POINT*, uint32_t) {
    host_send_event(event, 0);
    return 1;
}

template <int32_t delta>
int32_t GAUGE_CALL adf_standby_step(PIXEL_POINT*, uint32_t) {
    pSettings->adf_standby = adf_standby_stepped(pSettings->adf_standby, delta);
    return 1;
}

template <int32_t delta>
int32_t GAUGE_CALL adf_standby_tenths_step(PIXEL_POINT*, uint32_t) {
    pSettings->adf_standby_ext = adf_standby_stepped(pSettings->adf_standby_ext, delta);
    return 1;
}

template <bool on>
int32_t GAUGE_CALL adf_thousands_step(PIXEL_POINT*, uint32_t) {
    pSettings->adf_standby_ext = adf_thousands_stepped(pSettings->adf_standby_ext, on);
    return 1;
}

// The active side is what the display last saw; the host is not read again.
int32_t GAUGE_CALL adf_transfer(PIXEL_POINT*, uint32_t) {
    const uint32_t old_frequency = pSettings->adf_standby;
    const uint32_t old_extension = pSettings->adf_standby_ext;
    pSettings->adf_standby = nAdfActive;
    pSettings->adf_standby_ext = nAdfActiveExt;
    send_adf_frequency(old_frequency, old_extension, nAdfExtended);
    return 1;
}

template <bool up>
int32_t GAUGE_CALL adf_knob_step(PIXEL_POINT*, uint32_t) {
    const AdfFrequency next = adf_knob_stepped(nAdfActive, nAdfActiveExt, nAdfExtended, up);
    send_adf_frequency(next.freq, next.ext, nAdfExtended);
    return 1;
}

int32_t GAUGE_CALL adf_ident_toggle(PIXEL_POINT*, uint32_t) {
    radio::toggle_ident(kAdfIdentEvent, nAdfIdent, adf_ident_knob);
    return 1;
}

constinit MOUSE_AREA mouse_rect[] = {
    {.area_kind = MouseAreaKind::PARENT, .cursor = CURSOR_NONE},
    radio::child(20, 20, 18, 35, CURSOR_UP, MOUSE_CLICK, adf_active_event<0x10070>),
    radio::child(45, 20, 18, 35, CURSOR_UP, MOUSE_CLICK, adf_active_event<0x10071>),
    radio::child(65, 20, 18, 35, CURSOR_UP, MOUSE_CLICK, adf_active_event<0x10072>),
    radio::child(20, 55, 18, 25, CURSOR_DOWN, MOUSE_CLICK, adf_active_event<0x10082>),
    radio::child(45, 55, 18, 25, CURSOR_DOWN, MOUSE_CLICK, adf_active_event<0x10083>),
    radio::child(65, 55, 18, 25, CURSOR_DOWN, MOUSE_CLICK, adf_active_event<0x10084>),
    radio::child(130, 20, 15, 35, CURSOR_UP, MOUSE_CLICK, adf_thousands_step<true>),
    radio::child(150, 20, 15, 35, CURSOR_UP, MOUSE_CLICK, adf_standby_step<+100>),
    radio::child(170, 20, 15, 35, CURSOR_UP, MOUSE_CLICK, adf_standby_step<+10>),
    radio::child(190, 20, 15, 35, CURSOR_UP, MOUSE_CLICK, adf_standby_step<+1>),
    radio::child(210, 20, 15, 35, CURSOR_UP, MOUSE_CLICK, adf_standby_tenths_step<+1>),
    radio::child(130, 55, 15, 25, CURSOR_DOWN, MOUSE_CLICK, adf_thousands_step<false>),
    radio::child(150, 55, 15, 25, CURSOR_DOWN, MOUSE_CLICK, adf_standby_step<-100>),
    radio::child(170, 55, 15, 25, CURSOR_DOWN, MOUSE_CLICK, adf_standby_step<-10>),
    radio::child(190, 55, 15, 25, CURSOR_DOWN, MOUSE_CLICK, adf_standby_step<-1>),
    radio::child(210, 55, 15, 25, CURSOR_DOWN, MOUSE_CLICK, adf_standby_tenths_step<-1>),
    radio::child(95, 75, 30, 45, CURSOR_HAND, MOUSE_CLICK, adf_transfer),
    radio::child(295, 10, 25, 45, CURSOR_UP, MOUSE_CLICK, Nav::nav_active_event<0x1006D>),
    radio::child(270, 10, 25, 45, CURSOR_DOWN, MOUSE_CLICK, Nav::nav_active_event<0x1006C>),
    radio::child(355, 10, 15, 45, CURSOR_UP, MOUSE_CLICK, Nav::nav_active_event<0x1006F>),
    radio::child(340, 10, 15, 45, CURSOR_DOWN, MOUSE_CLICK, Nav::nav_active_event<0x1006E>),
    radio::child(405, 10, 25, 45, CURSOR_UP, MOUSE_CLICK, Nav::nav_standby_step<+100>),
    radio::child(380, 10, 25, 45, CURSOR_DOWN, MOUSE_CLICK, Nav::nav_standby_step<-100>),
    radio::child(465, 10, 15, 45, CURSOR_UP, MOUSE_CLICK, Nav::nav_standby_step<+5>),
    radio::child(450, 10, 15, 45, CURSOR_DOWN, MOUSE_CLICK, Nav::nav_standby_step<-5>),
    radio::child(345, 60, 30, 45, CURSOR_HAND, MOUSE_CLICK, Nav::nav_transfer),
    radio::child(400, 87, 35, 40, CURSOR_DOWN, MOUSE_CLICK_REPEAT, Nav::nav_knob_step<-5>),
    radio::child(435, 87, 35, 40, CURSOR_UP, MOUSE_CLICK_REPEAT, Nav::nav_knob_step<+5>),
    radio::child(150, 87, 35, 40, CURSOR_DOWN, MOUSE_CLICK_REPEAT, adf_knob_step<false>),
    radio::child(185, 87, 35, 40, CURSOR_UP, MOUSE_CLICK_REPEAT, adf_knob_step<true>),
    radio::child(293, 112, 40, 40, CURSOR_HAND, MOUSE_CLICK, Nav::nav_ident_toggle),
    radio::child(93, 112, 40, 40, CURSOR_HAND, MOUSE_CLICK, adf_ident_toggle),
    {.area_kind = MouseAreaKind::END_OF_LIST, .cursor = CURSOR_NONE},
};

// ---------------------------------------------------------------- displays

// A value callback hands the host back the 8 bytes it read, unchanged.
double unchanged(const HOST_VAR* var) {
    double value;
    std::memcpy(&value, var->value.bytes, sizeof value);
    return value;
}

double GAUGE_CALL adf_freq_callback(HOST_VAR* var) {
    nAdfActive = var->value.code;
    return unchanged(var);
}

// The mode as a whole number, cut toward zero. What cannot be one (not a
// number, out of range) becomes INT32_MIN, as the x86 conversion makes it:
// not 0, so extended mode, instead of being undefined.
int32_t whole_mode(double mode) {
    if (mode > -2147483649.0 && mode < 2147483648.0) return static_cast<int32_t>(mode);
    return INT32_MIN;
}

double GAUGE_CALL adf_mode_callback(HOST_VAR* var) {
    nAdfExtended = whole_mode(var->value.number);
    adf_active_display.highlights = nAdfExtended != 0 ? adf_extended_highlights : adf_normal_highlights;
    return unchanged(var);
}

double GAUGE_CALL adf_ext_callback(HOST_VAR* var) {
    nAdfActiveExt = var->value.code;
    return unchanged(var);
}

double GAUGE_CALL adf_active_text(double value) {
    format_adf_frequency(nAdfActive, nAdfActiveExt, nAdfExtended, adf_active_display.text);
    return value;
}

// The standby display follows the mode of the active receiver.
double GAUGE_CALL adf_standby_text(double value) {
    format_adf_frequency(pSettings->adf_standby, pSettings->adf_standby_ext, nAdfExtended, adf_standby_display.text);
    return value;
}

// ---------------------------------------------------------------- service routines

using Routines = StandardRoutines<background, mouse_rect, gauge_header>;

void GAUGE_CALL initialize_routine() {
    host_elements_initialize(&background.head);
    host_var_init(&varNavFreq);
    settings_load(kSettingsValueName, pSettings, &kDefaultSettings, sizeof(NAV_ADF_SETTINGS));
}

void GAUGE_CALL update_routine() {
    host_elements_update(&background.head);
    host_var_read(&varNavFreq);
}

void GAUGE_CALL kill_routine() {
    settings_save(kSettingsValueName, pSettings, sizeof(NAV_ADF_SETTINGS));
    frame::kill_mouse_and_elements(background, mouse_rect, gauge_header);
}

// The gauge's own routines; the others forward.
GAUGEHDR gauge_header = Routines::gauge_header("sardel", element_list, 170, {
    .initialize_routine = initialize_routine,
    .update_routine = update_routine,
    .kill_routine = kill_routine,
});

}  // namespace

GAUGE_LINKAGE(gauge_header);
