// Round-dial instruments: tachometer with hour meter, fuel pressure and the
// standby attitude indicator.

#include "art.hpp"
#include "paint.hpp"

#include <cmath>
#include <numbers>
#include <string>

namespace artgen::art {

using namespace paint;

namespace {
constexpr double kPi = std::numbers::pi;
}

// ------------------------------------------------------------- tachometer

namespace {

// Needle directions for rpm, as dial points seen from the pivot.  Drawing
// coordinates put the pivot at the centre of pixel (150,150).
const DialScale& tachScale() {
    static const DialScale scale(150, 150, {
        {0, {52, 218}}, {500, {35, 175}}, {1000, {45, 93}}, {1500, {109, 40}},
        {2000, {188, 36}}, {2500, {250, 88}}, {3000, {271, 155}}, {3500, {244, 225}},
    });
    return scale;
}

constexpr double kTachCx = 150.5, kTachCy = 150.5;
constexpr double kDrumTop = 188, kDrumH = 20, kDrumW = 15;
constexpr double kDrumX[] = {92, 110, 127, 144, 179};

}  // namespace

void tachDial(cairo_t* cr) {
    const auto& s = tachScale();
    const double cx = kTachCx, cy = kTachCy;
    // Bezel and face; outside the bezel stays pure black.
    circle(cr, cx, cy, 150);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 302, 302);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.42, 0.42, 0.44);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.1, 0.1, 0.11);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    circle(cr, cx, cy, 145);
    setColour(cr, rgb(12, 12, 13));
    cairo_fill(cr);
    circle(cr, cx, cy, 143);
    setColour(cr, kDialFace);
    cairo_fill(cr);

    // Normal operating range and redline.
    arcBand(cr, cx, cy, s.angle(2100), s.angle(2700), 126, 136, kDialGreen);
    tick(cr, cx, cy, s.angle(2700), 112, 138, 4, kDialRed);

    for (int rpm = 0; rpm <= 3500; rpm += 100) {
        const bool major = rpm % 500 == 0;
        tick(cr, cx, cy, s.angle(rpm), major ? 112 : 125, 137, major ? 3.5 : 1.6, kWhite);
    }
    for (int rpm = 0; rpm <= 3500; rpm += 500) {
        const double a = s.angle(rpm);
        text(cr, cx + 94 * std::cos(a), cy + 94 * std::sin(a), std::to_string(rpm / 100), 22, kWhite);
    }
    text(cr, cx, 102, "RPM", 14, kWhite);
    text(cr, cx, 121, "x100", 11, kLegend, Align::Centre, false);

    // Hour meter: recessed bezel, black drum openings, decimal point, and a
    // white frame marking the tenths drum.
    roundedRect(cr, 86, 182, 114, 32, 3);
    setVerticalGradient(cr, 182, 214, rgb(14, 14, 15), rgb(70, 70, 74));
    cairo_fill(cr);
    roundedRect(cr, 88, 184, 110, 28, 2);
    setColour(cr, rgb(26, 26, 28));
    cairo_fill(cr);
    for (double x : kDrumX) fillRect(cr, x, kDrumTop, kDrumW, kDrumH, kBlack);
    cairo_rectangle(cr, kDrumX[4] - 1.5, kDrumTop - 1.5, kDrumW + 3, kDrumH + 3);
    cairo_set_line_width(cr, 1);
    setColour(cr, kLegend);
    cairo_stroke(cr);
    circle(cr, 169, 205, 1.8);
    setColour(cr, kWhite);
    cairo_fill(cr);
    text(cr, cx, 225, "HOURS", 9, kLegend);
}

void tachDrumStrip(cairo_t* cr) {
    fillRect(cr, 0, 0, 15, 221, rgb(20, 20, 20));
    const double cell = 221.0 / 11.0;
    for (int i = 0; i <= 10; ++i) {
        cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        text(cr, 7.5, cell * i + cell / 2, std::to_string(i % 10), 14, kWhite);
    }
}

void tachDrumWindow(cairo_t* cr) { fillExact(cr, 1); }

