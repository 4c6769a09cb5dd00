// The bench's window (SDL2).
//
// Reads:  the mouse over the window, the keyboard.
// Drives: press / move / release on the gauge under the pointer (window
//         pixels -> panel pixels -> the gauge's background pixels), the
//         aircraft model's controls, and one host cycle every 1/18 s. The
//         window is redrawn only where the panel changed; between cycles the
//         bench sleeps.
//
// Keys: Up / Down pitch (nose down / up, as a stick), Left / Right bank,
// Page Up / Page Down throttle, E engine on / off, L wings level, Tab the next
// highlight selection of the radios, Escape or Q quits.
#include "interactive.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "render/draw.h"

namespace bench {

namespace {

// Selections the radios' displays highlight (NAV/COM and NAV/ADF frequency
// digits); Tab steps through them, 0 is none.
constexpr int32_t kSelections[] = {0, 4, 5, 6, 7, 8, 9, 19, 20, 21};

std::string status_of(flight::AircraftPanel& host) {
    const auto& c = host.aircraft().controls();
    std::ostringstream title;
    title << "WEXA bench - engine " << (c.engine_running ? "running" : "stopped") << ", throttle "
          << std::lround(c.throttle * 100) << "%, pitch " << std::lround(c.pitch_target) << ", bank "
          << std::lround(c.bank_target) << ", selection " << host.highlight_selection();
    return title.str();
}

void on_key(flight::AircraftPanel& host, SDL_Keycode key, bool& quit) {
    auto& c = host.aircraft().controls();
    switch (key) {
        case SDLK_UP: c.pitch_target = std::max(-40.0, c.pitch_target - 2.0); break;
        case SDLK_DOWN: c.pitch_target = std::min(40.0, c.pitch_target + 2.0); break;
        case SDLK_LEFT: c.bank_target = std::max(-60.0, c.bank_target - 5.0); break;
        case SDLK_RIGHT: c.bank_target = std::min(60.0, c.bank_target + 5.0); break;
        case SDLK_PAGEUP: c.throttle = std::min(1.0, c.throttle + 0.1); break;
        case SDLK_PAGEDOWN: c.throttle = std::max(0.0, c.throttle - 0.1); break;
        case SDLK_e: c.engine_running = !c.engine_running; break;
        case SDLK_l: c.pitch_target = c.bank_target = 0.0; break;
        case SDLK_TAB: {
            const auto* at = std::find(std::begin(kSelections), std::end(kSelections), host.highlight_selection());
            const auto* next = (at == std::end(kSelections) || at + 1 == std::end(kSelections)) ? std::begin(kSelections) : at + 1;
            host.set_highlight_selection(*next);
            break;
        }
        case SDLK_ESCAPE:
        case SDLK_q: quit = true; break;
        default: break;
    }
}

}  // namespace

bool display_available(std::string& why) {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && *driver) return true;  // the user chose one (offscreen, kmsdrm...)
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x && *x) || (wayland && *wayland)) return true;
    why = "interactive mode needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set "
          "(try xvfb-run, or fly a script with --out to get pictures)";
    return false;
}

