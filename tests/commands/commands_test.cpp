// The bench program as a user meets it: each way a flight used to lose work
// or say too little, run through wexa-bench itself. Every case checks the
// message (file and line where there is one), the exit code, and that what
// the flight made was kept: the gauges' state, and every output file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

const std::string kBench = WEXA_BENCH;
const std::string kGauges = WEXA_GAUGE_DIR;
const std::string kTestGauges = WEXA_TEST_GAUGE_DIR;

// Three gauges that click, tune and count: a master switch, a NAV/COM head
// (its standbys go to the settings store) and the tachometer (the hour meter).
const std::string kPanel =
    "panel 400 120\n"
    "gauge brannoc at 0 0 size 100\n"
    "gauge morvane at 100 0 size 200\n"
    "gauge kalvoder at 300 0 size 100\n";

// Battery and alternator on, standbys tuned and one sent, the engine running.
const std::string kFlightStart =
    "click brannoc 65 50\n"
    "click brannoc 20 50\n"
    "click morvane 160 20\n"
    "click morvane 220 20\n"
    "click morvane 110 80\n"
    "engine start\n"
    "throttle 0.8\n"
    "run 20\n"
    "mark tuned\n";

fs::path fresh_dir(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("wexa-bench-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct BenchRun {
    int exit_code;
    std::string out, err;
};

// The shell command that runs the bench in `dir` (or `cwd`), its transcript
// and errors into files. A --state-dir of the test's own unless one is given;
// `prefix` is a command the bench runs under (env, setpriv, prlimit).
std::string bench_command(const fs::path& dir, const std::string& arguments, const std::string& prefix = "",
                          const fs::path& cwd = {}) {
    std::string state = has(arguments, "--state-dir") ? "" : " --state-dir '" + (dir / "state").string() + "'";
    return "cd '" + (cwd.empty() ? dir : cwd).string() + "' && exec " + prefix + " " + kBench + state + " " +
           arguments + " </dev/null >'" + (dir / "out.txt").string() + "' 2>'" + (dir / "err.txt").string() + "'";
}

BenchRun run_bench(const fs::path& dir, const std::string& arguments, const std::string& prefix = "",
                   const fs::path& cwd = {}) {
    const int status = std::system(bench_command(dir, arguments, prefix, cwd).c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir / "out.txt"), read_file(dir / "err.txt")};
}

// The bench with its transcript and errors in one stream, through a pipe
// (a file-size limit on the bench does not reach the pipe's reader).
BenchRun run_bench_merged(const fs::path& dir, const std::string& arguments, const std::string& prefix = "") {
    const std::string command = "cd '" + dir.string() + "' && " + prefix + " " + kBench + " --state-dir '" +
                                (dir / "state").string() + "' " + arguments + " </dev/null 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output, output};
}

// A bench left running; its process id is the bench's own.
pid_t start_bench(const fs::path& dir, const std::string& arguments, const std::string& prefix = "") {
    const std::string command = bench_command(dir, arguments, prefix);
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Waits for the bench `pid` to write `text` into `file`; false once it ended
// without, or (only a hung bench) after two minutes.
bool wait_for_text(pid_t pid, const fs::path& file, const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < until) {
        if (has(read_file(file), text)) return true;
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
            return has(read_file(file), text);  // ended: what it wrote is all there is
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

BenchRun finish_bench(const fs::path& dir, pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir / "out.txt"), read_file(dir / "err.txt")};
}

// The animation ends with its closing chunk: it was finished, not cut short.
bool animation_finished(const fs::path& path) {
    const std::string bytes = read_file(path);
    return bytes.size() > 20 && bytes.compare(0, 4, "\x89PNG") == 0 &&
           bytes.compare(bytes.size() - 8, 4, "IEND") == 0;
}

