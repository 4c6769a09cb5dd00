// Drawing through the real host: fixture modules on the tachometer's and the
// attitude indicator's pictures, drawn and then read back pixel by pixel.
// Nothing here compares against a stored picture: each check works out from
// the element records and the module's own bitmaps where a pixel must land.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "render/draw.h"
#include "host/panel.h"
#include "flight/aircraft_panel.h"
#include "host/host.h"
#include "support/module_files.h"

namespace {

using test_support::fixture_file;

// Element indexes of draw_dial, in tree order.
enum Dial { kDialBackground, kDrum, kTableNeedle, kPlainNeedle, kCover, kDisplay, kIcon, kSlider, kHiddenPicture };
// And of draw_horizon.
enum Horizon { kHorizonBackground, kSprite, kBankPointer };

class DrawTest : public ::testing::Test {
protected:
    flight::AircraftPanel panel{flight::PanelOptions{.aircraft_dynamics = false}};
    render::PanelRenderer renderer;

    host::Gauge& load(const std::string& module) {
        host::Gauge& gauge = panel.add_gauge(fixture_file(module));
        panel.start();
        return gauge;
    }
    void set(uint32_t variable, double value) {
        panel.variables().set_number(variable, value);
        panel.cycle();
    }
    std::unique_ptr<render::Canvas> draw(const host::Gauge& gauge, host::Placement placement = {}, int width = 0,
                                       int height = 0) {
        auto canvas = std::make_unique<render::Canvas>(width ? width : gauge.elements[0].picture->width(),
                                                     height ? height : gauge.elements[0].picture->height());
        canvas->fill(0x123456);
        renderer.draw_gauge(*canvas, gauge, placement, panel.highlight_selection());
        return canvas;
    }
    static void set_hidden(const host::ElementState& e, bool hidden) {
        if (hidden) {
            e.record->image_flags |= ELEMENT_HIDDEN_FLAG;
        } else {
            e.record->image_flags &= ~ELEMENT_HIDDEN_FLAG;
        }
    }
    // The pixels an element contributes: drawn with it and without it.
    std::vector<std::pair<int, int>> pixels_of(const host::Gauge& gauge, int element) {
        const auto& e = gauge.elements.at(element);
        const bool was_hidden = e.hidden();
        set_hidden(e, false);
        auto with = draw(gauge);
        set_hidden(e, true);
        auto without = draw(gauge);
        set_hidden(e, was_hidden);
        std::vector<std::pair<int, int>> changed;
        for (int y = 0; y < with->height(); ++y) {
            for (int x = 0; x < with->width(); ++x) {
                if (with->pixel(x, y) != without->pixel(x, y)) changed.emplace_back(x, y);
            }
        }
        return changed;
    }
    // Direction (degrees clockwise from pointing right, 0..360) of the
    // element's pixel farthest from a pivot, and that distance.
    void tip_of(const std::vector<std::pair<int, int>>& pixels, double px, double py, double& degrees, double& length) {
        length = -1;
        for (auto [x, y] : pixels) {
            const double d = std::hypot(x + 0.5 - px, y + 0.5 - py);
            if (d > length) {
                length = d;
                degrees = std::atan2(y + 0.5 - py, x + 0.5 - px) * 180.0 / M_PI;
            }
        }
        if (degrees < 0) degrees += 360.0;
    }
};

double angle_apart(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

// ---------------------------------------------------------------- needles

TEST_F(DrawTest, TableNeedleTipLandsWhereTheScaleTableSays) {
    host::Gauge& dial = load("draw_dial");
    set(host::kVarCarbHeat, 1);  // the slider out of the needle's way
    // Scale points: 0 at (50, 150) left of the pivot (150, 150), 8192 at
    // (150, 50) above it, 16384 at (250, 150) right of it.
    struct Case {
        double value;
        double degrees;
    };
    const Case cases[] = {{0, 180}, {4096, 225}, {8192, 270}, {12288, 315}, {16384, 0},
                          {-500, 180}, {30000, 0}};  // held at the table's ends
    for (const Case& c : cases) {
        set(host::kVarMixture, c.value);
        double degrees = 0, length = 0;
        tip_of(pixels_of(dial, kTableNeedle), 150, 150, degrees, length);
        EXPECT_LT(angle_apart(degrees, c.degrees), 3.0) << "value " << c.value << " tip at " << degrees;
        // The needle picture is 130 pixels long with its pivot 10 in.
        EXPECT_NEAR(length, 120, 6) << "value " << c.value;
    }
}

TEST_F(DrawTest, NeedleWithoutTableTurnsByItsValueClockwise) {
    host::Gauge& dial = load("draw_dial");
    for (double value : {-30.0, -60.0, -75.0, -90.0}) {
        set(host::kVarBank, value);
        double degrees = 0, length = 0;
        tip_of(pixels_of(dial, kPlainNeedle), 30, 280, degrees, length);
        EXPECT_LT(angle_apart(degrees, value), 3.0) << "value " << value << " tip at " << degrees;
    }
}

// ---------------------------------------------------------------- keys and order

TEST_F(DrawTest, BlackIsSeeThroughOnlyWhereTheFlagsSaySo) {
    host::Gauge& dial = load("draw_dial");
    set(host::kVarMixture, 16384);  // the table needle points right: drawn unturned
    const host::ElementState& needle = dial.elements[kTableNeedle];
    ASSERT_EQ(needle.record->image_flags & IMAGE_BLACK_SEE_THROUGH_FLAG, IMAGE_BLACK_SEE_THROUGH_FLAG);
    set_hidden(needle, true);
    auto beneath = draw(dial);
    set_hidden(needle, false);
    auto drawn = draw(dial);
    const host::Picture& picture = *needle.picture;
    int black = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const int cx = 150 - 10 + x, cy = 150 - 10 + y;
            const uint32_t p = picture.at(x, y);
            if (p == host::kBlack) {
                ++black;
                ASSERT_EQ(drawn->pixel(cx, cy), beneath->pixel(cx, cy)) << x << "," << y;
            } else {
                ASSERT_EQ(drawn->pixel(cx, cy), p) << x << "," << y;
            }
        }
    }
    EXPECT_GT(black, 100);
}

