// The bench's command line: one program, several commands.
//
//   wexa-bench [options] [<script>]     fly a scripted flight (the default command)
//   wexa-bench <command> [options] ...  the other commands register themselves here
//
// Each command adds its options to the command line and, when chosen, leaves
// what it will run in `run`; main() parses, then runs it. What every command
// that flies a panel shares (where the gauges are, the state directory) lives
// here too, so each command sets them up the same way.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

namespace CLI {
class App;
}

namespace bench {

// What a chosen command does; returns the process's exit code.
using Command = std::function<int()>;

// Options every command that flies a panel takes.
struct PanelOptions {
    std::filesystem::path gauges;     // directory of the gauge modules
    std::filesystem::path shipped;    // --gau: directory of shipped .gau files
    std::filesystem::path state_dir;  // what a flight keeps for the next one
    std::filesystem::path panel_file;
};

// Adds --gauges, --gau, --state-dir and --panel to a command, with their
// defaults.
void add_panel_options(CLI::App& command, PanelOptions& options);

// The per-user state directory: $XDG_STATE_HOME/wexa-bench, else
// ~/.local/state/wexa-bench.
std::filesystem::path default_state_directory();

// Makes the options' paths absolute from where the user stands (before the
// bench moves into the state directory).
void make_absolute(PanelOptions& options);

// Settles where the gauges come from: --gau names the shipped files, which
// only the 32-bit bench can fly. False, with the reason on `errors`, when
// this bench cannot fly what was asked for.
bool choose_gauges(PanelOptions& options, std::ostream& errors);

// Creates the state directory, works in it and tells the platform stand-ins.
// False, with the reason on `errors`, when it cannot.
bool enter_state_directory(const std::filesystem::path& state_dir, std::ostream& out, std::ostream& errors);

// The commands.
void register_fly_command(CLI::App& app, Command& run);
void register_replay_command(CLI::App& app, Command& run);
void register_run_command(CLI::App& app, Command& run);
void register_serve_command(CLI::App& app, Command& run);

}  // namespace bench