// Every output a flight with --out makes, there and finished.
void expect_outputs_finished(const fs::path& out, const std::string& context) {
    EXPECT_TRUE(animation_finished(out / "panel.apng")) << context;
    const std::string events = read_file(out / "events.txt");
    EXPECT_TRUE(has(events, "from morvane")) << context << "\n" << events.substr(0, 500);
    EXPECT_FALSE(has(events, "from ?")) << context << ": every event keeps its sender";
    EXPECT_TRUE(has(read_file(out / "named.txt"), "at the end of the flight:")) << context;
    EXPECT_GT(fs::file_size(out / "clicks.wav"), 44u) << context;
}

// ------------------------------------------------------------ bad input

TEST(BadInput, EveryBadLineIsAFileLineErrorAndTheFlightEndsAsStopDoes) {
    struct Case {
        std::string flight;      // after kFlightStart
        std::string message;     // after "bad.flight:<line>: "
        int line;                // counted in the lines after kFlightStart
    };
    const std::string megabyte(1 << 20, 'x');
    const Case cases[] = {
        {"run 4294967297\n", "the cycle count must be a whole number from 0 to 2147483647, not '4294967297'", 1},
        {"run 99999999999999999999999999\n", "the cycle count must be a whole number from 0 to 2147483647", 1},
        {"run -5\n", "the cycle count must be a whole number from 0", 1},
        {"run 1e308s\n", "the time in seconds must be a number from 0 to", 1},
        {"run 1x\n", "the cycle count must be a whole number from 0 to 2147483647, not '1x'", 1},
        {"set nav1_frequency abc\n", "the value must be a whole number from 0 to 4294967295, not 'abc'", 1},
        {"set nav1_frequency 1e3\n", "the value must be a whole number from 0 to 4294967295, not '1e3'", 1},
        {"set mixture 1e400\n", "the value must be a number", 1},
        // Values a switch or a radio cannot hold, set or held.
        {"set nav_lights 1000\n", "the value must be a number from 0 to 1, not '1000'", 1},
        {"hold com1_frequency 0x99999\n", "the value must be a COM frequency code 0x1800 to 0x3697", 1},
        {"set nav1_frequency 0x1A00\n", "the value must be a NAV frequency code", 1},
        {"release no_such_variable\n", "unknown host variable 'no_such_variable'", 1},
        {"run 1\ndrag morvane 0 0 0 2147483648 2\n",
         "y2 must be a whole number from -2147483648 to 2147483647, not '2147483648'", 2},
        {"press morvane 10 10\nmove -2147483649 10\n", "x must be a whole number from -2147483648 to 2147483647", 2},
        {"click morvane 4294967306 10\n", "x must be a whole number from -2147483648 to 2147483647", 1},
        {"drag morvane 1 1 18 40 0\n", "the number of steps must be a whole number from 1", 1},
        {"throttle 2\n", "the throttle must be a number from 0 to 1, not '2'", 1},
        {megabyte + "\n", "unknown command 'xxxxxxxxxx", 1},
        {"load \"yorlen\n", "a quote is not closed: \"yorlen", 1},
        {std::string("run 1\nlo\0ad yorlen\n", 18), "unknown command 'lo\\x00ad'", 2},
    };
    const fs::path dir = fresh_dir("bad-input");
    write_file(dir / "test.panel", kPanel);
    for (const Case& c : cases) {
        const std::string context = c.flight.substr(0, 60);
        fs::remove_all(dir / "out");
        write_file(dir / "bad.flight", kFlightStart + c.flight);
        const BenchRun run = run_bench(dir, "--panel test.panel --out out --frame-every 6 bad.flight");
        EXPECT_EQ(run.exit_code, 1) << context << run.err;
        const std::string where = "bad.flight:" + std::to_string(9 + c.line) + ": ";
        EXPECT_TRUE(has(run.err, where + c.message)) << context << "\n" << run.err.substr(0, 500);
        // A line of a megabyte is neither echoed nor quoted whole.
        EXPECT_LT(run.err.size(), 1000u) << context;
        EXPECT_LT(run.out.size(), 20000u) << context;
        // What was flown before the bad line is kept.
        EXPECT_TRUE(has(run.out, "> stop")) << context;
        expect_outputs_finished(dir / "out", context);
    }
    fs::remove_all(dir);
}

