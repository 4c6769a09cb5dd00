// The bench's window: the panel drawn live, the mouse on the real gauges,
// the keyboard on the aircraft model.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <ostream>

#include "flight/aircraft_panel.h"
#include "host/panel.h"

namespace bench {

// Exit code when there is no display to open a window on.
inline constexpr int kNoDisplayExitCode = 3;

struct InteractiveOptions {
    double quit_after_seconds = 0;          // 0: until the window is closed
    std::filesystem::path screenshot;       // written when the window closes, if set
    std::function<int()> stop_requested;    // non-zero closes the window (an interrupt)
};

// Whether a window can be opened here; false with the reason (for the user)
// when there is no display. Asked before any gauge starts.
bool display_available(std::string& why);

// Flies the started panel in a window until it is closed. Returns the exit
// code: 0, or kNoDisplayExitCode with a message on `errors` when no display
// can be opened.
int run_interactive(flight::AircraftPanel& host, const host::PanelLayout& layout, const InteractiveOptions& options,
                    std::ostream& out, std::ostream& errors);

}  // namespace bench