// Flag 0x1 alone: the dial's black corners, outside its face, show what lies
// beneath; the black drum openings the face encloses stay black.
TEST_F(DrawTest, OutlineFlagShowsWhatLiesBeneathOnlyOutsideTheFace) {
    host::Gauge& dial = load("draw_dial");
    const host::ElementState& background = dial.elements[kDialBackground];
    ASSERT_EQ(background.record->image_flags & (IMAGE_BLACK_SEE_THROUGH_FLAG | IMAGE_OUTLINE_SEE_THROUGH_FLAG),
              IMAGE_OUTLINE_SEE_THROUGH_FLAG);
    for (size_t i = 1; i < dial.elements.size(); ++i) set_hidden(dial.elements[i], true);
    auto drawn = draw(dial);
    const host::Picture& picture = *background.picture;
    const int w = picture.width(), h = picture.height();
    struct Spot {
        int x, y;
        bool outside;
    };
    const Spot spots[] = {{0, 0, true}, {w - 1, 0, true}, {0, h - 1, true}, {w - 1, h - 1, true},
                          {20, 40, true}, {92, 188, false}, {150, 200, false}};
    for (const Spot& s : spots) {
        ASSERT_EQ(picture.at(s.x, s.y), host::kBlack) << s.x << "," << s.y;
        EXPECT_EQ(drawn->pixel(s.x, s.y), s.outside ? 0x123456u : host::kBlack) << s.x << "," << s.y;
    }
    // Everything that is not pure black is drawn as it is.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (picture.at(x, y) != host::kBlack) ASSERT_EQ(drawn->pixel(x, y), picture.at(x, y)) << x << "," << y;
        }
    }
}

