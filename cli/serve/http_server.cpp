#include "cli/serve/http_server.h"

#include <httplib.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/serve/event_hub.h"
#include "cli/serve/guard.h"
#include "cli/serve/served_album.h"
#include "cli/serve/thumbnail_cache.h"
#include "cli/serve/undo_routes.h"
#include "cli/serve/web_assets.h"
#include "platform/print/picturefile.h"

using nlohmann::json;

namespace serve {

namespace {

constexpr const char* kPictureId = R"(([0-9]{1,9}-[0-9]{1,10}))";

void sendJson(httplib::Response& res, const json& body, int status = 200) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void sendRefusal(httplib::Response& res, int status, const std::string& message) {
    sendJson(res, {{"error", message}}, status);
}

json body(const httplib::Request& req) {
    json parsed = json::parse(req.body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) throw Refusal{400, "the request is not JSON"};
    return parsed;
}

std::string text(const json& j, const char* key, bool required = true) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) {
        if (required) throw Refusal{400, std::string("the request names no ") + key};
        return {};
    }
    if (!it->is_string()) throw Refusal{400, std::string(key) + " is not a text"};
    return it->get<std::string>();
}

int number(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return 0;
    if (!it->is_number_integer()) throw Refusal{400, std::string(key) + " is not a number"};
    const auto value = it->get<long long>();
    if (value < 0 || value > 1'000'000'000)
        throw Refusal{400, std::string(key) + " is out of range"};
    return int(value);
}

int pathNumber(const httplib::Request& req, int index) {
    try {
        return std::stoi(req.matches[index].str());
    } catch (...) {
        throw Refusal{404, "no such category"};
    }
}

int queryNumber(const httplib::Request& req, const char* key, int otherwise) {
    if (!req.has_param(key)) return otherwise;
    try {
        return std::stoi(req.get_param_value(key));
    } catch (...) {
        throw Refusal{400, std::string(key) + " is not a number"};
    }
}

// What the browser may show of a picture file itself.
const char* browserType(const std::string& path) {
    std::string ext =
        path.substr(path.rfind('.') == std::string::npos ? path.size() : path.rfind('.'));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".png") return "image/png";
    if (ext == ".gif") return "image/gif";
    if (ext == ".webp") return "image/webp";
    return nullptr;
}

// A picture file as the browser gets it: opened without blocking, a
// regular file only, of at most kDefaultMaxPictureBytes, and sent through
// the descriptor checked a part at a time. Refused with the reason else.
void sendPicture(httplib::Response& res, const std::string& path, const char* type) {
    auto file = std::make_shared<const PictureFile>(path);
    switch (file->why()) {
        case PictureCheck::Ok:
            break;
        case PictureCheck::NotRegular:
            throw Refusal{415, "the picture is not a regular file"};
        case PictureCheck::Unreadable:
            throw Refusal{403, "the picture file cannot be read"};
        case PictureCheck::Missing:
        case PictureCheck::TooLarge:
        case PictureCheck::Undecodable:
            throw Refusal{404, "the picture file is missing"};
    }
    const long long size = file->status().st_size;
    if (size > kDefaultMaxPictureBytes)
        throw Refusal{413, "the picture file is larger than " +
                               std::to_string(kDefaultMaxPictureBytes >> 20) + " MiB"};
    if (size == 0) {
        res.set_content("", type);
        return;
    }
    // The length said is the length sent: a file cut meanwhile ends the
    // answer short, one grown meanwhile is sent as it was.
    res.set_content_provider(
        std::size_t(size), type,
        [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            char buffer[64 * 1024];
            const long long n =
                file->readAt(buffer, std::min(length, sizeof buffer), (long long)offset);
            return n > 0 && sink.write(buffer, std::size_t(n));
        });
}

