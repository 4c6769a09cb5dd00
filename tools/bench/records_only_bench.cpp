// The 32-bit bench, which flies the shipped .gau files, draws nothing: its
// outputs are the records alone, it has no window, and the commands that
// show the panel (replay, run, serve) are the drawing bench's.
#include <CLI/CLI.hpp>

#include <memory>

#include "bench.h"
#include "interactive.h"
#include "outputs.h"
#include "records.h"

namespace bench {

std::unique_ptr<Outputs> open_outputs(flight::AircraftPanel& panel, const host::PanelLayout&,
                                      const OutputOptions& options) {
    return std::make_unique<FlightRecords>(panel, options.directory);
}

bool bench_draws() { return false; }

void register_drawing_commands(CLI::App&, Command&) {}

bool display_available(std::string& why) {
    why = "this bench draws nothing and has no window; --interactive is the native bench's";
    return false;
}

int run_interactive(flight::AircraftPanel&, const host::PanelLayout&, const InteractiveOptions&, std::ostream&,
                    std::ostream& errors) {
    std::string why;
    display_available(why);
    errors << "wexa-bench: " << why << "\n";
    return kUsageExitCode;
}

}  // namespace bench
