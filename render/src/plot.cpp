// Drawing the plot of a replayed flight with cairo.
//
// Each strip shows one quantity: the recorded values as a broad light band
// (a bucket's lowest to highest value, joined through their middles) and
// what the gauge showed as a thin dark line over it, so a gauge that follows
// the log draws its line inside the band, and one that does not stands out.
#include "render/plot.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace render {

using flight::Compared;
using flight::Difference;
using flight::flight_time_text;
using flight::kComparedCount;
using flight::PlotSeries;

namespace {

// Every strip starts this far in from the left edge. Value labels end 6 pixels short of it, so a
// label wider than 72 pixels would run off the image.
constexpr int kLeft = 78;    // room for the value labels
// The time labels are centred on their ticks, so one at the very end of the flight spreads half
// its width into this margin.
constexpr int kRight = 24;
constexpr int kTop = 84;     // title, legend and the first strip's label
constexpr int kBottom = 36;  // time labels
constexpr int kGap = 30;     // room for the next strip's label

// Channels run from 0 to 1, as cairo_set_source_rgb takes them.
struct Colour {
    double r, g, b;
};
constexpr Colour kRecorded{0.99, 0.72, 0.38};
constexpr Colour kShown{0.08, 0.20, 0.45};
constexpr Colour kGrid{0.86, 0.87, 0.89};
constexpr Colour kInk{0.15, 0.15, 0.17};

void set(cairo_t* cr, Colour c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// A step of 1, 2 or 5 times a power of ten that gives about `count` steps.
double nice_step(double span, int count) {
    // Written as a negation so that a NaN span ends here too, along with zero and negative ones,
    // before the logarithm.
    if (!(span > 0.0)) return 1.0;
    const double raw = span / count;
    // The power of ten at or below the raw step. A span of 37 with a count of 4 gives a raw step
    // of 9.25 and a power of 1; 1, 2 and 5 are too small, so the step is 10.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (raw <= m * power) return m * power;
    }
    // Reached when rounding in the logarithm leaves the raw step just above ten times the power.
    return 10.0 * power;
}

// Minutes for flight times: a step of 1, 2, 5, 10, 15, 30 or 60 minutes.
double time_step(double duration) {
    for (double minutes : {0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0}) {
        // The first step that cuts the duration into ten parts or fewer wins, and it is returned
        // in seconds. For 45 minutes (2700 s), 2 minutes would give 22.5 parts and 5 minutes gives
        // 9, so the result is 300.
        if (duration / (minutes * 60.0) <= 10.0) return minutes * 60.0;
    }
    // Past ten hours the step is a whole number of hours, still with ten parts at most: 25 hours
    // gives ceil(2.5), a step of 3 hours.
    return 3600.0 * std::ceil(duration / 36000.0);
}

std::string value_label(double v, double step) {
    char buffer[32];
    // Just enough decimals to tell neighbouring steps apart: a step of 0.5 needs 1, a step of 0.02
    // needs 2. The small subtraction keeps a logarithm that lands a hair above a whole number from
    // adding a decimal.
    const int decimals = step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    return buffer;
}

// Draws in the current source colour with y as the baseline. `align` is the share of the text's
// width that lies left of x: 0 starts at x, 0.5 centres on it, 1 ends at it.
void text(cairo_t* cr, double x, double y, const std::string& s, double size, bool bold = false, double align = 0.0) {
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    cairo_move_to(cr, x - align * e.x_advance, y);
    cairo_show_text(cr, s.c_str());
}

// Paints from back to front, since later strokes cover earlier ones: grid and frame, recorded
// band, shown values, then the label.
void draw_strip(cairo_t* cr, const PlotSeries& series, const std::string& label, double duration, int x0, int y0, int w,
                int h) {
    const auto& buckets = series.buckets();
    // Starting from the infinities lets the first value replace both. If no bucket holds values,
    // high stays below low and the range becomes 0 to 1.
    double low = INFINITY, high = -INFINITY;
    for (const auto& b : buckets) {
        if (b.has_recorded) low = std::min<double>(low, b.recorded_low), high = std::max<double>(high, b.recorded_high);
        if (b.has_shown) low = std::min<double>(low, b.shown_low), high = std::max<double>(high, b.shown_high);
    }
    if (!(high >= low)) low = 0.0, high = 1.0;
    // A constant quantity gets room on both sides, so 5 is drawn in a range around 4 to 6 and y_of
    // does not divide by zero.
    if (high - low < 1e-6) low -= 1.0, high += 1.0;
    const double step = nice_step(high - low, 4);
    // Both ends move out to whole steps, so the grid lines fall on round values. Values from 3 to
    // 47 give a step of 20 and a range of 0 to 60.
    low = std::floor(low / step) * step;
    high = std::ceil(high / step) * step;
    const double seconds_per_bucket = series.bucket_seconds();
    const double span = std::max(duration, seconds_per_bucket);
    auto x_of = [&](double seconds) { return x0 + seconds / span * w; };
    // Cairo's y grows downwards, so the highest value maps to y0 and the lowest to y0 + h.
    auto y_of = [&](double v) { return y0 + h - (v - low) / (high - low) * h; };

    // Frame, grid and labels.
    set(cr, kGrid);
    cairo_set_line_width(cr, 1.0);
    // Repeated adding gathers rounding errors; the extra half step keeps the top line without
    // letting in one more.
    for (double v = low; v <= high + step / 2; v += step) {
        // A stroke is centred on its path, so the half pixel makes a line of width 1 fill one row
        // of pixels instead of smearing over two.
        cairo_move_to(cr, x0, std::round(y_of(v)) + 0.5);
        cairo_line_to(cr, x0 + w, std::round(y_of(v)) + 0.5);
        cairo_stroke(cr);
        set(cr, kInk);
        // A sum that should be zero can come out as a tiny negative number, which would print as
        // "-0".
        text(cr, x0 - 6, y_of(v) + 4, value_label(std::fabs(v) < step / 1e6 ? 0.0 : v, step), 11, false, 1.0);
        set(cr, kGrid);
    }
    const double tick = time_step(span);
    for (double t = 0; t <= span + 1e-6; t += tick) {
        cairo_move_to(cr, std::round(x_of(t)) + 0.5, y0);
        cairo_line_to(cr, std::round(x_of(t)) + 0.5, y0 + h);
        cairo_stroke(cr);
    }
    set(cr, kInk);
    cairo_rectangle(cr, x0 + 0.5, y0 + 0.5, w, h);
    cairo_stroke(cr);

    // The clip keeps wide strokes, round caps and the band's padding inside the frame. It must be
    // lifted again before the label, which sits above the strip.
    cairo_save(cr);
    cairo_rectangle(cr, x0, y0, w, h);
    cairo_clip(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Recorded: the band of each bucket, and a broad line through the middles.
    set(cr, kRecorded);
    for (size_t i = 0; i < buckets.size(); ++i) {
        const auto& b = buckets[i];
        if (!b.has_recorded) continue;
        // The 2.5 pixels above and below make a bucket with a single value 5 pixels tall, as broad
        // as the line through the middles. Buckets narrower than a pixel are widened to one so
        // they stay visible.
        cairo_rectangle(cr, x_of(i * seconds_per_bucket), y_of(b.recorded_high) - 2.5,
                        std::max(1.0, x_of((i + 1) * seconds_per_bucket) - x_of(i * seconds_per_bucket)),
                        y_of(b.recorded_low) - y_of(b.recorded_high) + 5.0);
    }
    cairo_fill(cr);
    auto polyline = [&](bool recorded, double width, Colour colour) {
        set(cr, colour);
        cairo_set_line_width(cr, width);
        bool drawing = false;
        for (size_t i = 0; i < buckets.size(); ++i) {
            const auto& b = buckets[i];
            const bool has = recorded ? b.has_recorded : b.has_shown;
            // A bucket without values ends the line, and the next one with values starts a new
            // piece, so gaps are not bridged.
            if (!has) {
                drawing = false;
                continue;
            }
            const double v = recorded ? (b.recorded_low + b.recorded_high) / 2.0 : (b.shown_low + b.shown_high) / 2.0;
            const double x = x_of((i + 0.5) * seconds_per_bucket);
            if (drawing) {
                cairo_line_to(cr, x, y_of(v));
            } else {
                cairo_move_to(cr, x, y_of(v));
            }
            drawing = true;
        }
        cairo_stroke(cr);
    };
    polyline(true, 5.0, kRecorded);
    // Shown: where a bucket's shown values spread, a thin bar shows how far.
    set(cr, kShown);
    cairo_set_line_width(cr, 1.0);
    for (size_t i = 0; i < buckets.size(); ++i) {
        const auto& b = buckets[i];
        // Spreads under 2 pixels are left out, as the shown line drawn over them is nearly as
        // thick.
        if (!b.has_shown || y_of(b.shown_low) - y_of(b.shown_high) < 2.0) continue;
        const double x = x_of((i + 0.5) * seconds_per_bucket);
        cairo_move_to(cr, x, y_of(b.shown_high));
        cairo_line_to(cr, x, y_of(b.shown_low));
    }
    cairo_stroke(cr);
    polyline(false, 1.4, kShown);
    cairo_restore(cr);

    // The label over the strip, clear of its lines.
    set(cr, kInk);
    text(cr, x0, y0 - 6, label, 13, true);
}

}  // namespace

// Picks the quantities to draw first, because their number sets the image's height. Returns false
// and fills `error` if the PNG cannot be written.
bool write_replay_plot(const std::filesystem::path& path, const flight::FlightComparison& comparison, double duration_seconds,
                       const PlotOptions& options, std::string& error) {
    std::vector<Compared> strips;
    for (int i = 0; i < kComparedCount; ++i) {
        if (!comparison.series(static_cast<Compared>(i)).empty()) strips.push_back(static_cast<Compared>(i));
    }
    // With nothing to compare, the image still gets the height of one empty strip and the gap
    // count stays at zero.
    const int strip_count = std::max<int>(1, static_cast<int>(strips.size()));
    // Three strips of 150 pixels give 84 + 450 + 60 + 36 = 630.
    const int height = kTop + strip_count * options.strip_height + (strip_count - 1) * kGap + kBottom;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, options.width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);

