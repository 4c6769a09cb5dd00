// Small drawing vocabulary shared by the instrument pictures: colours,
// text, panel surfaces, knobs, buttons and dial scales.
#pragma once

#include <cairo.h>

#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace artgen::paint {

struct Colour {
    double r, g, b;  // 0..1
};

constexpr Colour rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

// Panel palette.  Dark colours meant to be seen stay at or above (6,6,6) so
// they never fall onto the see-through black.
inline constexpr Colour kPanel = rgb(36, 36, 38);
inline constexpr Colour kPanelLight = rgb(52, 52, 55);
inline constexpr Colour kPanelDark = rgb(22, 22, 24);
inline constexpr Colour kRecess = rgb(10, 10, 11);
inline constexpr Colour kLegend = rgb(232, 232, 228);
inline constexpr Colour kWhite = rgb(245, 245, 240);
inline constexpr Colour kDialGreen = rgb(30, 190, 60);
inline constexpr Colour kDialRed = rgb(225, 35, 30);
inline constexpr Colour kBlack = rgb(0, 0, 0);  // see-through key
// A dial face looks black but is not the see-through key, so it shows
// whether or not its picture is drawn with black transparency.
inline constexpr Colour kDialFace = rgb(10, 10, 11);

void setColour(cairo_t* cr, Colour c);
Colour mix(Colour a, Colour b, double t);
void fillRect(cairo_t* cr, double x, double y, double w, double h, Colour c);
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double radius);
void circle(cairo_t* cr, double cx, double cy, double r);

// Vertical gradient from top colour to bottom colour across y0..y1.
void setVerticalGradient(cairo_t* cr, double y0, double y1, Colour top, Colour bottom);

enum class Align { Left, Centre, Right };
// Text whose capital height is centred on y; x is the left end, centre or
// right end according to align.  Start and baseline are snapped to whole
// pixels so small legends stay crisp.
void text(cairo_t* cr, double x, double y, std::string_view s, double size, Colour c,
          Align align = Align::Centre, bool bold = true);

// A whole panel area with a faint top-to-bottom sheen and a bevelled edge.
void panel(cairo_t* cr, double x, double y, double w, double h, double radius = 4);
void screw(cairo_t* cr, double cx, double cy, double r);

// Round knob seen from the front: a knurled grip ring and a domed cap.
void knob(cairo_t* cr, double cx, double cy, double r, Colour body, int ridges);
// Drop shadow used when a knob stands proud of the panel.
void knobShadow(cairo_t* cr, double cx, double cy, double r, double offset);

// A frequency display opening: pure black glass in a thin bezel.
void displayWindow(cairo_t* cr, double x, double y, double w, double h);
// Rounded push button filling the given click box, marked with a
// double arrow (swap active and standby frequencies).
void transferButton(cairo_t* cr, double x, double y, double w, double h);

// Maps scale values to needle directions, interpolating angles between the
// dial points given for some values.  Angles are screen angles (y down,
// clockwise positive) from the pivot.
class DialScale {
public:
    DialScale(double pivotX, double pivotY, std::initializer_list<std::pair<double, std::pair<double, double>>> points);
    double angle(double value) const;
    double pivotX() const { return px_; }
    double pivotY() const { return py_; }

private:
    double px_, py_;
    std::vector<double> values_, angles_;
};

// A radial tick mark between radii r0 and r1 from (cx, cy).
void tick(cairo_t* cr, double cx, double cy, double angle, double r0, double r1, double width, Colour c);
// An annular band between radii r0 and r1 from angle a0 to a1.
void arcBand(cairo_t* cr, double cx, double cy, double a0, double a1, double r0, double r1, Colour c);

// Pixels exactly of the given colour, without antialiasing, inside the
// circle of radius r about the pixel-index centre (cx, cy).  Used for the
// window colour, which must be exact.
void exactDisc(cairo_t* cr, double cx, double cy, double r, unsigned char level);
// Replaces every pixel of one exact grey level outside that disc with
// another, cleaning the key colours after antialiased drawing.
void replaceOutsideDisc(cairo_t* cr, double cx, double cy, double r, unsigned char from, unsigned char to);
void fillExact(cairo_t* cr, unsigned char level);

}  // namespace artgen::paint
