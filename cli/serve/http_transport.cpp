/*
 * Speaks HTTP/1.1 over loopback connections with Boost.Asio and Beast, mapping paths to handlers
 * by regular expression. An accepted connection becomes a Session that loops through reading
 * headers, asking the gate, reading the body, dispatching, sending, and then reading again or
 * closing. Sockets and the list of waiting connections belong to the event loop inside run(),
 * while ordinary handlers and file reads go to a pool of workers, which post their results back to
 * the loop. An event stream leaves that cycle and stays open, pulling text from its source until
 * the source ends or the peer goes. The gate and the routes are read without a lock, so they have
 * to be set before run(), and bind() has to succeed first too.
 */
#include "cli/serve/http_transport.h"

#include <sys/resource.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <charconv>
#include <limits>
#include <list>
#include <optional>
#include <regex>
#include <vector>

#include "platform/print/picturefile.h"

namespace serve {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Compares without regard to case. The sizes are compared first because std::equal takes its
// length from a alone, and the casts are there because std::tolower is undefined for negative
// chars.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes percent escapes in one pass, so "%2541" becomes "%41" and not "A". A broken or cut
// escape is kept as it stands: "%41%" gives "A%".
std::string decoded(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
            hexDigit(text[i + 2]) >= 0) {
            out += char(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else if (plusIsSpace && text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits on '&' and '=' before decoding, so an escaped "%26" stays inside its value. "a=1&&b"
// gives a="1" and b="": empty pieces are skipped, a name without '=' gets an empty value, and
// repeated names are kept in order.
std::vector<std::pair<std::string, std::string>> queryParams(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> params;
    while (!query.empty()) {
        // Without another '&', find() answers npos and min() turns it into the rest of the text,
        // which also keeps end + 1 below from wrapping.
        const std::size_t end = std::min(query.find('&'), query.size());
        const std::string_view pair = query.substr(0, end);
        query.remove_prefix(std::min(end + 1, query.size()));
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) {
            params.emplace_back(decoded(pair, true), std::string());
        } else {
            params.emplace_back(decoded(pair.substr(0, eq), true),
                                decoded(pair.substr(eq + 1), true));
        }
    }
    return params;
}

// A decimal number of at most 18 digits; longer ones stand for "more than
// any file", which is what they mean in a range.
std::optional<long long> rangeNumber(std::string_view digits) {
    // A sign is no digit, so "+5" is rejected here just like an empty text.
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    // Counted after the leading zeros are gone. Eighteen digits fit in a long long, so from_chars
    // below cannot overflow.
    if (digits.size() > 18) return std::numeric_limits<long long>::max();
    long long value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// The result is a view into the caller's characters and must not outlive them.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string statusLine(int status) {
    const std::string_view reason = http::obsolete_reason(http::int_to_status(unsigned(status)));
    return "HTTP/1.1 " + std::to_string(status) + " " +
           std::string(reason.empty() ? "Unknown" : reason) + "\r\n";
}

// Get and Post routes fill handler, Stream routes fill streamHandler; the other one stays empty,
// so kind has to be checked before calling.
struct Route {
    enum Kind { Get, Post, Stream } kind;
    std::regex pattern;
    Handler handler;
    StreamHandler streamHandler;
};

}  // namespace

// Reads a Range header against a file of size bytes. With size 1000, "bytes=200-299" gives 200 to
// 299, "bytes=-100" gives 900 to 999, "bytes=990-2000" is cut to 990 to 999, and "bytes=1000-" is
// unsatisfiable. Another unit, a list of ranges or a malformed one counts as no range, so the
// whole file is sent.
ByteRange byteRange(const std::string& header, long long size) {
    ByteRange whole;
    std::string_view spec = trimmed(header);
    if (spec.size() < 6 || !sameName(spec.substr(0, 6), "bytes=")) return whole;
    spec = trimmed(spec.substr(6));
    if (spec.find(',') != std::string_view::npos) return whole;
    const std::size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return whole;
    const std::string_view from = trimmed(spec.substr(0, dash));
    const std::string_view to = trimmed(spec.substr(dash + 1));
    ByteRange range;
    range.kind = ByteRange::Part;
    if (from.empty()) {
        // The last `to` bytes.
        const std::optional<long long> suffix = rangeNumber(to);
        if (!suffix) return whole;
        if (*suffix == 0 || size == 0) return {ByteRange::Unsatisfiable, 0, 0};
        // A suffix longer than the file is cut to its size, so the range then starts at 0.
        range.first = size - std::min(*suffix, size);
        range.last = size - 1;
        return range;
    }
    const std::optional<long long> first = rangeNumber(from);
    if (!first) return whole;
    // For an empty file this catches any start, so size - 1 below is never negative.
    if (*first >= size) return {ByteRange::Unsatisfiable, 0, 0};
    const std::optional<long long> last =
        to.empty() ? std::optional<long long>(size - 1) : rangeNumber(to);
    // A backward range such as "5-2" is malformed, not unsatisfiable, and is ignored.
    if (!last || *last < *first) return whole;
    range.first = *first;
    range.last = std::min(*last, size - 1);
    return range;
}

struct HttpTransport::Impl {
    explicit Impl(TransportLimits l)
        : limits(l), acceptor(io), retry(io), pool(std::size_t(l.workers)) {}

    class Session;

    TransportLimits limits;
    // Connections waiting for headers (or closing after a refusal), oldest
    // first. Touched on the event loop only; outlives the loop's sessions.
    std::list<Session*> waiting;
    // May be empty, in which case requests go straight on to the routes.
    Gate gate;
    // Tried in the order they were added, the first match winning. Workers hold pointers to
    // handlers in this vector, so adding a route while serving could leave them dangling.
    std::vector<Route> routes;
    // Destroying the loop drops its pending callbacks and with them the sessions they own, whose
    // destructors still reach into waiting. That is why waiting is declared above it.
    asio::io_context io;
    tcp::acceptor acceptor;
    asio::steady_timer retry;  // after the descriptors ran out
    // Declared last and so destroyed first: tasks that never ran may hold sessions, and their
    // sockets need io to be still alive.
    asio::thread_pool pool;

    void accept();
    void admit(Session* session);
};

// One connection, kept alive by the shared pointers in its pending callbacks and gone when the
// last of them is. It handles one request at a time: the next headers are read only after the
// answer is written, which is what lets request_, response_ and out_ be reused.
class HttpTransport::Impl::Session : public std::enable_shared_from_this<Session> {
public:
    Session(Impl& server, tcp::socket socket)
        : server_(server), stream_(std::move(socket)), heartbeat_(stream_.get_executor()) {}
    ~Session() { leaveWaiting(); }

    // Separate from the constructor because shared_from_this() works only once a shared_ptr owns
    // the session.
    void start() {
        error_code ignored;
        stream_.socket().set_option(tcp::no_delay(true), ignored);
        readHeader();
    }

    // Closed to make room for a newer connection.
    void evict() {
        // Leaving the list at once frees the place for the caller. Closing the socket makes the
        // pending read fail, and its callback then finishes the work through close().
        leaveWaiting();
        error_code ignored;
        stream_.socket().close(ignored);
    }

    // Valid only while isWaiting is true. Being a list iterator, it survives the removal of other
    // sessions.
    std::list<Session*>::iterator waitingAt;
    bool isWaiting = false;

private:
    void enterWaiting() {
        if (isWaiting) return;
        server_.admit(this);
    }
    void leaveWaiting() {
        if (!isWaiting) return;
        server_.waiting.erase(waitingAt);
        isWaiting = false;
    }

    void readHeader() {
        enterWaiting();
        // A Beast parser serves a single message, so each request gets a new one. buffer_ is kept
        // on purpose, since it may already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(std::uint32_t(server_.limits.headerBytes));
        // The body's limit is set once the gate has seen the headers, so that
        // a length past it is answered, not just cut.
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        // On a kept connection this also limits how long it may sit idle between requests.
        stream_.expires_after(server_.limits.headerDeadline);
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](error_code ec, std::size_t) { self->onHeader(ec); });
    }

