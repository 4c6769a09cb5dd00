#include "render/draw.h"

#include "host/panel.h"
#include "raster.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace render {

using host::ElementState;
using host::Gauge;
using host::Host;
using host::HostError;
using host::kBlack;
using host::kWindowColour;
using host::Picture;
using host::Placement;
using host::placed_size;

namespace {

constexpr int kMaxHighlightRows = 64;       // a highlight table with no end row stops here
constexpr int kMaxGlyphs = 4096;

void set_rgb(cairo_t* cr, uint32_t rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

// What a picture's pixel becomes in one of its cairo copies: 0xAARRGGBB,
// premultiplied (the only alphas used are 0 and 255).
enum class Copy { Opaque, BlackSeeThrough, OutlineSeeThrough, WindowFrame };
constexpr int kCopyKinds = 4;

uint32_t converted(uint32_t pixel, Copy copy) {
    switch (copy) {
        case Copy::Opaque:
        case Copy::OutlineSeeThrough:  // the outline is cleared afterwards
            return 0xFF000000u | pixel;
        case Copy::BlackSeeThrough:
            return pixel == kBlack ? 0u : 0xFF000000u | pixel;
        case Copy::WindowFrame:
            return (pixel == kBlack || pixel == kWindowColour) ? 0u : 0xFF000000u | pixel;
    }
    return 0;
}

// Clears the pure black that reaches the picture's border: what lies outside
// the instrument's face. Black the face encloses stays.
void clear_outline(const Picture& picture, unsigned char* data, int stride) {
    const int w = picture.width(), h = picture.height();
    std::vector<uint8_t> seen(static_cast<size_t>(w) * h, 0);
    std::vector<std::pair<int, int>> pending;
    auto visit = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t& s = seen[static_cast<size_t>(y) * w + x];
        if (s || picture.at(x, y) != kBlack) return;
        s = 1;
        pending.emplace_back(x, y);
    };
    for (int x = 0; x < w; ++x) {
        visit(x, 0);
        visit(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        visit(0, y);
        visit(w - 1, y);
    }
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride)[x] = 0;
        visit(x + 1, y);
        visit(x - 1, y);
        visit(x, y + 1);
        visit(x, y - 1);
    }
}

cairo_surface_t* make_copy(const Picture& picture, Copy copy) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width(), picture.height());
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < picture.width(); ++x) row[x] = converted(picture.at(x, y), copy);
    }
    if (copy == Copy::OutlineSeeThrough) clear_outline(picture, data, stride);
    cairo_surface_mark_dirty(surface);
    return surface;
}

// The window's openings: opaque where the window picture has the window colour.
cairo_surface_t* make_opening_mask(const Picture& window) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, window.width(), window.height());
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < window.height(); ++y) {
        unsigned char* row = data + static_cast<size_t>(y) * stride;
        for (int x = 0; x < window.width(); ++x) row[x] = window.at(x, y) == kWindowColour ? 255 : 0;
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

void paint_at(cairo_t* cr, cairo_surface_t* surface, double x, double y, int width, int height) {
    cairo_set_source_surface(cr, surface, x, y);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
}

// "Arial" is what the records name; Liberation Sans has its metrics.
std::string face_for(const char* name, size_t length) {
    std::string face(name, strnlen(name, length));
    if (face.empty() || face == "Arial") return "Liberation Sans";
    return face;
}

}  // namespace

// ------------------------------------------------------------ Canvas

Canvas::Canvas(int width, int height)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_)),
      context_(cairo_create(surface_)) {
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        throw HostError("cannot make a " + std::to_string(width_) + " x " + std::to_string(height_) + " picture");
    }
}

Canvas::~Canvas() {
    cairo_destroy(context_);
    cairo_surface_destroy(surface_);
}

const uint32_t* Canvas::row(int y) const {
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    return reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * cairo_image_surface_get_stride(surface_));
}

int Canvas::stride() const { return cairo_image_surface_get_stride(surface_); }

uint32_t Canvas::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return row(y)[x] & 0x00FFFFFF;
}

void Canvas::fill(uint32_t rgb) {
    ++version_;
    cairo_save(context_);
    cairo_identity_matrix(context_);
    cairo_reset_clip(context_);
    set_rgb(context_, rgb);
    cairo_set_operator(context_, CAIRO_OPERATOR_SOURCE);
    cairo_paint(context_);
    cairo_restore(context_);
}

bool Canvas::write_png(const std::filesystem::path& path, std::string& error) const {
    cairo_surface_flush(surface_);
    const cairo_status_t status = cairo_surface_write_to_png(surface_, path.c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        error = "cannot write " + path.string() + ": " + cairo_status_to_string(status);
        return false;
    }
    return true;
}

// ------------------------------------------------------------ PanelRenderer

namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// A picture as it stands on the panel: scaled with its gauge, its top-left
// corner's fraction of a pixel drawn into it, so that it is painted at a
// whole panel pixel without a transformation.
struct Placed {
    Surface surface;
    int width = 0, height = 0;
    std::unique_ptr<raster::Runs> runs;  // made when first painted on the canvas
};

// Where a placed picture stands: the whole pixel at or before the corner.
int whole_pixel(double at) { return static_cast<int>(std::floor(at + 1e-9)); }

// Which placed picture: the source (a cairo copy or a window's openings), the
// gauge's scale and the fraction of a pixel by which its corner lies past a
// whole pixel (a picture placed at several spots is drawn once for each
// fraction).
using PlacedKey = std::tuple<const void*, double, double, double, double>;

}  // namespace

struct PanelRenderer::Cache {
    struct Copies {
        cairo_surface_t* copy[kCopyKinds] = {};
        cairo_surface_t* openings = nullptr;
        std::unique_ptr<raster::Texture> texture[kCopyKinds];  // a copy's same-colour table, when sampled
    };
    std::unordered_map<const Picture*, Copies> pictures;
    std::map<PlacedKey, Placed> placed;
    std::unordered_map<std::string, cairo_font_face_t*> faces;
    std::vector<cairo_glyph_t> glyphs = std::vector<cairo_glyph_t>(kMaxGlyphs);
    char text[kMaxGlyphs + 1] = {};

    ~Cache() { clear(); }