TEST(BadInput, ALineThatFailsBeforeAnyCycleStillLeavesTheOutputs) {
    const fs::path dir = fresh_dir("early-error");
    write_file(dir / "early.flight", "load morvane\nstart\nclick morvane 110 80\nrun 1x\n");
    const BenchRun run = run_bench(dir, "--out out early.flight");
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_TRUE(has(run.err, "early.flight:4: the cycle count must be a whole number")) << run.err;
    EXPECT_TRUE(has(read_file(dir / "out" / "events.txt"), "(com1_set) value "));
    EXPECT_TRUE(has(read_file(dir / "out" / "events.txt"), "from morvane at cycle 0"));
    EXPECT_TRUE(animation_finished(dir / "out" / "panel.apng"));
    fs::remove_all(dir);
}

TEST(BadInput, NumbersAreDecimalUnlessHexAndAByteOrderMarkIsSkipped) {
    const fs::path dir = fresh_dir("numbers");
    write_file(dir / "bom.flight", "\xEF\xBB\xBFload yorlen\nrun 010\nmark ten\nrun 0x10\nmark twenty-six\n");
    const BenchRun run = run_bench(dir, "--out out --no-animation bom.flight");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has(run.out, "(cycle 10)")) << run.out;
    EXPECT_TRUE(has(run.out, "(cycle 26)")) << run.out;
    // A panel file with a byte-order mark, and numbers in hex.
    write_file(dir / "bom.panel", "\xEF\xBB\xBFpanel 0x100 010\ngauge yorlen at 0 0\n");
    const BenchRun panel = run_bench(dir, "--panel bom.panel --out out2 --no-animation");
    EXPECT_EQ(panel.exit_code, 0) << panel.err;
    EXPECT_TRUE(has(panel.out, "-> 01-panel.png")) << panel.out;
    fs::remove_all(dir);
}

TEST(BadInput, OptionsReadNumbersAsFlightsDo) {
    struct Case {
        std::string arguments;
        std::string message;
    };
    const Case cases[] = {
        {"--frame-every 1x", "--frame-every: the value must be a whole number from 1 to 64800, not '1x'"},
        {"--frame-every 0", "--frame-every: the value must be a whole number from 1 to 64800, not '0'"},
        {"--frame-every 99999999999999999999", "--frame-every: the value must be a whole number"},
        {"--quit-after 5x", "--quit-after: the value must be a number"},
    };
    const fs::path dir = fresh_dir("options");
    write_file(dir / "one.flight", "load yorlen\nrun 1\n");
    for (const Case& c : cases) {
        const BenchRun run = run_bench(dir, c.arguments + " one.flight");
        EXPECT_EQ(run.exit_code, 2) << c.arguments;
        EXPECT_TRUE(has(run.err, c.message)) << c.arguments << "\n" << run.err;
        EXPECT_FALSE(fs::exists(dir / "state")) << c.arguments << ": refused before anything was touched";
    }
    const BenchRun hex = run_bench(dir, "--frame-every 0x12 --out out one.flight");
    EXPECT_EQ(hex.exit_code, 0) << hex.err;
    fs::remove_all(dir);
}