    void onHeader(error_code ec) {
        leaveWaiting();
        // Too long a header gets an answer; other failures, among them a timeout or the peer
        // closing, just end the connection.
        if (ec == http::error::header_limit) {
            refuse(431, "the request's headers are too long");
            return;
        }
        if (ec) {
            close();
            return;
        }
        const auto& head = parser_->get();
        request_ = Request{};
        response_ = Response{};
        request_.method = std::string(head.method_string());
        const std::string_view target = head.target();
        const std::size_t question = target.find('?');
        // The query is cut off before decoding, so an escaped '?' stays in the path.
        // "/a%3Fb?x=1+2" gives the path "/a?b" and x = "1 2"; a plus means a space in the query
        // only.
        request_.path = decoded(target.substr(0, question), false);
        if (question != std::string_view::npos)
            request_.params = queryParams(target.substr(question + 1));
        for (const auto& field : head)
            request_.headers.emplace_back(std::string(field.name_string()),
                                          std::string(field.value()));
        // HEAD is routed as GET, and head_ remembers to hold the body back when sending.
        head_ = request_.method == "HEAD";
        if (head_) request_.method = "GET";
        keepAlive_ = parser_->keep_alive();

        // The gate sees the path, parameters and headers, but body and matches are still empty.
        // When it refuses, it is the gate that fills response_. The connection cannot be kept
        // then, because an unread body would be taken for the next request.
        if (server_.gate && !server_.gate(request_, response_)) {
            // Turned away on its headers: answered, its body never read.
            keepAlive_ = false;
            send();
            return;
        }
        // A chunked body announces no length and passes here; the limit set in readBody() stops it
        // instead.
        const auto length = parser_->content_length();
        if (length && *length > server_.limits.bodyBytes) {
            refuse(413, "the request's body is larger than " +
                            std::to_string(server_.limits.bodyBytes >> 10) + " KiB");
            return;
        }
        // A request without a body is complete once its headers are read.
        if (parser_->is_done()) {
            dispatch();
            return;
        }
        // Such a client holds its body back until told to go on. Asking comes after the gate and
        // the length check, so a refused upload need not be sent at all. out_ is free to use, as
        // no answer has been built yet.
        if (sameName(std::string(head[http::field::expect]), "100-continue")) {
            out_ = "HTTP/1.1 100 Continue\r\n\r\n";
            stream_.expires_after(server_.limits.writeDeadline);
            asio::async_write(stream_, asio::buffer(out_),
                              [self = shared_from_this()](error_code e, std::size_t) {
                                  if (e) return self->close();
                                  self->readBody();
                              });
            return;
        }
        readBody();
    }