    void clear() {
        for (auto& [picture, copies] : pictures) {
            for (auto* s : copies.copy) {
                if (s) cairo_surface_destroy(s);
            }
            if (copies.openings) cairo_surface_destroy(copies.openings);
        }
        pictures.clear();
        placed.clear();
        for (auto& [name, face] : faces) cairo_font_face_destroy(face);
        faces.clear();
    }

    cairo_surface_t* copy_of(const Picture& picture, Copy copy) {
        cairo_surface_t*& slot = pictures[&picture].copy[static_cast<int>(copy)];
        if (slot == nullptr) slot = make_copy(picture, copy);
        return slot;
    }

    cairo_surface_t* openings_of(const Picture& window) {
        cairo_surface_t*& slot = pictures[&window].openings;
        if (slot == nullptr) slot = make_opening_mask(window);
        return slot;
    }

    // `source` (width x height pixels) scaled by (sx, sy) with its corner at
    // (x, y) of the gauge's panel rectangle, drawn once into a picture of its
    // own with the same filtering a transformed paint would use.
    Placed& placed_of(cairo_surface_t* source, int width, int height, double sx, double sy, double x, double y) {
        const double fx = x - whole_pixel(x), fy = y - whole_pixel(y);
        auto [it, made] = placed.try_emplace(PlacedKey{source, sx, sy, fx, fy});
        Placed& p = it->second;
        if (made) {
            p.width = std::max(1, static_cast<int>(std::ceil(fx + width * sx - 1e-9)));
            p.height = std::max(1, static_cast<int>(std::ceil(fy + height * sy - 1e-9)));
            const bool mask = cairo_image_surface_get_format(source) == CAIRO_FORMAT_A8;
            p.surface.reset(cairo_image_surface_create(mask ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, p.width, p.height));
            cairo_t* cr = cairo_create(p.surface.get());
            cairo_translate(cr, fx, fy);
            cairo_scale(cr, sx, sy);
            paint_at(cr, source, 0, 0, width, height);
            cairo_destroy(cr);
            cairo_surface_flush(p.surface.get());
        }
        return p;
    }

    // A copy of the picture, to be sampled turned or scaled on the canvas.
    const raster::Texture& texture_of(const Picture& picture, Copy copy) {
        cairo_surface_t* surface = copy_of(picture, copy);
        std::unique_ptr<raster::Texture>& slot = pictures[&picture].texture[static_cast<int>(copy)];
        if (!slot) {
            slot = std::make_unique<raster::Texture>(
                reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface)),
                cairo_image_surface_get_stride(surface) / 4, picture.width(), picture.height());
        }
        return *slot;
    }

    // Where a placed picture is see-through, opaque or in between.
    static const raster::Runs& runs_of(Placed& p) {
        if (!p.runs) {
            cairo_surface_t* s = p.surface.get();
            unsigned char* data = cairo_image_surface_get_data(s);
            const int stride = cairo_image_surface_get_stride(s);
            p.runs = std::make_unique<raster::Runs>(
                cairo_image_surface_get_format(s) == CAIRO_FORMAT_A8
                    ? raster::Runs::of_mask(data, stride, p.width, p.height)
                    : raster::Runs::of_pixels(reinterpret_cast<const uint32_t*>(data), stride / 4, p.width, p.height));
        }
        return *p.runs;
    }

    cairo_font_face_t* face(const std::string& name, bool bold) {
        const std::string key = name + (bold ? "\x01" : "");
        auto it = faces.find(key);
        if (it != faces.end()) return it->second;
        cairo_font_face_t* f = cairo_toy_font_face_create(name.c_str(), CAIRO_FONT_SLANT_NORMAL,
                                                          bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        faces.emplace(key, f);
        return f;
    }
};

namespace {

// What one element shows, apart from a string's text: everything its
// picture depends on that can change while the gauge flies.
struct Shown {
    uint32_t flags = 0;
    int32_t icon = 0;
    double a = 0, b = 0, c = 0;  // shifts and turn, as the kind has them
    const HIGHLIGHT_RANGE* highlights = nullptr;
    int32_t selection = 0;

    // Bit for bit, so that a value that is not a number still compares equal.
    bool operator==(const Shown& o) const {
        return flags == o.flags && icon == o.icon && std::memcmp(&a, &o.a, sizeof a) == 0 &&
               std::memcmp(&b, &o.b, sizeof b) == 0 && std::memcmp(&c, &o.c, sizeof c) == 0 &&
               highlights == o.highlights && selection == o.selection;
    }
};

Shown shown_by(const ElementState& e, int32_t panel_selection) {
    Shown now;
    now.flags = e.record->image_flags;
    switch (e.kind) {
        case ElementKind::STATIC_IMAGE_ELEMENT: break;
        case ElementKind::NEEDLE_ELEMENT: now.a = e.rotation; break;
        case ElementKind::ICON_ELEMENT: now.icon = e.icon_picture; break;
        case ElementKind::SLIDER_ELEMENT:
        case ElementKind::MOVING_IMAGE_ELEMENT:
            now.a = e.offset_x;
            now.b = e.offset_y;
            break;
        case ElementKind::SPRITE_ELEMENT:
            now.a = e.offset_x;
            now.b = e.offset_y;
            now.c = e.rotation;
            break;
        case ElementKind::STRING_ELEMENT: {
            const auto* s = reinterpret_cast<const STRING_ELEMENT*>(e.record);
            now.highlights = s->highlights;
            now.selection = s->highlights ? panel_selection : 0;
            break;
        }
    }
    return now;
}

// A string element's text as the gauge wrote it; empty for other kinds.
std::string_view text_of(const ElementState& e) {
    if (e.kind != ElementKind::STRING_ELEMENT || !e.text) return {};
    return {e.text.get(), strnlen(e.text.get(), e.text_capacity)};
}

// What one element showed when its gauge was last drawn.
struct ElementMemory {
    Shown shown;
    std::string text;
    bool flags_changed = false;  // hidden or shown, or drawn otherwise, at the last change

