// wexa-bench: the panel host's command line. Flies scripted flights on a panel
// of gauge modules (the default command); `--help` lists every command.
#include <CLI/CLI.hpp>

#include "bench.h"

int main(int argc, char** argv) {
    CLI::App app{"wexa-bench: flies the WEXA panel gauges on Linux", "wexa-bench"};
    app.require_subcommand(0, 1);
    app.footer(
        "Exit codes: 0 all went well; 1 an error (bad input, a gauge or an output file that failed); 2 a usage "
        "error; 3 no display for --interactive; 4 a state file could not be kept; 128 + n ended by signal n "
        "(the flight is first ended as 'stop' ends it).");
    bench::Command run;
    bench::register_fly_command(app, run);
    // The 32-bit bench draws nothing: no replay pictures or plot, nothing to serve.
    bench::register_drawing_commands(app, run);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help is a parse "error" that exits 0; every real one is a usage
        // error, exit code 2 as command-line programs have it.
        const int code = app.exit(e);
        return code == 0 ? 0 : bench::kUsageExitCode;
    }
    return run ? run() : 0;
}