void tachNeedle(cairo_t* cr) {
    // Pivot at the centre of pixel (10,10); tip near x 128.
    const double py = 10.5, px = 10.5;
    cairo_move_to(cr, 1, py - 2.2);
    cairo_line_to(cr, px, py - 3.2);
    cairo_line_to(cr, 122, py - 1.0);
    cairo_line_to(cr, 128.5, py);
    cairo_line_to(cr, 122, py + 1.0);
    cairo_line_to(cr, px, py + 3.2);
    cairo_line_to(cr, 1, py + 2.2);
    cairo_close_path(cr);
    setColour(cr, kWhite);
    cairo_fill(cr);
    // Hub.
    circle(cr, px, py, 6.5);
    setColour(cr, rgb(60, 60, 62));
    cairo_fill(cr);
    circle(cr, px, py, 4.5);
    setColour(cr, rgb(200, 200, 200));
    cairo_fill(cr);
    circle(cr, px, py, 1.5);
    setColour(cr, rgb(40, 40, 40));
    cairo_fill(cr);
}

// ---------------------------------------------------------- fuel pressure

namespace {

const DialScale& fuelScale() {
    static const DialScale scale(103, 155, {
        {0, {31, 29}}, {20, {133, 30}}, {30, {178, 30}}, {9999, {186, 30}},
    });
    return scale;
}

constexpr double kFuelCx = 103.5, kFuelCy = 155.5;
constexpr double kCoverTop = 111;

// Bezel and black face of the whole 204 x 162 instrument.
void fuelFrame(cairo_t* cr) {
    roundedRect(cr, 0, 0, 204, 162, 14);
    setVerticalGradient(cr, 0, 162, rgb(104, 104, 108), rgb(30, 30, 32));
    cairo_fill(cr);
    roundedRect(cr, 5, 5, 194, 152, 10);
    setColour(cr, rgb(12, 12, 13));
    cairo_fill(cr);
    roundedRect(cr, 7, 7, 190, 148, 9);
    setColour(cr, kDialFace);
    cairo_fill(cr);
}

// The plate over the needle's pivot, in dial coordinates.
void fuelCoverPlate(cairo_t* cr) {
    cairo_save(cr);
    roundedRect(cr, 7, 7, 190, 148, 9);
    cairo_clip(cr);
    cairo_rectangle(cr, 0, kCoverTop, 204, 162 - kCoverTop);
    setVerticalGradient(cr, kCoverTop, 162, rgb(44, 44, 47), rgb(24, 24, 26));
    cairo_fill(cr);
    fillRect(cr, 0, kCoverTop, 204, 1, rgb(86, 86, 90));
    fillRect(cr, 0, kCoverTop + 1, 204, 1, rgb(14, 14, 15));
    cairo_restore(cr);
    text(cr, 102, kCoverTop + 17, "FUEL PRESS", 13, kWhite);
    text(cr, 102, kCoverTop + 34, "PSI", 11, kLegend);
}

}  // namespace

void fuelPressDial(cairo_t* cr) {
    const auto& s = fuelScale();
    const double cx = kFuelCx, cy = kFuelCy;
    fuelFrame(cr);
    arcBand(cr, cx, cy, s.angle(9), s.angle(20), 118, 128, kDialGreen);
    tick(cr, cx, cy, s.angle(0.4), 106, 130, 3.5, kDialRed);
    tick(cr, cx, cy, s.angle(29.6), 106, 130, 3.5, kDialRed);
    for (int psi = 0; psi <= 30; psi += 2) {
        const bool major = psi % 10 == 0;
        tick(cr, cx, cy, s.angle(psi), major ? 108 : 117, 129, major ? 3 : 1.5, kWhite);
    }
    for (int psi = 0; psi <= 30; psi += 10) {
        const double a = s.angle(psi);
        text(cr, cx + 92 * std::cos(a), cy + 92 * std::sin(a), std::to_string(psi), 15, kWhite);
    }
    fuelCoverPlate(cr);
}

void fuelPressNeedle(cairo_t* cr) {
    // Pivot at the centre of pixel (3,5).
    const double py = 5.5;
    cairo_move_to(cr, 1, py - 2);
    cairo_line_to(cr, 112, py - 1.5);
    cairo_line_to(cr, 118.5, py);
    cairo_line_to(cr, 112, py + 1.5);
    cairo_line_to(cr, 1, py + 2);
    cairo_close_path(cr);
    setColour(cr, rgb(240, 240, 232));
    cairo_fill(cr);
}

void fuelPressCover(cairo_t* cr) {
    cairo_translate(cr, 0, -kCoverTop);
    fuelFrame(cr);
    fuelCoverPlate(cr);
}

// ----------------------------------------------------- attitude indicator

