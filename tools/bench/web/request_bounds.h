// A web server on which every request must arrive whole within a time limit
// and a size, so that no client, slow or endless, can take its workers or
// its memory from the others.
//
// The library bounds each read of a request, not the request: a client that
// sends a header byte every second or two never meets a read timeout and
// holds its worker for as long as it likes (as many such clients as there
// are workers, and the page stops answering); one that sends header lines
// without end, as fast as it can, grows the server by hundreds of megabytes
// a second. Here a request (request line, headers, body) must have arrived
// within the time limit, counted from its first byte, however it trickles,
// and within the size bounds; one that has not is answered 408, 431 or 413
// and its connection closed, which frees the worker and the memory.
//
// Reads:  the connections the server's workers take, each request's bytes
//         and when they come.
// Drives: the refusal and the end of the connection for a request out of
//         time or too large; the end of a request still arriving when the
//         server stops. What the server writes once a request is read (a
//         live stream, an answer that waits for the next frame) is left
//         alone: only the write timeout bounds it, as before.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace bench::web {

struct RequestBounds {
    std::chrono::milliseconds time{10'000};
    // The request line and the headers, up to the blank line that ends them.
    size_t head_bytes = 64 * 1024;
    // Everything the request sends, its head and its body with the body's
    // framing (chunk sizes, extensions, trailers). The routes bound the body
    // itself more tightly.
    size_t request_bytes = 1024 * 1024;
};

class BoundedServer : public httplib::Server {
public:
    explicit BoundedServer(RequestBounds bounds = {}) : bounds_(bounds) {}

    const RequestBounds& bounds() const { return bounds_; }

    // After binding: room for more connections waiting to be accepted than
    // the library's 5. A page opens several at once, and past that room the
    // system answers with SYN cookies: the server then learns of a
    // connection only at its next packet, a second or more later.
    void widen_backlog(int room = 128);

private:
    // Called by the library on a worker for each connection it accepted:
    // the connection's requests, one after another while it stays open.
    bool process_and_close_socket(socket_t sock) override;

    const RequestBounds bounds_;
};

}  // namespace bench::web
