/*
 * Drawing helpers that work on a cairo context supplied by the caller. Most of them build a path,
 * set a colour or gradient and fill or stroke it, which also clears the path; roundedRect and
 * circle stop at the path, so the caller must finish it. DialScale converts scale values into the
 * screen angles that tick and arcBand take. The helpers at the end bypass cairo's antialiased
 * drawing and write whole pixels, because the key colours have to be exact to count as keys.
 */
#include "paint.hpp"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

namespace artgen::paint {

void setColour(cairo_t* cr, Colour c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// Linear blend: t = 0 gives a, t = 1 gives b. Nothing clamps t, so a value outside 0..1 runs past
// the end colours.
Colour mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

void fillRect(cairo_t* cr, double x, double y, double w, double h, Colour c) {
    cairo_rectangle(cr, x, y, w, h);
    setColour(cr, c);
    cairo_fill(cr);
}

// Path only. Each cairo_arc joins itself to the end of the previous one with a straight line, so
// four quarter turns, clockwise from the upper right, also produce the sides. A radius above half
// the shorter side would make the corners overlap.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    const double pi = std::numbers::pi;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, pi / 2, pi);
    cairo_arc(cr, x + r, y + r, r, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

void circle(cairo_t* cr, double cx, double cy, double r) {
    // Without a new sub-path cairo would draw a line from any current point to the start of the
    // arc.
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * std::numbers::pi);
    cairo_close_path(cr);
}

void setVerticalGradient(cairo_t* cr, double y0, double y1, Colour top, Colour bottom) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgb(p, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(p, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, p);
    // The context took its own reference in cairo_set_source, so this only gives up ours.
    cairo_pattern_destroy(p);
}

void text(cairo_t* cr, double x, double y, std::string_view s, double size, Colour c, Align align, bool bold) {
    // cairo needs a terminated string, which a string_view does not promise.
    const std::string str(s);
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t te;
    cairo_text_extents(cr, str.c_str(), &te);
    cairo_text_extents_t cap;
    // The height comes from "H" and not from s, so legends with and without descenders share one
    // baseline for the same y.
    cairo_text_extents(cr, "H", &cap);
    // x_bearing is the gap from the pen origin to the first ink, so subtracting it puts the ink
    // itself on x. Centred on x = 50 with bearing 1 and width 20, the pen starts at 50 - 1 - 10 =
    // 39.
    double left = x - te.x_bearing;
    if (align == Align::Centre) left = x - te.x_bearing - te.width / 2;
    if (align == Align::Right) left = x - te.x_bearing - te.width;
    // y_bearing is negative for ink above the baseline. With y = 20 and an "H" of bearing -7 and
    // height 7, the baseline is 20 - (-7 + 3.5) = 23.5, which is then rounded to 24.
    const double baseline = y - (cap.y_bearing + cap.height / 2);
    setColour(cr, c);
    cairo_move_to(cr, std::round(left), std::round(baseline));
    cairo_show_text(cr, str.c_str());
    // cairo_show_text leaves a current point behind the last glyph; dropping it keeps the next
    // path from starting there.
    cairo_new_path(cr);
}

void panel(cairo_t* cr, double x, double y, double w, double h, double radius) {
    roundedRect(cr, x, y, w, h, radius);
    setVerticalGradient(cr, y, y + h, kPanelLight, kPanelDark);
    cairo_fill(cr);
    // The inset of 1.5 leaves the first fill visible as the edge. A radius below 1.5 would turn
    // negative here, hence the max.
    roundedRect(cr, x + 1.5, y + 1.5, w - 3, h - 3, std::max(0.0, radius - 1.5));
    setVerticalGradient(cr, y, y + h, rgb(44, 44, 46), rgb(30, 30, 32));
    cairo_fill(cr);
}

void screw(cairo_t* cr, double cx, double cy, double r) {
    circle(cr, cx, cy, r);
    cairo_pattern_t* p = cairo_pattern_create_radial(cx - r * 0.4, cy - r * 0.4, 0, cx, cy, r);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.62, 0.62, 0.6);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.22, 0.22, 0.22);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_move_to(cr, cx - r * 0.7, cy + r * 0.3);
    cairo_line_to(cr, cx + r * 0.7, cy - r * 0.3);
    cairo_set_line_width(cr, std::max(0.8, r * 0.3));
    setColour(cr, rgb(20, 20, 20));
    cairo_stroke(cr);
}

