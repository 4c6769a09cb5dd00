#include "render/draw.h"

#include "host/panel.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace host {

namespace {

constexpr uint32_t kSeeThroughBlack = 0x2;  // image flag: black in the picture is see-through
constexpr int kMaxHighlightRows = 64;       // a highlight table with no end row stops here
constexpr int kMaxGlyphs = 4096;

void set_rgb(cairo_t* cr, uint32_t rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

// What a picture's pixel becomes in one of its cairo copies: 0xAARRGGBB,
// premultiplied (the only alphas used are 0 and 255).
enum class Copy { Opaque, BlackSeeThrough, WindowFrame };

uint32_t converted(uint32_t pixel, Copy copy) {
    switch (copy) {
        case Copy::Opaque:
            return 0xFF000000u | pixel;
        case Copy::BlackSeeThrough:
            return pixel == kBlack ? 0u : 0xFF000000u | pixel;
        case Copy::WindowFrame:
            return (pixel == kBlack || pixel == kWindowColour) ? 0u : 0xFF000000u | pixel;
    }
    return 0;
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

struct PanelRenderer::Cache {
    struct Copies {
        cairo_surface_t* copy[3] = {nullptr, nullptr, nullptr};
        cairo_surface_t* openings = nullptr;
    };
    std::unordered_map<const Picture*, Copies> pictures;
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

PanelRenderer::PanelRenderer() : cache_(std::make_unique<Cache>()) {}
PanelRenderer::~PanelRenderer() = default;

void PanelRenderer::forget_pictures() { cache_->clear(); }

void PanelRenderer::draw_panel(Canvas& canvas, Host& host, uint32_t background_rgb) {
    // Pictures go away with their gauges: a changed panel starts a fresh cache.
    size_t signature = host.gauges().size();
    for (const auto& g : host.gauges()) {
        signature = signature * 31 + reinterpret_cast<uintptr_t>(g.get()) + g->pictures.size() * 7 +
                    (g->pictures.empty() ? 0 : reinterpret_cast<uintptr_t>(g->pictures[0].get()));
    }
    if (signature != panel_signature_) {
        forget_pictures();
        panel_signature_ = signature;
    }
    canvas.fill(background_rgb);
    for (const auto& gauge : host.gauges()) draw_gauge(canvas, *gauge, gauge->placement, host.highlight_selection());
}

namespace {

// Everything one gauge's drawing needs at hand.
struct GaugePainter {
    cairo_t* cr;
    PanelRenderer::Cache& cache;  // NOLINT: the renderer's own cache
    int32_t selection;

    cairo_surface_t* element_picture(const ElementState& e, const Picture& picture) {
        const bool see_through = (e.record->image_flags & kSeeThroughBlack) != 0;
        return cache.copy_of(picture, see_through ? Copy::BlackSeeThrough : Copy::Opaque);
    }

    void draw_static(const ElementState& e) {
        if (!e.picture) return;
        paint_at(cr, element_picture(e, *e.picture), e.record->position.x, e.record->position.y, e.picture->width(),
                 e.picture->height());
    }

    void draw_icon(const ElementState& e) {
        const Picture* shown = (e.icon_picture == 1 && e.second) ? e.second : e.picture;
        if (!shown) return;
        paint_at(cr, element_picture(e, *shown), e.record->position.x, e.record->position.y, shown->width(),
                 shown->height());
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
        paint_at(cr, cache.copy_of(*e.second, Copy::WindowFrame), e.record->position.x, e.record->position.y,
                 e.second->width(), e.second->height());
    }

    // The bitmap shifted up and left by the offset behind the window, seen
    // only through the window's openings.
    void draw_moving(const ElementState& e) {
        if (!e.picture || !e.second) return;
        const double x = e.record->position.x, y = e.record->position.y;
        cairo_set_source_surface(cr, element_picture(e, *e.picture), x - e.offset_x, y - e.offset_y);
        cairo_mask_surface(cr, cache.openings_of(*e.second), x, y);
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
        cairo_mask_surface(cr, cache.openings_of(*e.second), x, y);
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

}  // namespace host
