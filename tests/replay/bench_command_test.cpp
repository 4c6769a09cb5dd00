// The bench's replay and run commands as a user runs them: what they write,
// what they say about a damaged log, and a live run fed over the loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "replay_panel.h"

namespace {

using namespace replay_test;

// What one finished run left behind; exit_code is -1 when the shell that started the bench did not
// exit normally.
struct BenchRun {
    int exit_code;
    std::string out;
    std::string err;
};

// Runs the bench through the shell and blocks until it ends. The shell splits `arguments` into
// words. Runs given the same `dir` share one state directory and overwrite the same out.txt and
// err.txt, so both are read back before the next run.
BenchRun run_bench(const fs::path& dir, const std::string& arguments) {
    const std::string command = std::string(WEXA_BENCH) + " " + arguments + " --state-dir " + (dir / "state").string() +
                                " >" + (dir / "out.txt").string() + " 2>" + (dir / "err.txt").string() + " </dev/null";
    const int status = std::system(command.c_str());
    // std::system gives a wait status, not an exit code, so it has to be unpacked before a test
    // can compare it with 0, 1 or 2.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir / "out.txt"), read_file(dir / "err.txt")};
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ReplayCommand, OurCircuitWithPicturesPlotAndSummary) {
    WorkDirectory work;
    const fs::path dir = work.path();
    // The switches set by a flight script run alongside: battery and
    // alternator after a minute of log, and a picture of our own.
    std::ofstream(dir / "switches.flight") << "run 60s\nclick brannoc 65 50\nclick brannoc 20 50\nrun 5\nmark master-on\n";
    const BenchRun run = run_bench(dir, "replay " + data_file("circuit.csv").string() + " --as-fast-as-possible --no-animation --out " +
                                            (dir / "out").string() + " --mark-every 5 --script " + (dir / "switches.flight").string());
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    // The numbers agree with the tally below: three head lines, 811 replayed rows and 1 skipped
    // row make 815 lines, so the cut line is the last one.
    EXPECT_TRUE(contains(run.err, "wexa-bench: circuit.csv:815: the last line is cut short (19 of 55 fields): skipped")) << run.err;
    EXPECT_TRUE(contains(run.out, "log: 811 rows replayed, 1 skipped, 1 repeated seconds")) << run.out;
    EXPECT_TRUE(contains(run.out, "hour meter: 0000.1 -> 0000.3")) << run.out;

    // The numbers run on through marks, extremes and whole minutes alike, so one picture more or
    // fewer renames those after it. The mark comes from the script, minute-5 and minute-10 from
    // --mark-every 5.
    const std::vector<std::string> pictures = {"01-start.png",         "02-master-on.png",  "03-highest-rpm.png",
                                               "04-steepest-right-bank.png", "05-minute-5.png", "06-steepest-left-bank.png",
                                               "07-minute-10.png",     "08-end.png"};
    for (const auto& picture : pictures) {
        EXPECT_TRUE(fs::exists(dir / "out" / picture)) << picture << "\n" << run.out;
    }
    EXPECT_FALSE(fs::exists(dir / "out" / "panel.apng"));
    const std::string plot = read_file(dir / "out" / "plot.png");
    // The eight bytes that begin every PNG file. An empty plot fails the comparison instead of
    // throwing, because substr(0, 8) of an empty string is empty.
    EXPECT_EQ(plot.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const std::string summary = read_file(dir / "out" / "summary.txt");
    // The leading line break ties a quantity to the start of a line, so the same word in the
    // middle of a sentence does not count.
    for (const char* quantity : {"\nrpm: largest difference", "\npitch:", "\nbank:", "\nfuel pressure:", "\nCOM1:", "\nNAV1:", "\nNAV2:"}) {
        EXPECT_TRUE(contains(summary, quantity)) << quantity << "\n" << summary;
    }
    EXPECT_FALSE(contains(summary, "not compared")) << summary;
    // The master switch came on a minute in: the bus shows it at the mark.
    EXPECT_TRUE(contains(read_file(dir / "out" / "named.txt"), "at mark master-on")) << read_file(dir / "out" / "named.txt");
}

TEST(ReplayCommand, DamagedLogsAndColumnMaps) {
    WorkDirectory work;
    const fs::path dir = work.path();
    const std::string head = "#airframe_info, airframe_name=\"Tug\"\n#units\n";
    std::ofstream(dir / "no-rpm.csv") << head << "Lcl Date, Lcl Time, Pitch, Roll\n2026-05-14, 09:00:00, 1, 2\n";
    std::ofstream(dir / "faults.csv") << head << "Lcl Date, Lcl Time, E1 RPM, Pitch, Roll\n"
                                      << "2026-05-14, 09:00:00, 2000, 1, 2\n"
                                      << "2026-05-14, 09:00:01, -5, 400, 2\n"
                                      << "2026-05-14, 08:00:02, 2000, 1, 2\n"
                                      << "2026-05-14, 09:00:03, 2000, 1, 2\n";
    std::ofstream(dir / "tug.csv") << head << "Date, Time, Engine RPM, Pitch, Bank\n2026-05-14, 09:00:00, 2000, 1, 2\n"
                                   << "2026-05-14, 09:00:01, 2100, 1, 2\n";
    // Pitch is not listed because the log already uses its built-in column name; a map needs to
    // name just the columns that differ.
    std::ofstream(dir / "tug.map") << "date = Date\ntime = Time\nrpm = Engine RPM\nroll = Bank\n";
    std::ofstream(dir / "bad.map") << "rpm = Engine RPM\nbank = Bank\n";

    BenchRun run = run_bench(dir, "replay --as-fast-as-possible " + (dir / "no-rpm.csv").string());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(contains(run.err, "wexa-bench: no-rpm.csv:3: the column names lack 'E1 RPM' (rpm)")) << run.err;

    run = run_bench(dir, "replay --as-fast-as-possible " + (dir / "faults.csv").string());
    // Bad rows and fields are reported but do not fail the replay; a missing required column, as
    // in the run before, does.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "faults.csv:5: column 3 (E1 RPM): -5 rpm is out of range (0 to 5000): the value before is held")) << run.err;
    EXPECT_TRUE(contains(run.err, "faults.csv:5: column 4 (Pitch): 400 degrees is out of range")) << run.err;
    EXPECT_TRUE(contains(run.err, "faults.csv:6: column 2 (Lcl Time): time 08:00:02 runs backwards")) << run.err;
    EXPECT_TRUE(contains(run.out, "log: 3 rows replayed, 1 skipped")) << run.out;
    EXPECT_TRUE(contains(run.out, "2 bad fields held")) << run.out;

    run = run_bench(dir, "replay --as-fast-as-possible --columns " + (dir / "tug.map").string() + " " + (dir / "tug.csv").string());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "replaying tug.csv (Tug): 0:01 of log, 2 rows")) << run.out;
    EXPECT_TRUE(contains(run.out, "\nrpm: largest difference")) << run.out;