TEST(BadInput, ModulePathsStartWhereTheUserOrThePanelFileStands) {
    const fs::path dir = fresh_dir("module-paths");
    fs::create_directories(dir / "panels" / "mine");
    fs::create_directories(dir / "elsewhere");
    fs::copy_file(kGauges + "/yorlen.so", dir / "panels" / "mine" / "lever.so");
    fs::create_directories(dir / "panels" / "a-directory.so");
    write_file(dir / "panels" / "text.so", "not a module\n");
    struct Case {
        std::string panel;   // written to panels/test.panel; "" for none
        std::string flight;  // written to the flight; "" for none
        fs::path cwd;
        int exit_code;
        std::string expected;  // in the transcript (exit 0) or the errors
    };
    const Case cases[] = {
        // A panel's module path is read from the panel file's directory, from wherever the bench starts.
        {"panel 100 200\ngauge ./mine/lever.so at 0 0\n", "", dir / "elsewhere", 0, "state directory:"},
        // A 'load' line's path is read from where the user stands.
        {"", "load ./panels/mine/lever.so\nstart\n", dir, 0, "loaded lever"},
        {"", "load ./panels/a-directory.so\n", dir, 1, "a-directory.so is a directory, not a gauge module"},
        {"", "load ./panels/text.so\n", dir, 1, "text.so is not a gauge module this host can load"},
        {"", "load ./nowhere.so\n", dir, 1, "nowhere.so does not exist"},
        {"panel 100 200\ngauge ./a-directory.so at 0 0\n", "", dir, 1,
         "test.panel:2: module file " + (dir / "panels" / "a-directory.so").string() + " is a directory"},
    };
    for (const Case& c : cases) {
        std::string arguments;
        if (!c.panel.empty()) {
            write_file(dir / "panels" / "test.panel", c.panel);
            arguments += " --panel " + (dir / "panels" / "test.panel").string();
        }
        if (!c.flight.empty()) {
            write_file(dir / "test.flight", c.flight);
            arguments += " " + (dir / "test.flight").string();
        }
        const BenchRun run = run_bench(dir, arguments, "", c.cwd);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.panel << c.flight << run.err;
        EXPECT_TRUE(has(c.exit_code == 0 ? run.out : run.err, c.expected))
            << c.panel << c.flight << "\n" << run.out << run.err;
    }
    // A directory given as the flight is no flight at all.
    const BenchRun directory = run_bench(dir, "elsewhere");
    EXPECT_EQ(directory.exit_code, 1);
    EXPECT_TRUE(has(directory.err, "elsewhere is a directory, not a file")) << directory.err;
    fs::remove_all(dir);
}

TEST(BadInput, InteractiveWithoutADisplayTouchesNothing) {
    const fs::path dir = fresh_dir("no-display");
    write_file(dir / "one.panel", "panel 100 120\ngauge state_fault at 0 0\n");
    const BenchRun run = run_bench(dir, "--interactive --gauges " + kTestGauges + " --panel one.panel",
                                   "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER");
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_TRUE(has(run.err, "interactive mode needs a display")) << run.err;
    EXPECT_FALSE(fs::exists(dir / "state")) << "the state directory is made only for a flight";
    EXPECT_FALSE(has(run.err, "state:")) << "no gauge was started or killed: " << run.err;
    fs::remove_all(dir);
}

// ------------------------------------------------------------ the state directory

TEST(StateDirectory, ASecondBenchIsRefusedAndAnInterruptEndsTheFlightAsStopDoes) {
    // The settings store as a flight that ends with 'stop' leaves it.
    const fs::path reference = fresh_dir("reference");
    write_file(reference / "test.panel", kPanel);
    write_file(reference / "ref.flight", kFlightStart + "stop\n");
    const BenchRun flown = run_bench(reference, "--panel test.panel ref.flight");
    ASSERT_EQ(flown.exit_code, 0) << flown.err;
    const std::string store = read_file(reference / "state" / "registry.reg");
    ASSERT_TRUE(has(store, "WXRAD001")) << store;

    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string context = "signal " + std::to_string(signal);
        const fs::path dir = fresh_dir("interrupted");
        write_file(dir / "test.panel", kPanel);
        write_file(dir / "long.flight", kFlightStart + "run 100000s\n");
        const pid_t first = start_bench(dir, "--panel test.panel --out out --frame-every 18 long.flight");
        // Waits for the bench to have written its first mark: it holds the state directory and has flown.
        ASSERT_TRUE(wait_for_text(first, dir / "out.txt", "-> 01-tuned.png")) << context << read_file(dir / "err.txt");

        // A second bench on the same state directory is refused, naming the first.
        const fs::path second = fresh_dir("second");
        const BenchRun refused =
            run_bench(second, "--state-dir " + (dir / "state").string() + " " + (dir / "long.flight").string());
        EXPECT_EQ(refused.exit_code, 1) << context;
        EXPECT_TRUE(has(refused.err, "is in use by another bench (process " + std::to_string(first) + ")"))
            << refused.err;
        EXPECT_FALSE(has(refused.out, "> ")) << "the second bench flew nothing";
        fs::remove_all(second);

        kill(first, signal);
        const BenchRun run = finish_bench(dir, first);
        EXPECT_EQ(run.exit_code, 128 + signal) << context << run.err;
        EXPECT_TRUE(has(run.out, "ending the flight as 'stop' does)\n> stop")) << context << run.out;
        EXPECT_EQ(read_file(dir / "state" / "registry.reg"), store) << context << ": the standbys were saved";
        EXPECT_EQ(fs::file_size(dir / "state" / "KALVODER.DAT"), 20u) << context;
        expect_outputs_finished(dir / "out", context);
        fs::remove_all(dir);
    }
    fs::remove_all(reference);
}