void knobShadow(cairo_t* cr, double cx, double cy, double r, double offset) {
    // The shadow moves down and to the right and grows by half the offset: r = 10 with offset 2
    // gives radius 11.
    circle(cr, cx + offset, cy + offset, r + offset * 0.5);
    setColour(cr, rgb(14, 14, 15));
    cairo_fill(cr);
}

void knob(cairo_t* cr, double cx, double cy, double r, Colour body, int ridges) {
    const double pi = std::numbers::pi;
    // Knurled grip: alternating light and dark teeth round the rim.
    circle(cr, cx, cy, r);
    setColour(cr, mix(body, rgb(8, 8, 8), 0.5));
    cairo_fill(cr);
    for (int i = 0; i < ridges; ++i) {
        // Each ridge owns 2 pi / ridges of the rim but paints only the first half, so the dark
        // disc below shows through as the gap.
        const double a0 = 2 * pi * i / ridges, a1 = a0 + pi / ridges;
        cairo_move_to(cr, cx, cy);
        cairo_arc(cr, cx, cy, r, a0, a1);
        cairo_close_path(cr);
        // Light falls from the upper left.
        const double lit = 0.5 + 0.5 * std::cos(a0 + pi / ridges / 2 + 3 * pi / 4);
        // lit is 1 for a tooth whose middle points to 5 pi / 4, the upper left when y runs down,
        // and falls to 0 on the opposite side.
        setColour(cr, mix(mix(body, rgb(8, 8, 8), 0.3), mix(body, rgb(200, 200, 200), 0.35), lit));
        cairo_fill(cr);
    }
    // Domed cap.
    const double rc = r * 0.78;
    circle(cr, cx, cy, rc);
    cairo_pattern_t* p = cairo_pattern_create_radial(cx - rc * 0.35, cy - rc * 0.4, rc * 0.05, cx, cy, rc);
    const Colour hi = mix(body, rgb(230, 230, 230), 0.45), lo = mix(body, rgb(8, 8, 8), 0.45);
    cairo_pattern_add_color_stop_rgb(p, 0, hi.r, hi.g, hi.b);
    cairo_pattern_add_color_stop_rgb(p, 0.55, body.r, body.g, body.b);
    cairo_pattern_add_color_stop_rgb(p, 1, lo.r, lo.g, lo.b);
    cairo_set_source(cr, p);
    // The path is preserved so that the stroke below outlines the same circle.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    cairo_set_line_width(cr, 0.8);
    setColour(cr, mix(body, rgb(8, 8, 8), 0.6));
    cairo_stroke(cr);
}

void displayWindow(cairo_t* cr, double x, double y, double w, double h) {
    // The bezel reaches 3 pixels beyond the given box on every side; x, y, w and h describe the
    // glass alone.
    roundedRect(cr, x - 3, y - 3, w + 6, h + 6, 3);
    setVerticalGradient(cr, y - 3, y + h + 3, rgb(14, 14, 15), rgb(78, 78, 82));
    cairo_fill(cr);
    fillRect(cr, x - 1, y - 1, w + 2, h + 2, rgb(8, 8, 9));
    fillRect(cr, x, y, w, h, kBlack);
}

