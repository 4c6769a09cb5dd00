/*
 * Carries a module from its picture table to files on disk. render draws a picture on a black
 * cairo surface and copies the result into an RgbImage; writeModule passes that through quantise
 * and encodeBmp and writes the bytes, followed by the click sound for modules that have one.
 * Failures travel upwards as text, with an empty string meaning success.
 */
#include "render.hpp"

#include "bmp.hpp"
#include "quantise.hpp"
#include "wav.hpp"

#include <cstdint>
#include <fstream>
#include <memory>
#include <system_error>

namespace artgen {
namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

std::string writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so a late write error, such as a full disk, shows up in the
    // check below.
    if (out) out.close();
    if (!out) return "cannot write " + path.string();
    return {};
}

}  // namespace

RgbImage render(const Picture& picture) {
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.width, picture.height));
    {
        // The context lives only in this block, so drawing has ended before the pixels are read.
        std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
        // Whatever the draw function leaves untouched stays pure black, which is a key colour.
        cairo_set_source_rgb(cr.get(), 0, 0, 0);
        cairo_paint(cr.get());
        // Text settings are fixed here rather than left to the surface's defaults, which keeps
        // legends consistent.
        cairo_font_options_t* fo = cairo_font_options_create();
        cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_SLIGHT);
        cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_ON);
        cairo_set_font_options(cr.get(), fo);
        cairo_font_options_destroy(fo);
        picture.draw(cr.get());
    }
    cairo_surface_flush(surface.get());

    RgbImage img(picture.width, picture.height);
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < picture.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t p = row[x];
            // A pixel is a native 32-bit word, 0x00RRGGBB; the casts drop the higher bits, so
            // 0x00102030 becomes (16, 32, 48).
            Rgb8 c{std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)};
            // Has to happen before quantise, which would otherwise keep this colour as a key.
            if (!picture.window && c == kKeyWindow) c = kKeyBlack;
            img.at(x, y) = c;
        }
    }
    return img;
}

// Repeats the naming and order used in writeModule; change the two together.
std::vector<std::string> outputNames(const Module& module) {
    std::vector<std::string> names;
    for (const Picture& p : module.pictures) names.push_back(std::to_string(p.resource) + ".bmp");
    if (module.hasClick) names.emplace_back("click.wav");
    return names;
}

std::string writeModule(const Module& module, const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return "cannot create output directory " + dir.string() + ": " + ec.message();

    for (const Picture& p : module.pictures) {
        const auto path = dir / (std::to_string(p.resource) + ".bmp");
        // The first failure ends the run, and files already written stay in place.
        if (auto err = writeFile(path, encodeBmp(quantise(render(p)))); !err.empty()) return err;
    }
    if (module.hasClick)
        if (auto err = writeFile(dir / "click.wav", clickWav()); !err.empty()) return err;
    return {};
}

}  // namespace artgen
