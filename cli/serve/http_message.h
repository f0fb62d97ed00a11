// A request as a route's handler sees it and the answer it fills in. The
// connection, its limits and the guard stay in HttpTransport; a handler
// only reads this and writes that, on a worker thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class PictureFile;

namespace serve {

struct Request {
    std::string method;  // GET (also for HEAD) or POST
    std::string path;    // without the query
    // The route pattern's groups; [0] is the whole path.
    std::vector<std::string> matches;
    std::vector<std::pair<std::string, std::string>> headers;  // as sent
    std::vector<std::pair<std::string, std::string>> params;   // the query, decoded
    std::string body;

    // The first header of that name (any case), or empty.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    bool hasParam(std::string_view name) const;
    std::string param(std::string_view name) const;
};

struct Response {
    int status = 200;
    std::string type;  // Content-Type; none when empty
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // A file sent a part at a time instead of `body`: the first `fileSize`
    // bytes, or the range the request asked for.
    std::shared_ptr<const PictureFile> file;
    long long fileSize = 0;

    void setHeader(std::string name, std::string value);
    void setContent(std::string bytes, std::string contentType);
    void redirect(const std::string& to, int code);
};

using Handler = std::function<void(const Request&, Response&)>;

// An open event stream. The transport asks it for text whenever it may
// write and, when there was none, asks to be woken once there is.
class EventSource {
public:
    virtual ~EventSource() = default;
    // What to send now (empty: nothing yet); `ended` once no more will come.
    virtual std::string take(bool& ended) = 0;
    // Calls `wake` once, from any thread, when take() has something again
    // or the stream has ended (at once if it has already).
    virtual void notify(std::function<void()> wake) = 0;
};

// Opens a stream for the request, filling in the answer's headers; or
// fills in a refusal and answers null.
using StreamHandler = std::function<std::unique_ptr<EventSource>(const Request&, Response&)>;

}  // namespace serve
