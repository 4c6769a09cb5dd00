// Radio heads: the NAV/COM and the NAV/ADF.  Both are 501 x 154 faces with
// four pure-black frequency windows the panel host prints digits into.

#include "art.hpp"
#include "paint.hpp"

namespace artgen::art {

using namespace paint;

namespace {

constexpr double kWinW = 100, kWinH = 40, kWinY = 12;
constexpr Colour kKnobBody = rgb(58, 58, 62);

// Where the ident knob sits inside its pulled-out picture (61 x 35).  The
// faces put their pushed-in ident knobs at the matching panel positions.
constexpr double kIdentX = 19, kIdentY = 22, kIdentR = 8;

void faceBase(cairo_t* cr) {
    panel(cr, 0, 0, 501, 154, 5);
    // Split between the two radios in the one head.
    fillRect(cr, 249, 6, 1, 142, rgb(16, 16, 17));
    fillRect(cr, 250, 6, 1, 142, rgb(62, 62, 66));
    for (double x : {7.0, 494.0})
        for (double y : {7.0, 147.0}) screw(cr, x, y, 3);
}

void windowPair(cairo_t* cr, double activeX, double standbyX) {
    displayWindow(cr, activeX, kWinY, kWinW, kWinH);
    displayWindow(cr, standbyX, kWinY, kWinW, kWinH);
    text(cr, activeX + kWinW / 2, 61, "USE", 8, kLegend);
    text(cr, standbyX + kWinW / 2, 61, "STBY", 8, kLegend);
}

// Dual concentric tuning knob: outer ring for whole units, centre for
// fractions.
void dualKnob(cairo_t* cr, double cx, double cy) {
    knobShadow(cr, cx, cy, 20, 2);
    knob(cr, cx, cy, 20, kKnobBody, 36);
    circle(cr, cx, cy, 12);
    setColour(cr, rgb(14, 14, 15));
    cairo_fill(cr);
    knob(cr, cx, cy, 10, kKnobBody, 20);
}

void identKnob(cairo_t* cr, double cx, double cy) {
    circle(cr, cx, cy, kIdentR + 2);
    setColour(cr, rgb(16, 16, 17));
    cairo_fill(cr);
    knob(cr, cx, cy, kIdentR, kKnobBody, 16);
}

// A knob drawn standing proud of the panel: a deeper shadow, the side of
// its shaft, and a slightly larger cap (it is closer to the eye).
void pulledKnob(cairo_t* cr, double cx, double cy, double r) {
    knobShadow(cr, cx, cy, r + 1, 2);
    circle(cr, cx + 1.2, cy + 1.6, r + 1);
    setColour(cr, rgb(30, 30, 33));
    cairo_fill(cr);
    knob(cr, cx - 0.5, cy - 0.8, r + 1.5, mix(kKnobBody, rgb(200, 200, 200), 0.12), 20);
}

// The NAV half is the same on both heads.
void navHalf(cairo_t* cr) {
    windowPair(cr, 270, 380);
    text(cr, 300, 86, "NAV", 16, kWhite);
    transferButton(cr, 345, 60, 30, 45);
    text(cr, 300, 103, "PULL IDENT", 6, rgb(190, 190, 190));
    identKnob(cr, 294 + kIdentX, 110 + kIdentY);
    dualKnob(cr, 435, 107);
    text(cr, 435, 141, "MHz", 7, rgb(190, 190, 190));
}

}  // namespace

void navComFace(cairo_t* cr) {
    faceBase(cr);
    windowPair(cr, 20, 130);
    text(cr, 52, 86, "COM", 16, kWhite);
    transferButton(cr, 95, 60, 30, 45);
    dualKnob(cr, 185, 107);
    text(cr, 185, 141, "PULL 25K", 7, rgb(190, 190, 190));
    navHalf(cr);
}

void navAdfFace(cairo_t* cr) {
    faceBase(cr);
    windowPair(cr, 10, 130);
    text(cr, 48, 86, "ADF", 16, kWhite);
    transferButton(cr, 95, 75, 30, 45);
    text(cr, 111, 133, "PULL IDENT", 6, rgb(190, 190, 190), Align::Right);
    identKnob(cr, 105 + kIdentX, 111 + kIdentY);
    dualKnob(cr, 185, 107);
    text(cr, 185, 141, "kHz", 7, rgb(190, 190, 190));
    navHalf(cr);
}

void identKnobPulled(cairo_t* cr) { pulledKnob(cr, kIdentX, kIdentY, kIdentR); }

void comKnobCentrePulled(cairo_t* cr) {
    // Centre of the COM knob, (185,107) on the face, seen from (153,81).
    pulledKnob(cr, 185 - 153, 107 - 81, 10);
}

}  // namespace artgen::art
