// The web server of `album serve`: the page, its JSON interface, the
// pictures and thumbnails by id, and the stream of events. It listens on
// 127.0.0.1 only and lets through only what the guard allows; the
// connections themselves are HttpTransport's.
#pragma once

#include <memory>
#include <string>

#include "cli/serve/http_transport.h"

namespace serve {

class EventHub;
class Guard;
class ServedAlbum;
class ThumbnailCache;

class HttpServer {
public:
    HttpServer(ServedAlbum& album, EventHub& hub, ThumbnailCache& thumbnails);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds 127.0.0.1:port (0: a free port) and answers the port, or -1.
    int bind(int port);
    // Serves until stop(); uses the guard made for the bound port.
    bool run();
    void stop();
    const Guard& guard() const { return *guard_; }

private:
    // Every route, one line each: transport_.get/post(pattern, handler),
    // the handler a function of (const Request&, Response&), or
    // answersJson(f) for an f that takes the request and returns JSON;
    // wrapped in guarded() so that refusals become answers.
    void routes();
    ServedAlbum& album_;
    EventHub& hub_;
    ThumbnailCache& thumbnails_;
    std::unique_ptr<Guard> guard_;
    HttpTransport transport_;
};

}  // namespace serve