    void readBody() {
        // Replaces the unlimited setting from readHeader() before any of the body is read through
        // async_read.
        parser_->body_limit(server_.limits.bodyBytes);
        stream_.expires_after(server_.limits.bodyDeadline);
        http::async_read(
            stream_, buffer_, *parser_, [self = shared_from_this()](error_code ec, std::size_t) {
                if (ec == http::error::body_limit) {
                    self->refuse(413, "the request's body is larger than " +
                                          std::to_string(self->server_.limits.bodyBytes >> 10) +
                                          " KiB");
                    return;
                }
                if (ec) return self->close();
                self->request_.body = std::move(self->parser_->get().body());
                self->dispatch();
            });
    }

    // Closes by default, since the body may be unread. Only the 404 in dispatch() passes
    // keepAlive_ on, because by then the request has been read to its end. Escaping quotes and
    // backslashes is enough for the plain messages passed here; control characters would need
    // more.
    void refuse(int status, const std::string& message, bool keep = false) {
        keepAlive_ = keep;
        response_.status = status;
        // The same shape of refusal the routes give.
        std::string quoted;
        for (char c : message) {
            if (c == '"' || c == '\\') quoted += '\\';
            quoted += c;
        }
        response_.setContent("{\"error\":\"" + quoted + "\"}", "application/json");
        send();
    }

