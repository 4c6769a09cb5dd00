// The bench against a hostile but fair user: requests that are wrong or slow,
// a state directory others can reach, input that never ends, options out of
// any sensible range, outputs that cannot be written. Whatever comes, the
// gauges are killed and their state saved, and the exit code tells the truth.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"

namespace {

// Every read of the bench's answers has a bound only a hung serve reaches.
int connect_to_with_bound(int port) { return connect_to(port, 20); }

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kBench = WEXA_BENCH;
const std::string kCircuitLog = WEXA_CIRCUIT_LOG;
const std::string kDefaultPanel = WEXA_DEFAULT_PANEL_FILE;

fs::path fresh_dir(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("wexa-robust-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    return dir;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Polls until `ready` says yes; a generous bound only a hang reaches.
bool wait_until(const std::function<bool()>& ready, double seconds = 30) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ready();
}

struct Finished {
    int exit_code;
    std::string out, err;
};

// The bench run to its end in `dir` by the shell, with `arguments` (and a
// state directory of the test's unless given) and what `shell_tail` adds
// (redirections); `prefix` runs it under prlimit and the like.
Finished run_bench(const fs::path& dir, const std::string& arguments, const std::string& prefix = "",
              const std::string& out_to = "") {
    const std::string state = has(arguments, "--state-dir") ? "" : " --state-dir '" + (dir / "state").string() + "'";
    const std::string out = out_to.empty() ? "'" + (dir / "out.txt").string() + "'" : out_to;
    // The subcommand comes first; --state-dir goes after it.
    std::string command = arguments;
    const size_t space = command.find(' ');
    const std::string first = command.substr(0, space);
    if (first == "replay" || first == "run" || first == "serve") {
        command.insert(space == std::string::npos ? command.size() : space, state);
    } else {
        command = state + " " + command;
    }
    const std::string shell = "cd '" + dir.string() + "' && exec " + prefix + " " + kBench + " " + command +
                              " </dev/null >" + out + " 2>'" + (dir / "err.txt").string() + "'";
    const int status = std::system(shell.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir / "out.txt"), read_file(dir / "err.txt")};
}

// ------------------------------------------------------------ a running `serve`

class Served {
public:
    Served(const fs::path& dir, const std::string& arguments) : dir_(dir) {
        const std::string out = (dir / "out.txt").string(), err = (dir / "err.txt").string();
        pid_ = fork();
        if (pid_ == 0) {
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(o, 1);
            dup2(e, 2);
            const std::string command = "exec " + kBench + " serve --port 0 --state-dir '" + (dir / "state").string() +
                                        "' " + arguments + " </dev/null";
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready when it says where it listens.
        const std::regex listening(R"(serving the panel at http://127\.0\.0\.1:(\d+)/)");
        wait_until([&] {
            std::smatch found;
            const std::string text = read_file(dir / "out.txt");
            if (!std::regex_search(text, found, listening)) return false;
            port_ = std::stoi(found[1]);
            return true;
        });
    }
    ~Served() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    int port() const { return port_; }
    pid_t pid() const { return pid_; }

    // Sends the signal and waits for the end; the exit code, or -1 for a
    // bench that did not end by itself.
    int stop(int signal) {
        kill(pid_, signal);
        int status = 0;
        const bool ended = wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 60);
        ended_ = ended;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string out() const { return read_file(dir_ / "out.txt"); }
    std::string err() const { return read_file(dir_ / "err.txt"); }
    std::string store() const { return read_file(dir_ / "state" / "registry.reg"); }

private:
    fs::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    bool ended_ = false;
};

// Reads until the header ends (and `body_too`, until the connection closes).
std::string receive(int fd, bool body_too) {
    std::string reply;
    char buffer[65536];
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        reply.append(buffer, static_cast<size_t>(got));
        if (!body_too && has(reply, "\r\n\r\n")) break;
    }
    return reply;
}

// One request as raw bytes on a connection of its own; the whole answer.
std::string request(int port, const std::string& bytes) {
    const int fd = connect_to_with_bound(port);
    if (fd < 0) return "";
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    const std::string reply = receive(fd, true);
    close(fd);
    return reply;
}

std::string get(int port, const std::string& target) {
    return request(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

std::string status_line(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

// A panel far wider than the default one, still legal.
std::string wide_panel() {
    std::string text = read_file(kDefaultPanel);
    return std::regex_replace(text, std::regex(R"(\npanel \d+ )"), "\npanel 8200 ");
}

// Each way a request can go wrong, and a slow client, against a running
// server: the request gets its 4xx, the server answers the next one, and the
// interrupt that follows ends the server 128 + n with the radios' standbys
// saved (the store holds them only once the radios were killed).
TEST(ServeUnderAttack, EveryBadRequestIsRefusedAndAnInterruptStillSavesTheRadios) {
    std::string chunked = "POST /api/mouse HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                          "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (int i = 0; i < 20; ++i) chunked += "1000\r\n" + std::string(4096, ' ') + "\r\n";
    chunked += "0\r\n\r\n";
    struct Case {
        std::string name;
        std::string request;  // raw bytes; empty: a slow client instead
        std::string status;
        int signal;
        bool wide_panel = false;
    };
    const Case cases[] = {
        {"invalid byte in the path", "GET /%FF HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", "400", SIGINT},
        {"invalid byte in the query", "GET /api/frame?scale=%FF HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
         "400", SIGTERM},
        {"invalid byte in a gauge's name", "GET /api/gauges/%C3%28 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
         "400", SIGINT},
        {"chunked body past the limit", chunked, "413", SIGINT},
        {"picture larger than the server draws",
         "GET /api/frame?after=0&scale=4 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", "400", SIGHUP, true},
        {"slow client", "", "", SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = fresh_dir("serve");
        std::string panel;
        if (c.wide_panel) {
            write_file(dir / "wide.panel", wide_panel());
            panel = "--panel '" + (dir / "wide.panel").string() + "'";
        }
        Served served(dir, panel);
        ASSERT_GT(served.port(), 0) << served.err();
        EXPECT_FALSE(has(served.store(), "WXRAD001")) << "the radios save their standbys when killed, not before";

        std::atomic<bool> trickling{true};
        std::thread slow;
        if (c.request.empty()) {
            // A header byte every 200 ms, for as long as the test lets it.
            const int fd = connect_to_with_bound(served.port());
            ASSERT_GE(fd, 0);
            slow = std::thread([fd, &trickling] {
                const std::string header = "GET /api/panel HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(4000, 'a');
                for (size_t i = 0; trickling && i < header.size(); ++i) {
                    if (send(fd, &header[i], 1, MSG_NOSIGNAL) != 1) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
                close(fd);
            });
        } else {
            const std::string reply = request(served.port(), c.request);
            EXPECT_TRUE(has(status_line(reply), " " + c.status + " ")) << reply.substr(0, 300);
            EXPECT_TRUE(has(reply, "{\"error\":")) << "a refusal says why: " << reply.substr(0, 300);
        }
        EXPECT_TRUE(has(status_line(get(served.port(), "/api/panel")), " 200 ")) << "the server answers the others";

        const int exit_code = served.stop(c.signal);
        trickling = false;
        if (slow.joinable()) slow.join();
        EXPECT_EQ(exit_code, 128 + c.signal) << served.err();
        EXPECT_TRUE(has(served.out(), "stopping: killing the gauges, saving what they keep")) << served.out();
        EXPECT_TRUE(has(served.store(), "\"WXRAD001\"=hex:")) << "the standbys were saved:\n" << served.store();
        EXPECT_FALSE(has(served.err(), "terminate")) << served.err();
        fs::remove_all(dir);
    }
}

// Browser tabs each hold a live stream: past the bound they are refused,
// and the server keeps workers for everything else.
// The port is one bench's alone: a second bench asking for it is refused,
// not given a share of the first one's connections (nor the first one's
// clients a share of the second's panel).
TEST(ServeUnderAttack, ASecondBenchOnTheSamePortIsRefused) {
    const fs::path dir = fresh_dir("same-port");
    Served first(dir, "");
    ASSERT_GT(first.port(), 0) << first.err();
    const fs::path second_dir = fresh_dir("same-port-second");
    // Bounded: a second bench that is wrongly let listen would serve for ever.
    const Finished second = run_bench(second_dir, "serve --port " + std::to_string(first.port()), "timeout 60");
    EXPECT_EQ(second.exit_code, 1) << second.out << second.err;
    EXPECT_TRUE(has(second.err, "cannot listen on 127.0.0.1 port " + std::to_string(first.port()))) << second.err;
    EXPECT_EQ(first.stop(SIGINT), 128 + SIGINT) << first.err();
    fs::remove_all(second_dir);
    fs::remove_all(dir);
}

TEST(ServeUnderAttack, ManyLiveStreamsDoNotTakeEveryWorker) {
    const fs::path dir = fresh_dir("streams");
    Served served(dir, "");
    ASSERT_GT(served.port(), 0) << served.err();
    std::vector<int> streams;
    for (int i = 0; i < 8; ++i) {
        const int fd = connect_to_with_bound(served.port());
        ASSERT_GE(fd, 0);
        const std::string open = "GET /api/live HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        send(fd, open.data(), open.size(), MSG_NOSIGNAL);
        const std::string answer = receive(fd, false);
        EXPECT_TRUE(has(status_line(answer), " 200 ")) << "stream " << i << ": " << answer.substr(0, 200);
        streams.push_back(fd);
    }
    const std::string ninth = get(served.port(), "/api/live");
    EXPECT_TRUE(has(status_line(ninth), " 503 ")) << ninth.substr(0, 300);
    EXPECT_TRUE(has(ninth, "live views open")) << ninth.substr(0, 300);
    for (int i = 0; i < 12; ++i) {
        EXPECT_TRUE(has(status_line(get(served.port(), "/api/panel")), " 200 ")) << "request " << i;
    }
    EXPECT_EQ(served.stop(SIGINT), 128 + SIGINT) << served.err();
    EXPECT_TRUE(has(served.store(), "\"WXRAD001\"=hex:"));
    for (int fd : streams) close(fd);
    fs::remove_all(dir);
}

// True when the server listening on `port` has taken every connection made
// to it: none waits in its listening socket's queue, none is half-open.
// (A client's connect can return before the server took the connection, so
// the order clients connect in is not the order the server serves them.)
// True when the server has taken `count` connections on its port: that many
// of its own sockets there, none half-open, none waiting to be accepted. A
// client's connect() alone does not say so: past the listening socket's room
// the system answers with SYN cookies, and the server learns of such a
// connection only at its next packet.
bool server_took_connections(int port, size_t count) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    char ours[8];
    std::snprintf(ours, sizeof ours, ":%04X", port);
    size_t taken = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        if (local.size() < 5 || local.compare(local.size() - 5, 5, ours) != 0) continue;
        if (state == "03") return false;                                               // half-open
        if (state == "0A" && queues.substr(queues.find(':') + 1) != "00000000") return false;  // not yet taken
        taken += state == "01" ? 1 : 0;                                                // the server's end
    }
    return taken >= count;
}

// More slow clients than the server has workers, each sending a header byte
// a second: each is cut once its request's time is up, a normal request is
// answered as soon as a worker is free, and an interrupt afterwards still
// saves the radios.
TEST(ServeUnderAttack, SlowClientsBeyondTheWorkersAreCutAndThePageAnswers) {
    constexpr size_t kWorkers = 24;  // 8 for live streams, 16 for the rest
    constexpr size_t kSlow = kWorkers + 8;
    constexpr auto kRequestTime = std::chrono::seconds(10);
    const fs::path dir = fresh_dir("slow");
    Served served(dir, "");
    ASSERT_GT(served.port(), 0) << served.err();

    // Each slow client on a thread of its own, so that none waits for
    // another's connection: a byte more each second (the header never
    // ends) until the server ends the connection; two minutes only if the
    // server let it trickle on.
    const std::string header = "GET /api/panel HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    std::array<int, kSlow> fds;
    fds.fill(-1);
    std::array<Clock::duration, kSlow> lasted{};
    std::array<Clock::time_point, kSlow> first_byte_sent{};
    std::array<std::string, kSlow> answers;
    std::array<std::atomic<bool>, kSlow> ended{};
    std::atomic<size_t> connected{0};
    std::vector<std::thread> slow;
    for (size_t i = 0; i < kSlow; ++i) {
        slow.emplace_back([&, i] {
            fds[i] = connect_to_with_bound(served.port());
            if (fds[i] < 0) {
                ADD_FAILURE() << "slow client " << i << " could not connect";
                ++connected;
                return;
            }
            const auto began = Clock::now();
            first_byte_sent[i] = began;
            send(fds[i], header.data(), 1, MSG_NOSIGNAL);
            ++connected;
            auto byte_due = began + 1s;
            for (size_t next = 1; Clock::now() < began + 120s && !ended[i];) {
                pollfd watched{fds[i], POLLIN, 0};
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(byte_due - Clock::now());
                if (poll(&watched, 1, static_cast<int>(std::max<int64_t>(wait.count(), 0))) > 0) {
                    char buffer[4096];
                    const ssize_t got = recv(fds[i], buffer, sizeof buffer, 0);
                    if (got > 0) answers[i].append(buffer, static_cast<size_t>(got));
                    if (got <= 0) {
                        lasted[i] = Clock::now() - began;
                        ended[i] = true;
                    }
                } else if (Clock::now() >= byte_due) {
                    const char byte = next < header.size() ? header[next] : 'a';
                    ++next;
                    send(fds[i], &byte, 1, MSG_NOSIGNAL);
                    byte_due += 1s;
                }
            }
        });
    }
    // Waits until the server has taken every slow client's connection.
    EXPECT_TRUE(wait_until([&] { return connected == kSlow && server_took_connections(served.port(), kSlow); }, 60));

    // The normal request waits behind them all for a worker.
    const int fd = connect_to_with_bound(served.port());
    ASSERT_GE(fd, 0);
    timeval patience{90, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    const auto asked = Clock::now();
    const std::string normal = "GET /api/panel HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    send(fd, normal.data(), normal.size(), MSG_NOSIGNAL);
    const std::string answer = receive(fd, false);
    const auto answered = Clock::now();
    const auto waited = answered - asked;
    // The slow clients had every worker, so no worker was free for the normal
    // request before the first slow one was cut, which is a whole request
    // time after a slow client began at the earliest. (Whether that client's
    // 408 shows on its own socket before the normal answer arrives is not
    // for the test to count on: TCP keeps no order between two connections,
    // and on a busy machine the loopback may deliver them either way.)
    Clock::time_point first_began = first_byte_sent[0];
    for (const auto& began : first_byte_sent) first_began = std::min(first_began, began);
    close(fd);
    for (std::thread& client : slow) client.join();

    EXPECT_TRUE(has(status_line(answer), " 200 ")) << answer.substr(0, 300);
    EXPECT_GE(answered - first_began, kRequestTime)
        << "the normal request found a free worker: the slow clients did not hold them all";
    EXPECT_LT(waited, 2 * kRequestTime) << "the normal request waited past the slow requests' time";
    for (size_t i = 0; i < kSlow; ++i) {
        SCOPED_TRACE("slow client " + std::to_string(i));
        EXPECT_TRUE(ended[i]) << "the server let it trickle for two minutes";
        EXPECT_GE(lasted[i], kRequestTime) << "cut before its time";
        EXPECT_TRUE(has(status_line(answers[i]), " 408 ")) << answers[i];
        if (fds[i] >= 0) close(fds[i]);
    }

    EXPECT_EQ(served.stop(SIGINT), 128 + SIGINT) << served.err();
    EXPECT_TRUE(has(served.out(), "stopping: killing the gauges, saving what they keep")) << served.out();
    EXPECT_TRUE(has(served.store(), "\"WXRAD001\"=hex:")) << "the standbys were saved:\n" << served.store();
    EXPECT_FALSE(has(served.err(), "still holds a request open")) << served.err();
    fs::remove_all(dir);
}

// ------------------------------------------------------------ the state directory

// Only the bench's own temporary names are cleared; files of the user's that
// look temporary stay.
TEST(StateDirectoryOfOthers, FilesThatOnlyLookTemporaryAreKept) {
    const fs::path dir = fresh_dir("lookalike");
    fs::create_directories(dir / "state");
    const char* kept[] = {"report.tmp.docx", "thesis.tmp", "notes.tmp-1", "registry.reg.tmp-", "xregistry.reg.tmp-1",
                          "KALVODER.TMP.bak", "KALZ.TMP", "wexa-bench.probe-", "a.TMP"};
    for (const char* name : kept) write_file(dir / "state" / name, "the user's");
    write_file(dir / "one.flight", "load yorlen\nstart\nrun 1\n");
    const Finished run = run_bench(dir, "one.flight");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    for (const char* name : kept) {
        EXPECT_EQ(read_file(dir / "state" / name), "the user's") << name;
        EXPECT_FALSE(has(run.out, std::string("removed ") + name)) << run.out;
    }
    fs::remove_all(dir);
}

// Links and directories others control: the bench writes through no link,
// and keeps no state where others can reach it.
TEST(StateDirectoryOfOthers, NoLinkIsFollowedAndADirectoryOthersControlIsRefused) {
    struct Case {
        std::string name;
        std::function<void(const fs::path& state, const fs::path& victim)> arrange;
        int exit_code;
        std::string message;  // on the error stream; empty: none expected
    };
    const Case cases[] = {
        {"lock file is a link",
         [](const fs::path& state, const fs::path& victim) { fs::create_symlink(victim, state / "wexa-bench.lock"); }, 1,
         "wexa-bench.lock is a symbolic link"},
        {"links where a store save might write",
         [](const fs::path& state, const fs::path& victim) {
             for (const char* name : {"registry.reg.tmp-1", "KAL1.TMP", "KALVODER.TMP", "wexa-bench.probe-1"}) {
                 fs::create_symlink(victim, state / name);
             }
         },
         0, ""},
        {"open to every user",
         [](const fs::path& state, const fs::path&) { fs::permissions(state, fs::perms::all); }, 1,
         "every user can write in the state directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = fresh_dir("links");
        const fs::path victim = dir / "precious.txt";
        write_file(victim, "the user's own file");
        fs::create_directories(dir / "state");
        c.arrange(dir / "state", victim);
        write_file(dir / "radio.flight", "load morvane\nstart\nclick morvane 160 20\nrun 5\nstop\n");
        const Finished run = run_bench(dir, "radio.flight");
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        if (!c.message.empty()) EXPECT_TRUE(has(run.err, c.message)) << run.err;
        EXPECT_EQ(read_file(victim), "the user's own file") << "nothing written through a link";
        fs::remove_all(dir);
    }
    if (geteuid() == 0) {  // a directory another user made first (under /tmp, say)
        const fs::path dir = fresh_dir("foreign");
        fs::create_directories(dir / "state");
        ASSERT_EQ(chown((dir / "state").c_str(), 65534, 65534), 0);
        write_file(dir / "one.flight", "load yorlen\nstart\nrun 1\n");
        const Finished run = run_bench(dir, "one.flight");
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(has(run.err, "belongs to another user (uid 65534)")) << run.err;
        fs::remove_all(dir);
    }
}

// ------------------------------------------------------------ input without end, options without bounds

// A bench that reads without bound would eat the machine's memory: it runs
// under a limit, except in the AddressSanitizer build, whose shadow memory
// no address-space limit admits (the read caps bound it there).
#if defined(__SANITIZE_ADDRESS__)
const std::string kMemoryLimit = "";
#else
const std::string kMemoryLimit = "prlimit --as=4000000000";
#endif

TEST(EndlessInput, FilesThatNeverEndOrFailToReadAreRefusedWithAMessage) {
    struct Case {
        std::string arguments;
        int exit_code;
        std::string message;
    };
    const fs::path dir = fresh_dir("endless");
    // A log in a file is read from the file, not held: one past the bound is
    // refused by its size (a sparse file, nothing of it on the disk).
    const fs::path huge_log = dir / "huge.csv";
    { std::ofstream(huge_log).put('#'); }
    fs::resize_file(huge_log, (size_t{128} << 20) + 1);
    const Case cases[] = {
        {"replay " + huge_log.string() + " --as-fast-as-possible", 1, "huge.csv: is larger than 128 MiB"},
        {"replay /proc/self/mem --as-fast-as-possible", 1, "mem: cannot be read to its end"},
        {"/dev/zero", 1, "/dev/zero is larger than 16 MiB"},
        {"/proc/self/mem", 1, "cannot be read to its end"},
        {"--panel /dev/zero", 1, "/dev/zero is larger than 16 MiB"},
        {"replay /dev/zero --as-fast-as-possible", 1, "/dev/zero: is larger than 128 MiB"},
        {"replay " + kCircuitLog + " --columns /dev/zero", 1, "/dev/zero: is larger than 16 MiB"},
        {"replay " + kCircuitLog + " --script /dev/zero", 1, "/dev/zero is larger than 16 MiB"},
        {"run --feed-port 0 --columns /dev/zero", 1, "/dev/zero: is larger than 16 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Finished run = run_bench(dir, c.arguments, kMemoryLimit);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        EXPECT_TRUE(has(run.err, c.message)) << run.err;
        EXPECT_FALSE(has(run.err, "bad_alloc")) << run.err;
    }
    fs::remove_all(dir);
}

TEST(OptionBounds, OptionsOutOfAnySensibleRangeAreUsageErrors) {
    struct Case {
        std::string arguments;
        std::string message;
    };
    const std::string log = kCircuitLog;
    const Case cases[] = {
        {"replay " + log + " --mark-every 1e-7", "--mark-every"},
        {"replay " + log + " --mark-every 0.001", "from 1 to"},
        {"replay " + log + " --speed 1e-300", "--speed"},
        {"replay " + log + " --speed 1e300", "--speed"},
        {"run --feed-port 0 --quit-after 1e300", "--quit-after"},
    };
    const fs::path dir = fresh_dir("options");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Finished run = run_bench(dir, c.arguments);
        EXPECT_EQ(run.exit_code, 2) << run.err;
        EXPECT_TRUE(has(run.err, c.message)) << run.err;
    }
    fs::remove_all(dir);
}

// A DISPLAY that names no server: the window would show nowhere, so the
// flight is not flown unseen for ever; the bench says so and ends.
TEST(OptionBounds, ADisplayWithoutAServerIsRefused) {
    const fs::path dir = fresh_dir("dead-display");
    const Finished run = run_bench(dir, "--panel '" + kDefaultPanel + "' --interactive --quit-after 600",
                                   "timeout -s KILL 120 env DISPLAY=127.0.0.1:6042 WAYLAND_DISPLAY= SDL_VIDEODRIVER=");
    EXPECT_EQ(run.exit_code, 3) << run.err;
    EXPECT_TRUE(has(run.err, "cannot reach the display 127.0.0.1:6042") || has(run.err, "cannot open a display"))
        << run.err;
    EXPECT_TRUE(has(read_file(dir / "state" / "registry.reg"), "WXRAD001")) << "the gauges were killed and saved";
    fs::remove_all(dir);
}

// A log that can be read only once (a pipe, /dev/stdin) is replayed whole;
// so is a file given as the standard input, which is read from the file.
TEST(OptionBounds, ALogOnTheStandardInputIsReadOnce) {
    for (const std::string& feed : {"cat '" + kCircuitLog + "' | " + kBench, kBench + " <'" + kCircuitLog + "'"}) {
        SCOPED_TRACE(feed);
        const fs::path dir = fresh_dir("stdin-log");
        const std::string shell =
            "cd '" + dir.string() + "' && " + feed + " replay /dev/stdin --as-fast-as-possible --state-dir state >out.txt 2>err.txt";
        const int status = std::system(shell.c_str());
        EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(dir / "err.txt");
        EXPECT_TRUE(std::regex_search(read_file(dir / "out.txt"), std::regex(R"(log: 8\d\d rows replayed)")))
            << read_file(dir / "out.txt");
        fs::remove_all(dir);
    }
}

// ------------------------------------------------------------ outputs that cannot be written

TEST(OutputFailures, AnOutputThatCannotBeWrittenIsAFailure) {
    struct Case {
        std::string name;
        std::string arguments;
        std::string prefix;
        std::string out_to;
        std::string message;
    };
    const std::string log = kCircuitLog;
    const Case cases[] = {
        {"replay's summary to a full device", "replay " + log + " --as-fast-as-possible", "", "/dev/full",
         "the standard output could not be written"},
        {"replay's files past a size limit", "replay " + log + " --as-fast-as-possible --out out --mark-every 0",
         "prlimit --fsize=20000", "", "cannot write"},
        {"live run's files past a size limit", "run --feed-port 0 --quit-after 1 --out out", "prlimit --fsize=20000", "",
         "cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = fresh_dir("outputs");
        const Finished run = run_bench(dir, c.arguments, c.prefix, c.out_to);
        EXPECT_EQ(run.exit_code, 1) << run.err;
        EXPECT_TRUE(has(run.err, c.message)) << run.err;
        fs::remove_all(dir);
    }
}

// A replay's flight script with a bad line ends the replay there, as it ends
// a flight, and what was replayed gets its outputs.
TEST(OutputFailures, AReplayScriptsBadLineKeepsTheOutputs) {
    const fs::path dir = fresh_dir("script-error");
    write_file(dir / "bad.flight", "run 5s\nclick brannoc 65 50\nfly to the moon\n");
    const Finished run = run_bench(dir, "replay " + kCircuitLog + " --as-fast-as-possible --script bad.flight --out out");
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_TRUE(has(run.err, "unknown command 'fly'")) << run.err;
    for (const char* name : {"summary.txt", "plot.png", "panel.apng", "events.txt", "named.txt"}) {
        EXPECT_TRUE(fs::exists(dir / "out" / name)) << name;
    }
    EXPECT_TRUE(has(read_file(dir / "state" / "registry.reg"), "WXRAD001")) << "the gauges were killed";
    fs::remove_all(dir);
}

// A gauge that fails to install: the others fly on, and the exit code says
// the run did not go well.
TEST(OutputFailures, AGaugeThatFailsAtInstallMakesTheRunFail) {
    const std::string test_gauges = WEXA_TEST_GAUGE_DIR;
    struct Case {
        std::string name;
        std::string arguments;
    };
    const Case cases[] = {
        {"flight", "broken.flight"},
        {"replay", "replay " + kCircuitLog + " --as-fast-as-possible --gauges '" + test_gauges + "' --panel broken.panel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = fresh_dir("install-fault");
        write_file(dir / "broken.flight", "load " + test_gauges + "/missing_bitmap.so\nload yorlen\nstart\nrun 2\n");
        write_file(dir / "broken.panel", "panel 200 100\ngauge missing_bitmap at 0 0\ngauge no_mouse at 100 0\n");
        const Finished run = run_bench(dir, c.arguments);
        EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
        EXPECT_TRUE(has(run.out + run.err, "gauge missing_bitmap (install): module missing_bitmap: bitmap resource 999 is missing"))
            << run.out << run.err;
        fs::remove_all(dir);
    }
}

// A mark line gives the bank as the pilot set it and as the replay's summary
// and plot give it: positive to the right.
TEST(OutputFailures, AMarkLineGivesTheBankAsThePilotSetIt) {
    const fs::path dir = fresh_dir("bank");
    write_file(dir / "turn.flight", "load zephan\nstart\nattitude 5 20\nrun 5s\nmark right\nattitude 0 -15\nrun 5s\nmark left\n");
    const Finished run = run_bench(dir, "--out out --no-pictures turn.flight");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has(run.out, "pitch 5, bank 20,")) << run.out;
    EXPECT_TRUE(has(run.out, "pitch 0, bank -15,")) << run.out;
    fs::remove_all(dir);
}

// ------------------------------------------------------------ interrupts before the panel flies

// An interrupt that comes while the bench still reads its input (a log from
// a pipe that has not ended) ends it in good order once the panel started:
// the gauges are killed, their state saved, the exit code says so.
TEST(EarlyInterrupt, AnInterruptBeforeThePanelStartedEndsItInGoodOrder) {
    const fs::path dir = fresh_dir("early");
    const fs::path pipe = dir / "log.pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string command = "cd '" + dir.string() + "' && exec " + kBench + " replay '" + pipe.string() +
                                "' --as-fast-as-possible --state-dir state >out.txt 2>err.txt";
    const pid_t bench = fork();
    if (bench == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Opening the pipe returns once the bench opened it: it is reading.
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    kill(bench, SIGINT);
    const std::string log = read_file(kCircuitLog);
    EXPECT_EQ(write(writer, log.data(), log.size()), static_cast<ssize_t>(log.size()));
    close(writer);
    int status = 0;
    ASSERT_TRUE(wait_until([&] { return waitpid(bench, &status, WNOHANG) == bench; }, 60));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself: " << read_file(dir / "err.txt");
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT) << read_file(dir / "err.txt");
    EXPECT_TRUE(has(read_file(dir / "out.txt"), "interrupted at 0:00 of log")) << read_file(dir / "out.txt");
    EXPECT_TRUE(has(read_file(dir / "state" / "registry.reg"), "WXRAD001")) << "the radios were killed and saved";
    fs::remove_all(dir);
}

}  // namespace