TEST_F(DrawTest, ChildIsDrawnOverItsParentAndOpaqueBlackCovers) {
    host::Gauge& dial = load("draw_dial");
    set(host::kVarBank, 0);  // the plain needle lies under its cover
    const host::ElementState& cover = dial.elements[kCover];
    ASSERT_EQ(cover.parent, kPlainNeedle);
    ASSERT_EQ(cover.record->image_flags & (IMAGE_BLACK_SEE_THROUGH_FLAG | IMAGE_OUTLINE_SEE_THROUGH_FLAG), 0u);
    auto drawn = draw(dial);
    for (int y = 0; y < cover.picture->height(); ++y) {
        for (int x = 0; x < cover.picture->width(); ++x) {
            ASSERT_EQ(drawn->pixel(10 + x, 270 + y), cover.picture->at(x, y)) << x << "," << y;
        }
    }
    // The needle still shows where the cover ends (x 140 to 150).
    const auto needle = pixels_of(dial, kPlainNeedle);
    ASSERT_FALSE(needle.empty());
    for (auto [x, y] : needle) EXPECT_GE(x, 140) << y;
}

TEST_F(DrawTest, HiddenElementIsNotDrawnUntilItsBitClears) {
    host::Gauge& dial = load("draw_dial");
    const host::ElementState& e = dial.elements[kHiddenPicture];
    ASSERT_TRUE(e.hidden());  // hidden at load
    auto shows_picture = [&](const render::Canvas& c) {
        int same = 0, lit = 0;
        for (int y = 0; y < e.picture->height(); ++y) {
            for (int x = 0; x < e.picture->width(); ++x) {
                if (e.picture->at(x, y) == host::kBlack) continue;
                ++lit;
                same += c.pixel(160 + x, 230 + y) == e.picture->at(x, y);
            }
        }
        return same == lit;
    };
    EXPECT_FALSE(shows_picture(*draw(dial)));
    set_hidden(e, false);  // read at drawing time: no update needed
    EXPECT_TRUE(shows_picture(*draw(dial)));
    set_hidden(e, true);
    EXPECT_FALSE(shows_picture(*draw(dial)));
}

// ---------------------------------------------------------------- icons and sliders