    // Takes in what the element shows now; true when it differs from before.
    bool remember(const ElementState& e, int32_t panel_selection) {
        const Shown now = shown_by(e, panel_selection);
        bool changed = !(now == shown);
        if (changed) {
            flags_changed = now.flags != shown.flags;
            shown = now;
        }
        if (e.kind == ElementKind::STRING_ELEMENT && e.text) {
            const std::string_view written = text_of(e);
            if (text != written) {
                if (text.capacity() < e.text_capacity) text.reserve(e.text_capacity);
                text.assign(written);
                if (!changed) flags_changed = false;
                changed = true;
            }
        }
        return changed;
    }
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool overlaps(const Rect& o) const {
        return !empty() && !o.empty() && x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
    }
    Rect joined(const Rect& o) const {
        if (empty()) return o;
        if (o.empty()) return *this;
        const int left = std::min(x, o.x), top = std::min(y, o.y);
        return {left, top, std::max(x + width, o.x + o.width) - left, std::max(y + height, o.y + o.height) - top};
    }
    bool operator==(const Rect&) const = default;
};

}  // namespace

struct PanelRenderer::GaugeMemory {
    const Gauge* gauge = nullptr;
    Rect rect;
    bool failed = false;
    bool drawn = false;
    std::vector<ElementMemory> elements;
    std::vector<uint64_t> changed_at;  // each element's last change, in frames (0: never)
    // The canvas pixels each live element covered when last painted there.
    struct Footprint {
        raster::Box box;
        bool known = false;
    };
    std::vector<Footprint> footprints;
    // Elements before this one are still pictures that have not changed
    // since the gauge was first drawn: the underlay holds them, drawn on the
    // panel's background. The others (needles, drums, switches, strings, and
    // a still picture once it changed) are live: painted over the underlay,
    // inside the changed pixels only. The underlay is made again only when a
    // still picture before them changes.
    size_t live_from = 0;
    size_t moving_from = 0;  // the first element that is not a still picture
    Surface underlay;
    size_t underlay_upto = std::numeric_limits<size_t>::max();
    uint32_t underlay_background = 0;
    bool dirty = false;  // an element changed since the last frame
};

PanelRenderer::PanelRenderer() : cache_(std::make_unique<Cache>()) {}
PanelRenderer::~PanelRenderer() = default;

void PanelRenderer::forget_pictures() {
    cache_->clear();
    gauges_.clear();
    canvas_ = nullptr;
}

namespace {

// Which copy of its picture an element is drawn from.
Copy copy_for(const ElementState& e) {
    const uint32_t flags = e.record->image_flags;
    return (flags & IMAGE_BLACK_SEE_THROUGH_FLAG)     ? Copy::BlackSeeThrough
           : (flags & IMAGE_OUTLINE_SEE_THROUGH_FLAG) ? Copy::OutlineSeeThrough
                                                      : Copy::Opaque;
}

// Every element drawn through cairo at the gauge's scale: a gauge on its own,
// and the part of a panel gauge that stands still (its underlay).
struct GaugePainter {
    cairo_t* cr;
    PanelRenderer::Cache& cache;  // NOLINT: the renderer's own cache
    int32_t selection;

    cairo_surface_t* element_picture(const ElementState& e, const Picture& picture) {
        return cache.copy_of(picture, copy_for(e));
    }

    // The source in place, seen through the window's openings.
    void mask_with_openings(const ElementState& e) {
        cairo_mask_surface(cr, cache.openings_of(*e.second), e.record->position.x, e.record->position.y);
    }

    void paint_picture(cairo_surface_t* copy, const Picture& picture, double x, double y) {
        paint_at(cr, copy, x, y, picture.width(), picture.height());
    }

    void draw_static(const ElementState& e) {
        if (!e.picture) return;
        paint_picture(element_picture(e, *e.picture), *e.picture, e.record->position.x, e.record->position.y);
    }

    void draw_icon(const ElementState& e) {
        const Picture* shown = (e.icon_picture == 1 && e.second) ? e.second : e.picture;
        if (!shown) return;
        paint_picture(element_picture(e, *shown), *shown, e.record->position.x, e.record->position.y);
    }

    void draw_slider(const ElementState& e) {
        if (!e.picture) return;
        paint_at(cr, element_picture(e, *e.picture), e.record->position.x + e.offset_x,
                 e.record->position.y + e.offset_y, e.picture->width(), e.picture->height());
    }

    // The needle's picture turned about its pivot (`image_offset` inside the
    // picture), the pivot placed on `position`.
    void draw_needle(const ElementState& e) {
        if (!e.picture) return;
        cairo_save(cr);
        cairo_translate(cr, e.record->position.x, e.record->position.y);
        cairo_rotate(cr, e.rotation * M_PI / 180.0);
        cairo_translate(cr, -e.record->image_offset.x, -e.record->image_offset.y);
        paint_at(cr, element_picture(e, *e.picture), 0, 0, e.picture->width(), e.picture->height());
        cairo_restore(cr);
    }

    // The window's frame over whatever its openings showed.
    void draw_window_frame(const ElementState& e) {
        paint_picture(cache.copy_of(*e.second, Copy::WindowFrame), *e.second, e.record->position.x,
                      e.record->position.y);
    }

    // The bitmap shifted up and left by the offset behind the window, seen
    // only through the window's openings.
    void draw_moving(const ElementState& e) {
        if (!e.picture || !e.second) return;
        const double x = e.record->position.x, y = e.record->position.y;
        cairo_set_source_surface(cr, element_picture(e, *e.picture), x - e.offset_x, y - e.offset_y);
        mask_with_openings(e);
        draw_window_frame(e);
    }

    // The texture turned by the element's rotation about the window's centre,
    // its point `image_offset` on that centre plus the (turned) shift.
    //
    // The texture is drawn at its own pixel size: the attitude indicator's
    // 256-pixel horizon, with its pitch ladder at 2 pixels a degree, is made
    // for its 256-pixel window and its 200-pixel disc, and a shift of 1.8
    // pixels a degree then moves the horizon line about as far as the ladder
    // says. texture_scale_x/y (0.42 there) and sprite_param_a/b (74, 86)
    // would shrink the texture or clip it, and no reading of them gives a
    // picture that agrees with that art, so this host does not use them.
    // Beyond the texture's edges its edge pixels carry on, so a horizon shifted
    // and turned far still fills the disc with sky above and ground below.
    void draw_sprite(const ElementState& e) {
        if (!e.picture || !e.second) return;
        const double x = e.record->position.x, y = e.record->position.y;
        cairo_matrix_t gauge_matrix;
        cairo_get_matrix(cr, &gauge_matrix);
        cairo_translate(cr, x + e.second->width() / 2.0, y + e.second->height() / 2.0);
        cairo_rotate(cr, e.rotation * M_PI / 180.0);
        cairo_translate(cr, e.offset_x - e.record->image_offset.x, e.offset_y - e.record->image_offset.y);
        cairo_set_source_surface(cr, element_picture(e, *e.picture), 0, 0);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_set_matrix(cr, &gauge_matrix);  // the source keeps the turned texture's placement
        mask_with_openings(e);
        draw_window_frame(e);
    }