    const int w = options.width - kLeft - kRight;
    set(cr, kInk);
    text(cr, kLeft, 24, options.title, 17, true);
    if (!options.subtitle.empty()) text(cr, kLeft, 44, options.subtitle, 12);
    // Legend, top right.
    const double legend_x = options.width - kRight - 300;
    set(cr, kRecorded);
    cairo_rectangle(cr, legend_x, 34, 26, 7);
    cairo_fill(cr);
    set(cr, kInk);
    text(cr, legend_x + 32, 42, "recorded", 12);
    set(cr, kShown);
    cairo_set_line_width(cr, 1.6);
    cairo_move_to(cr, legend_x + 110, 38);
    cairo_line_to(cr, legend_x + 136, 38);
    cairo_stroke(cr);
    set(cr, kInk);
    text(cr, legend_x + 142, 42, "shown by the gauge", 12);

    int y = kTop;
    for (Compared q : strips) {
        std::string label = compared_name(q);
        // A quantity whose name is also its unit is not given the unit twice.
        if (label != compared_unit(q)) label += std::string(" (") + compared_unit(q) + ")";
        const Difference& d = comparison.difference(q);
        if (d.samples > 0) {
            // This buffer hides the function text() until the end of the block, so nothing can be
            // drawn with it here.
            char text[96];
            std::snprintf(text, sizeof text, "   largest difference %.*f %s at %s", compared_decimals(q), d.largest,
                          compared_unit(q), flight_time_text(d.at_seconds).c_str());
            label += text;
        }
        draw_strip(cr, comparison.series(q), label, duration_seconds, kLeft, y, w, options.strip_height);
        y += options.strip_height + kGap;
    }
    // Time along the bottom.
    const double span = std::max(duration_seconds, 1.0);
    // The same step as in draw_strip puts the labels under its vertical lines. The two spans agree
    // once the flight is at least a second and a bucket long.
    const double tick = time_step(span);
    set(cr, kInk);
    for (double t = 0; t <= span + 1e-6; t += tick) {
        text(cr, kLeft + t / span * w, height - kBottom + 16, flight_time_text(t), 11, false, 0.5);
    }
    text(cr, kLeft + w, height - 6, "flight time (from the log's first row)", 11, false, 1.0);

    cairo_destroy(cr);
    cairo_surface_flush(surface);
    // A surface that could not be created carries its error status through to this call, so the
    // one check below covers that as well.
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = "cannot write " + path.string() + ": " + cairo_status_to_string(status);
        return false;
    }
    return true;
}

}  // namespace render