TEST(StateDirectory, AnInterruptClosesTheWindowAndEndsTheFlightAsStopDoes) {
    const fs::path dir = fresh_dir("interrupted-window");
    write_file(dir / "test.panel", kPanel);
    // A window without a screen. SDL's video drivers leave what they allocated
    // in libraries they unload; the leak checker (in the sanitizer build)
    // would take that for the bench's.
    const pid_t bench = start_bench(dir, "--interactive --panel test.panel",
                                    "env SDL_VIDEODRIVER=offscreen ASAN_OPTIONS=detect_leaks=0");
    // Waits for the bench to say its window is open (or for it to end, where no window can open).
    const bool window = wait_for_text(bench, dir / "out.txt", "interactive:");
    if (!window && has(read_file(dir / "err.txt"), "interactive mode cannot")) {
        finish_bench(dir, bench);
        GTEST_SKIP() << "no window here: " << read_file(dir / "err.txt");
    }
    ASSERT_TRUE(window) << read_file(dir / "err.txt");
    kill(bench, SIGTERM);
    const BenchRun run = finish_bench(dir, bench);
    EXPECT_EQ(run.exit_code, 128 + SIGTERM) << run.err;
    EXPECT_TRUE(has(run.out, "(interrupted by SIGTERM: ending the flight as 'stop' does)\n> stop")) << run.out;
    EXPECT_TRUE(has(read_file(dir / "state" / "registry.reg"), "WXRAD001")) << "the radios saved their settings";
    fs::remove_all(dir);
}

TEST(StateDirectory, ADirectoryThatCannotKeepTheStateIsRefusedBeforeTheFlight) {
    // As root every permission is granted: the cases that need a permission
    // refused run the bench as the same user without the right to override
    // one. It stays the owner of the state directory (the bench refuses
    // another user's) and may still read and search anything, so it reaches
    // its own binary wherever the tree stands, even in a private folder.
    const std::string unprivileged = geteuid() == 0 ? "setpriv --bounding-set=-dac_override" : "";
    struct Case {
        std::string name;
        std::string prefix;  // run the bench under this
        std::string message;
    };
    const Case cases[] = {
        {"read-only", unprivileged, "cannot write in the state directory"},
        {"full", "prlimit --fsize=0", "cannot write in the state directory"},
        {"store-is-a-directory", "", "registry.reg is not a file, so the radios' settings store cannot be kept"},
        {"meter-is-a-directory", "", "KALVODER.DAT is not a file, so the engine hour meter's reading cannot be kept"},
        {"state-is-a-file", "", "is not a directory"},
        {"store-cannot-be-read", unprivileged,
         "registry.reg cannot be read and written (Permission denied), so the radios' settings store cannot be kept"},
    };
    for (const Case& c : cases) {
        const fs::path dir = fresh_dir("unwritable");
        write_file(dir / "one.flight", "load yorlen\nstart\nrun 1\n");
        fs::create_directories(dir / "state");
        if (c.name == "read-only") fs::permissions(dir / "state", fs::perms::owner_read | fs::perms::owner_exec |
                                                                      fs::perms::others_read | fs::perms::others_exec);
        if (c.name == "store-is-a-directory") fs::create_directories(dir / "state" / "registry.reg");
        if (c.name == "meter-is-a-directory") fs::create_directories(dir / "state" / "KALVODER.DAT");
        if (c.name == "store-cannot-be-read") {
            fs::permissions(dir / "state", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec);  // the directory is writable; the file is not
            write_file(dir / "state" / "registry.reg", "[HKEY_CURRENT_USER\\SOFTWARE\\WEXA]\n");
            fs::permissions(dir / "state" / "registry.reg", fs::perms::none);
        }
        if (c.name == "state-is-a-file") {
            fs::remove_all(dir / "state");
            write_file(dir / "state", "");
        }
        const BenchRun run = run_bench_merged(dir, "one.flight", c.prefix);
        EXPECT_EQ(run.exit_code, 1) << c.name << run.err;
        EXPECT_TRUE(has(run.err, c.message)) << c.name << "\n" << run.err;
        EXPECT_FALSE(has(run.out, "> load")) << c.name << ": no gauge flew";
        fs::permissions(dir / "state", fs::perms::all);
        fs::remove_all(dir);
    }
}

