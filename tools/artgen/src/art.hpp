// Draw functions for every picture, one per resource; each draws into a
// context already sized to the picture and cleared to pure black.
#pragma once

#include <cairo.h>

namespace artgen::art {

// Master switch
void masterBackground(cairo_t*);
void masterRockerOn(cairo_t*);
void masterRockerOff(cairo_t*);
// Nav and landing light toggles
void blackBackground(cairo_t*);
void navToggleOn(cairo_t*);
void navToggleOff(cairo_t*);
void landToggleOn(cairo_t*);
void landToggleOff(cairo_t*);
// Generator warning light
void lampDark(cairo_t*);
void lampLit(cairo_t*);
// Carburettor heat
void carbHeatBackground(cairo_t*);
void carbHeatKnobCold(cairo_t*);
void carbHeatKnobHot(cairo_t*);
// Mixture
void mixtureSlot(cairo_t*);
void mixtureLever(cairo_t*);

// NAV/COM radio
void navComFace(cairo_t*);
void identKnobPulled(cairo_t*);
void comKnobCentrePulled(cairo_t*);
// NAV/ADF radio
void navAdfFace(cairo_t*);

// Tachometer
void tachDial(cairo_t*);
void tachDrumStrip(cairo_t*);
void tachDrumWindow(cairo_t*);
void tachNeedle(cairo_t*);
// Fuel pressure
void fuelPressDial(cairo_t*);
void fuelPressNeedle(cairo_t*);
void fuelPressCover(cairo_t*);
// Standby attitude indicator
void attitudeFace(cairo_t*);
void attitudeBankPointer(cairo_t*);
void attitudeHorizon(cairo_t*);
void attitudeWindow(cairo_t*);

}  // namespace artgen::art