namespace {

// Pixel-index centre of the round instrument and of the horizon window.
constexpr double kAiC = 127.5, kAiWindowR = 100;
constexpr Colour kAiFace = rgb(16, 16, 16);
constexpr Colour kAiOrange = rgb(255, 140, 20);

// Miniature aeroplane: wings with drooping tips and a centre dot.
void aeroplane(cairo_t* cr, Colour c) {
    const double cx = kAiC + 0.5, cy = kAiC + 0.5;
    setColour(cr, c);
    for (int side : {-1, 1}) {
        cairo_move_to(cr, cx + side * 14, cy - 1.5);
        cairo_line_to(cr, cx + side * 52, cy - 1.5);
        cairo_line_to(cr, cx + side * 52, cy + 1.5);
        cairo_line_to(cr, cx + side * 20, cy + 1.5);
        cairo_line_to(cr, cx + side * 14, cy + 8);
        cairo_line_to(cr, cx + side * 10, cy + 8);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
    circle(cr, cx, cy, 3.5);
    cairo_fill(cr);
}

}  // namespace

void attitudeFace(cairo_t* cr) {
    const double cx = kAiC + 0.5, cy = kAiC + 0.5;
    circle(cr, cx, cy, 127);
    setVerticalGradient(cr, 0, 256, rgb(90, 90, 94), rgb(26, 26, 28));
    cairo_fill(cr);
    circle(cr, cx, cy, 122);
    setColour(cr, kAiFace);
    cairo_fill(cr);
    // Fixed index at the top of the bank scale.
    cairo_move_to(cr, cx, cy - 101);
    cairo_line_to(cr, cx - 7, cy - 116);
    cairo_line_to(cr, cx + 7, cy - 116);
    cairo_close_path(cr);
    setColour(cr, kWhite);
    cairo_fill(cr);
    aeroplane(cr, kWhite);
    text(cr, cx, 239, "STBY", 9, kLegend);
}

void attitudeBankPointer(cairo_t* cr) {
    cairo_move_to(cr, 5.5, 0.5);
    cairo_line_to(cr, 10.5, 20.5);
    cairo_line_to(cr, 0.5, 20.5);
    cairo_close_path(cr);
    setColour(cr, kWhite);
    cairo_fill(cr);
}

void attitudeHorizon(cairo_t* cr) {
    // Two texture pixels per degree of pitch.  The horizon is the white
    // band on rows 130 and 131; ladder rows count away from it.
    fillRect(cr, 0, 0, 256, 130, rgb(44, 120, 206));
    fillRect(cr, 0, 132, 256, 124, rgb(128, 72, 34));
    fillRect(cr, 0, 130, 256, 2, kWhite);

    const auto rung = [&](int rowsAway, double halfWidth, int thickness) {
        for (int i = 0; i < thickness; ++i) {
            const int d = rowsAway + i;
            fillRect(cr, 128 - halfWidth, 130 - d, 2 * halfWidth, 1, kWhite);
            fillRect(cr, 128 - halfWidth, 131 + d, 2 * halfWidth, 1, kWhite);
        }
    };
    rung(10, 10, 1);
    rung(30, 10, 1);
    rung(20, 20, 1);
    rung(40, 20, 1);
    rung(58, 20, 2);
    for (int row : {130 - 40, 131 + 40}) {
        text(cr, 128 - 24, row + 0.5, "20", 9, kWhite, Align::Right);
        text(cr, 128 + 24, row + 0.5, "20", 9, kWhite, Align::Left);
    }
}

void attitudeWindow(cairo_t* cr) {
    exactDisc(cr, kAiC, kAiC, kAiWindowR, 1);
    const double cx = kAiC + 0.5, cy = kAiC + 0.5;
    // Bank scale over the rim: 10, 20, 30 and 60 degrees each side.
    for (int side : {-1, 1}) {
        for (int deg : {10, 20, 30, 60}) {
            const double a = -kPi / 2 + side * deg * kPi / 180;
            const bool big = deg == 30 || deg == 60;
            tick(cr, cx, cy, a, big ? 86 : 92, 104, big ? 3 : 2, kWhite);
        }
    }
    // Zero-bank triangle at the top.
    cairo_move_to(cr, cx, cy - 90);
    cairo_line_to(cr, cx - 6, cy - 104);
    cairo_line_to(cr, cx + 6, cy - 104);
    cairo_close_path(cr);
    setColour(cr, kWhite);
    cairo_fill(cr);
    aeroplane(cr, kAiOrange);
    // Antialiased edges over black must not open stray window pixels.
    replaceOutsideDisc(cr, kAiC, kAiC, kAiWindowR, 1, 0);
}

}  // namespace artgen::art
