// Requests to the served panel, through the real web server and every route,
// in this process: a panel of real gauges flies on its host thread behind a
// server on 127.0.0.1, and each input becomes one request on a connection of
// its own.
//
// The input's first byte picks the method and the route; the rest, split at
// newlines, is the path's variable part, the query and the body, each byte
// percent-encoded into the target so that any byte reaches the decoder (and
// a bit of the first byte sends the body chunked). A raw form sends the
// input as it is, for the request parser. A finding is a crash, a sanitizer
// report, a 5xx (a request that is wrong gets a 4xx; 503 only where the
// server bounds its work), or a request left without any answer.
//
// The panel holds no tachometer: its hour meter keeps its file in the
// current directory, which is the fuzzer's own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <httplib.h>

#include "flight/aircraft_panel.h"
#include "host/host.h"
#include "host/panel.h"
#include "platform/native.h"
#include "web/page_files.h"
#include "web/panel_service.h"
#include "web/request_bounds.h"

namespace {

struct Served {
    flight::AircraftPanel host;
    host::PanelLayout layout;
    std::unique_ptr<bench::web::PanelService> service;
    bench::web::BoundedServer server;
    int port = -1;
    std::thread flying, listening;
};

Served* served = nullptr;

// At the fuzzer's exit: the panel stops as at Ctrl-C (the gauges killed,
// what they hold freed), then the server.
void stop_serving() {
    served->service->stop();
    served->flying.join();
    served->host.unload_all();
    served->server.stop();
    served->listening.join();
}

void start_serving() {
    static char state[] = "/tmp/wexa-fuzz-http-XXXXXX";
    if (mkdtemp(state) == nullptr) abort();
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(state, ec);
    });
    platform_set_state_directory(state);
    served = new Served;
    served->layout = host::parse_panel("panel 640 300\n"
                                       "gauge brannoc at 0 0 size 100\n"
                                       "gauge morvane at 100 0 size 300\n"
                                       "gauge sardel at 100 120 size 300\n"
                                       "gauge zephan at 420 0 size 200\n"
                                       "gauge yorlen at 0 150 size 80\n",
                                       "fuzz.panel");
    if (!host::add_panel_gauges(served->host, served->layout, WEXA_NATIVE_GAUGE_DIR).empty()) abort();
    served->host.start();
    served->service = std::make_unique<bench::web::PanelService>(served->host, served->layout, state);
    served->service->add_routes(served->server);
    bench::web::add_page_routes(served->server);
    served->port = served->server.bind_to_any_port("127.0.0.1");
    if (served->port <= 0) abort();
    served->flying = std::thread([] { served->service->fly([] { return false; }); });
    served->listening = std::thread([] { served->server.listen_after_bind(); });
    std::atexit(stop_serving);
}

struct Route {
    const char* method;
    const char* before;  // the target up to the variable part
    const char* after;   // the target after it
    bool body;
};
constexpr Route kRoutes[] = {
    {"GET", "/api/panel", "", false},
    {"GET", "/api/frame", "", false},
    {"POST", "/api/mouse", "", true},
    {"GET", "/api/hover", "", false},
    {"POST", "/api/controls", "", true},
    {"POST", "/api/variables", "", true},
    {"GET", "/api/named", "", false},
    {"GET", "/api/state-directory", "", false},
    {"GET", "/api/gauges/", "", false},
    {"GET", "/api/gauges/", "/image.png", false},
    {"GET", "/api/gauges/", "/pictures/", false},
    {"GET", "/api/panel.png", "", false},
    {"GET", "/api/live", "", false},
    {"GET", "/", "", false},
    {"PUT", "/api/", "", true},
};

std::string percent_encoded(const std::string& bytes, const char* kept) {
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || (byte != 0 && std::strchr(kept, c) != nullptr)) {
            out += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        }
    }
    return out;
}

// The answer's status; 0 when the connection closed without one.
int answer_to(const std::string& request, bool whole_answer, bool cut_short = false) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(served->port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) abort();
    timeval timeout{8, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    for (size_t sent = 0; sent < request.size();) {
        const ssize_t put = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        sent += static_cast<size_t>(put);
    }
    // A raw request ends here: a server waiting for the rest of a cut-short
    // one sees its end at once instead of waiting out its read timeout.
    if (cut_short) shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[16384];
    ssize_t got;
    // libFuzzer's timer signal interrupts the wait now and then.
    while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0 || (got < 0 && errno == EINTR)) {
        if (got < 0) continue;
        answer.append(buffer, static_cast<size_t>(got));
        if (answer.find("\r\n") != std::string::npos && !whole_answer) break;
    }
    if (answer.empty() && got < 0) std::fprintf(stderr, "http fuzz: no answer (%s)\n", std::strerror(errno));
    close(fd);
    if (answer.compare(0, 9, "HTTP/1.1 ") != 0 || answer.size() < 12) return 0;
    return std::atoi(answer.c_str() + 9);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    start_serving();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 8192) return -1;
    const uint8_t choice = data[0];
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((choice & 0x7F) == 0x7F) {
        // Raw: whatever the parser makes of it; only a crash is a finding.
        answer_to(rest, true, true);
        return 0;
    }
    const Route& route = kRoutes[(choice & 0x7F) % (sizeof kRoutes / sizeof kRoutes[0])];
    const bool chunked = (choice & 0x80) != 0;
    const size_t first = rest.find('\n');
    const size_t second = first == std::string::npos ? std::string::npos : rest.find('\n', first + 1);
    const std::string part = rest.substr(0, first);
    const std::string query = first == std::string::npos ? "" : rest.substr(first + 1, second - first - 1);
    const std::string body = second == std::string::npos ? "" : rest.substr(second + 1);

    std::string target = std::string(route.before) + percent_encoded(part, "-_.") + route.after;
    if (std::string(route.after) == "/pictures/") target += "4096.png";
    if (!query.empty()) target += "?" + percent_encoded(query, "=&-_.");
    std::string request = std::string(route.method) + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (route.body) {
        request += "Content-Type: application/json\r\n";
        if (chunked) {
            request += "Transfer-Encoding: chunked\r\n\r\n";
            char length[16];
            std::snprintf(length, sizeof length, "%zx\r\n", body.size());
            if (!body.empty()) request += length + body + "\r\n";
            request += "0\r\n\r\n";
        } else {
            request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        }
    } else {
        request += "\r\n";
    }
    const bool stream = std::string(route.before) == "/api/live";
    const int status = answer_to(request, !stream);
    // 503 is the bound on live streams and on scales drawn at once.
    const bool bounded = status == 503 && (stream || std::string(route.before) == "/api/frame");
    if (status == 0 || (status >= 500 && !bounded)) {
        std::fprintf(stderr, "http fuzz: %s answered %d\n", target.c_str(), status);
        abort();
    }
    return 0;
}
