// The web server's bounds on a request, against real clients on real
// sockets: a request must arrive whole within its time and its size however
// it is sent, while what the server writes after a request (an answer that
// waits, a stream) may take as long as it likes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "support/loopback.h"
#include "web/request_bounds.h"

namespace {

using bench::web::BoundedServer;
using bench::web::RequestBounds;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Longer than any wait on a working server, however busy the machine.
constexpr auto kHang = 60s;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A server with the bounds and a few routes that stand for the page's kinds
// of answer: at once, after a wait the test ends, and a stream.
class Bounded {
public:
    explicit Bounded(RequestBounds bounds) : server_(bounds) {
        server_.set_keep_alive_max_count(1000);
        server_.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
        server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.body, "text/plain"); });
        server_.Get("/wait", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock<std::mutex> lock(mutex_);
            ++waiting_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
            res.set_content("waited", "text/plain");
        });
        // Says, every 20 ms, which phase of the test it writes in.
        server_.Get("/stream", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(20ms);  // the stream's pace
                const std::string line = "phase " + std::to_string(phase.load()) + "\n";
                return sink.write(line.data(), line.size());
            });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        listening_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~Bounded() {
        release();
        stop();
    }

    int port() const { return port_; }
    std::atomic<int> phase{0};

    bool a_request_waits() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kHang, [this] { return waiting_ > 0; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    void stop() {
        server_.stop();
        if (listening_.joinable()) listening_.join();
    }

private:
    BoundedServer server_;
    int port_ = -1;
    std::thread listening_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool released_ = false;
};

void send_all(int fd, const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t put = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (put <= 0) return;
        sent += static_cast<size_t>(put);
    }
}

// What the server sends within `wait`, until it has sent `until` (or, when
// empty, until it closes the connection).
std::string receive(int fd, const std::string& until = "", std::chrono::milliseconds wait = kHang) {
    std::string got;
    const auto end = Clock::now() + wait;
    while (Clock::now() < end && (until.empty() || !has(got, until))) {
        pollfd watched{fd, POLLIN, 0};
        if (poll(&watched, 1, 50) <= 0) continue;
        char buffer[4096];
        const ssize_t count = recv(fd, buffer, sizeof buffer, 0);
        if (count <= 0) break;
        got.append(buffer, static_cast<size_t>(count));
    }
    return got;
}

