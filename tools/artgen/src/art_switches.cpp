// Switches, lamp and engine controls: master switch, light toggles,
// generator warning light, carburettor heat and mixture.

#include "art.hpp"
#include "paint.hpp"

#include <cmath>
#include <numbers>

namespace artgen::art {

using namespace paint;

// ---------------------------------------------------------------- master

void masterBackground(cairo_t* cr) {
    panel(cr, 0, 0, 90, 100, 3);
    text(cr, 45, 9, "MASTER", 9, kLegend);
    // Rocker frame: a raised bezel round the recess the two halves sit in
    // (halves at x 28..66, y 20..76).
    roundedRect(cr, 23, 15, 48, 66, 4);
    setVerticalGradient(cr, 15, 81, rgb(96, 96, 100), rgb(40, 40, 44));
    cairo_fill(cr);
    roundedRect(cr, 26, 18, 42, 60, 2);
    setColour(cr, kRecess);
    cairo_fill(cr);
    fillRect(cr, 46.5, 18, 1, 60, rgb(6, 6, 6));
    // Which way is on, and which half is which.
    text(cr, 12, 27, "ON", 8, kLegend);
    cairo_move_to(cr, 12, 33);
    cairo_line_to(cr, 8.5, 38);
    cairo_line_to(cr, 15.5, 38);
    cairo_close_path(cr);
    setColour(cr, kLegend);
    cairo_fill(cr);
    text(cr, 12, 70, "OFF", 7, rgb(170, 170, 170), Align::Centre, false);
    text(cr, 37.5, 90, "ALT", 8, kLegend);
    text(cr, 56.5, 90, "BAT", 8, kLegend);
}

namespace {

// One red rocker half, 19 x 56.  The pressed-in end is in shadow, the
// proud end catches the light, with grip ribs on the proud end.
void rockerHalf(cairo_t* cr, bool on) {
    const double w = 19, h = 56;
    const Colour deep = rgb(92, 10, 10), mid = rgb(176, 24, 22), bright = rgb(232, 66, 56);
    fillRect(cr, 0, 0, w, h, rgb(40, 6, 6));
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
    const auto stop = [&](double at, Colour c) { cairo_pattern_add_color_stop_rgb(p, at, c.r, c.g, c.b); };
    if (on) {  // upper end in, lower end out
        stop(0, deep), stop(0.45, mid), stop(0.62, bright), stop(1, mid);
    } else {
        stop(0, mid), stop(0.38, bright), stop(0.55, mid), stop(1, deep);
    }
    cairo_rectangle(cr, 1, 1, w - 2, h - 2);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);

    // Crease where the rocker pivots, and ribs on the proud end.
    fillRect(cr, 1, h / 2 - 0.5, w - 2, 1, rgb(70, 8, 8));
    const double ribStart = on ? h / 2 + 6 : 6;
    for (int i = 0; i < 5; ++i) {
        const double y = ribStart + i * 4;
        fillRect(cr, 3, y, w - 6, 1, mix(mid, rgb(255, 160, 150), 0.35));
        fillRect(cr, 3, y + 1, w - 6, 1, rgb(96, 12, 12));
    }
    // Shadow cast by the frame onto the pressed-in end.
    if (on) fillRect(cr, 1, 1, w - 2, 3, rgb(50, 6, 6));
    else fillRect(cr, 1, h - 4, w - 2, 3, rgb(50, 6, 6));
    // Side edges.
    fillRect(cr, 0, 0, 1, h, rgb(30, 6, 6));
    fillRect(cr, w - 1, 0, 1, h, rgb(30, 6, 6));
}

}  // namespace

void masterRockerOn(cairo_t* cr) { rockerHalf(cr, true); }
void masterRockerOff(cairo_t* cr) { rockerHalf(cr, false); }

// ---------------------------------------------------------- light toggles

void blackBackground(cairo_t* cr) {
    setColour(cr, kBlack);
    cairo_paint(cr);
}