TEST_F(DrawTest, IconShowsThePictureOfItsValue) {
    host::Gauge& dial = load("draw_dial");
    const host::ElementState& icon = dial.elements[kIcon];
    ASSERT_NE(icon.second, nullptr);
    for (auto [state, picture] : {std::pair{0.0, icon.picture}, std::pair{1.0, icon.second}}) {
        set(host::kVarCarbHeat, state);
        auto drawn = draw(dial);
        for (int y = 0; y < picture->height(); ++y) {
            for (int x = 0; x < picture->width(); ++x) {
                ASSERT_EQ(drawn->pixel(270 + x, 20 + y), picture->at(x, y)) << "state " << state << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(DrawTest, SliderIsDrawnAtItsPositionPlusItsOffset) {
    host::Gauge& dial = load("draw_dial");
    set(host::kVarMixture, 16384);  // the table needle points away from the slider
    const host::ElementState& slider = dial.elements[kSlider];
    for (auto [heat, left] : {std::pair{0.0, 20}, std::pair{1.0, 60}}) {
        set(host::kVarCarbHeat, heat);
        auto drawn = draw(dial);
        for (int y = 0; y < slider.picture->height(); ++y) {
            for (int x = 0; x < slider.picture->width(); ++x) {
                const uint32_t p = slider.picture->at(x, y);
                if (p != host::kBlack) ASSERT_EQ(drawn->pixel(left + x, 80 + y), p) << heat << ": " << x << "," << y;
            }
        }
    }
}

// ---------------------------------------------------------------- windows

// Every pixel of a window picture at (wx, wy): its own colour where it is
// neither key, what lies beneath where it is black, and the bitmap behind it
// (from `behind`) where it has the window colour.
void expect_window(const render::Canvas& drawn, const render::Canvas& beneath, const host::Picture& window, int wx, int wy,
                   const std::function<uint32_t(int, int)>& behind, const std::string& what) {
    int openings = 0, frame = 0, black = 0;
    for (int y = 0; y < window.height(); ++y) {
        for (int x = 0; x < window.width(); ++x) {
            const uint32_t w = window.at(x, y);
            const uint32_t got = drawn.pixel(wx + x, wy + y);
            if (w == host::kWindowColour) {
                ++openings;
                ASSERT_EQ(got, behind(x, y)) << what << " opening " << x << "," << y;
            } else if (w == host::kBlack) {
                ++black;
                ASSERT_EQ(got, beneath.pixel(wx + x, wy + y)) << what << " black " << x << "," << y;
            } else {
                ++frame;
                ASSERT_EQ(got, w) << what << " frame " << x << "," << y;
            }
        }
    }
    EXPECT_GT(openings, 0) << what;
}

TEST_F(DrawTest, MovingImageShowsItsBitmapShiftedThroughTheWindow) {
    host::Gauge& dial = load("draw_dial");
    const host::ElementState& drum = dial.elements[kDrum];
    const host::Picture& strip = *drum.picture;
    const host::Picture& window = *drum.second;
    const int travel = strip.height() - window.height();
    for (auto [mixture, shift] : {std::pair{0.0, 0}, std::pair{16384.0, travel}}) {
        set(host::kVarMixture, mixture);
        set_hidden(drum, true);
        auto beneath = draw(dial);
        set_hidden(drum, false);
        auto drawn = draw(dial);
        // The strip's own black is see-through too (flags 0x7).
        expect_window(*drawn, *beneath, window, 100, 188,
                      [&](int x, int y) {
                          const uint32_t s = strip.at(x, y + shift);
                          return s == host::kBlack ? beneath->pixel(100 + x, 188 + y) : s;
                      },
                      "mixture " + std::to_string(mixture));
    }
}

TEST_F(DrawTest, SpriteTextureSitsOnTheWindowCentrePlusTheShift) {
    host::Gauge& horizon = load("draw_horizon");
    const host::ElementState& sprite = horizon.elements[kSprite];
    set_hidden(horizon.elements[kBankPointer], true);
    const host::Picture& texture = *sprite.picture;
    const host::Picture& window = *sprite.second;
    // Texture point (125, 127) on the window's centre (128, 128), plus 1.8
    // pixels a degree of pitch, downwards; beyond its edges the edge carries on.
    for (auto [pitch, shift] : {std::pair{0.0, 0}, std::pair{10.0, 18}, std::pair{-20.0, -36}, std::pair{40.0, 72}}) {
        set(host::kVarPitch, pitch);
        set_hidden(sprite, true);
        auto beneath = draw(horizon);
        set_hidden(sprite, false);
        auto drawn = draw(horizon);
        expect_window(*drawn, *beneath, window, 0, 0,
                      [&](int x, int y) {
                          const int tx = std::clamp(x - 3, 0, texture.width() - 1);
                          const int ty = std::clamp(y - 1 - shift, 0, texture.height() - 1);
                          return texture.at(tx, ty);
                      },
                      "pitch " + std::to_string(pitch));
    }
}

bool near_colour(uint32_t a, uint32_t b, int tolerance) {
    for (int c = 0; c < 3; ++c) {
        if (std::abs(int((a >> (8 * c)) & 0xFF) - int((b >> (8 * c)) & 0xFF)) > tolerance) return false;
    }
    return true;
}

TEST_F(DrawTest, SpriteTurnsAboutTheWindowCentreAndLeavesNoHole) {
    host::Gauge& horizon = load("draw_horizon");
    const host::ElementState& sprite = horizon.elements[kSprite];
    const host::Picture& texture = *sprite.picture;
    const host::Picture& window = *sprite.second;
    // The face: the background's commonest colour behind the window's openings.
    const host::Picture& background = *horizon.elements[kHorizonBackground].picture;
    std::map<uint32_t, int> behind_openings;
    for (int y = 0; y < background.height(); ++y) {
        for (int x = 0; x < background.width(); ++x) {
            if (sprite.second->at(x, y) == host::kWindowColour) ++behind_openings[background.at(x, y)];
        }
    }
    const uint32_t face = std::max_element(behind_openings.begin(), behind_openings.end(),
                                           [](auto& a, auto& b) { return a.second < b.second; })->first;
    for (auto [pitch, bank] : {std::pair{0.0, 30.0}, std::pair{0.0, -45.0}, std::pair{20.0, 60.0}, std::pair{-40.0, -90.0}}) {
        panel.variables().set_number(host::kVarPitch, pitch);
        set(host::kVarBank, bank);
        auto drawn = draw(horizon);
        // A texture point (tx, ty) lies at the window centre (128, 128) plus
        // (tx - 125, ty - 127 + shift) turned by the sprite's rotation. Look
        // 25 texture rows above and below the horizon line (rows 130-131),
        // 50 columns either side of the centre: plain sky and plain ground.
        const double turn = sprite.rotation * M_PI / 180.0;
        for (double u : {-50.0, 50.0}) {
            for (double ty : {106.0, 156.0}) {
                const double v = ty - 127 + sprite.offset_y;
                if (std::hypot(u, v) > 90) continue;  // beyond the disc
                const double x = 128 + std::cos(turn) * u - std::sin(turn) * v;
                const double y = 128 + std::sin(turn) * u + std::cos(turn) * v;
                const uint32_t expected = texture.at(static_cast<int>(125 + u), static_cast<int>(ty));
                const uint32_t got = drawn->pixel(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
                EXPECT_TRUE(near_colour(got, expected, 24))
                    << "pitch " << pitch << " bank " << bank << " texture " << 125 + u << "," << ty << ": got " << std::hex
                    << got << " expected " << expected;
            }
        }
        // However far it moves, sky or ground fills the disc: no opening shows
        // the face behind or the window colour itself.
        for (int y = 0; y < window.height(); ++y) {
            for (int x = 0; x < window.width(); ++x) {
                if (window.at(x, y) != host::kWindowColour) continue;
                const uint32_t got = drawn->pixel(x, y);
                ASSERT_NE(got, face) << pitch << "/" << bank << " at " << x << "," << y;
                ASSERT_NE(got, host::kWindowColour) << pitch << "/" << bank << " at " << x << "," << y;
            }
        }
    }
}

// ---------------------------------------------------------------- strings

struct TextPixels {
    int count = 0, left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
    void add(int x, int y) {
        ++count;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
};

TEST_F(DrawTest, StringFillsItsBoxAndCentresItsTextInTheTextColour) {
    host::Gauge& dial = load("draw_dial");
    const host::ElementState& display = dial.elements[kDisplay];
    const uint32_t background = 0x000040, text = 0xFF0000;  // records: 0x00400000 and 0x000000FF
    for (const char* shown : {"123.45", "7.5"}) {
        std::snprintf(display.text.get(), display.text_capacity, "%s", shown);  // as a handler would write it
        auto drawn = draw(dial);
        TextPixels ink;
        for (int y = 0; y < drawn->height(); ++y) {
            for (int x = 0; x < drawn->width(); ++x) {
                const bool inside = x >= 20 && x < 120 && y >= 20 && y < 60;
                if (drawn->pixel(x, y) == text) {
                    ASSERT_TRUE(inside) << shown << ": text colour outside the box at " << x << "," << y;
                    ink.add(x, y);
                }
            }
        }
        for (auto [x, y] : {std::pair{20, 20}, std::pair{119, 20}, std::pair{20, 59}, std::pair{119, 59}}) {
            EXPECT_EQ(drawn->pixel(x, y), background) << shown;
        }
        ASSERT_GT(ink.count, 20) << shown;
        EXPECT_NEAR((ink.left + ink.right) / 2.0, 70, 3) << shown;   // DT_CENTER
        EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 40, 1.5) << shown;  // DT_VCENTER
        EXPECT_GT(ink.bottom - ink.top, 15) << shown << ": a real font at a readable size";
    }
}

TEST_F(DrawTest, HighlightColourFollowsTheHostsSelection) {
    host::Gauge& dial = load("draw_dial");
    panel.cycle();  // the display's text callback writes "123.45"
    const uint32_t text = 0xFF0000, highlight = 0xFFFF00;  // record: 0x0000FFFF
    // Selection 8 lights characters 0-2 of "123.45", 9 lights 4-5; the
    // others light nothing.
    struct Case {
        int32_t selection;
        bool lit;
        bool left;  // the lit characters stand left of the unlit ones
    };
    for (const Case c : {Case{0, false, false}, Case{7, false, false}, Case{8, true, true}, Case{9, true, false}}) {
        panel.set_highlight_selection(c.selection);
        auto drawn = draw(dial);
        TextPixels lit, plain;
        for (int y = 20; y < 60; ++y) {
            for (int x = 20; x < 120; ++x) {
                if (drawn->pixel(x, y) == highlight) lit.add(x, y);
                if (drawn->pixel(x, y) == text) plain.add(x, y);
            }
        }
        ASSERT_GT(plain.count, 10) << c.selection;
        if (!c.lit) {
            EXPECT_EQ(lit.count, 0) << c.selection;
            continue;
        }
        ASSERT_GT(lit.count, 10) << c.selection;
        if (c.left) {
            EXPECT_LT(lit.right, plain.left) << c.selection;
        } else {
            EXPECT_GT(lit.left, plain.right) << c.selection;
        }
    }
}

// ---------------------------------------------------------------- placement and scale

TEST_F(DrawTest, PlacementMovesAndScalesTheWholeGauge) {
    host::Gauge& dial = load("draw_dial");
    set(host::kVarMixture, 8192);
    auto own = draw(dial);

    auto moved = draw(dial, host::Placement{40, 25, 0, 0}, 400, 400);
    for (int y = 0; y < own->height(); y += 3) {
        for (int x = 0; x < own->width(); x += 3) ASSERT_EQ(moved->pixel(40 + x, 25 + y), own->pixel(x, y)) << x << "," << y;
    }
    EXPECT_EQ(moved->pixel(39, 100), 0x123456u);  // nothing drawn outside the placement
    EXPECT_EQ(moved->pixel(100, 25 + 302), 0x123456u);

    int width = 0, height = 0;
    host::placed_size(dial, host::Placement{0, 0, 151, 0}, width, height);
    EXPECT_EQ(height, 151);  // a width alone keeps the proportions
    auto half = draw(dial, host::Placement{0, 0, 151, 151}, 151, 151);
    // Each half-size pixel is close to the 2 x 2 block it stands for.
    int far = 0;
    for (int y = 0; y < 150; ++y) {
        for (int x = 0; x < 150; ++x) {
            int sum[3] = {0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                const uint32_t p = own->pixel(2 * x + (k & 1), 2 * y + (k >> 1));
                for (int c = 0; c < 3; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
            }
            const uint32_t q = half->pixel(x, y);
            for (int c = 0; c < 3; ++c) far += std::abs(int((q >> (8 * c)) & 0xFF) - sum[c] / 4) > 64;
        }
    }
    EXPECT_LT(far, 150 * 150 * 3 / 50) << "more than 2% of the half-size picture is unlike the full one";

    auto stretched = draw(dial, host::Placement{0, 0, 302, 151}, 302, 200);
    EXPECT_EQ(stretched->pixel(150, 151), 0x123456u);  // the height given is the height drawn
    EXPECT_NE(stretched->pixel(150, 149), 0x123456u);
}

// ---------------------------------------------------------------- layers of an exploded view

// A layer read back: 0xAARRGGBB per pixel (colours premultiplied by alpha).
struct Layer {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    bool opaque(int x, int y) const { return (at(x, y) >> 24) == 0xFF; }
    bool clear(int x, int y) const { return (at(x, y) >> 24) == 0; }
};

Layer read_layer(const std::string& png) {
    struct Reading {
        const std::string* png;
        size_t at = 0;
    } reading{&png};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* r = static_cast<Reading*>(closure);
            if (r->at + length > r->png->size()) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, r->png->data() + r->at, length);
            r->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reading);
    Layer layer;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(surface);
        layer.width = cairo_image_surface_get_width(surface);
        layer.height = cairo_image_surface_get_height(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const bool alpha = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32;
        for (int y = 0; y < layer.height; ++y) {
            for (int x = 0; x < layer.width; ++x) {
                const uint32_t p = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride)[x];
                layer.pixels.push_back(alpha ? p : p | 0xFF000000u);
            }
        }
    }
    cairo_surface_destroy(surface);
    return layer;
}

// Each element's layer holds what that element paints and nothing else: every
// pixel the element adds to the gauge is in its layer, and where no element
// drawn later covers it, the layer shows the gauge's own colour there.
TEST_F(DrawTest, EachLayerHoldsItsElementAloneAsTheGaugeShowsIt) {
    host::Gauge& dial = load("draw_dial");
    set(host::kVarEngineRawSpeed, 30000);
    const auto whole = draw(dial);
    const int width = whole->width(), height = whole->height();
    std::vector<Layer> layers;
    for (size_t i = 0; i < dial.elements.size(); ++i) {
        layers.push_back(read_layer(renderer.element_layer_png(dial, i, 1.0, panel.highlight_selection())));
        ASSERT_EQ(layers.back().width, width) << "layer " << i;
        ASSERT_EQ(layers.back().height, height) << "layer " << i;
    }
    for (int element : {kDialBackground, kDrum, kTableNeedle, kPlainNeedle, kCover, kDisplay, kIcon, kSlider}) {
        SCOPED_TRACE("element " + std::to_string(element));
        const auto added = pixels_of(dial, element);
        ASSERT_FALSE(added.empty());
        size_t missing = 0;
        for (auto [x, y] : added) missing += layers[element].clear(x, y) ? 1 : 0;
        EXPECT_EQ(missing, 0u) << "pixels the element adds that its layer lacks";
        size_t compared = 0, differ = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (!layers[element].opaque(x, y)) continue;
                bool covered = false;
                for (size_t later = element + 1; later < layers.size() && !covered; ++later) covered = !layers[later].clear(x, y);
                if (covered) continue;
                ++compared;
                differ += (layers[element].at(x, y) & 0xFFFFFF) != whole->pixel(x, y) ? 1 : 0;
            }
        }
        EXPECT_GT(compared, 0u);
        EXPECT_EQ(differ, 0u) << "of " << compared << " uncovered pixels";
    }
    // A hidden element leaves its layer empty; past the last element, or a
    // gauge that failed, there is no layer.
    const Layer hidden = layers[kHiddenPicture];
    size_t painted = 0;
    for (uint32_t p : hidden.pixels) painted += (p >> 24) != 0 ? 1 : 0;
    EXPECT_EQ(painted, 0u);
    EXPECT_TRUE(renderer.element_layer_png(dial, dial.elements.size(), 1.0, 0).empty());
    // At twice the scale, twice the size.
    const Layer doubled = read_layer(renderer.element_layer_png(dial, kDialBackground, 2.0, 0));
    EXPECT_EQ(doubled.width, 2 * width);
    EXPECT_EQ(doubled.height, 2 * height);
}

TEST_F(DrawTest, FailedGaugeIsDrawnAsAMarkedBox) {
    host::Gauge& broken = panel.add_gauge(fixture_file("missing_bitmap"));
    EXPECT_THROW(panel.start(), host::HostError);
    ASSERT_TRUE(broken.failed);
    render::Canvas canvas(100, 120);
    canvas.fill(0);
    renderer.draw_gauge(canvas, broken, host::Placement{0, 0, 0, 0}, 0);
    // The box takes the background picture's size, dark red with a light red edge.
    EXPECT_TRUE(near_colour(canvas.pixel(10, 10), 0x400D0D, 2)) << std::hex << canvas.pixel(10, 10);
    EXPECT_EQ(canvas.pixel(99, 119), 0u);  // outside its 36 x 103
    EXPECT_TRUE(renderer.element_layer_png(broken, 0, 1.0, 0).empty());
}

}  // namespace