    bool highlighted(const STRING_ELEMENT& s, int index) const {
        if (s.highlights == nullptr || selection == 0) return false;
        for (int row = 0; row < kMaxHighlightRows; ++row) {
            const HIGHLIGHT_RANGE& range = s.highlights[row];
            if (range.selection_id == 0 && range.first_char == -1 && range.last_char == -1) return false;
            if (range.selection_id == selection && index >= range.first_char && index <= range.last_char) return true;
        }
        return false;
    }
    // The box filled with the background colour, the text placed in it as
    // DrawText's format flags say, each character in the text colour or, while
    // the host's selection picks it, the highlight colour.
    void draw_string(const ElementState& e) {
        const auto& s = *reinterpret_cast<const STRING_ELEMENT*>(e.record);
        const double x = s.head.position.x, y = s.head.position.y;
        const double box_w = s.box_size.x, box_h = s.box_size.y;
        if (box_w <= 0 || box_h <= 0) return;
        set_rgb(cr, rgb_of_colorref(s.background_colour));
        cairo_rectangle(cr, x, y, box_w, box_h);
        cairo_fill(cr);
        if (!e.text || e.text[0] == '\0') return;

        // Text bytes beyond ASCII would not be valid UTF-8 for cairo.
        size_t length = 0;
        for (; length < e.text_capacity && length < kMaxGlyphs && e.text[length] != '\0'; ++length) {
            const unsigned char c = static_cast<unsigned char>(e.text[length]);
            cache.text[length] = (c >= 0x20 && c < 0x80) ? static_cast<char>(c) : '?';
        }
        cache.text[length] = '\0';

        cairo_save(cr);
        cairo_rectangle(cr, x, y, box_w, box_h);
        cairo_clip(cr);
        cairo_set_font_face(cr, cache.face(face_for(s.font_name, sizeof s.font_name), s.font_weight >= 600));
        double size = box_h * 0.75;
        cairo_set_font_size(cr, size);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, cache.text, &extents);
        if (extents.x_advance > box_w && extents.x_advance > 0) {
            size *= box_w / extents.x_advance;
            cairo_set_font_size(cr, size);
            cairo_text_extents(cr, cache.text, &extents);
        }
        cairo_font_extents_t font;
        cairo_font_extents(cr, &font);

        const uint32_t format = s.text_format;
        double text_x = x;  // DT_LEFT
        if (format & 0x1) {
            text_x = x + (box_w - extents.x_advance) / 2.0;  // DT_CENTER
        } else if (format & 0x2) {
            text_x = x + box_w - extents.x_advance;  // DT_RIGHT
        }
        double baseline = y + font.ascent;  // DT_TOP
        if (format & 0x4) {
            baseline = y + (box_h - (font.ascent + font.descent)) / 2.0 + font.ascent;  // DT_VCENTER
        } else if (format & 0x8) {
            baseline = y + box_h - font.descent;  // DT_BOTTOM
        }

        cairo_glyph_t* glyphs = cache.glyphs.data();
        int count = kMaxGlyphs;
        cairo_scaled_font_t* scaled = cairo_get_scaled_font(cr);
        const cairo_status_t status = cairo_scaled_font_text_to_glyphs(
            scaled, text_x, baseline, cache.text, static_cast<int>(length), &glyphs, &count, nullptr, nullptr, nullptr);
        if (status == CAIRO_STATUS_SUCCESS) {
            // ASCII in a Western face: one glyph per character, in order.
            for (int start = 0; start < count;) {
                const bool lit = highlighted(s, start);
                int end = start + 1;
                while (end < count && highlighted(s, end) == lit) ++end;
                set_rgb(cr, rgb_of_colorref(lit ? s.highlight_colour : s.text_colour));
                cairo_show_glyphs(cr, glyphs + start, end - start);
                start = end;
            }
            if (glyphs != cache.glyphs.data()) cairo_glyph_free(glyphs);
        }
        cairo_restore(cr);
    }

    void draw(const ElementState& e) {
        if (e.hidden()) return;
        switch (e.kind) {
            case ElementKind::STATIC_IMAGE_ELEMENT: draw_static(e); break;
            case ElementKind::NEEDLE_ELEMENT: draw_needle(e); break;
            case ElementKind::STRING_ELEMENT: draw_string(e); break;
            case ElementKind::SLIDER_ELEMENT: draw_slider(e); break;
            case ElementKind::ICON_ELEMENT: draw_icon(e); break;
            case ElementKind::MOVING_IMAGE_ELEMENT: draw_moving(e); break;
            case ElementKind::SPRITE_ELEMENT: draw_sprite(e); break;
        }
    }
};

// A gauge's elements painted straight into the panel canvas's pixels, only
// inside `clip` (canvas pixels): pictures from their copies made at the
// gauge's scale and placed at whole pixels, needles, sliders, drums and
// horizons sampled through their transformation. Only strings go through
// cairo (the text is shaped there), with the canvas's context clipped and
// scaled at their first use.
struct CanvasPainter {
    PanelRenderer::Cache& cache;  // NOLINT: the renderer's own cache
    cairo_t* cr;
    raster::Pixels canvas;
    raster::Box clip;
    int32_t selection;
    int gauge_x, gauge_y;  // the gauge's corner on the canvas
    double scale_x, scale_y;
    bool cairo_ready = false;

    ~CanvasPainter() {
        if (cairo_ready) cairo_restore(cr);
    }

    // Gauge background pixels to canvas pixels.
    cairo_matrix_t gauge_matrix() const {
        cairo_matrix_t m;
        cairo_matrix_init(&m, scale_x, 0, 0, scale_y, gauge_x, gauge_y);
        return m;
    }