    run = run_bench(dir, "replay --as-fast-as-possible --columns " + (dir / "bad.map").string() + " " + (dir / "tug.csv").string());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(contains(run.err, "bad.map:2: unknown quantity 'bank'")) << run.err;

    run = run_bench(dir, "replay --speed 2 --as-fast-as-possible " + (dir / "tug.csv").string());
    // Exit code 2 marks a wrong command line, apart from the 1 given for input that cannot be
    // used.
    EXPECT_EQ(run.exit_code, 2) << "a speed and as fast as possible at once is a usage error";
}

// The bench left running with its transcript read through a pipe; each
// line read is kept. `until` reads up to the first line holding `text`, or
// to the end of the transcript; only a bench hung for minutes ends it early.
struct RunningBench {
    // Stays -1 if the pipe cannot be made and becomes -1 if the fork fails, so a test checks for a
    // value above 0 before using it.
    pid_t pid = -1;
    int transcript = -1;
    std::string out;

    // Forks and executes the bench directly, without a shell between, so `pid` is the bench itself
    // and a signal sent to it arrives there. Its errors go to err.txt, outside the transcript.
    RunningBench(const fs::path& dir, const std::vector<std::string>& arguments) {
        int ends[2];
        if (::pipe(ends) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(ends[1], STDOUT_FILENO);
            const int err = ::open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err, STDERR_FILENO);
            const int nothing = ::open("/dev/null", O_RDONLY);
            ::dup2(nothing, STDIN_FILENO);
            ::close(ends[0]);
            // execv wants an array of char* closed by a null pointer. The pointers lead into
            // `arguments`, which stays alive in the child until execv replaces the process.
            std::vector<char*> argv{const_cast<char*>(WEXA_BENCH)};
            for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(WEXA_BENCH, argv.data());
            ::_exit(127);
        }
        ::close(ends[1]);
        // The parent has just closed its own copy of the write end; with that still open, read
        // would never report the end of the transcript.
        transcript = ends[0];
    }

    bool until(const std::string& text) {
        // One deadline for the whole call: each pass polls for the time left, so a bench that
        // keeps printing without the wanted text cannot extend it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        // An empty text is tested first because find("") matches at once, which would stop the
        // reading before the end. Searching all of `out` finds text split between two reads, and
        // text read by an earlier call.
        while (text.empty() || out.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready{transcript, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
            char buffer[4096];
            const ssize_t got = ::read(transcript, buffer, sizeof buffer);
            // End of the transcript or a read error: a success when the caller waited for the end,
            // a failure when the text never came.
            if (got <= 0) return text.empty();
            out.append(buffer, static_cast<size_t>(got));
        }
        return true;
    }

    // Reads the transcript to its end; the exit code (-1 for a hang or a crash).
    int finish() {
        // A bench that outlasts the deadline is killed first, or waitpid could block forever. Call
        // this once, since it reaps the process and closes the pipe.
        const bool ended = until("");
        if (!ended) ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(transcript);
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST(ReplayCommand, AnInterruptEndsTheReplayWithItsOutputsWritten) {
    WorkDirectory work;
    const fs::path dir = work.path();
    // In real time the circuit takes 13 minutes; Ctrl-C comes once the bench
    // says it is replaying (waits for its "replaying" line).
    RunningBench bench(dir, {"replay", data_file("circuit.csv").string(), "--no-animation", "--out", (dir / "out").string(),
                             "--state-dir", (dir / "state").string()});
    // Must come before the kill: kill with a pid of -1 would signal every process this user may
    // signal.
    ASSERT_GT(bench.pid, 0);
    // The result is checked after finish(), so that a failure here still leaves the bench reaped
    // and the pipe closed.
    const bool began = bench.until("replaying circuit.csv");
    ::kill(bench.pid, SIGINT);
    const int exit_code = bench.finish();
    ASSERT_TRUE(began) << bench.out << read_file(dir / "err.txt");
    // 130 is 128 + 2, the shell convention for SIGINT. finish() would give -1 had the signal
    // itself ended the process, so the bench caught it and exited by itself.
    EXPECT_EQ(exit_code, 130) << bench.out << read_file(dir / "err.txt");
    // The text stops after the first digit of the seconds, so it accepts 0:00 to 0:09 of log,
    // however quickly the signal arrives.
    EXPECT_TRUE(contains(bench.out, "interrupted at 0:0")) << bench.out;
    EXPECT_TRUE(contains(read_file(dir / "out" / "summary.txt"), "\nrpm: largest difference")) << bench.out;
    EXPECT_TRUE(fs::exists(dir / "out" / "plot.png"));
    EXPECT_TRUE(fs::exists(dir / "state" / "registry.reg")) << "the radios saved their standbys at kill";
}

// Binding to port 0 lets the system choose a free port, and getsockname tells which. The socket is
// closed again so that the bench can bind that port itself.
uint16_t free_udp_port() {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

TEST(RunCommand, AnotherProgramDrivesThePanelLive) {
    WorkDirectory work;
    const fs::path dir = work.path();
    const uint16_t port = free_udp_port();
    const std::string command = std::string(WEXA_BENCH) + " run --feed-port " + std::to_string(port) +
                                " --quit-after 2 --state-dir " + (dir / "state").string() + " 2>&1";
    std::FILE* bench = ::popen(command.c_str(), "r");
    ASSERT_NE(bench, nullptr);

    // Once it listens (waits for its "listening for samples" line), samples
    // ten times a second while the panel flies, until its transcript ends:
    // however late this side gets to send, the panel gets the samples.
    std::string output;
    char buffer[512];
    while (!contains(output, "listening for samples") && std::fgets(buffer, sizeof buffer, bench) != nullptr) output += buffer;
    std::atomic<bool> ended{false};
    // The thread borrows `ended` and `port` by reference, so it must be joined before they go out
    // of scope. No ASSERT may stand between here and the join: its early return would destroy a
    // running thread and end the test program.
    std::thread sender([&] {
        const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::string sample = "E1 RPM=2400, Pitch=5, Roll=-15";
        while (!ended) {
            ::sendto(s, sample.data(), sample.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the feed's pace, not a wait
        }
        ::close(s);
    });

    while (std::fgets(buffer, sizeof buffer, bench) != nullptr) output += buffer;
    // Set once the transcript has ended; the sender sees it after at most about one pause, and the
    // join then returns.
    ended = true;
    sender.join();
    const int status = ::pclose(bench);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_TRUE(contains(output, "listening for samples on 127.0.0.1 port " + std::to_string(port))) << output;
    // Two seconds at 18 cycles a second make 36.
    EXPECT_TRUE(contains(output, "flew 36 cycles;")) << output;
    EXPECT_TRUE(contains(output, "0 faults; tachometer 2400 rpm, horizon pitch 5 bank -15")) << output;
}

// Outputs that cannot be written make a live run fail, as they make a
// flight or a replay fail: here the output directory would lie inside a file.
TEST(RunCommand, OutputsThatCannotBeWrittenAreAnError) {
    WorkDirectory work;
    const fs::path dir = work.path();
    std::ofstream(dir / "a-file") << "not a directory\n";
    // A path below a regular file cannot be created by any user, root included, so the failure
    // does not depend on permissions.
    const BenchRun run = run_bench(dir, "run --feed-port 0 --quit-after 0.2 --out " + (dir / "a-file" / "out").string());
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_TRUE(contains(run.err, "cannot create the output directory")) << run.err;
    // 0.2 seconds at 18 cycles a second is 3.6, which comes out as 4 whole cycles.
    EXPECT_TRUE(contains(run.out, "flew 4 cycles")) << run.out << "the run itself flies on";
}

}  // namespace
