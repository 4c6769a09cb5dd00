#include "web/request_bounds.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "web/http_guard.h"

namespace bench::web {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a wait on a client looks whether the server is stopping.
constexpr milliseconds kStopCheck{100};

milliseconds to_milliseconds(time_t seconds, time_t microseconds) {
    return milliseconds(static_cast<int64_t>(seconds) * 1000 + static_cast<int64_t>(microseconds) / 1000);
}

// True when the socket is ready for `events` (or has ended) within `timeout`.
bool ready(int sock, short events, milliseconds timeout) {
    pollfd watched{sock, events, 0};
    int count;
    while ((count = ::poll(&watched, 1, static_cast<int>(timeout.count()))) < 0 && errno == EINTR) {
    }
    return count > 0;
}

void address_of(int sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto* any = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? getpeername(sock, any, &length) : getsockname(sock, any, &length)) != 0) return;
    char host[NI_MAXHOST];
    if (getnameinfo(any, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return;
    ip = host;
    if (address.ss_family == AF_INET) port = ntohs(reinterpret_cast<sockaddr_in*>(any)->sin_port);
    if (address.ss_family == AF_INET6) port = ntohs(reinterpret_cast<sockaddr_in6*>(any)->sin6_port);
}

// One connection's bytes as the library reads and writes them. Each request
// gets its clock and its byte counts when it begins; every wait for its
// bytes ends at the request's deadline (or sooner, at the per-read timeout),
// so no pace of arrival can stretch it, and no byte past its bounds is read.
// Once a request is refused nothing more is read or written: the
// connection only gets the refusal and its end.
class RequestStream final : public httplib::Stream {
public:
    enum class State { Open, OutOfTime, HeadTooLarge, RequestTooLarge, ServerStopping };

    RequestStream(int sock, const RequestBounds& bounds, milliseconds read_timeout, milliseconds write_timeout,
                  const std::atomic<socket_t>& listening)
        : sock_(sock), bounds_(bounds), read_timeout_(read_timeout), write_timeout_(write_timeout), listening_(listening) {}

    // Waits, up to `idle`, for the next request's first byte (perhaps
    // already read with the last one). False when none came, the client
    // left, or the server is stopping.
    bool next_request_arrives(milliseconds idle) {
        if (buffered() > 0) return true;
        const auto until = Clock::now() + idle;
        while (listening_ != INVALID_SOCKET) {
            const auto now = Clock::now();
            if (now >= until) return false;
            if (ready(sock_, POLLIN, std::min(kStopCheck, std::chrono::ceil<milliseconds>(until - now)))) return true;
        }
        return false;
    }

    void begin_request() {
        deadline_ = Clock::now() + bounds_.time;
        state_ = State::Open;
        head_ended_ = false;
        last_four_ = 0;
        head_bytes_ = request_bytes_ = 0;
    }

    State state() const { return state_; }

    bool is_readable() const override { return buffered() > 0 || bytes_arrive(); }

    bool is_writable() const override {
        return state_ == State::Open && ready(sock_, POLLOUT, write_timeout_) && peer_still_there();
    }

    ssize_t read(char* into, size_t size) override {
        if (state_ != State::Open) return -1;
        size = std::min(size, bounds_.request_bytes + 1 - request_bytes_);
        if (buffered() == 0) {
            if (!bytes_arrive()) return -1;
            if (size >= buffer_.size()) return count(into, receive(into, size));
            const ssize_t got = receive(buffer_.data(), buffer_.size());
            if (got <= 0) return got;
            begin_ = 0;
            end_ = static_cast<size_t>(got);
        }
        const size_t taken = std::min(size, buffered());
        std::memcpy(into, buffer_.data() + begin_, taken);
        begin_ += taken;
        return count(into, static_cast<ssize_t>(taken));
    }

    ssize_t write(const char* bytes, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t sent;
        while ((sent = ::send(sock_, bytes, size, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
        }
        return sent;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, false, ip, port); }
    socket_t socket() const override { return sock_; }

private:
    size_t buffered() const { return end_ - begin_; }

    // Waits for bytes until the request's deadline or the read timeout,
    // whichever is first; a wait that ends without them ends the request.
    bool bytes_arrive() const {
        if (state_ != State::Open) return false;
        const auto until = std::min(deadline_, Clock::now() + read_timeout_);
        for (;;) {
            if (listening_ == INVALID_SOCKET) {
                state_ = State::ServerStopping;
                return false;
            }
            const auto now = Clock::now();
            if (now >= until) {
                state_ = State::OutOfTime;
                return false;
            }
            if (ready(sock_, POLLIN, std::min(kStopCheck, std::chrono::ceil<milliseconds>(until - now)))) return true;
        }
    }

    ssize_t receive(char* into, size_t size) {
        ssize_t got;
        while ((got = ::recv(sock_, into, size, 0)) < 0 && errno == EINTR) {
        }
        return got;
    }

    // Counts the bytes handed to the library; the head ends at its first
    // blank line. Past a bound the read fails and the request is refused.
    ssize_t count(const char* bytes, ssize_t got) {
        if (got <= 0) return got;
        request_bytes_ += static_cast<size_t>(got);
        for (ssize_t i = 0; i < got && !head_ended_; ++i) {
            ++head_bytes_;
            last_four_ = (last_four_ << 8) | static_cast<unsigned char>(bytes[i]);
            head_ended_ = last_four_ == 0x0D0A0D0A;  // "\r\n\r\n"
        }
        if (!head_ended_ && head_bytes_ > bounds_.head_bytes) {
            state_ = State::HeadTooLarge;
            return -1;
        }
        if (request_bytes_ > bounds_.request_bytes) {
            state_ = State::RequestTooLarge;
            return -1;
        }
        return got;
    }

    // A peer that closed its side reads as an end, one that sent more (the
    // next request) as still there.
    bool peer_still_there() const {
        if (!ready(sock_, POLLIN, milliseconds(0))) return true;
        char next;
        return ::recv(sock_, &next, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }

    const int sock_;
    const RequestBounds& bounds_;
    const milliseconds read_timeout_, write_timeout_;
    const std::atomic<socket_t>& listening_;
    Clock::time_point deadline_{};
    mutable State state_ = State::Open;
    bool head_ended_ = false;
    uint32_t last_four_ = 0;
    size_t head_bytes_ = 0, request_bytes_ = 0;
    std::array<char, 4096> buffer_{};
    size_t begin_ = 0, end_ = 0;
};

std::string in_units(size_t bytes) {
    return bytes % (1024 * 1024) == 0 ? std::to_string(bytes / (1024 * 1024)) + " MiB"
                                      : std::to_string(bytes / 1024) + " KiB";
}

// The answer to a request refused before it was read. Sent without
// waiting: a client that does not read gets nothing more.
void refuse(int sock, RequestStream::State state, const RequestBounds& bounds) {
    int status = 0;
    const char* reason = "";
    std::string message;
    switch (state) {
        case RequestStream::State::OutOfTime: {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(bounds.time.count()) / 1000);
            status = 408, reason = "Request Timeout";
            message = std::string("the request did not arrive whole within ") + seconds + " s";
            break;
        }
        case RequestStream::State::HeadTooLarge:
            status = 431, reason = "Request Header Fields Too Large";
            message = "the request line and headers are larger than " + in_units(bounds.head_bytes);
            break;
        case RequestStream::State::RequestTooLarge:
            status = 413, reason = "Payload Too Large";
            message = "the request is larger than " + in_units(bounds.request_bytes);
            break;
        default: return;  // the server is stopping: the connection just ends
    }
    const std::string body = error_json(message + "; the connection is closed");
    const std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                              "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)::send(sock, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

void BoundedServer::widen_backlog(int room) {
    const socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET) ::listen(sock, room);  // again on a listening socket: only the room changes
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
    RequestStream stream(sock, bounds_, to_milliseconds(read_timeout_sec_, read_timeout_usec_),
                         to_milliseconds(write_timeout_sec_, write_timeout_usec_), svr_sock_);
    bool answered = false;
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
        if (!stream.next_request_arrives(std::chrono::seconds(keep_alive_timeout_sec_))) break;
        stream.begin_request();
        bool connection_closed = false;
        answered = process_request(stream, left == 1, connection_closed, nullptr);
        if (stream.state() != RequestStream::State::Open) {
            refuse(sock, stream.state(), bounds_);
            answered = false;
        }
        if (!answered || connection_closed) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return answered;
}

}  // namespace bench::web