    // A picture at (x, y) of the gauge's background, as it stands on the canvas.
    Placed& placed(cairo_surface_t* copy, const Picture& picture, double x, double y) {
        return cache.placed_of(copy, picture.width(), picture.height(), scale_x, scale_y, x * scale_x, y * scale_y);
    }
    int corner_x(double x) const { return gauge_x + whole_pixel(x * scale_x); }
    int corner_y(double y) const { return gauge_y + whole_pixel(y * scale_y); }

    static raster::Pixels pixels_of(const Placed& p) {
        cairo_surface_t* s = p.surface.get();
        return {reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s)), cairo_image_surface_get_stride(s) / 4,
                p.width, p.height};
    }

    // A picture's source through a transformation from picture to canvas pixels.
    raster::Source source(const ElementState& e, const Picture& picture, const cairo_matrix_t& to_canvas,
                          raster::Edge edge) {
        cairo_matrix_t inverse = to_canvas;
        raster::Source s{&cache.texture_of(picture, copy_for(e)), {}, edge};
        if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) {
            s.texture = nullptr;
            return s;
        }
        s.to_texture = {inverse.xx, inverse.yx, inverse.xy, inverse.yy, inverse.x0, inverse.y0};
        return s;
    }

    // The canvas pixels a (w x h) picture covers through the matrix, with the
    // margin bilinear sampling reaches.
    static raster::Box covered(const cairo_matrix_t& to_canvas, double w, double h) {
        double left = 1e18, top = 1e18, right = -1e18, bottom = -1e18;
        for (auto [px, py] : {std::pair{-1.0, -1.0}, {w + 1, -1.0}, {-1.0, h + 1}, {w + 1, h + 1}}) {
            cairo_matrix_transform_point(&to_canvas, &px, &py);
            left = std::min(left, px);
            top = std::min(top, py);
            right = std::max(right, px);
            bottom = std::max(bottom, py);
        }
        if (!(left <= right && top <= bottom)) return {};
        auto whole = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
        return {whole(std::floor(left)), whole(std::floor(top)), whole(std::ceil(right)), whole(std::ceil(bottom))};
    }

    cairo_matrix_t needle_matrix(const ElementState& e) const {
        cairo_matrix_t m = gauge_matrix();
        cairo_matrix_translate(&m, e.record->position.x, e.record->position.y);
        cairo_matrix_rotate(&m, e.rotation * M_PI / 180.0);
        cairo_matrix_translate(&m, -e.record->image_offset.x, -e.record->image_offset.y);
        return m;
    }

    // The texture turned about the window's centre, its point `image_offset`
    // on that centre plus the (turned) shift: see GaugePainter::draw_sprite.
    cairo_matrix_t sprite_matrix(const ElementState& e) const {
        cairo_matrix_t m = gauge_matrix();
        cairo_matrix_translate(&m, e.record->position.x + e.second->width() / 2.0,
                               e.record->position.y + e.second->height() / 2.0);
        cairo_matrix_rotate(&m, e.rotation * M_PI / 180.0);
        cairo_matrix_translate(&m, e.offset_x - e.record->image_offset.x, e.offset_y - e.record->image_offset.y);
        return m;
    }

    Placed& openings(const ElementState& e) {
        return placed(cache.openings_of(*e.second), *e.second, e.record->position.x, e.record->position.y);
    }

    // The canvas pixels the element's picture can change as it moves (a
    // window's frame stays; what its openings show moves).
    raster::Box footprint(const ElementState& e) {
        if (e.hidden()) return {};
        switch (e.kind) {
            case ElementKind::STATIC_IMAGE_ELEMENT:
            case ElementKind::ICON_ELEMENT: {
                const Picture* shown = e.picture;
                if (e.kind == ElementKind::ICON_ELEMENT && e.icon_picture == 1 && e.second) shown = e.second;
                if (!shown) return {};
                Placed& p = placed(cache.copy_of(*shown, copy_for(e)), *shown, e.record->position.x, e.record->position.y);
                const raster::Box& b = PanelRenderer::Cache::runs_of(p).bounds();
                const int x = corner_x(e.record->position.x), y = corner_y(e.record->position.y);
                return b.empty() ? raster::Box{} : raster::Box{b.left + x, b.top + y, b.right + x, b.bottom + y};
            }
            case ElementKind::NEEDLE_ELEMENT:
                if (!e.picture) return {};
                return covered(needle_matrix(e), e.picture->width(), e.picture->height());
            case ElementKind::SLIDER_ELEMENT: {
                if (!e.picture) return {};
                cairo_matrix_t m = gauge_matrix();
                cairo_matrix_translate(&m, e.record->position.x + e.offset_x, e.record->position.y + e.offset_y);
                return covered(m, e.picture->width(), e.picture->height());
            }
            case ElementKind::MOVING_IMAGE_ELEMENT:
            case ElementKind::SPRITE_ELEMENT: {
                if (!e.picture || !e.second) return {};
                const raster::Box& b = PanelRenderer::Cache::runs_of(openings(e)).bounds();
                const int x = corner_x(e.record->position.x), y = corner_y(e.record->position.y);
                return b.empty() ? raster::Box{} : raster::Box{b.left + x, b.top + y, b.right + x, b.bottom + y};
            }
            case ElementKind::STRING_ELEMENT: {
                const auto& s = *reinterpret_cast<const STRING_ELEMENT*>(e.record);
                cairo_matrix_t m = gauge_matrix();
                cairo_matrix_translate(&m, s.head.position.x, s.head.position.y);
                return covered(m, s.box_size.x, s.box_size.y);
            }
        }
        return {};
    }

    // Makes the copies, tables and placed pictures the element can be
    // painted from in any state.
    void prepare(const ElementState& e) {
        auto still = [&](const Picture* picture) {
            if (picture) {
                PanelRenderer::Cache::runs_of(placed(cache.copy_of(*picture, copy_for(e)), *picture,
                                                     e.record->position.x, e.record->position.y));
            }
        };
        switch (e.kind) {
            case ElementKind::STATIC_IMAGE_ELEMENT: still(e.picture); break;
            case ElementKind::ICON_ELEMENT:
                still(e.picture);
                still(e.second);
                break;
            case ElementKind::NEEDLE_ELEMENT:
            case ElementKind::SLIDER_ELEMENT:
                if (e.picture) cache.texture_of(*e.picture, copy_for(e));
                break;
            case ElementKind::MOVING_IMAGE_ELEMENT:
            case ElementKind::SPRITE_ELEMENT:
                if (e.picture && e.second) {
                    cache.texture_of(*e.picture, copy_for(e));
                    PanelRenderer::Cache::runs_of(openings(e));
                    PanelRenderer::Cache::runs_of(placed(cache.copy_of(*e.second, Copy::WindowFrame), *e.second,
                                                         e.record->position.x, e.record->position.y));
                }
                break;
            case ElementKind::STRING_ELEMENT: break;
        }
    }

    void draw_picture(const ElementState& e, const Picture& picture) {
        Placed& p = placed(cache.copy_of(picture, copy_for(e)), picture, e.record->position.x, e.record->position.y);
        raster::picture_over(canvas, clip, pixels_of(p), PanelRenderer::Cache::runs_of(p),
                             corner_x(e.record->position.x), corner_y(e.record->position.y));
    }

    // The source seen through the window's openings, then the window's frame over it.
    void draw_through_window(const ElementState& e, const raster::Source& behind) {
        Placed& holes = openings(e);
        const int x = corner_x(e.record->position.x), y = corner_y(e.record->position.y);
        if (behind.texture) {
            cairo_surface_t* mask = holes.surface.get();
            raster::sample_over(canvas, clip, behind,
                                raster::Mask{cairo_image_surface_get_data(mask), cairo_image_surface_get_stride(mask),
                                             &PanelRenderer::Cache::runs_of(holes), x, y});
        }
        Placed& frame = placed(cache.copy_of(*e.second, Copy::WindowFrame), *e.second, e.record->position.x,
                               e.record->position.y);
        raster::picture_over(canvas, clip, pixels_of(frame), PanelRenderer::Cache::runs_of(frame), x, y);
    }

    void draw(const ElementState& e) {
        if (e.hidden()) return;
        switch (e.kind) {
            case ElementKind::STATIC_IMAGE_ELEMENT:
                if (e.picture) draw_picture(e, *e.picture);
                break;
            case ElementKind::ICON_ELEMENT: {
                const Picture* shown = (e.icon_picture == 1 && e.second) ? e.second : e.picture;
                if (shown) draw_picture(e, *shown);
                break;
            }
            case ElementKind::NEEDLE_ELEMENT:
                if (e.picture) {
                    const cairo_matrix_t m = needle_matrix(e);
                    const raster::Source s = source(e, *e.picture, m, raster::Edge::None);
                    if (s.texture) raster::sample_over(canvas, clip.meet(footprint(e)), s);
                }
                break;
            case ElementKind::SLIDER_ELEMENT:
                // Painted as a filled rectangle: its edges partly cover the pixels they cross.
                if (e.picture) {
                    cairo_matrix_t m = gauge_matrix();
                    cairo_matrix_translate(&m, e.record->position.x + e.offset_x, e.record->position.y + e.offset_y);
                    const raster::Source s = source(e, *e.picture, m, raster::Edge::None);
                    double left = 0, top = 0, right = e.picture->width(), bottom = e.picture->height();
                    cairo_matrix_transform_point(&m, &left, &top);
                    cairo_matrix_transform_point(&m, &right, &bottom);
                    if (s.texture) raster::sample_over(canvas, clip, s, left, top, right, bottom);
                }
                break;
            case ElementKind::MOVING_IMAGE_ELEMENT:
                // The bitmap shifted up and left by the offset behind the window.
                if (e.picture && e.second) {
                    cairo_matrix_t m = gauge_matrix();
                    cairo_matrix_translate(&m, e.record->position.x - e.offset_x, e.record->position.y - e.offset_y);
                    draw_through_window(e, source(e, *e.picture, m, raster::Edge::None));
                }
                break;
            case ElementKind::SPRITE_ELEMENT:
                if (e.picture && e.second) draw_through_window(e, source(e, *e.picture, sprite_matrix(e), raster::Edge::Pad));
                break;
            case ElementKind::STRING_ELEMENT: {
                if (!cairo_ready) {
                    cairo_save(cr);
                    cairo_rectangle(cr, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
                    cairo_clip(cr);
                    cairo_translate(cr, gauge_x, gauge_y);
                    cairo_scale(cr, scale_x, scale_y);
                    cairo_ready = true;
                }
                cairo_surface_t* surface = cairo_get_target(cr);
                cairo_surface_mark_dirty(surface);  // the pixels written here since cairo last drew
                GaugePainter{cr, cache, selection}.draw_string(e);
                cairo_surface_flush(surface);
                break;
            }
        }
    }
};

