// The connections of `album serve`: HTTP/1.1 on 127.0.0.1, read and
// written by one event loop (Boost.Beast on Asio), the handlers run on a
// few worker threads. A connection costs a thread only while its request
// is being answered: one that trickles its headers, sits idle or holds an
// event stream costs a socket and a little memory, so no number of them
// keeps another request from its answer.
//
// Every request's headers go through the gate before anything else is
// read; one the gate turns away is answered and the connection closed,
// its body unread. Connections still waiting for their headers are held
// to a deadline and a number; past the number the oldest is closed.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "cli/serve/http_message.h"

namespace serve {

struct TransportLimits {
    // From a connection's first byte (or the end of its last answer) to the
    // end of its request's headers.
    std::chrono::milliseconds headerDeadline{10'000};
    // For the body, once the gate let the headers through.
    std::chrono::milliseconds bodyDeadline{30'000};
    // For each part of an answer to be taken by the other side.
    std::chrono::milliseconds writeDeadline{60'000};
    std::size_t headerBytes = 16 * 1024;
    // Whatever the encoding (a length or chunks).
    std::size_t bodyBytes = 1 << 20;
    // Connections waiting for headers, or being closed after a refusal.
    std::size_t waiting = 1024;
    int workers = 8;
};

// Looks at a request's headers (the body is not read yet) and answers
// whether it goes on; when not, `response` is sent and the connection
// closed. Runs on the event loop: it must not wait for anything.
using Gate = std::function<bool(const Request&, Response&)>;

class HttpTransport {
public:
    explicit HttpTransport(TransportLimits limits = {});
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Binds 127.0.0.1:port (0: a free port) and answers the port, or -1.
    int bind(int port);
    void gate(Gate gate);
    // Routes: `pattern` (ECMAScript) must match the whole path. GET routes
    // answer HEAD too.
    void get(const std::string& pattern, Handler handler);
    void post(const std::string& pattern, Handler handler);
    void stream(const std::string& pattern, StreamHandler handler);

    // Serves until stop() (callable from any thread); false on an error.
    bool run();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The byte range a Range header asks of a body of `size` bytes: a single
// range of bytes, clamped to the body. Multiple ranges and headers that
// are not byte ranges are ignored (the whole body is sent).
struct ByteRange {
    enum Kind { Whole, Part, Unsatisfiable } kind = Whole;
    long long first = 0, last = 0;  // inclusive, for Part
};
ByteRange byteRange(const std::string& header, long long size);

}  // namespace serve
