// Where the bench works: the state directory, and the options that name it.
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>

#include "bench.h"
#include "host/pe_module.h"
#include "platform/native.h"

namespace bench {

std::filesystem::path default_state_directory() {
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "wexa-bench";
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::filesystem::path(home) / ".local" / "state" / "wexa-bench";
    }
    return std::filesystem::current_path() / "wexa-bench-state";
}

void add_panel_options(CLI::App& command, PanelOptions& options) {
#if defined(WEXA_SHIPPED_GAUGE_DIR)
    options.gauges = WEXA_SHIPPED_GAUGE_DIR;
#else
    options.gauges = WEXA_NATIVE_GAUGE_DIR;
#endif
    options.state_dir = default_state_directory();
    command.add_option("--gauges", options.gauges, "Directory of the gauge modules")->capture_default_str();
    command.add_option("--gau", options.shipped,
                       "Fly the shipped .gau files of this directory (the 32-bit bench, build/i386/bin/wexa-bench)");
    command.add_option("--state-dir", options.state_dir,
                       "What a flight keeps for the next one: the radios' settings store, the hour meter's file")
        ->capture_default_str();
    command.add_option("--panel", options.panel_file, "Panel file: which gauges stand where");
}

void make_absolute(PanelOptions& options) {
    std::error_code ec;
    for (auto* path : {&options.gauges, &options.shipped, &options.state_dir, &options.panel_file}) {
        if (!path->empty()) *path = std::filesystem::absolute(*path, ec);
    }
}

bool choose_gauges(PanelOptions& options, std::ostream& errors) {
    if (options.shipped.empty()) return true;
    if (!host::can_run_pe_modules()) {
        errors << "wexa-bench: this bench flies the native modules; the shipped .gau files fly on the 32-bit bench"
                  " (cmake --preset i386 && cmake --build --preset i386; run build/i386/bin/wexa-bench under"
                  " qemu-i386)\n";
        return false;
    }
    options.gauges = options.shipped;
    return true;
}

bool enter_state_directory(const std::filesystem::path& state_dir, std::ostream& out, std::ostream& errors) {
    std::error_code ec;
    std::filesystem::create_directories(state_dir, ec);
    if (ec) {
        errors << "wexa-bench: cannot create the state directory " << state_dir << ": " << ec.message() << "\n";
        return false;
    }
    std::filesystem::current_path(state_dir, ec);
    if (ec) {
        errors << "wexa-bench: cannot work in " << state_dir << ": " << ec.message() << "\n";
        return false;
    }
    platform_set_state_directory(state_dir.c_str());
    out << "state directory: " << state_dir.string() << "\n";
    return true;
}

}  // namespace bench