    void dispatch() {
        const Route* found = nullptr;
        std::smatch match;
        for (const Route& route : server_.routes) {
            // A stream answers GET alone: HEAD would open one no one reads.
            const bool methodFits =
                request_.method == "GET"
                    ? (route.kind == Route::Get || (route.kind == Route::Stream && !head_))
                    : (request_.method == "POST" && route.kind == Route::Post);
            // regex_match has to cover the whole path, so a pattern needs no anchors. Methods
            // other than GET, HEAD and POST fit no route and end as 404.
            if (methodFits && std::regex_match(request_.path, match, route.pattern)) {
                found = &route;
                break;
            }
        }
        if (found == nullptr) {
            refuse(404, "there is nothing here", keepAlive_);
            return;
        }
        // Entry 0 is the whole path and the groups start at 1; a group that took no part gives an
        // empty string.
        for (const auto& group : match) request_.matches.push_back(group.str());
        if (found->kind == Route::Stream) {
            // Called on the event loop itself, unlike the other handlers, so it must return
            // quickly or the other connections stall. A null source means no stream, and response_
            // goes out as an ordinary answer.
            source_ = found->streamHandler(request_, response_);
            if (source_ == nullptr) {
                send();
                return;
            }
            startStream();
            return;
        }
        // The handler may wait on the album or a thumbnail: a worker's job.
        asio::post(server_.pool, [self = shared_from_this(), handler = &found->handler] {
            // While the handler runs, the session has no read or write pending, so the worker has
            // request_ and response_ to itself until it posts back. After an exception the
            // response is replaced whole, so nothing half filled is sent.
            try {
                (*handler)(self->request_, self->response_);
            } catch (const std::exception&) {
                self->response_ = Response{};
                self->response_.status = 500;
                self->response_.setContent(R"({"error":"the server failed"})", "application/json");
            }
            // Back to the loop, where the socket is used.
            asio::post(self->stream_.get_executor(), [self] { self->send(); });
        });
    }

    std::string headText(long long length) {
        std::string text = statusLine(response_.status);
        if (!response_.type.empty()) text += "Content-Type: " + response_.type + "\r\n";
        for (const auto& [name, value] : response_.headers) text += name + ": " + value + "\r\n";
        if (length >= 0) text += "Content-Length: " + std::to_string(length) + "\r\n";
        text += keepAlive_ ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
        return text + "\r\n";
    }

    void send() {
        // The file counts only with status 200; with another status the body is sent instead.
        // sendFile() relies on this when it turns a bad range into a 416 and calls send() again.
        if (response_.file != nullptr && response_.status == 200) {
            sendFile();
            return;
        }
        // For HEAD too the length is that of the body a GET would get.
        out_ = headText((long long)response_.body.size());
        if (!head_) out_ += response_.body;
        // out_ holds its own copy by now, so a large body is not kept twice during the write.
        response_.body.clear();
        response_.body.shrink_to_fit();
        write([self = shared_from_this()] { self->finished(); });
    }

    void sendFile() {
        const long long size = response_.fileSize;
        // An empty file gives last = -1, hence a length of 0 and a first nextPart() that finishes
        // at once.
        long long first = 0, last = size - 1;
        const std::string asked = request_.header("Range");
        // A range is sent only of the file as it is now; If-Range names a
        // version we have no way to compare.
        const ByteRange range =
            asked.empty() || request_.hasHeader("If-Range") ? ByteRange{} : byteRange(asked, size);
        response_.setHeader("Accept-Ranges", "bytes");
        if (range.kind == ByteRange::Unsatisfiable) {
            // Without dropping the file and changing the status, send() would come straight back
            // here.
            response_.file.reset();
            response_.status = 416;
            response_.setHeader("Content-Range", "bytes */" + std::to_string(size));
            response_.setContent("", "");
            send();
            return;
        }
        if (range.kind == ByteRange::Part) {
            first = range.first;
            last = range.last;
            response_.status = 206;
            response_.setHeader("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                     std::to_string(last) + "/" +
                                                     std::to_string(size));
        }
        // last is inclusive and fileEnd_ is not: for bytes 200 to 299 the length is 100, fileAt_
        // is 200 and fileEnd_ is 300.
        out_ = headText(last - first + 1);
        fileAt_ = first;
        fileEnd_ = last + 1;
        write([self = shared_from_this()] {
            if (self->head_) return self->finished();
            self->nextPart();
        });
    }

