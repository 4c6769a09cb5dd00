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
#include <cstddef>
#include <cstdint>

namespace CLI {
class App;
class Validator;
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

// Creates the state directory, locks it for the rest of the run (a second
// bench is refused with the holder's process id), checks that it can be
// written, removes temporary files a killed bench left, works in it and tells
// the platform stand-ins. False, with the reason on `errors`, when it cannot.
bool enter_state_directory(const std::filesystem::path& state_dir, std::ostream& out, std::ostream& errors);

// Prints on `errors` every state file fault the platform stand-ins reported
// since the last call (a store that could not be saved: its file and why),
// flushing `out` first so the message stands where it happened in the
// transcript. Returns how many were new.
size_t report_state_faults(std::ostream& out, std::ostream& errors);
// Faults reported in this run so far.
size_t state_faults_so_far();
// At the end of a run: reports the faults not yet shown and returns the exit
// code, kStateLostExitCode when the run would otherwise have ended well but
// some state was not kept.
int exit_code_after_state_faults(int exit_code, std::ostream& out, std::ostream& errors);

// Exit codes every command shares.
inline constexpr int kFailedExitCode = 1;      // an error: bad input, a gauge or an output file that failed
inline constexpr int kUsageExitCode = 2;       // the command line is wrong
inline constexpr int kStateLostExitCode = 4;   // the flight flew, but its state was not (all) kept
// Speeds a replay or a live run may be flown at, times real time: slow
// enough to watch one cycle at a time, fast enough that a cycle's wait is
// still a sensible number.
inline constexpr double kSlowestSpeed = 0.001;
inline constexpr double kFastestSpeed = 10000;

// Ended by a signal: the shells' convention.
inline int interrupted_exit_code(int signal) { return 128 + signal; }

// Interrupts. After catch_interrupts(), SIGINT, SIGTERM and SIGHUP no longer
// end the process at once: they set a flag the command's loop checks
// (interrupt_signal()), so it can end its flight the way 'stop' does and
// finish its files. A second interrupt ends the process at once. A closed
// pipe or a file-size limit becomes a write error instead of a silent end.
void catch_interrupts();
// The signal that asked the run to end, 0 while none did.
int interrupt_signal();
// "SIGINT" and the like.
const char* signal_name(int signal);

// Transforms for numeric options, with the flights' strict reading: a whole
// number (decimal unless 0x) or a decimal real, in [min, max].
CLI::Validator whole_number(int64_t min, int64_t max);
CLI::Validator real_number(double min, double max);

// The commands.
void register_fly_command(CLI::App& app, Command& run);
void register_replay_command(CLI::App& app, Command& run);
void register_run_command(CLI::App& app, Command& run);
void register_serve_command(CLI::App& app, Command& run);
// The commands only the bench that draws has (replay, run, serve); none on
// the 32-bit bench.
void register_drawing_commands(CLI::App& app, Command& run);

}  // namespace bench