TEST(StateDirectory, TemporaryFilesAKilledBenchLeftAreRemoved) {
    const fs::path dir = fresh_dir("stray");
    fs::create_directories(dir / "state" / "KALVODER.TMP.d");
    for (const char* name : {"registry.reg.tmp-4711", "KALVODER.TMP", "KALVODER.DAT.tmp.4711.2", "wexa-bench.probe-4711",
                             "notes.txt"}) {
        write_file(dir / "state" / name, "left behind");
    }
    write_file(dir / "one.flight", "load yorlen\nstart\nrun 1\n");
    const BenchRun run = run_bench(dir, "one.flight");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    for (const char* name : {"registry.reg.tmp-4711", "KALVODER.TMP", "KALVODER.DAT.tmp.4711.2", "wexa-bench.probe-4711"}) {
        EXPECT_FALSE(fs::exists(dir / "state" / name)) << name;
        EXPECT_TRUE(has(run.out, "removed " + std::string(name))) << run.out;
    }
    EXPECT_TRUE(fs::exists(dir / "state" / "notes.txt")) << "only temporary files go";
    EXPECT_TRUE(fs::exists(dir / "state" / "KALVODER.TMP.d")) << "a directory is not a save's temporary file";
    fs::remove_all(dir);
}

TEST(StateDirectory, AStateFaultIsSaidWhereItHappensAndTheExitCodeSaysSo) {
    const fs::path dir = fresh_dir("state-fault");
    write_file(dir / "fault.flight", "load state_fault\nstart\nrun 2\nshow\nrun 2\nshow\n");
    const BenchRun run = run_bench(dir, "--gauges " + kTestGauges + " fault.flight");
    EXPECT_EQ(run.exit_code, 4) << run.err;
    EXPECT_TRUE(has(run.err, "wexa-bench: state: FAULT.DAT: cannot write FAULT.DAT.tmp: No space left on device"))
        << run.err;
    EXPECT_TRUE(has(run.err, "wexa-bench: state: FAULT.DAT: cannot replace FAULT.DAT when the gauge is killed"))
        << run.err;
    // Said as it happened: the first fault, on the third update, comes
    // during the transcript's second 'run'.
    const std::string both = run_bench_merged(dir, "--gauges " + kTestGauges + " fault.flight").out;
    const size_t fault = both.find("No space left on device");
    ASSERT_NE(fault, std::string::npos) << both;
    EXPECT_GT(fault, both.rfind("> run 2")) << both;
    EXPECT_LT(fault, both.rfind("> show")) << both;
    fs::remove_all(dir);
}

// ------------------------------------------------------------ outputs