// A gauge the host stopped driving: a dark box, crossed, with its name.
void draw_failed(cairo_t* cr, const std::string& label, int width, int height) {
    cairo_set_source_rgb(cr, 0.25, 0.05, 0.05);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.85, 0.2, 0.2);
    cairo_set_line_width(cr, 2.0);
    cairo_rectangle(cr, 1, 1, width - 2, height - 2);
    cairo_move_to(cr, 1, 1);
    cairo_line_to(cr, width - 1, height - 1);
    cairo_move_to(cr, width - 1, 1);
    cairo_line_to(cr, 1, height - 1);
    cairo_stroke(cr);
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, std::clamp(height / 6.0, 8.0, 16.0));
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, 4, height / 2.0);
    cairo_show_text(cr, (label + ": failed").c_str());
}

}  // namespace

void PanelRenderer::draw_gauge(Canvas& canvas, const Gauge& gauge, const Placement& placement, int32_t selection) {
    cairo_t* cr = canvas.context();
    int width = 0, height = 0;
    placed_size(gauge, placement, width, height);
    cairo_save(cr);
    cairo_translate(cr, placement.x, placement.y);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_clip(cr);
    const Picture* background = gauge.elements.empty() ? nullptr : gauge.elements[0].picture;
    if (gauge.failed || background == nullptr || background->width() == 0) {
        draw_failed(cr, gauge.label, width, height);
    } else {
        cairo_scale(cr, double(width) / background->width(), double(height) / background->height());
        GaugePainter painter{cr, *cache_, selection};
        for (const auto& e : gauge.elements) painter.draw(e);
    }
    cairo_restore(cr);
}

