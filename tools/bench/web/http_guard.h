// What keeps the served panel answering whatever a client sends, and keeps
// one client from taking the server from the others.
//
// Reads:  each request before its route sees it (path, query, body framing),
//         the count of open live streams.
// Drives: refusals with a status and a message the page shows (4xx for a
//         request that is wrong, never a crash), the server's worker pool and
//         read timeouts, the body limit for every way a body can be sent.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace bench::web {

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing past U+10FFFF).
bool is_utf8(std::string_view text);

// The JSON text of a value whose strings may quote what a client sent or a
// file held: bytes that are not UTF-8 are written as U+FFFD instead of
// making the serialisation fail.
std::string json_text(const nlohmann::json& value);

// {"error": message}, with the message made safe as above.
std::string error_json(const std::string& message);

// The open live streams (server-sent events), bounded: a page that opens
// one per tab gets a refusal past the bound instead of taking the workers
// every other request needs.
class StreamGate {
public:
    explicit StreamGate(size_t limit) : limit_(limit) {}
    // A ticket held for the stream's life; nullptr when the bound is reached.
    std::shared_ptr<void> enter();
    size_t open() const { return open_; }
    size_t limit() const { return limit_; }

private:
    const size_t limit_;
    std::atomic<size_t> open_{0};
};

// Limits for the server: what one request may hold, how many live streams
// may be open, and how many workers serve (enough for every stream and as
// many ordinary requests again).
struct HttpLimits {
    size_t max_body = 64 * 1024;
    size_t max_streams = 8;
    size_t spare_workers = 16;
    time_t read_timeout_seconds = 5;
};

// Sets the server's worker pool and timeouts from the limits.
void apply_limits(httplib::Server& server, const HttpLimits& limits);

// A refusal for a request no route should see: 400 for a path or a query
// that is not UTF-8, 413 for a body declared larger than the limit. Empty
// status (0) when the request may go on.
struct Refusal {
    int status = 0;
    std::string message;
};
Refusal check_request(const httplib::Request& request, const HttpLimits& limits);

// Reads a body through the server's content reader, a chunked one too, and
// stops at `max_body` bytes. False when the body is larger.
bool read_bounded_body(const httplib::ContentReader& reader, size_t max_body, std::string& body);

}  // namespace bench::web