TEST(Outputs, AFileThatCannotBeWrittenIsAnError) {
    const fs::path dir = fresh_dir("full-disk");
    write_file(dir / "test.panel", kPanel);
    write_file(dir / "test.flight", kFlightStart + "stop\n");
    for (const std::string name : {"events.txt", "named.txt", "panel.apng", "clicks.wav", "01-tuned.png"}) {
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        fs::create_symlink("/dev/full", dir / "out" / name);  // a disk that is always full
        const BenchRun run = run_bench(dir, "--panel test.panel --out out test.flight");
        EXPECT_EQ(run.exit_code, 1) << name << run.err;
        EXPECT_TRUE(has(run.err, (dir / "out" / name).string())) << name << "\n" << run.err;
        if (name == "events.txt") EXPECT_FALSE(has(run.out, "events)")) << "no event count for a file not written";
    }
    // The transcript itself.
    const std::string command = "cd '" + dir.string() + "' && " + kBench + " --state-dir state --panel test.panel " +
                                "test.flight </dev/null >/dev/full 2>err.txt";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_TRUE(has(read_file(dir / "err.txt"), "the transcript could not be written")) << read_file(dir / "err.txt");
    EXPECT_TRUE(has(read_file(dir / "state" / "registry.reg"), "WXRAD001")) << "the flight flew on and was saved";
    fs::remove_all(dir);
}

TEST(Outputs, EventsNameTheirSenderAfterStopAndNamedShowsTheWholeBus) {
    const fs::path dir = fresh_dir("bus");
    write_file(dir / "bus.flight",
               "load brannoc\nload pellun\nload morvane\nstart\nclick morvane 110 80\nrun 2\nnamed\nmark on\nstop\n");
    const BenchRun run = run_bench(dir, "--out out --no-animation bus.flight");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string events = read_file(dir / "out" / "events.txt");
    EXPECT_TRUE(has(events, "from morvane")) << events;
    EXPECT_FALSE(has(events, "from ?")) << events;
    // Every name the master switch binds, owned or not.
    std::istringstream transcript(run.out.substr(run.out.find("> named")));
    int bound = 0, unowned = 0, owned = 0;
    std::string line;
    std::getline(transcript, line);
    while (std::getline(transcript, line) && line.rfind("  ", 0) == 0) {
        bound += has(line, "bound by brannoc") ? 1 : 0;
        unowned += has(line, ": no owner (bound by brannoc)") ? 1 : 0;
        owned += has(line, "(owned by pellun; bound by brannoc)") ? 1 : 0;
    }
    EXPECT_EQ(bound, 41) << run.out;
    EXPECT_GE(owned, 1) << run.out;
    EXPECT_EQ(unowned + owned, 41) << run.out;
    EXPECT_TRUE(has(read_file(dir / "out" / "named.txt"), "no owner (bound by brannoc)"));
    fs::remove_all(dir);
}

}  // namespace

namespace {

TEST(Outputs, TheVideoMakerIsGivenTheUsersPathsAsTheyAre) {
    // A stand-in for ffmpeg that notes the path it was asked to write.
    const fs::path dir = fresh_dir("video");
    fs::create_directories(dir / "bin");
    write_file(dir / "bin" / "ffmpeg", "#!/bin/sh\nfor last; do :; done\nprintf '%s' \"$last\" > \"$STAND_IN_NOTE\"\n");
    fs::permissions(dir / "bin" / "ffmpeg", fs::perms::owner_all);
    write_file(dir / "one.flight", "load yorlen\nrun 3\n");
    const std::string out = "out'$(touch made-by-the-shell)'";
    // Quoted for the test's own shell, so that only the bench could run the command in it.
    std::string quoted = "'";
    for (char c : out) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    const BenchRun run = run_bench(dir, "--out " + quoted + " one.flight",
                                   "env STAND_IN_NOTE='" + (dir / "note.txt").string() + "' PATH='" +
                                       (dir / "bin").string() + ":/usr/bin:/bin'");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(read_file(dir / "note.txt"), (dir / out / "panel.mp4").string());
    EXPECT_FALSE(fs::exists(dir / "made-by-the-shell"));
    EXPECT_FALSE(fs::exists(dir / "state" / "made-by-the-shell"));
    fs::remove_all(dir);
}

}  // namespace
