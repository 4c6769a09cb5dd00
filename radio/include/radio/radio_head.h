// What the two radio heads have in common: the display records, the click
// areas, the ident knobs, and the whole NAV receiver half, which both heads
// carry for their own receiver (its variable and events are the head's).
#pragma once

#include <cstdint>

#include "frame/gauge.h"
#include "radio/frequency.h"

namespace radio {

// A frequency display: red digits on black in a 100 x 40 box, centred on one
// line, at most six characters.
constexpr STRING_ELEMENT display(GAUGEHDR* header, FAILURE_RECORD* failures, int32_t x, uint32_t variable,
                                 TEXT_CALLBACK text_callback, uint32_t highlight_colour,
                                 const HIGHLIGHT_RANGE* highlights) {
    return STRING_ELEMENT{
        .head = {.kind = ElementKind::STRING_ELEMENT, .resource_id = kNoResource, .position = {x, 12},
                 .gauge_header = header, .failures = failures, .image_flags = 0x5},
        .source_vars = {{.var_number = variable}},
        .text_callback = text_callback,
        .box_size = {100, 40},
        .text_colour = 0x000000FF,
        .background_colour = 0x00000000,
        .highlight_colour = highlight_colour,
        .font_name = "Arial",
        .font_weight = 400,
        .font_charset = 1,
        .text_format = 0x25,
        .max_chars = 6,
        .highlights = highlights,
    };
}

// The picture of an ident knob pulled out, hidden while the knob is in.
constexpr STATIC_IMAGE_ELEMENT ident_knob(GAUGEHDR* header, FAILURE_RECORD* failures, int32_t x, int32_t y) {
    return STATIC_IMAGE_ELEMENT{
        .head = {.kind = ElementKind::STATIC_IMAGE_ELEMENT, .resource_id = 8192, .position = {x, y},
                 .gauge_header = header, .failures = failures, .image_flags = ELEMENT_HIDDEN_FLAG | 0x2},
    };
}

// A click area of a radio head; none carries a help number.
constexpr MOUSE_AREA child(int32_t x, int32_t y, int32_t width, int32_t height, int32_t cursor, uint32_t flags,
                           MOUSE_HANDLER handler) {
    return MOUSE_AREA{.area_kind = MouseAreaKind::CHILD, .x = x, .y = y, .width = width, .height = height,
                      .cursor = cursor, .help_id = 0, .mouse_flags = flags, .handler = handler};
}

// An ident knob: every click tells the receiver, then the knob goes out or in.
inline void toggle_ident(uint32_t event, int32_t& pulled, STATIC_IMAGE_ELEMENT& knob) {
    host_send_event(event, 0);
    if (pulled == 0) {
        frame::show_element(knob.head);
        pulled = 1;
    } else {
        frame::hide_element(knob.head);
        pulled = 0;
    }
}

// The NAV receiver half of a head.
//
// Reads:  `nav_frequency`, the receiver's active frequency (host code).
// Drives: the host's own tuning events (passed to nav_active_event), and
//         `set_event` with a new active frequency from the transfer button and
//         the knob; `ident_event` from the ident knob.
// Keeps:  the standby frequency in `settings->nav_standby`.
template <auto& nav_frequency, auto& settings, auto& active_display, auto& standby_display, auto& ident_picture,
          auto& ident_pulled, uint32_t set_event, uint32_t ident_event>
struct NavHalf {
    static double GAUGE_CALL nav_active_text(double value) {
        host_var_read(&nav_frequency);
        format_frequency(nav_frequency.value.code | 0x10000, active_display.text);
        return value;
    }

    static double GAUGE_CALL nav_standby_text(double value) {
        format_frequency(settings->nav_standby | 0x10000, standby_display.text);
        return value;
    }

    // The receiver's own MHz and kHz steps.
    template <uint32_t event>
    static int32_t GAUGE_CALL nav_active_event(PIXEL_POINT*, uint32_t) {
        host_var_read(&nav_frequency);
        host_send_event(event, 0);
        return 1;
    }

    template <int32_t delta>
    static int32_t GAUGE_CALL nav_standby_step(PIXEL_POINT*, uint32_t) {
        settings->nav_standby = nav_standby_stepped(settings->nav_standby, delta);
        return 1;
    }

    static int32_t GAUGE_CALL nav_transfer(PIXEL_POINT*, uint32_t) {
        host_var_read(&nav_frequency);
        const uint32_t old = settings->nav_standby;
        settings->nav_standby = nav_frequency.value.code;
        host_send_event(set_event, old);
        return 1;
    }

    template <int32_t delta>
    static int32_t GAUGE_CALL nav_knob_step(PIXEL_POINT*, uint32_t) {
        host_var_read(&nav_frequency);
        host_send_event(set_event, nav_knob_stepped(nav_frequency.value.code, delta));
        return 1;
    }

    static int32_t GAUGE_CALL nav_ident_toggle(PIXEL_POINT*, uint32_t) {
        toggle_ident(ident_event, ident_pulled, ident_picture);
        return 1;
    }
};

}  // namespace radio
