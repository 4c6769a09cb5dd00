// The bench's run command with a simulator, as a user meets it: no simulator
// there yet (said once, the panel flies on and ends well), and the command
// lines it refuses.
#include <sys/wait.h>

#include <cstdlib>

#include "replay_panel.h"

namespace {

using namespace replay_test;

// Runs the built bench program through the shell as a user would and judges it only by its exit
// code and printed text. Both tests make a work directory, pass it to run_bench with an argument
// string, and look for fragments of the expected messages in the BenchRun that comes back.
struct BenchRun {
    int exit_code;
    std::string out;
};

BenchRun run_bench(const fs::path& dir, const std::string& arguments) {
    // The shell splits this line, so paths in it must hold no spaces. Errors join the output in
    // out.txt, which each run overwrites.
    const std::string command = std::string(WEXA_BENCH) + " " + arguments + " --state-dir " + (dir / "state").string() +
                                " >" + (dir / "out.txt").string() + " 2>&1 </dev/null";
    const int status = std::system(command.c_str());
    // A bench ended by a signal gives -1, which matches no expected code.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir / "out.txt")};
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(RunWithSimulator, NoSimulatorThereIsSaidAndThePanelFliesOn) {
    WorkDirectory work;
    const BenchRun run = run_bench(work.path(), "run --simulator flightgear --datagram-port 0 --command-port 0 --quit-after 2");
    // Two seconds at 18 cycles a second make the 36 cycles looked for below.
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(contains(run.out, "yet: is the simulator started? (the panel waits for it)")) << run.out;
    EXPECT_TRUE(contains(run.out, "flew 36 cycles")) << run.out;
    EXPECT_TRUE(contains(run.out, "simulator: 0 datagrams, 0 taken")) << run.out;
}

TEST(RunWithSimulator, CommandLinesItRefuses) {
    WorkDirectory work;
    // The temporary stream closes at the semicolon, so the file is complete before the bench reads
    // it.
    std::ofstream(work.path() / "bad.bridge") << "read speed = IAS\n";
    struct Case {
        std::string arguments;
        int exit_code;
        const char* said;
    };
    // Options that are missing or clash exit with 2; a map or namespace that cannot be used exits
    // with 1.
    const Case cases[] = {
        {"run --quit-after 1", 2, "--feed-port or --simulator"},
        {"run --simulator flightgear --feed-port 5000", 2, "excludes"},
        {"run --simulator " + (work.path() / "none.bridge").string(), 1, "none.bridge cannot be read"},
        {"run --simulator " + (work.path() / "bad.bridge").string(), 1, "bad.bridge:1: unknown quantity 'speed'"},
        {"run --simulator flightgear --simulator-namespace /nonexistent/ns", 1, "cannot open the network namespace /nonexistent/ns"},
    };
    for (const Case& c : cases) {
        const BenchRun run = run_bench(work.path(), c.arguments);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.arguments << "\n" << run.out;
        EXPECT_TRUE(contains(run.out, c.said)) << c.arguments << "\n" << run.out;
    }
}

}  // namespace