namespace {

// Toggle switch seen from the front, 26 x 43: a coloured identification
// collar, a hex nut, and the chrome bat handle up (on) or down (off).
// Everything else stays pure black so the panel behind shows.
void toggle(cairo_t* cr, bool on, const char* label, Colour collar) {
    const double cx = 13, cy = 21.5;
    circle(cr, cx, cy, 10.5);
    setColour(cr, collar);
    cairo_fill(cr);
    circle(cr, cx, cy, 10.5);
    cairo_set_line_width(cr, 1);
    setColour(cr, mix(collar, rgb(8, 8, 8), 0.5));
    cairo_stroke(cr);

    // Hex nut.
    cairo_new_path(cr);
    for (int i = 0; i < 6; ++i) {
        const double a = std::numbers::pi / 3 * i + std::numbers::pi / 6;
        cairo_line_to(cr, cx + 7.5 * std::cos(a), cy + 7.5 * std::sin(a));
    }
    cairo_close_path(cr);
    cairo_pattern_t* p = cairo_pattern_create_linear(cx - 7, cy - 7, cx + 7, cy + 7);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.85, 0.85, 0.85);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.3, 0.3, 0.32);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    circle(cr, cx, cy, 4);
    setColour(cr, rgb(28, 28, 30));
    cairo_fill(cr);

    // Bat handle, tapering from the pivot to a rounded tip.
    const double dir = on ? -1 : 1;
    const double tipY = cy + dir * 17.5;
    cairo_move_to(cr, cx - 2.2, cy);
    cairo_line_to(cr, cx - 3.4, tipY);
    cairo_line_to(cr, cx + 3.4, tipY);
    cairo_line_to(cr, cx + 2.2, cy);
    cairo_close_path(cr);
    p = cairo_pattern_create_linear(cx - 3.5, 0, cx + 3.5, 0);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.45, 0.45, 0.47);
    cairo_pattern_add_color_stop_rgb(p, 0.35, 0.96, 0.96, 0.96);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.35, 0.35, 0.37);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    circle(cr, cx, tipY, 3.4);  // filled on its own: its winding opposes the shank's
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);

    // The label goes on the half of the picture the handle leaves free.
    text(cr, cx, on ? 38.5 : 4.5, label, 7, kLegend);
}

}  // namespace

void navToggleOn(cairo_t* cr) { toggle(cr, true, "NAV", rgb(34, 120, 52)); }
void navToggleOff(cairo_t* cr) { toggle(cr, false, "NAV", rgb(34, 120, 52)); }
void landToggleOn(cairo_t* cr) { toggle(cr, true, "LAND", rgb(196, 140, 30)); }
void landToggleOff(cairo_t* cr) { toggle(cr, false, "LAND", rgb(196, 140, 30)); }

// ------------------------------------------------------- warning light

namespace {

void lamp(cairo_t* cr, bool lit) {
    const double c = 32.5;
    // Knurled press-to-test bezel.
    knob(cr, c, c, 31.5, rgb(92, 92, 96), 40);
    circle(cr, c, c, 25.5);
    setColour(cr, rgb(16, 16, 17));
    cairo_fill(cr);

    const double r = 23;
    cairo_pattern_t* p = cairo_pattern_create_radial(c - 4, c - 5, 1, c, c, r);
    if (lit) {
        cairo_pattern_add_color_stop_rgb(p, 0, 1.0, 0.86, 0.7);
        cairo_pattern_add_color_stop_rgb(p, 0.3, 1.0, 0.35, 0.2);
        cairo_pattern_add_color_stop_rgb(p, 0.85, 0.86, 0.08, 0.05);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.6, 0.04, 0.03);
    } else {
        cairo_pattern_add_color_stop_rgb(p, 0, 0.42, 0.1, 0.09);
        cairo_pattern_add_color_stop_rgb(p, 0.6, 0.28, 0.05, 0.05);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.16, 0.03, 0.03);
    }
    circle(cr, c, c, r);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);

    // Faceted lens: a fine grid of facet edges.
    cairo_save(cr);
    circle(cr, c, c, r);
    cairo_clip(cr);
    cairo_set_line_width(cr, 0.6);
    cairo_set_source_rgba(cr, 0, 0, 0, lit ? 0.12 : 0.2);
    for (double d = -r; d <= r; d += 5) {
        cairo_move_to(cr, c + d, c - r);
        cairo_line_to(cr, c + d, c + r);
        cairo_move_to(cr, c - r, c + d);
        cairo_line_to(cr, c + r, c + d);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
    text(cr, c, c + 12, "GEN", 8, lit ? rgb(255, 235, 220) : rgb(120, 40, 36));

    // Glint of light on the glass.
    cairo_save(cr);
    cairo_translate(cr, c - 8, c - 10);
    cairo_scale(cr, 1.5, 0.8);
    circle(cr, 0, 0, 4);
    cairo_restore(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, lit ? 0.55 : 0.3);
    cairo_fill(cr);
}

}  // namespace

void lampDark(cairo_t* cr) { lamp(cr, false); }
void lampLit(cairo_t* cr) { lamp(cr, true); }