    // A part of the file read by a worker (the disk may be slow), written
    // by the loop; the length said is the length sent, or the connection
    // is cut.
    void nextPart() {
        if (fileAt_ >= fileEnd_) {
            response_.file.reset();
            finished();
            return;
        }
        // The next part is read only after the previous one is written, so out_ has one user at a
        // time and a slow client costs at most 64 KiB of file data. 130 KiB goes out as 64, 64 and
        // 2 when the reads come back full.
        asio::post(server_.pool, [self = shared_from_this()] {
            const std::size_t want =
                std::size_t(std::min<long long>(64 * 1024, self->fileEnd_ - self->fileAt_));
            self->out_.resize(want);
            const long long n =
                self->response_.file->readAt(self->out_.data(), want, self->fileAt_);
            asio::post(self->stream_.get_executor(), [self, n] {
                // The head has already promised a length, so a failed read or a file that has
                // shrunk can no longer be reported as an error status.
                if (n <= 0) return self->close();
                // A short read is fine: the next part starts where this one ended.
                self->out_.resize(std::size_t(n));
                self->fileAt_ += n;
                self->write([self] { self->nextPart(); });
            });
        });
    }

    // Sends out_ and then calls next on the loop; out_ must not change until then. The deadline
    // starts anew with each call, so it bounds one part of a file and not the whole transfer.
    template <typename Next>
    void write(Next next) {
        stream_.expires_after(server_.limits.writeDeadline);
        asio::async_write(stream_, asio::buffer(out_),
                          [self = shared_from_this(), next](error_code ec, std::size_t) {
                              if (ec) return self->close();
                              next();
                          });
    }

    void finished() {
        out_.clear();
        out_.shrink_to_fit();
        // Resetting these also releases the file of a HEAD answer, which never reaches nextPart().
        request_ = Request{};
        response_ = Response{};
        if (keepAlive_) {
            readHeader();
            return;
        }
        linger();
    }

    // The answer sent, what the other side still sends is read and dropped
    // for a moment before closing, so that the answer is not lost to a
    // reset for unread bytes.
    void linger() {
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        // Back among the waiting, so that a lingering connection can be evicted for a new one.
        enterWaiting();
        // Set once for the whole drain and not renewed per read, so a peer that keeps sending
        // cannot stretch it.
        stream_.expires_after(std::chrono::seconds(1));
        drained_ = 0;
        drain();
    }
    void drain() {
        scratch_.resize(16 * 1024);
        stream_.async_read_some(asio::buffer(scratch_),
                                [self = shared_from_this()](error_code ec, std::size_t n) {
                                    self->drained_ += n;
                                    if (ec || self->drained_ > 8 * self->server_.limits.bodyBytes)
                                        return self->close();
                                    self->drain();
                                });
    }