namespace {

cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string PanelRenderer::element_layer_png(const Gauge& gauge, size_t index, double scale, int32_t selection) {
    const Picture* background = gauge.elements.empty() ? nullptr : gauge.elements[0].picture;
    if (gauge.failed || background == nullptr || background->width() <= 0 || background->height() <= 0 ||
        index >= gauge.elements.size()) {
        return {};
    }
    const int width = std::max(1, static_cast<int>(std::lround(background->width() * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(background->height() * scale)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, double(width) / background->width(), double(height) / background->height());
    GaugePainter painter{cr, *cache_, selection};
    painter.draw(gauge.elements[index]);
    cairo_destroy(cr);
    std::string png;
    if (cairo_surface_write_to_png_stream(surface, append_to_string, &png) != CAIRO_STATUS_SUCCESS) png.clear();
    cairo_surface_destroy(surface);
    return png;
}

namespace {

bool drawable(const Gauge& gauge) {
    const Picture* background = gauge.elements.empty() ? nullptr : gauge.elements[0].picture;
    return !gauge.failed && background != nullptr && background->width() > 0 && background->height() > 0;
}

raster::Box box_of(const Rect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }

raster::Pixels pixels_of(cairo_surface_t* surface) {
    return {reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface)),
            cairo_image_surface_get_stride(surface) / 4, cairo_image_surface_get_width(surface),
            cairo_image_surface_get_height(surface)};
}

}  // namespace

bool PanelRenderer::underlay_stale(const GaugeMemory& memory) const {
    return !memory.underlay || memory.underlay_upto != memory.live_from || memory.underlay_background != background_;
}

// One gauge on the panel canvas, inside its rectangle and `clip`. With its
// own underlay (a gauge that no other overlaps) the unchanged elements come
// from there in one copy and only the live ones are painted; otherwise every
// element is painted over what the canvas holds. The live elements' canvas
// pixels are remembered for the next frame's changed rectangle.
void PanelRenderer::draw_gauge_over(Canvas& canvas, GaugeMemory& memory, int32_t selection, bool on_own_underlay,
                                    const raster::Box& clip) {
    const Gauge& gauge = *memory.gauge;
    const Rect& r = memory.rect;
    const raster::Box area = clip.meet(box_of(r));
    if (area.empty()) return;
    cairo_t* cr = canvas.context_;
    if (!drawable(gauge)) {
        cairo_save(cr);
        cairo_rectangle(cr, area.left, area.top, area.right - area.left, area.bottom - area.top);
        cairo_clip(cr);
        cairo_translate(cr, r.x, r.y);
        if (on_own_underlay) {
            set_rgb(cr, background_);
            cairo_paint(cr);
        }
        draw_failed(cr, gauge.label, r.width, r.height);
        cairo_restore(cr);
        cairo_surface_flush(canvas.surface_);
        return;
    }
    const Picture& background = *gauge.elements[0].picture;
    const double sx = double(r.width) / background.width(), sy = double(r.height) / background.height();
    const raster::Pixels pixels = pixels_of(canvas.surface_);
    size_t from = 0;
    if (on_own_underlay) {
        if (underlay_stale(memory)) {
            if (!memory.underlay) {
                memory.underlay.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, r.width, r.height));
            }
            cairo_t* under = cairo_create(memory.underlay.get());
            set_rgb(under, background_);
            cairo_set_operator(under, CAIRO_OPERATOR_SOURCE);
            cairo_paint(under);
            cairo_set_operator(under, CAIRO_OPERATOR_OVER);
            cairo_scale(under, sx, sy);
            GaugePainter painter{under, *cache_, selection};
            for (size_t i = 0; i < memory.live_from; ++i) painter.draw(gauge.elements[i]);
            cairo_destroy(under);
            cairo_surface_flush(memory.underlay.get());
            memory.underlay_upto = memory.live_from;
            memory.underlay_background = background_;
            // Whatever the live elements will be painted from, made now, so
            // that no later frame allocates.
            CanvasPainter preparer{*cache_, cr, pixels, area, selection, r.x, r.y, sx, sy};
            for (size_t i = memory.live_from; i < gauge.elements.size(); ++i) preparer.prepare(gauge.elements[i]);
        }
        raster::copy(pixels, area, pixels_of(memory.underlay.get()), r.x, r.y);
        from = memory.live_from;
    }
    CanvasPainter painter{*cache_, cr, pixels, area, selection, r.x, r.y, sx, sy};
    for (size_t i = from; i < gauge.elements.size(); ++i) {
        painter.draw(gauge.elements[i]);
        if (on_own_underlay) memory.footprints[i] = {painter.footprint(gauge.elements[i]), true};
    }
}

// The canvas pixels a gauge's frame must repaint: where the elements that
// changed stood at the last frame and stand now. The whole gauge when its
// underlay is made anew, an element was hidden or shown, or one was not
// painted live before.
raster::Box PanelRenderer::changed_pixels(const Canvas& canvas, GaugeMemory& memory, int32_t selection) {
    const raster::Box whole = box_of(memory.rect);
    const Gauge& gauge = *memory.gauge;
    if (!drawable(gauge) || underlay_stale(memory)) return whole;
    const Picture& background = *gauge.elements[0].picture;
    const Rect& r = memory.rect;
    CanvasPainter painter{*cache_, canvas.context_, {}, whole, selection, r.x, r.y,
                          double(r.width) / background.width(), double(r.height) / background.height()};
    raster::Box changed;
    for (size_t i = memory.live_from; i < gauge.elements.size(); ++i) {
        if (memory.changed_at[i] != frame_) continue;
        if (!memory.footprints[i].known || memory.elements[i].flags_changed) return whole;
        changed = changed.join(memory.footprints[i].box).join(painter.footprint(gauge.elements[i]));
    }
    return changed.meet(whole);
}

void PanelChange::add(const PanelChange& other) {
    if (!other.changed) return;
    if (!changed) {
        *this = other;
        return;
    }
    const int left = std::min(x, other.x), top = std::min(y, other.y);
    const int right = std::max(x + width, other.x + other.width), bottom = std::max(y + height, other.y + other.height);
    *this = PanelChange{true, left, top, right - left, bottom - top};
}

Placement scaled_placement(const Gauge& gauge, double scale) {
    int width = 0, height = 0;
    placed_size(gauge, gauge.placement, width, height);
    Placement placed{gauge.placement.x, gauge.placement.y, width, height};
    if (scale == 1.0) return placed;
    placed.x = static_cast<int>(std::lround(gauge.placement.x * scale));
    placed.y = static_cast<int>(std::lround(gauge.placement.y * scale));
    placed.width = std::max(1, static_cast<int>(std::lround((gauge.placement.x + width) * scale)) - placed.x);
    placed.height = std::max(1, static_cast<int>(std::lround((gauge.placement.y + height) * scale)) - placed.y);
    return placed;
}

