#include "web/http_guard.h"

#include <sys/socket.h>

#include <cstdlib>

namespace bench::web {

bool is_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;   // no overlong forms
            if (c == 0xED) high = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;  // nothing past U+10FFFF
        } else {
            return false;
        }
        if (text.size() - i < length) return false;
        const auto second = static_cast<unsigned char>(text[i + 1]);
        if (second < low || second > high) return false;
        for (size_t k = 2; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (next < 0x80 || next > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string error_json(const std::string& message) { return json_text(nlohmann::json{{"error", message}}); }

std::shared_ptr<void> StreamGate::enter() {
    size_t now = open_.load();
    do {
        if (now >= limit_) return nullptr;
    } while (!open_.compare_exchange_weak(now, now + 1));
    return std::shared_ptr<void>(static_cast<void*>(this), [this](void*) { --open_; });
}

void apply_limits(httplib::Server& server, const HttpLimits& limits) {
    const size_t workers = limits.max_streams + limits.spare_workers;
    server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    server.set_read_timeout(limits.read_timeout_seconds, 0);
    server.set_write_timeout(limits.read_timeout_seconds, 0);
    server.set_payload_max_length(limits.max_body);
    // A reply goes out as its headers and then its body: with Nagle's
    // algorithm the body waits for the page to acknowledge the headers,
    // which it delays by some 40 ms, and a click's picture comes that late.
    server.set_tcp_nodelay(true);
    // The port is this bench's alone. The library's own listening socket
    // shares its port with any other that asks (SO_REUSEPORT): a second bench
    // on the same port would not be refused but get half the connections,
    // and two benches on "any free port" could be given the same one. Only
    // the address's reuse after a restart is kept (SO_REUSEADDR).
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

Refusal check_request(const httplib::Request& request, const HttpLimits& limits) {
    if (!is_utf8(request.path)) return {400, "the path is not UTF-8 text"};
    for (const auto& [name, value] : request.params) {
        if (!is_utf8(name) || !is_utf8(value)) return {400, "the query is not UTF-8 text"};
    }
    const std::string length = request.get_header_value("Content-Length");
    if (!length.empty()) {
        char* end = nullptr;
        const unsigned long long declared = std::strtoull(length.c_str(), &end, 10);
        if (end == length.c_str() || *end != '\0' || declared > limits.max_body) {
            return {413, "the request body is larger than " + std::to_string(limits.max_body / 1024) + " KiB"};
        }
    }
    return {};
}

bool read_bounded_body(const httplib::ContentReader& reader, size_t max_body, std::string& body) {
    bool too_large = false;
    reader([&](const char* data, size_t length) {
        if (body.size() + length > max_body) {
            too_large = true;
            return false;  // stop reading: nothing past the limit is kept
        }
        body.append(data, length);
        return true;
    });
    return !too_large;
}

}  // namespace bench::web