    // The length of a stream is unknown, so it is sent in chunks and the connection is not reused.
    // There is no deadline, since a quiet stream is normal; beat() and watchPeer() notice a lost
    // peer instead.
    void startStream() {
        keepAlive_ = false;
        out_ = statusLine(response_.status);
        if (!response_.type.empty()) out_ += "Content-Type: " + response_.type + "\r\n";
        for (const auto& [name, value] : response_.headers) out_ += name + ": " + value + "\r\n";
        out_ += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        stream_.expires_never();
        // Set before the write starts, so that neither pump() nor beat() begins a second one over
        // out_.
        writing_ = true;
        asio::async_write(stream_, asio::buffer(out_),
                          [self = shared_from_this()](error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->writing_ = false;
                              self->pump();
                          });
        // Nothing more is read but the other side's going away.
        scratch_.resize(1024);
        // This read runs alongside the writes, which is allowed because it uses scratch_ and they
        // use out_.
        watchPeer();
        beat();
    }
    void watchPeer() {
        stream_.async_read_some(asio::buffer(scratch_),
                                [self = shared_from_this()](error_code ec, std::size_t) {
                                    if (ec) return self->close();
                                    self->watchPeer();
                                });
    }
    // A comment now and then, so that a page gone without a word is found.
    void beat() {
        heartbeat_.expires_after(std::chrono::seconds(15));
        // The timer holds the session weakly, so waiting for the next beat does not keep it alive.
        heartbeat_.async_wait([weak = weak_from_this()](error_code ec) {
            auto self = weak.lock();
            if (ec || self == nullptr || self->closed_) return;
            // A write under way tests the connection by itself, and two writes must not overlap.
            if (!self->writing_) self->writeChunk(": still here\n\n");
            self->beat();
        });
    }
    // Moves text from the source to the socket, always on the loop. Text is written and the end of
    // that write calls pump() again; with no text it either ends the stream or asks to be
    // notified. ended is looked at only when the text is empty, so a last piece goes out before
    // the end does.
    void pump() {
        if (writing_ || closed_) return;
        bool ended = false;
        std::string text = source_->take(ended);
        if (!text.empty()) {
            writeChunk(std::move(text));
            return;
        }
        if (ended) {
            writing_ = true;
            out_ = "0\r\n\r\n";
            asio::async_write(
                stream_, asio::buffer(out_),
                [self = shared_from_this()](error_code, std::size_t) { self->close(); });
            return;
        }
        // A heartbeat's write also ends in pump(), so without this flag a quiet source would be
        // asked again at every beat.
        if (asked_) return;
        asked_ = true;
        auto executor = stream_.get_executor();
        // The callback may come from another thread, so it only posts to the loop. It holds the
        // session weakly: the session owns the source, and a strong pointer kept there would make
        // a cycle.
        source_->notify([weak = weak_from_this(), executor] {
            asio::post(executor, [weak] {
                if (auto self = weak.lock()) {
                    self->asked_ = false;
                    self->pump();
                }
            });
        });
    }
    // Frames the text as one chunk, its byte count in hex first: the 14 bytes of the heartbeat go
    // out as "e", a line end, the text and a line end. The text must not be empty, because a chunk
    // of size 0 ends the stream.
    void writeChunk(std::string text) {
        writing_ = true;
        char size[32];
        const auto end = std::to_chars(size, size + sizeof size, text.size(), 16).ptr;
        out_.assign(size, end);
        out_ += "\r\n" + text + "\r\n";
        asio::async_write(stream_, asio::buffer(out_),
                          [self = shared_from_this()](error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->writing_ = false;
                              self->pump();
                          });
    }

    void close() {
        // In a stream the read and the write can both fail, so close() may be called twice.
        // Closing the socket also makes what is still pending fail, which lets go of the remaining
        // pointers to the session.
        if (closed_) return;
        closed_ = true;
        leaveWaiting();
        heartbeat_.cancel();
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }

    Impl& server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Request request_;
    Response response_;
    bool head_ = false, keepAlive_ = false, closed_ = false;
    // out_ is what is being written; scratch_ takes incoming bytes that are thrown away.
    std::string out_, scratch_;
    std::size_t drained_ = 0;
    long long fileAt_ = 0, fileEnd_ = 0;
    // Event streams.
    std::unique_ptr<EventSource> source_;
    asio::steady_timer heartbeat_;
    bool writing_ = false, asked_ = false;
};

void HttpTransport::Impl::admit(Session* session) {
    // A limit of 0 means no limit. evict() takes the oldest off the list before returning, so with
    // a limit of 2 and A, B waiting, C leaves B, C.
    if (limits.waiting > 0 && waiting.size() >= limits.waiting) waiting.front()->evict();
    session->waitingAt = waiting.insert(waiting.end(), session);
    session->isWaiting = true;
}