// ------------------------------------------------------ carburettor heat

namespace {

constexpr double kCarbSlotTop = 15, kCarbSlotBottom = 100;

// Red push-pull knob with the chrome shaft running up its slot.
void carbKnob(cairo_t* cr, double knobY) {
    const double cx = 15.5;
    if (knobY > kCarbSlotTop + 12) {
        cairo_rectangle(cr, cx - 2, kCarbSlotTop + 2, 4, knobY - kCarbSlotTop - 2);
        cairo_pattern_t* p = cairo_pattern_create_linear(cx - 2, 0, cx + 2, 0);
        cairo_pattern_add_color_stop_rgb(p, 0, 0.4, 0.4, 0.42);
        cairo_pattern_add_color_stop_rgb(p, 0.4, 0.92, 0.92, 0.92);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.32, 0.32, 0.34);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    }
    knobShadow(cr, cx, knobY, 11, 1.5);
    knob(cr, cx, knobY, 12, rgb(190, 28, 24), 24);
    circle(cr, cx, knobY, 12);
    cairo_set_line_width(cr, 1.2);
    setColour(cr, rgb(236, 236, 236));
    cairo_stroke(cr);
}

}  // namespace

void carbHeatBackground(cairo_t* cr) {
    panel(cr, 0, 0, 31, 115, 2);
    text(cr, 15.5, 7, "HOT", 7, kLegend);
    text(cr, 15.5, 108, "COLD", 7, kLegend);
    roundedRect(cr, 12.5, kCarbSlotTop, 6, kCarbSlotBottom - kCarbSlotTop, 3);
    setColour(cr, kRecess);
    cairo_fill(cr);
    fillRect(cr, 15, kCarbSlotTop + 3, 1, kCarbSlotBottom - kCarbSlotTop - 6, rgb(30, 30, 32));
    // Graduations beside the slot.
    for (int i = 0; i <= 4; ++i) {
        const double y = std::round(kCarbSlotTop + 8 + i * (kCarbSlotBottom - kCarbSlotTop - 16) / 4.0) + 0.5;
        fillRect(cr, 5, y - 0.5, 5, 1, rgb(170, 170, 170));
        fillRect(cr, 21, y - 0.5, 5, 1, rgb(170, 170, 170));
    }
}

void carbHeatKnobCold(cairo_t* cr) { carbKnob(cr, 86); }
void carbHeatKnobHot(cairo_t* cr) { carbKnob(cr, 28); }

// ---------------------------------------------------------------- mixture

void mixtureSlot(cairo_t* cr) {
    panel(cr, 0, 0, 36, 103, 2);
    text(cr, 18, 6, "RICH", 7, kLegend);
    text(cr, 18, 97, "LEAN", 7, kLegend);
    roundedRect(cr, 14, 13, 8, 77, 4);
    setColour(cr, kRecess);
    cairo_fill(cr);
    text(cr, 5, 52, "M", 6, rgb(200, 40, 36));
}

void mixtureLever(cairo_t* cr) {
    const double cx = 18, cy = 17, r = 15;
    // Shaft below the knob.
    cairo_rectangle(cr, cx - 3, cy + 8, 6, 85 - cy - 8);
    cairo_pattern_t* p = cairo_pattern_create_linear(cx - 3, 0, cx + 3, 0);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.38, 0.38, 0.4);
    cairo_pattern_add_color_stop_rgb(p, 0.4, 0.9, 0.9, 0.9);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.3, 0.3, 0.32);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);

    // Red ball.
    circle(cr, cx, cy, r);
    p = cairo_pattern_create_radial(cx - 5, cy - 6, 1, cx, cy, r);
    cairo_pattern_add_color_stop_rgb(p, 0, 1.0, 0.72, 0.66);
    cairo_pattern_add_color_stop_rgb(p, 0.25, 0.88, 0.14, 0.1);
    cairo_pattern_add_color_stop_rgb(p, 0.8, 0.58, 0.05, 0.04);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.34, 0.03, 0.03);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    // Fine ribs round the ball's equator so it reads as a mixture knob.
    cairo_save(cr);
    circle(cr, cx, cy, r - 0.5);
    cairo_clip(cr);
    cairo_set_line_width(cr, 0.7);
    cairo_set_source_rgba(cr, 0.15, 0.0, 0.0, 0.45);
    for (int i = -3; i <= 3; ++i) {
        cairo_move_to(cr, cx + i * 3.5, cy + 3);
        cairo_line_to(cr, cx + i * 3.8, cy + r);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

}  // namespace artgen::art