std::string get(int fd, const std::string& path) {
    send_all(fd, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    return receive(fd, "hello");
}

// A client that sends `start` at once and then `trickle` a byte every
// 50 ms (never long enough apart for a read timeout), until the server
// ends the connection; it closes it then. `started` runs once `start` is sent. Returns all the server sent and
// when it ended.
struct Trickled {
    std::string answer;
    Clock::duration lasted;  // from the first byte sent
    bool ended;
};
Trickled trickle(int fd, const std::string& start, const std::string& trickle,
                 const std::function<void()>& started = [] {}) {
    const auto began = Clock::now();
    send_all(fd, start);
    started();
    Trickled result{"", {}, false};
    for (size_t i = 0; Clock::now() - began < kHang;) {
        if (i < trickle.size()) send(fd, &trickle[i++], 1, MSG_NOSIGNAL);
        pollfd watched{fd, POLLIN, 0};
        if (poll(&watched, 1, 50) <= 0) continue;
        char buffer[4096];
        const ssize_t count = recv(fd, buffer, sizeof buffer, 0);
        if (count <= 0) {
            result.ended = true;
            break;
        }
        result.answer.append(buffer, static_cast<size_t>(count));
    }
    result.lasted = Clock::now() - began;
    close(fd);
    return result;
}

RequestBounds small_bounds(std::chrono::milliseconds time) {
    RequestBounds bounds;
    bounds.time = time;
    bounds.head_bytes = 4096;
    bounds.request_bytes = 64 * 1024;
    return bounds;
}

// However a request trickles (request line, headers, body of either kind,
// a kept-alive connection's next request), it has its time and no more:
// it gets 408 and the connection ends, no sooner than the limit.
TEST(RequestBounds, ARequestThatTricklesIsCutAtItsTimeLimit) {
    Bounded served(small_bounds(1000ms));
    // Each trickle lasts longer than kHang at its pace: a request without a
    // limit is still arriving when the test gives up on it.
    const std::string slowly(2000, 'a');
    std::string chunks;
    for (int i = 0; i < 400; ++i) chunks += "1\r\na\r\n";
    struct Case {
        const char* what;
        std::string start, trickle;
        int answers_first;  // answers the connection gets before the trickled request
    };
    const Case cases[] = {
        {"request line", "G", "ET /hello?" + slowly, 0},
        {"headers", "GET /hello HTTP/1.1\r\n", "X-Slow: " + slowly, 0},
        {"body", "POST /echo HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 2000\r\n\r\n", slowly, 0},
        {"chunked body", "POST /echo HTTP/1.1\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n", chunks, 0},
        {"second request on the connection", "GET /hello HTTP/1.1\r\n\r\nGET /hello HTTP/1.1\r\n", "X-Slow: " + slowly, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Trickled t = trickle(connect_to(served.port()), c.start, c.trickle);
        EXPECT_TRUE(t.ended) << "the server let the request trickle for a minute";
        EXPECT_GE(t.lasted, 1000ms) << "cut before its time";
        const size_t refusal = t.answer.find("HTTP/1.1 408 Request Timeout\r\n");
        ASSERT_NE(refusal, std::string::npos) << t.answer;
        EXPECT_TRUE(has(t.answer, R"({"error":"the request did not arrive whole within 1 s; the connection is closed"})"))
            << t.answer;
        size_t answered = 0;
        for (size_t at = t.answer.find("HTTP/1.1 200"); at < refusal; at = t.answer.find("HTTP/1.1 200", at + 1)) ++answered;
        EXPECT_EQ(answered, static_cast<size_t>(c.answers_first)) << t.answer;
    }
    const int fd = connect_to(served.port());
    EXPECT_TRUE(has(get(fd, "/hello"), "200 OK")) << "the server answers the next client";
    close(fd);
}

// The limit is on receiving a request, not on the connection nor on the
// answer: while a trickling request runs out of its time, a kept-alive
// connection goes on asking, an answer that waits and a stream go on, and
// all of them still work after it.
TEST(RequestBounds, ConnectionsAnswersAndStreamsOutliveTheLimit) {
    Bounded served(small_bounds(1000ms));
    const int kept = connect_to(served.port());
    ASSERT_TRUE(has(get(kept, "/hello"), "200 OK"));

    const int waiting = connect_to(served.port());
    send_all(waiting, "GET /wait HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(served.a_request_waits());
    const int streaming = connect_to(served.port());
    send_all(streaming, "GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(has(receive(streaming, "phase 0"), "200 OK"));

    std::atomic<bool> cut{false};
    std::thread slow([&] {
        const Trickled t = trickle(connect_to(served.port()), "GET /hello HTTP/1.1\r\n", "X-Slow: " + std::string(2000, 'a'));
        EXPECT_TRUE(has(t.answer, " 408 ")) << t.answer;
        cut = true;
    });
    bool kept_asking = true;
    for (int asked = 0; !cut && kept_asking; ++asked) {
        std::this_thread::sleep_for(50ms);  // a page asks now and then
        kept_asking = has(get(kept, "/hello"), "200 OK");
        EXPECT_TRUE(kept_asking) << "request " << asked << " on the kept connection";
    }
    slow.join();
    served.phase = 1;

    EXPECT_TRUE(has(get(kept, "/hello"), "200 OK")) << "the kept connection, older than the limit, still asks";
    served.release();
    EXPECT_TRUE(has(receive(waiting, "waited"), "waited")) << "the answer that waited past the limit";
    EXPECT_TRUE(has(receive(streaming, "phase 1"), "phase 1")) << "the stream goes on past the limit";
    for (int fd : {kept, waiting, streaming}) close(fd);
}

// A request sent without end, as fast as the client can, is cut at its size
// (the head's bound for a head that never ends, the request's for the rest),
// long before its time: the server's memory does not grow with it.
TEST(RequestBounds, ARequestWithoutEndIsCutAtItsSize) {
    Bounded served(small_bounds(60s));
    struct Case {
        const char* what;
        std::string start, repeated, status;
    };
    const Case cases[] = {
        {"a header line without end", "GET /hello HTTP/1.1\r\nX-Long: ", std::string(4096, 'a'), "431"},
        {"headers without end", "GET /hello HTTP/1.1\r\n", "X-A: b\r\n", "431"},
        {"a chunk extension without end", "POST /echo HTTP/1.1\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n1;",
         std::string(4096, 'a'), "413"},
        {"a chunked body without end", "POST /echo HTTP/1.1\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n",
         "1\r\na\r\n", "413"},
    };
    // Past the bounds the client can still fill the sockets' buffers (a few
    // MiB on the loopback); without them it would send on for a minute.
    constexpr size_t kFarPastTheBounds = 32 * 1024 * 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = connect_to(served.port());
        const int small = 64 * 1024;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        send_all(fd, c.start);
        std::string block;
        while (block.size() < 64 * 1024) block += c.repeated;
        size_t sent = 0;
        while (sent < kFarPastTheBounds) {
            const ssize_t put = send(fd, block.data(), block.size(), MSG_NOSIGNAL);
            if (put <= 0) break;
            sent += static_cast<size_t>(put);
        }
        EXPECT_LT(sent, kFarPastTheBounds) << "the server read on";
        const std::string answer = receive(fd, "", 10s);
        if (!answer.empty()) EXPECT_TRUE(has(answer, "HTTP/1.1 " + c.status + " ")) << answer.substr(0, 200);
        close(fd);
    }
    const int fd = connect_to(served.port());
    EXPECT_TRUE(has(get(fd, "/hello"), "200 OK")) << "the server answers the next client";
    close(fd);
}

// A server that stops does not wait for a request still arriving: the
// connection ends at once, without the refusal its time would have brought.
TEST(RequestBounds, StoppingTheServerEndsARequestStillArriving) {
    Bounded served(small_bounds(kHang));
    // A first request answered: a worker serves the connection and waits
    // for its next request, which then trickles.
    const int fd = connect_to(served.port());
    ASSERT_TRUE(has(get(fd, "/hello"), "200 OK"));
    std::thread stopping;
    const Trickled t = trickle(fd, "GET /hello HTTP/1.1\r\n", "X-Slow: " + std::string(2000, 'a'),
                               [&] { stopping = std::thread([&] { served.stop(); }); });
    stopping.join();
    EXPECT_TRUE(t.ended);
    EXPECT_LT(t.lasted, kHang);
    EXPECT_FALSE(has(t.answer, " 408 ")) << t.answer;
}

}  // namespace