void HttpTransport::Impl::accept() {
    acceptor.async_accept(io, [this](error_code ec, tcp::socket socket) {
        // A closed acceptor ends the chain of accepts here.
        if (!acceptor.is_open()) return;
        if (ec) {
            // Out of descriptors: the oldest waiting connection makes room,
            // and accepting goes on a moment later.
            if (!waiting.empty()) waiting.front()->evict();
            // Trying again at once would spin for as long as descriptors are short.
            retry.expires_after(std::chrono::milliseconds(20));
            retry.async_wait([this](error_code e) {
                if (!e) accept();
            });
            return;
        }
        // From here on the session is owned by the callback of its first read alone.
        std::make_shared<Session>(*this, std::move(socket))->start();
        accept();
    });
}

HttpTransport::HttpTransport(TransportLimits limits) : impl_(std::make_unique<Impl>(limits)) {}

// run() must have returned by now. Handlers already running are waited for, since they use the
// routes and their sessions; queued ones are dropped.
HttpTransport::~HttpTransport() {
    impl_->pool.stop();
    impl_->pool.join();
}

int HttpTransport::bind(int port) {
    // Each step runs only if the one before worked, so ec keeps the first error.
    error_code ec;
    const tcp::endpoint where(asio::ip::make_address_v4("127.0.0.1"),
                              static_cast<unsigned short>(port));
    impl_->acceptor.open(where.protocol(), ec);
    if (!ec) impl_->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) impl_->acceptor.bind(where, ec);
    if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return -1;
    // Asked of the socket because with port 0 the system picks the number.
    const int bound = impl_->acceptor.local_endpoint(ec).port();
    return ec ? -1 : bound;
}

void HttpTransport::gate(Gate gate) {
    impl_->gate = std::move(gate);
}

// Handlers run on the workers, several possibly at once, so what they share needs its own locking.
// A malformed pattern throws std::regex_error here and not at the first request.
void HttpTransport::get(const std::string& pattern, Handler handler) {
    impl_->routes.push_back({Route::Get, std::regex(pattern), std::move(handler), {}});
}

void HttpTransport::post(const std::string& pattern, Handler handler) {
    impl_->routes.push_back({Route::Post, std::regex(pattern), std::move(handler), {}});
}

void HttpTransport::stream(const std::string& pattern, StreamHandler handler) {
    impl_->routes.push_back({Route::Stream, std::regex(pattern), {}, std::move(handler)});
}

bool HttpTransport::run() {
    if (!impl_->acceptor.is_open()) return false;
    impl_->accept();
    // Blocks until stop(), because a pending accept or retry always gives the loop something to
    // wait for.
    impl_->io.run();
    return true;
}

void HttpTransport::stop() {
    // May be called from another thread. Answers under way are abandoned, not finished, and as the
    // loop is not restarted, a later run() would return at once.
    impl_->io.stop();
}

// Request and Response members.

std::string Request::header(std::string_view name) const {
    // The first of several equal names wins. An absent header and an empty one both give "", and
    // hasHeader() tells them apart.
    for (const auto& [n, v] : headers)
        if (sameName(n, name)) return v;
    return {};
}

bool Request::hasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return sameName(h.first, name); });
}

bool Request::hasParam(std::string_view name) const {
    return std::any_of(params.begin(), params.end(),
                       [&](const auto& p) { return p.first == name; });
}

std::string Request::param(std::string_view name) const {
    // Unlike header names, parameter names are compared exactly, case included.
    for (const auto& [n, v] : params)
        if (n == name) return v;
    return {};
}

// Replaces a header of the same name in any case, keeping its place and first spelling.
// Content-Type, Content-Length and Connection are written by headText() itself and would appear
// twice if set here.
void Response::setHeader(std::string name, std::string value) {
    for (auto& h : headers) {
        if (sameName(h.first, name)) {
            h.second = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::move(name), std::move(value));
}

// An empty type leaves out the Content-Type line. A file set on the response still takes
// precedence over these bytes when the status is 200.
void Response::setContent(std::string bytes, std::string contentType) {
    body = std::move(bytes);
    type = std::move(contentType);
}

void Response::redirect(const std::string& to, int code) {
    status = code;
    setHeader("Location", to);
}

}  // namespace serve