void transferButton(cairo_t* cr, double x, double y, double w, double h) {
    // Recess, then the button cap.
    roundedRect(cr, x + 1, y + 1, w - 2, h - 2, 5);
    setColour(cr, rgb(12, 12, 13));
    cairo_fill(cr);
    roundedRect(cr, x + 2.5, y + 2.5, w - 5, h - 5, 4);
    setVerticalGradient(cr, y, y + h, rgb(108, 108, 112), rgb(48, 48, 52));
    cairo_fill(cr);
    roundedRect(cr, x + 4, y + 4, w - 8, h - 8, 3);
    setVerticalGradient(cr, y, y + h, rgb(84, 84, 88), rgb(60, 60, 64));
    cairo_fill(cr);

    // Double arrow: upper pointing right, lower pointing left.
    const double cx = x + w / 2, cy = y + h / 2, half = w / 2 - 7, gap = 4.5, head = 4;
    setColour(cr, kWhite);
    cairo_set_line_width(cr, 1.6);
    // The second pass mirrors the first through the centre. For w = 40 half is 13, so the upper
    // shaft runs from cx - 13 to cx + 9 and the tip sits at cx + 13; the head's base, at cx + 7.8,
    // overlaps the shaft and leaves no seam.
    for (int dir : {1, -1}) {
        const double yy = cy - gap * dir;
        cairo_move_to(cr, cx - half * dir, yy);
        cairo_line_to(cr, cx + half * dir - head * dir, yy);
        cairo_stroke(cr);
        cairo_move_to(cr, cx + half * dir, yy);
        cairo_line_to(cr, cx + half * dir - head * 1.3 * dir, yy - head * 0.9);
        cairo_line_to(cr, cx + half * dir - head * 1.3 * dir, yy + head * 0.9);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
}

// Points must come in ascending order of value, since angle() searches them in that order.
DialScale::DialScale(double pivotX, double pivotY,
                     std::initializer_list<std::pair<double, std::pair<double, double>>> points)
    : px_(pivotX), py_(pivotY) {
    const double twoPi = 2 * std::numbers::pi;
    for (const auto& [value, pt] : points) {
        // atan2 jumps at the left of the pivot. A point at 170 degrees followed by one at -170
        // differs by -340, so a full turn is added and 190 is stored.
        double a = std::atan2(pt.second - py_, pt.first - px_);
        // Unwrap so consecutive points never jump by more than half a turn.
        if (!angles_.empty()) {
            while (a - angles_.back() > std::numbers::pi) a -= twoPi;
            while (a - angles_.back() <= -std::numbers::pi) a += twoPi;
        }
        values_.push_back(value);
        angles_.push_back(a);
    }
}

// Picks the first segment whose upper value reaches the argument, and extrapolates along the first
// or last segment beyond the ends. It needs at least two points with different neighbouring
// values. With angles 1, 2 and 4 at values 0, 10 and 20, the value 15 gives t = 0.5 and angle 3,
// and 25 gives t = 1.5 and angle 5.
double DialScale::angle(double value) const {
    std::size_t i = 1;
    while (i + 1 < values_.size() && value > values_[i]) ++i;
    const double t = (value - values_[i - 1]) / (values_[i] - values_[i - 1]);
    return angles_[i - 1] + t * (angles_[i] - angles_[i - 1]);
}

void tick(cairo_t* cr, double cx, double cy, double angle, double r0, double r1, double width, Colour c) {
    const double dx = std::cos(angle), dy = std::sin(angle);
    cairo_move_to(cr, cx + r0 * dx, cy + r0 * dy);
    cairo_line_to(cr, cx + r1 * dx, cy + r1 * dy);
    cairo_set_line_width(cr, width);
    // Butt caps end the line exactly at r0 and r1.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    setColour(cr, c);
    cairo_stroke(cr);
}

void arcBand(cairo_t* cr, double cx, double cy, double a0, double a1, double r0, double r1, Colour c) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r1, a0, a1);
    // The inner arc runs backwards, so the outline closes into a ring segment instead of crossing
    // itself.
    cairo_arc_negative(cr, cx, cy, r0, a1, a0);
    cairo_close_path(cr);
    setColour(cr, c);
    cairo_fill(cr);
}

namespace {

// Needs an image surface with 32-bit pixels. It works on surface pixels, so the context's
// transformation and clip have no effect. The flush before and the mark_dirty after are cairo's
// condition for mixing direct access with drawing.
template <class F>
void forEachPixel(cairo_t* cr, F f) {
    cairo_surface_t* s = cairo_get_target(cr);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
        for (int x = 0; x < w; ++x) f(x, y, row[x]);
    }
    cairo_surface_mark_dirty(s);
}

// Copies the level into all three channels: 200 (0xc8) becomes 0xc8c8c8.
std::uint32_t grey(unsigned char level) { return 0x010101u * level; }

bool inside(int x, int y, double cx, double cy, double r) {
    const double dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= r * r;
}

}  // namespace

void exactDisc(cairo_t* cr, double cx, double cy, double r, unsigned char level) {
    forEachPixel(cr, [&](int x, int y, std::uint32_t& p) {
        if (inside(x, y, cx, cy, r)) p = grey(level);
    });
}

// Shares inside() with exactDisc, so the same centre and radius split the pixels with no overlap
// and no gap.
void replaceOutsideDisc(cairo_t* cr, double cx, double cy, double r, unsigned char from, unsigned char to) {
    forEachPixel(cr, [&](int x, int y, std::uint32_t& p) {
        // The top byte of an RGB24 pixel is undefined, so it is masked off before comparing.
        if ((p & 0xffffffu) == grey(from) && !inside(x, y, cx, cy, r)) p = grey(to);
    });
}

void fillExact(cairo_t* cr, unsigned char level) {
    forEachPixel(cr, [&](int, int, std::uint32_t& p) { p = grey(level); });
}

}  // namespace artgen::paint