uint64_t picture_version(const Gauge& gauge, int32_t selection) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    auto mix = [&](const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    };
    const uint32_t failed = gauge.failed ? 1 : 0;
    mix(&failed, sizeof failed);
    for (const auto& e : gauge.elements) {
        const Shown shown = shown_by(e, selection);
        mix(&shown.flags, sizeof shown.flags);
        mix(&shown.icon, sizeof shown.icon);
        const double numbers[] = {shown.a, shown.b, shown.c};
        mix(numbers, sizeof numbers);
        mix(&shown.highlights, sizeof shown.highlights);
        mix(&shown.selection, sizeof shown.selection);
        const std::string_view text = text_of(e);
        const uint64_t length = text.size();
        mix(&length, sizeof length);
        mix(text.data(), text.size());
    }
    return h;
}

PanelChange PanelRenderer::draw_panel(Canvas& canvas, Host& host, uint32_t background_rgb, double scale) {
    // Pictures go away with their gauges: a changed panel starts a fresh cache.
    size_t signature = host.gauges().size();
    for (const auto& g : host.gauges()) {
        signature = signature * 31 + reinterpret_cast<uintptr_t>(g.get()) + g->pictures.size() * 7 +
                    (g->pictures.empty() ? 0 : reinterpret_cast<uintptr_t>(g->pictures[0].get())) +
                    g->elements.size() * 131;
    }
    if (signature != panel_signature_ || gauges_.size() != host.gauges().size()) {
        forget_pictures();
        panel_signature_ = signature;
        gauges_.resize(host.gauges().size());
    }
    // Another canvas, or anything drawn into this one since our last frame:
    // the whole panel afresh.
    bool whole = canvas_ != &canvas || canvas.version() != canvas_version_ || background_rgb != background_;
    background_ = background_rgb;
    const int32_t selection = host.highlight_selection();
    ++frame_;
    last_changes_.clear();

    // What changed since the last frame, gauge by gauge. A gauge put
    // elsewhere, stopped by a fault or drawn for the first time redraws the
    // whole panel.
    for (size_t i = 0; i < gauges_.size(); ++i) {
        GaugeMemory& m = gauges_[i];
        const Gauge& g = *host.gauges()[i];
        const Placement placed = scaled_placement(g, scale);
        const Rect rect{placed.x, placed.y, placed.width, placed.height};
        if (!m.drawn || m.gauge != &g || !(rect == m.rect) || m.failed != g.failed ||
            m.elements.size() != g.elements.size()) {
            m = GaugeMemory{};
            m.gauge = &g;
            m.rect = rect;
            m.failed = g.failed;
            m.elements.resize(g.elements.size());
            m.changed_at.assign(g.elements.size(), 0);
            m.footprints.assign(g.elements.size(), {});
            m.moving_from = g.elements.size();
            for (size_t e = 0; e < g.elements.size(); ++e) {
                if (g.elements[e].kind != ElementKind::STATIC_IMAGE_ELEMENT) {
                    m.moving_from = e;
                    break;
                }
            }
            whole = true;
        }
        m.dirty = false;
        m.live_from = m.moving_from;
        for (size_t e = 0; e < g.elements.size(); ++e) {
            if (m.elements[e].remember(g.elements[e], selection) && m.drawn) {
                m.dirty = true;
                m.changed_at[e] = frame_;
            }
            if (m.changed_at[e] != 0) {
                m.live_from = std::min(m.live_from, e);
            }
        }
        m.drawn = true;
    }

    auto alone = [&](size_t i) {
        for (size_t j = 0; j < gauges_.size(); ++j) {
            if (j != i && gauges_[i].rect.overlaps(gauges_[j].rect)) return false;
        }
        return true;
    };
    bool any_dirty = whole;
    for (const GaugeMemory& m : gauges_) any_dirty = any_dirty || m.dirty;
    canvas_ = &canvas;
    canvas_version_ = canvas.version();
    if (!any_dirty) return {};  // nothing to draw: the canvas is not touched

    cairo_t* cr = canvas.context_;
    const raster::Pixels pixels = pixels_of(canvas.surface_);
    raster::Box changed;
    auto note_change = [&](const raster::Box& box) {
        const raster::Box on_canvas = box.meet(pixels.box());
        if (on_canvas.empty()) return;
        last_changes_.push_back(
            {true, on_canvas.left, on_canvas.top, on_canvas.right - on_canvas.left, on_canvas.bottom - on_canvas.top});
    };
    if (whole) {
        cairo_save(cr);
        set_rgb(cr, background_rgb);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_flush(canvas.surface_);
        for (size_t i = 0; i < gauges_.size(); ++i) draw_gauge_over(canvas, gauges_[i], selection, alone(i), pixels.box());
        changed = pixels.box();
        note_change(changed);
    } else {
        cairo_surface_flush(canvas.surface_);
        for (size_t i = 0; i < gauges_.size(); ++i) {
            if (!gauges_[i].dirty) continue;
            if (alone(i)) {
                const raster::Box repaint = changed_pixels(canvas, gauges_[i], selection);
                draw_gauge_over(canvas, gauges_[i], selection, true, repaint);
                changed = changed.join(repaint);
                note_change(repaint);
                continue;
            }
            // Gauges overlap here: the rectangle cleared, then every gauge in
            // it drawn again in panel order.
            const raster::Box r = box_of(gauges_[i].rect);
            raster::fill(pixels, r, background_rgb);
            for (size_t j = 0; j < gauges_.size(); ++j) {
                if (gauges_[j].rect.overlaps(gauges_[i].rect)) draw_gauge_over(canvas, gauges_[j], selection, false, r);
            }
            changed = changed.join(r);
            note_change(r);
        }
    }
    cairo_surface_mark_dirty(canvas.surface_);

    PanelChange result;
    const raster::Box on_canvas = changed.meet(pixels.box());
    if (!on_canvas.empty()) {
        result = {true, on_canvas.left, on_canvas.top, on_canvas.right - on_canvas.left, on_canvas.bottom - on_canvas.top};
    }
    return result;
}

}  // namespace render