// Runs a handler, turning refusals into answers.
template <typename F>
httplib::Server::Handler guarded(F f) {
    return [f](const httplib::Request& req, httplib::Response& res) {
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

}  // namespace

HttpServer::HttpServer(ServedAlbum& album, EventHub& hub, ThumbnailCache& thumbnails)
    : album_(album), hub_(hub), thumbnails_(thumbnails), server_(new httplib::Server) {
    // Each open page holds a stream and a few connections.
    server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
    server_->set_payload_max_length(1 << 20);
    server_->set_keep_alive_timeout(2);
}

HttpServer::~HttpServer() = default;

int HttpServer::bind(int port) {
    int bound = -1;
    if (port == 0) {
        bound = server_->bind_to_any_port("127.0.0.1");
    } else if (server_->bind_to_port("127.0.0.1", port)) {
        bound = port;
    }
    if (bound <= 0) return -1;
    guard_ = std::make_unique<Guard>(newToken(), bound);
    routes();
    return bound;
}

bool HttpServer::run() {
    return server_->listen_after_bind();
}

void HttpServer::stop() {
    hub_.close();
    server_->stop();
}

void HttpServer::routes() {
    httplib::Server& s = *server_;

    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        RequestFacts facts;
        facts.method = req.method;
        facts.host = req.get_header_value("Host");
        facts.origin = req.get_header_value("Origin");
        facts.fetchSite = req.get_header_value("Sec-Fetch-Site");
        facts.contentType = req.get_header_value("Content-Type");
        facts.queryToken = req.get_param_value("token");
        facts.headerToken = req.get_header_value("X-Album-Token");
        facts.cookie = req.get_header_value("Cookie");
        // Every answer: no framing, no sniffing, no address (with its
        // token) passed on.
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("X-Frame-Options", "DENY");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; img-src 'self'; style-src 'self'; script-src 'self'; "
                       "connect-src 'self'; frame-ancestors 'none'; form-action 'self'");
        switch (guard_->check(facts)) {
            case Verdict::Allow:
                return httplib::Server::HandlerResponse::Unhandled;
            case Verdict::AllowAndRemember:
                // The token leaves the address for a cookie the page's
                // scripts cannot read.
                res.set_header("Set-Cookie", guard_->setCookieValue());
                res.set_redirect(req.path, 303);
                return httplib::Server::HandlerResponse::Handled;
            case Verdict::WrongHost:
                sendRefusal(res, 403, "this server answers only to 127.0.0.1 and localhost");
                return httplib::Server::HandlerResponse::Handled;
            case Verdict::NoToken:
                sendRefusal(res, 403,
                            "the request carries no valid token; open the address "
                            "album serve printed");
                return httplib::Server::HandlerResponse::Handled;
            case Verdict::CrossSite:
                sendRefusal(res, 403, "requests from other sites are refused");
                return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Handled;
    });

    auto asset = [](const std::string& name, const char* type) {
        return [name, type](const httplib::Request&, httplib::Response& res) {
            std::string_view bytes;
            if (!webAsset(name, bytes)) {
                res.status = 404;
                return;
            }
            res.set_header("Cache-Control", "no-cache");
            res.set_content(std::string(bytes), type);
        };
    };
    s.Get("/", asset("index.html", "text/html; charset=utf-8"));
    s.Get("/app.js", asset("app.js", "text/javascript; charset=utf-8"));
    s.Get("/style.css", asset("style.css", "text/css; charset=utf-8"));

    s.Get("/api/state", guarded([this](const httplib::Request&, httplib::Response& res) {
              sendJson(res, album_.state());
          }));
    s.Get(R"(/api/tabs/([0-9]{1,9})/pictures)",
          guarded([this](const httplib::Request& req, httplib::Response& res) {
              sendJson(res, album_.pictures(pathNumber(req, 1), queryNumber(req, "from", 0),
                                            queryNumber(req, "count", 200)));
          }));
    s.Get(std::string("/api/pictures/") + kPictureId,
          guarded([this](const httplib::Request& req, httplib::Response& res) {
              sendJson(res, album_.picture(req.matches[1]));
          }));
    s.Get(std::string("/api/pictures/") + kPictureId + "/thumb",
          guarded([this](const httplib::Request& req, httplib::Response& res) {
              const std::string path = album_.picturePath(req.matches[1]);
              const auto size = req.get_param_value("size") == "large"
                                    ? ThumbnailCache::Size::Large
                                    : ThumbnailCache::Size::Normal;
              const ThumbnailCache::Thumbnail thumb = thumbnails_.get(path, size);
              if (!thumb.ok) throw Refusal{404, "the picture cannot be shown"};
              const std::string tag = "\"" + thumb.tag + "\"";
              res.set_header("Cache-Control", "private, max-age=60");
              res.set_header("ETag", tag);
              if (req.get_header_value("If-None-Match") == tag) {
                  res.status = 304;
                  return;
              }
              std::string bytes;
              if (!thumbnails_.read(thumb, bytes))
                  throw Refusal{404, "the picture cannot be shown"};
              res.set_content(bytes, "image/png");
          }));
    s.Get(std::string("/api/pictures/") + kPictureId + "/image",
          guarded([this](const httplib::Request& req, httplib::Response& res) {
              const std::string path = album_.picturePath(req.matches[1]);
              const char* type = browserType(path);
              res.set_header("Cache-Control", "private, no-cache");
              if (type != nullptr) {
                  sendPicture(res, path, type);
                  return;
              }
              const auto thumb = thumbnails_.get(path, ThumbnailCache::Size::Large);
              std::string bytes;
              if (!thumbnails_.read(thumb, bytes))
                  throw Refusal{404, "the picture cannot be shown"};
              res.set_content(bytes, "image/png");
          }));
    s.Get("/api/check", guarded([this](const httplib::Request&, httplib::Response& res) {
              sendJson(res, album_.checkMissing());
          }));
    s.Get(
        "/api/print", guarded([this](const httplib::Request& req, httplib::Response& res) {
            const std::string paper = req.has_param("paper") ? req.get_param_value("paper") : "a4";
            const std::string pdf = album_.print(paper);
            std::string name = album_.file();
            name = name.substr(
                name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".alb") == 0)
                name.resize(name.size() - 4);
            std::string safe;
            for (char c : name)
                safe +=
                    (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
            if (safe.empty()) safe = "album";
            res.set_header("Content-Disposition", "attachment; filename=\"" + safe + ".pdf\"");
            res.set_header("Cache-Control", "no-store");
            res.set_content(pdf, "application/pdf");
        }));

    s.Get("/api/events", [this](const httplib::Request& req, httplib::Response& res) {
        std::uint64_t after = hub_.last();
        const std::string last = req.has_header("Last-Event-ID")
                                     ? req.get_header_value("Last-Event-ID")
                                     : req.get_param_value("after");
        if (!last.empty()) {
            try {
                after = std::stoull(last);
            } catch (...) {
            }
        }
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream", [this, after](std::size_t, httplib::DataSink& sink) mutable {
                if (!sink.is_writable()) return false;
                bool missed = false;
                const std::vector<EventHub::Event> events = hub_.since(after, 10000, missed);
                if (hub_.closed()) {
                    sink.done();
                    return true;
                }
                std::string out;
                if (missed) out += "event: missed\ndata: {}\n\n";
                for (const EventHub::Event& e : events) {
                    out += "id: " + std::to_string(e.id) + "\ndata: " + e.data + "\n\n";
                    after = e.id;
                }
                if (out.empty()) out = ": still here\n\n";
                return sink.write(out.data(), out.size());
            });
    });

    auto post = [&s](const std::string& pattern, auto f) {
        s.Post(pattern, guarded([f](const httplib::Request& req, httplib::Response& res) {
                   sendJson(res, f(req));
               }));
    };
    post("/api/select", [this](const httplib::Request& req) {
        const json b = body(req);
        return album_.select(number(b, "tab"), text(b, "picture", false));
    });
    post("/api/categories", [this](const httplib::Request& req) {
        const json b = body(req);
        return album_.addCategory(text(b, "name"), number(b, "before"));
    });
    post("/api/categories/sort",
         [this](const httplib::Request&) { return album_.sortCategories(); });
    post(R"(/api/categories/([0-9]{1,9})/rename)", [this](const httplib::Request& req) {
        return album_.renameCategory(pathNumber(req, 1), text(body(req), "name"));
    });
    post(R"(/api/categories/([0-9]{1,9})/remove)",
         [this](const httplib::Request& req) { return album_.removeCategory(pathNumber(req, 1)); });
    post(R"(/api/categories/([0-9]{1,9})/move)", [this](const httplib::Request& req) {
        return album_.moveCategory(pathNumber(req, 1), number(body(req), "before"));
    });
    post(R"(/api/categories/([0-9]{1,9})/add-folder)", [this](const httplib::Request& req) {
        const json b = body(req);
        return album_.addFolder(pathNumber(req, 1), text(b, "folder"), b.value("recursive", false));
    });
    post(std::string("/api/pictures/") + kPictureId + "/remove",
         [this](const httplib::Request& req) { return album_.removePicture(req.matches[1]); });
    post(std::string("/api/pictures/") + kPictureId + "/move", [this](const httplib::Request& req) {
        return album_.movePicture(req.matches[1], number(body(req), "tab"));
    });
    post(std::string("/api/pictures/") + kPictureId + "/texts",
         [this](const httplib::Request& req) {
             const json b = body(req);
             const std::string caption = text(b, "caption", false);
             const std::string keywords = text(b, "keywords", false);
             return album_.setTexts(req.matches[1], b.contains("caption") ? &caption : nullptr,
                                    b.contains("keywords") ? &keywords : nullptr);
         });
    post("/api/find",
         [this](const httplib::Request& req) { return album_.findAll(text(body(req), "text")); });
    post("/api/find-next",
         [this](const httplib::Request& req) { return album_.findNext(text(body(req), "text")); });
    post("/api/merge",
         [this](const httplib::Request& req) { return album_.merge(text(body(req), "file")); });
    post("/api/undo", [this](const httplib::Request& req) { return undoRoute(album_, req); });
    post("/api/redo", [this](const httplib::Request& req) { return redoRoute(album_, req); });

    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) sendRefusal(res, res.status, "there is nothing here");
    });
}

}  // namespace serve