int run_interactive(flight::AircraftPanel& host, const host::PanelLayout& layout, const InteractiveOptions& options,
                    std::ostream& out, std::ostream& errors) {
    if (std::string why; !display_available(why)) {
        errors << "wexa-bench: " << why << "\n";
        return kNoDisplayExitCode;
    }
    // The bench's own interrupt handling ends the flight in good order; SDL
    // would otherwise put its handlers in their place.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        errors << "wexa-bench: interactive mode cannot open a display: " << SDL_GetError() << "\n";
        return kNoDisplayExitCode;
    }
    // Unless the user chose a driver, the window must reach the display the
    // environment names: when that server does not answer, SDL falls back to
    // a driver that shows nothing, and the flight would go on unseen.
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!(chosen && *chosen) && (driver == nullptr || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0))) {
        const char* x = std::getenv("DISPLAY");
        errors << "wexa-bench: interactive mode cannot reach the display " << (x && *x ? x : "named by WAYLAND_DISPLAY")
               << " (no server answers there); the window would show nowhere\n";
        SDL_Quit();
        return kNoDisplayExitCode;
    }
    SDL_Window* window = SDL_CreateWindow(status_of(host).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          layout.width, layout.height, SDL_WINDOW_RESIZABLE);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                                        layout.width, layout.height)
                                    : nullptr;
    if (!texture) {
        errors << "wexa-bench: interactive mode cannot open a window: " << SDL_GetError() << "\n";
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
        return kNoDisplayExitCode;
    }
    out << "interactive: mouse on the gauges; Up/Down pitch, Left/Right bank, PgUp/PgDn throttle, E engine, "
           "L level, Tab selection, Q quits\n"
        << std::flush;

    render::Canvas canvas(layout.width, layout.height);
    render::PanelRenderer painter;
    host::Gauge* held = nullptr;
    const Uint64 start = SDL_GetTicks64();
    Uint64 next_cycle = start;
    bool quit = false;
    std::string title;

    // Window pixels to panel pixels: the window may have been resized.
    auto to_panel = [&](int wx, int wy, int& px, int& py) {
        int ww = 1, wh = 1;
        SDL_GetWindowSize(window, &ww, &wh);
        px = static_cast<int>(std::floor(wx * double(layout.width) / std::max(ww, 1)));
        py = static_cast<int>(std::floor(wy * double(layout.height) / std::max(wh, 1)));
    };

    // Sleeps until the next host cycle is due or something happens in the
    // window; the panel is drawn and shown only when it changed, so a panel
    // at rest costs next to nothing.
    bool show = true;  // the window needs the picture again (first frame, exposed, resized)
    auto handle = [&](const SDL_Event& event) {
        int px = 0, py = 0, gx = 0, gy = 0;
        try {
            switch (event.type) {
                case SDL_QUIT: quit = true; break;
                case SDL_KEYDOWN: on_key(host, event.key.keysym.sym, quit); break;
                case SDL_MOUSEBUTTONDOWN:
                    if (event.button.button != SDL_BUTTON_LEFT) break;
                    to_panel(event.button.x, event.button.y, px, py);
                    if (host::Gauge* g = host::gauge_at(host, px, py, gx, gy); g && host.press(*g, gx, gy)) held = g;
                    break;
                case SDL_MOUSEMOTION:
                    if (!held) break;
                    to_panel(event.motion.x, event.motion.y, px, py);
                    host::to_gauge_pixels(*held, px, py, gx, gy);
                    host.move(gx, gy);
                    break;
                case SDL_MOUSEBUTTONUP:
                    if (event.button.button != SDL_BUTTON_LEFT) break;
                    host.release();
                    held = nullptr;
                    break;
                case SDL_WINDOWEVENT: show = true; break;
                default: break;
            }
        } catch (const host::HostError& e) {
            // A gauge that faults in its handler stops; the panel flies on.
            errors << "wexa-bench: " << e.what() << "\n";
            held = nullptr;
        }
    };

    while (!quit) {
        const Uint64 before = SDL_GetTicks64();
        const int wait = next_cycle > before ? static_cast<int>(next_cycle - before) : 0;
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, wait)) {
            handle(event);
            while (SDL_PollEvent(&event)) handle(event);
        }
        const Uint64 now = SDL_GetTicks64();
        if (options.quit_after_seconds > 0 && now - start >= options.quit_after_seconds * 1000) quit = true;
        if (options.stop_requested && options.stop_requested()) quit = true;
        // Host cycles at 18 a second of wall time; a slow frame catches up.
        for (int catch_up = 0; now >= next_cycle && catch_up < 18; ++catch_up) {
            try {
                host.cycle();
            } catch (const host::HostError& e) {
                errors << "wexa-bench: " << e.what() << "\n";
            }
            next_cycle += 1000 / 18;
        }
        if (now >= next_cycle) next_cycle = now + 1000 / 18;

        const render::PanelChange change = painter.draw_panel(canvas, host, layout.background);
        if (change.changed) {
            const SDL_Rect rect{change.x, change.y, change.width, change.height};
            const auto* pixels = reinterpret_cast<const unsigned char*>(canvas.row(change.y)) + change.x * 4;
            SDL_UpdateTexture(texture, &rect, pixels, canvas.stride());
            show = true;
        }
        if (show) {
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
            SDL_RenderPresent(renderer);
            show = false;
        }
        if (std::string now_title = status_of(host); now_title != title) {
            title = now_title;
            SDL_SetWindowTitle(window, title.c_str());
        }
    }

    if (!options.screenshot.empty()) {
        std::string error;
        if (!canvas.write_png(options.screenshot, error)) errors << "wexa-bench: " << error << "\n";
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

}  // namespace bench
