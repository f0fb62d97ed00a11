/*
 * Maps the addresses of the web page to calls on the served album and turns their results into
 * HTTP answers. A request first passes admit(), which sets the common headers and asks the Guard;
 * then its route's handler reads the path, query or JSON body, calls the album and fills in the
 * response. Handlers report trouble by throwing a refusal, which guarded() turns into a status and
 * a JSON error. Changes reach open pages through the event stream, which HubStream feeds from the
 * EventHub. bind() must succeed before run(), since it makes the guard and the routes.
 */
#include "cli/serve/http_server.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/serve/event_hub.h"
#include "cli/serve/guard.h"
#include "cli/serve/served_album.h"
#include "cli/serve/thumbnail_cache.h"
#include "cli/serve/web_assets.h"
#include "platform/print/picturefile.h"

using nlohmann::json;

namespace serve {

namespace {

// The inner parentheses make the whole id one group, so the handlers find it in matches[1].
constexpr const char* kPictureId = R"(([0-9]{1,9}-[0-9]{1,10}))";

void sendJson(Response& res, const json& body, int status = 200) {
    res.status = status;
    res.setHeader("Cache-Control", "no-store");
    // Names may hold bytes that are not valid UTF-8; these are replaced, where dump would
    // otherwise throw.
    res.setContent(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void sendRefusal(Response& res, int status, const std::string& message) {
    sendJson(res, {{"error", message}}, status);
}

json body(const Request& req) {
    // Parsing without exceptions gives a discarded value for bad JSON, an empty body included.
    // Arrays and bare values are refused too, as the readers below look members up by key.
    json parsed = json::parse(req.body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) throw Refusal{400, "the request is not JSON"};
    return parsed;
}

std::string text(const json& j, const char* key, bool required = true) {
    auto it = j.find(key);
    // A null member counts as missing. If the text is not required both give an empty one, so a
    // caller that must tell them apart has to look with contains().
    if (it == j.end() || it->is_null()) {
        if (required) throw Refusal{400, std::string("the request names no ") + key};
        return {};
    }
    if (!it->is_string()) throw Refusal{400, std::string(key) + " is not a text"};
    return it->get<std::string>();
}

int number(const json& j, const char* key) {
    auto it = j.find(key);
    // Missing and null both give 0, so an optional number such as "before" can be left out.
    if (it == j.end() || it->is_null()) return 0;
    if (!it->is_number_integer()) throw Refusal{400, std::string(key) + " is not a number"};
    const auto value = it->get<long long>();
    // Checked as long long before the narrowing, so that the cast to int below keeps the value.
    if (value < 0 || value > 1'000'000'000)
        throw Refusal{400, std::string(key) + " is out of range"};
    return int(value);
}

int pathNumber(const Request& req, int index) {
    try {
        // The routes allow at most nine digits, and 999,999,999 still fits an int.
        return std::stoi(req.matches.at(std::size_t(index)));
    } catch (...) {
        throw Refusal{404, "no such category"};
    }
}

int queryNumber(const Request& req, const char* key, int otherwise) {
    // A missing parameter gives the default; one that does not begin with a number is answered
    // with 400.
    if (!req.hasParam(key)) return otherwise;
    try {
        return std::stoi(req.param(key));
    } catch (...) {
        throw Refusal{400, std::string(key) + " is not a number"};
    }
}

// What the browser may show of a picture file itself.
const char* browserType(const std::string& path) {
    // The ending is taken from the last dot on, in lower case: "B.JPG" gives ".jpg" and so
    // image/jpeg. A path without a dot gives an empty ending, which matches no type.
    std::string ext =
        path.substr(path.rfind('.') == std::string::npos ? path.size() : path.rfind('.'));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".png") return "image/png";
    if (ext == ".gif") return "image/gif";
    if (ext == ".webp") return "image/webp";
    // Null tells sendImage that the browser cannot show the file itself and needs a thumbnail.
    return nullptr;
}

// A picture file as the browser gets it: opened without blocking, a
// regular file only, of at most kDefaultMaxPictureBytes, and sent through
// the descriptor checked a part at a time. Refused with the reason else.
void sendPicture(Response& res, const std::string& path, const char* type) {
    auto file = std::make_shared<const PictureFile>(path);
    switch (file->why()) {
        case PictureCheck::Ok:
        case PictureCheck::Empty:  // judged by size below
        case PictureCheck::CutShort:
            break;
        case PictureCheck::NotRegular:
            throw Refusal{415, "the picture is not a regular file"};
        case PictureCheck::Unreadable:
            throw Refusal{403, "the picture file cannot be read"};
        case PictureCheck::Missing:
        case PictureCheck::TooLarge:
        case PictureCheck::TooCostly:
        case PictureCheck::Undecodable:
            throw Refusal{404, "the picture file is missing"};
    }
    // The size comes from the file already open, not from a second look at the path, which might
    // by then name another file.
    const long long size = file->status().st_size;
    if (size > kDefaultMaxPictureBytes)
        throw Refusal{413, "the picture file is larger than " +
                               std::to_string(kDefaultMaxPictureBytes >> 20) + " MiB"};
    // The length said is the length sent: a file cut meanwhile ends the
    // answer short, one grown meanwhile is sent as it was.
    res.type = type;
    // The response shares ownership, so the file stays open after the handler returns, until the
    // transport has sent it.
    res.file = std::move(file);
    res.fileSize = size;
}

// Runs a handler, turning refusals into answers.
template <typename F>
Handler guarded(F f) {
    // The two refusals differ in what they carry: the server's own has the HTTP status in it,
    // while one from ops has a kind that httpStatus translates.
    return [f](const Request& req, Response& res) {
        try {
            f(req, res);
        } catch (const Refusal& r) {
            sendRefusal(res, r.status, r.message);
        } catch (const ops::Refusal& r) {
            sendRefusal(res, httpStatus(r.kind), r.message);
        } catch (const std::bad_alloc&) {
            sendRefusal(res, 500, "there is not enough memory");
        }
    };
}

// A picture's thumbnail, at the size asked.
void sendThumbnail(ServedAlbum& album, ThumbnailCache& thumbnails, const Request& req,
                   Response& res) {
    const std::string path = album.picturePath(req.matches[1]);
    // Any other word for the size, or none, gives the normal one.
    const auto size =
        req.param("size") == "large" ? ThumbnailCache::Size::Large : ThumbnailCache::Size::Normal;
    const ThumbnailCache::Thumbnail thumb = thumbnails.get(path, size);
    if (!thumb.ok) throw Refusal{404, ThumbnailCache::refusal(thumb.why)};
    // HTTP wants the tag in quotes, and the browser sends it back with them, so the comparison
    // below is made on the quoted form.
    const std::string tag = "\"" + thumb.tag + "\"";
    res.setHeader("Cache-Control", "private, max-age=60");
    res.setHeader("ETag", tag);
    // The browser's copy is still good, so the answer goes without a body and the thumbnail's
    // bytes are not read. A header listing several tags does not match and gets the full picture.
    if (req.header("If-None-Match") == tag) {
        res.status = 304;
        return;
    }
    std::string bytes;
    if (!thumbnails.read(thumb, bytes)) throw Refusal{404, "the picture cannot be shown"};
    res.setContent(std::move(bytes), "image/png");
}

// A picture as the browser can show it: the file itself, or a large
// thumbnail of a kind it cannot.
void sendImage(ServedAlbum& album, ThumbnailCache& thumbnails, const Request& req, Response& res) {
    const std::string path = album.picturePath(req.matches[1]);
    const char* type = browserType(path);
    res.setHeader("Cache-Control", "private, no-cache");
    // Pictures of a known type go out as they are, in parts; the others are read whole into memory
    // as a PNG thumbnail.
    if (type != nullptr) {
        sendPicture(res, path, type);
        return;
    }
    const auto thumb = thumbnails.get(path, ThumbnailCache::Size::Large);
    std::string bytes;
    if (!thumbnails.read(thumb, bytes)) throw Refusal{404, "the picture cannot be shown"};
    res.setContent(std::move(bytes), "image/png");
}

void sendPrint(ServedAlbum& album, const Request& req, Response& res) {
    // A4 unless the page asks for another paper.
    const std::string paper = req.hasParam("paper") ? req.param("paper") : "a4";
    std::string pdf = album.print(paper);
    std::string name = album.file();
    // The download is named after the album: "/x/Trip 1.alb" becomes "Trip 1.alb", then "Trip 1",
    // then "Trip_1.pdf".
    name =
        name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
    // A file called just ".alb" keeps its name here, since cutting the ending would leave nothing.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".alb") == 0)
        name.resize(name.size() - 4);
    std::string safe;
    // Quotes, line breaks and other special characters become underscores, so the name cannot
    // break out of the quoted header value.
    for (char c : name)
        safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    if (safe.empty()) safe = "album";
    res.setHeader("Content-Disposition", "attachment; filename=\"" + safe + ".pdf\"");
    res.setHeader("Cache-Control", "no-store");
    res.setContent(std::move(pdf), "application/pdf");
}

// The events after the one the page saw last (Last-Event-ID, or ?after=),
// else the ones from now on.
class HubStream : public EventSource {
public:
    HubStream(EventHub& hub, std::uint64_t after) : hub_(hub), after_(after) {}
    std::string take(bool& ended) override {
        bool missed = false;
        // A wait of 0 returns at once, so no worker thread is held; waiting is left to notify().
        const std::vector<EventHub::Event> events = hub_.since(after_, 0, missed);
        // Asked after since(), which answers empty both when nothing is new and when the hub is
        // closed; this tells the two apart.
        if (hub_.closed()) {
            ended = true;
            return {};
        }
        std::string out;
        // Sent ahead of the events still kept, and without an id, so the browser's last id does
        // not change. It needs some data, since browsers drop an event that has none.
        if (missed) out += "event: missed\ndata: {}\n\n";
        for (const EventHub::Event& e : events) {
            // The data is a single line of JSON, so one data field holds it; the blank line ends
            // the event. The id is what the browser sends back as Last-Event-ID when it
            // reconnects.
            out += "id: " + std::to_string(e.id) + "\ndata: " + e.data + "\n\n";
            after_ = e.id;
        }
        return out;
    }
    // An event published between take() and this call is not lost: its number is already above
    // after_, so the hub wakes the stream at once.
    void notify(std::function<void()> wake) override { hub_.notify(after_, std::move(wake)); }

private:
    EventHub& hub_;
    std::uint64_t after_;
};

std::unique_ptr<EventSource> openEvents(EventHub& hub, const Request& req, Response& res) {
    std::uint64_t after = hub.last();
    // The header goes before ?after=, because a reconnecting browser repeats the same address but
    // puts the newer number in the header.
    const std::string last =
        req.hasHeader("Last-Event-ID") ? req.header("Last-Event-ID") : req.param("after");
    if (!last.empty()) {
        try {
            // A number that cannot be read leaves after at the last event, so the stream starts
            // from now.
            after = std::stoull(last);
        } catch (...) {
        }
    }
    res.type = "text/event-stream";
    res.setHeader("Cache-Control", "no-store");
    return std::make_unique<HubStream>(hub, after);
}

// The headers a request may carry once only: two would let one check read
// the first and another part the second.
constexpr const char* kSingleHeaders[] = {"Host",         "Origin",        "Sec-Fetch-Site",
                                          "Content-Type", "X-Album-Token", "Content-Length"};

// Every request's headers, before its body is read: one that is not the
// page's own with the token is answered here, and its connection closed.
bool admit(const Guard& guard, const Request& req, Response& res) {
    // Every answer: no framing, no sniffing, no address (with its token)
    // passed on.
    res.setHeader("X-Content-Type-Options", "nosniff");
    res.setHeader("X-Frame-Options", "DENY");
    res.setHeader("Referrer-Policy", "no-referrer");
    res.setHeader("Content-Security-Policy",
                  "default-src 'self'; img-src 'self'; style-src 'self'; script-src 'self'; "
                  "connect-src 'self'; frame-ancestors 'none'; form-action 'self'");
    for (const char* name : kSingleHeaders) {
        const auto count =
            std::count_if(req.headers.begin(), req.headers.end(), [&](const auto& h) {
                // The lengths are compared first, as std::equal reads as many characters of name
                // as the header's name has. Case is ignored: "Host" and "host" together count 2
                // and are refused.
                return h.first.size() == std::string_view(name).size() &&
                       std::equal(h.first.begin(), h.first.end(), name, [](char a, char b) {
                           return std::tolower(static_cast<unsigned char>(a)) ==
                                  std::tolower(static_cast<unsigned char>(b));
                       });
            });
        if (count > 1) {
            sendRefusal(res, 400, std::string("the request repeats its ") + name + " header");
            return false;
        }
    }
    // A header that was not sent comes out empty, which the guard takes as absent.
    RequestFacts facts;
    facts.method = req.method;
    facts.host = req.header("Host");
    facts.origin = req.header("Origin");
    facts.fetchSite = req.header("Sec-Fetch-Site");
    facts.contentType = req.header("Content-Type");
    facts.queryToken = req.param("token");
    facts.headerToken = req.header("X-Album-Token");
    facts.cookie = req.header("Cookie");
    switch (guard.check(facts)) {
        case Verdict::Allow:
            return true;
        case Verdict::AllowAndRemember:
            // The token leaves the address for a cookie the page's scripts
            // cannot read.
            res.setHeader("Set-Cookie", guard.setCookieValue());
            // The path goes without its query, so the token is gone from the new address.
            // Answering false keeps the handler from running; the browser then asks again with the
            // cookie and is admitted.
            res.redirect(req.path, 303);
            return false;
        case Verdict::WrongHost:
            sendRefusal(res, 403, "this server answers only to 127.0.0.1 and localhost");
            return false;
        case Verdict::NoToken:
            sendRefusal(res, 403,
                        "the request carries no valid token; open the address album serve "
                        "printed");
            return false;
        case Verdict::CrossSite:
            sendRefusal(res, 403, "requests from other sites are refused");
            return false;
    }
    return false;
}

// The handler copies the name but keeps only the pointer to the type, so type must outlive it, as
// a string literal does.
Handler asset(const std::string& name, const char* type) {
    return [name, type](const Request&, Response& res) {
        std::string_view bytes;
        if (!webAsset(name, bytes)) {
            sendRefusal(res, 404, "there is nothing here");
            return;
        }
        res.setHeader("Cache-Control", "no-cache");
        res.setContent(std::string(bytes), type);
    };
}

// A route answering JSON: `f` takes the request and returns the answer.
template <typename F>
Handler answersJson(F f) {
    // The album's answer is complete before anything is written to the response, so a refusal
    // thrown by f finds no half-made answer.
    return guarded([f](const Request& req, Response& res) { sendJson(res, f(req)); });
}

// The limits of the connections: as many waiting for their headers as
// half the descriptors the process may open (the soft limit raised to the
// hard one first), at most 1,024; the rest is for pages, pictures and the
// album. Workers enough for every thumbnail thread to be busy and a few
// requests beside.
TransportLimits connectionLimits(int thumbnailThreads) {
    TransportLimits limits;
    // With 4 thumbnail threads this gives 8 workers, with 10 it gives 12.
    limits.workers = std::max(8, thumbnailThreads + 2);
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        if (files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
            ::getrlimit(RLIMIT_NOFILE, &files);
        }
        // 64 descriptors are set aside before halving: a limit of 1,024 gives (1024 - 64) / 2 =
        // 480, and 4,096 gives 2,016, cut to 1,024. With no limit, or when it cannot be read, the
        // default of TransportLimits stays.
        if (files.rlim_cur != RLIM_INFINITY)
            limits.waiting = std::clamp<std::size_t>((files.rlim_cur - 64) / 2, 16, 1024);
    }
    return limits;
}

}  // namespace

HttpServer::HttpServer(ServedAlbum& album, EventHub& hub, ThumbnailCache& thumbnails)
    : album_(album),
      hub_(hub),
      thumbnails_(thumbnails),
      transport_(connectionLimits(thumbnails.threads())) {}

HttpServer::~HttpServer() = default;

int HttpServer::bind(int port) {
    const int bound = transport_.bind(port);
    if (bound <= 0) return -1;
    // The guard needs the port really bound, since the allowed hosts and the cookie's name contain
    // it. Each successful bind makes a new token.
    guard_ = std::make_unique<Guard>(newToken(), bound);
    routes();
    return bound;
}

bool HttpServer::run() {
    return transport_.run();
}

void HttpServer::stop() {
    // The hub is closed first: that wakes the open event streams, whose next take() says they have
    // ended, and then the transport is stopped.
    hub_.close();
    transport_.stop();
}

void HttpServer::routes() {
    HttpTransport& s = transport_;
    const std::string picture = std::string("/api/pictures/") + kPictureId;
    // The guard is looked up at each request, not when the gate is set, so it has to exist for as
    // long as requests come in.
    s.gate([this](const Request& req, Response& res) { return admit(*guard_, req, res); });

    s.get("/", asset("index.html", "text/html; charset=utf-8"));
    s.get("/app.js", asset("app.js", "text/javascript; charset=utf-8"));
    s.get("/style.css", asset("style.css", "text/css; charset=utf-8"));
    s.stream("/api/events",
             [this](const Request& q, Response& r) { return openEvents(hub_, q, r); });

    s.get("/api/state", answersJson([this](const Request&) { return album_.state(); }));
    // The category's number is the pattern's only group. Without parameters the page gets up to
    // 200 pictures from the start.
    s.get(R"(/api/tabs/([0-9]{1,9})/pictures)", answersJson([this](const Request& req) {
              return album_.pictures(pathNumber(req, 1), queryNumber(req, "from", 0),
                                     queryNumber(req, "count", 200));
          }));
    s.get(picture,
          answersJson([this](const Request& req) { return album_.picture(req.matches[1]); }));
    s.get(picture + "/thumb", guarded([this](const Request& req, Response& res) {
              sendThumbnail(album_, thumbnails_, req, res);
          }));
    s.get(picture + "/image", guarded([this](const Request& req, Response& res) {
              sendImage(album_, thumbnails_, req, res);
          }));
    s.get("/api/check", answersJson([this](const Request&) { return album_.checkMissing(); }));
    s.get("/api/duplicates", answersJson([this](const Request&) { return album_.duplicates(); }));
    s.get("/api/print",
          guarded([this](const Request& req, Response& res) { sendPrint(album_, req, res); }));

    // Changes are POST routes, which brings the guard's write tests to bear on them. Here both
    // members may be left out: the tab is then 0 and the picture empty.
    s.post("/api/select", answersJson([this](const Request& req) {
               const json b = body(req);
               return album_.select(number(b, "tab"), text(b, "picture", false));
           }));
    s.post("/api/categories", answersJson([this](const Request& req) {
               const json b = body(req);
               return album_.addCategory(text(b, "name"), number(b, "before"));
           }));
    // Reads no body, yet as a write it must still name JSON as its content type to pass the guard.
    s.post("/api/categories/sort",
           answersJson([this](const Request&) { return album_.sortCategories(); }));
    s.post(R"(/api/categories/([0-9]{1,9})/rename)", answersJson([this](const Request& req) {
               return album_.renameCategory(pathNumber(req, 1), text(body(req), "name"));
           }));
    s.post(R"(/api/categories/([0-9]{1,9})/remove)", answersJson([this](const Request& req) {
               return album_.removeCategory(pathNumber(req, 1));
           }));
    s.post(R"(/api/categories/([0-9]{1,9})/move)", answersJson([this](const Request& req) {
               return album_.moveCategory(pathNumber(req, 1), number(body(req), "before"));
           }));
    s.post(R"(/api/categories/([0-9]{1,9})/add-folder)", answersJson([this](const Request& req) {
               const json b = body(req);
               return album_.addFolder(pathNumber(req, 1), text(b, "folder"),
                                       b.value("recursive", false));
           }));
    s.post(picture + "/remove", answersJson([this](const Request& req) {
               return album_.removePicture(req.matches[1]);
           }));
    s.post(picture + "/move", answersJson([this](const Request& req) {
               return album_.movePicture(req.matches[1], number(body(req), "tab"));
           }));
    // A text the request does not mention is passed as null, so setTexts can tell it from an empty
    // one: {"caption": "x"} gives a caption and null for the keywords, while {"caption": null}
    // gives an empty caption. The two strings are locals because the album gets pointers to them.
    s.post(picture + "/texts", answersJson([this](const Request& req) {
               const json b = body(req);
               const std::string caption = text(b, "caption", false);
               const std::string keywords = text(b, "keywords", false);
               return album_.setTexts(req.matches[1], b.contains("caption") ? &caption : nullptr,
                                      b.contains("keywords") ? &keywords : nullptr);
           }));
    s.post("/api/find", answersJson([this](const Request& req) {
               return album_.findAll(text(body(req), "text"));
           }));
    s.post("/api/find-next", answersJson([this](const Request& req) {
               return album_.findNext(text(body(req), "text"));
           }));
    s.post("/api/merge", answersJson([this](const Request& req) {
               return album_.merge(text(body(req), "file"));
           }));
    // Undo and redo take nothing from the request; which step they act on is left to the album.
    s.post("/api/undo", answersJson([this](const Request&) { return album_.undo(); }));
    s.post("/api/redo", answersJson([this](const Request&) { return album_.redo(); }));
}

}  // namespace serve
