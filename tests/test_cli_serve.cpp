// album serve as a browser and a stranger meet it: over plain sockets, with
// whatever Host, Origin, token and path they choose. Only the page's own
// requests with the token get through, only pictures of the album are
// served, and the album on disk follows every edit.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "cli/channel.h"
#include "platform/system/istream.h"
#include "support/album_files.h"
#include "support/cli_test.h"
#include "support/test_pictures.h"

namespace {

using namespace cli_test;

struct Reply {
    int status = 0;
    std::string head, body;
    std::string header(const std::string& name) const {
        std::smatch m;
        const std::regex line("\\r\\n" + name + ": ([^\\r]*)", std::regex::icase);
        return std::regex_search(head, m, line) ? m[1].str() : std::string();
    }
};

// One request on a connection of its own, to `address` (127.0.0.1 unless
// told), sent exactly as given. A server that has not answered within 30
// seconds leaves the reply without a status (0), so that a request the
// server hangs on fails the test instead of hanging it.
Reply request(int port, const std::string& text, const char* address = "127.0.0.1") {
    Reply reply;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return reply;
    const timeval patience{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address, &where.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        ::close(fd);
        reply.status = -1;
        return reply;
    }
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += std::size_t(n);
    }
    std::string all;
    char buffer[65536];
    bool cut = false;  // no end within the patience: the answer is not taken
    for (ssize_t n;;) {
        n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            cut = n < 0;
            break;
        }
        all.append(buffer, std::size_t(n));
    }
    ::close(fd);
    if (cut) return reply;
    const std::size_t end = all.find("\r\n\r\n");
    reply.head = all.substr(0, end);
    reply.body = end == std::string::npos ? "" : all.substr(end + 4);
    std::smatch m;
    if (std::regex_search(reply.head, m, std::regex("^HTTP/1\\.[01] ([0-9]{3})")))
        reply.status = std::stoi(m[1].str());
    return reply;
}

// The event stream from its start, read until it holds `text` (the server
// sends its events at once; the timeout only keeps a broken server from
// hanging the test).
std::string eventsUntil(int port, const std::string& token, const std::string& text) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval patience{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
    std::string all;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0) {
        const std::string get =
            "GET /api/events?after=0 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
            "\r\nX-Album-Token: " + token + "\r\n\r\n";
        ::send(fd, get.data(), get.size(), MSG_NOSIGNAL);
        char buffer[65536];
        while (all.find(text) == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            all.append(buffer, std::size_t(n));
        }
    }
    ::close(fd);
    return all;
}

class Serve : public CliTest {
protected:
    void start(const std::string& album, const std::vector<std::string>& options = {}) {
        env_["XDG_CACHE_HOME"] = dir_.subdir("cache");
        std::vector<std::string> args{"serve", album};
        args.insert(args.end(), options.begin(), options.end());
        server_ = std::make_unique<Child>(binDir() + "/album", args, env_);
        ASSERT_TRUE(server_->started());
        ASSERT_TRUE(server_->readUntilOut("\n")) << server_->sofar().err;
        ASSERT_TRUE(servedAddress(server_->sofar().out, port_, token_));
    }
    // Stops the server as Ctrl-C does and gives how it ended; one still
    // running a minute later is killed (a thread stuck on a file).
    Outcome stop() {
        ::kill(server_->pid(), SIGINT);
        Outcome run = server_->finish(std::chrono::seconds(60));
        server_.reset();
        return run;
    }
    void TearDown() override {
        if (server_) stop();
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    Reply get(const std::string& path, const std::string& extra = "") {
        return request(port_, "GET " + path + " HTTP/1.1\r\nHost: " + host() +
                                  "\r\nConnection: close\r\nX-Album-Token: " + token_ + "\r\n" +
                                  extra + "\r\n");
    }
    Reply post(const std::string& path, const std::string& body, const std::string& extra = "") {
        return request(port_, "POST " + path + " HTTP/1.1\r\nHost: " + host() +
                                  "\r\nConnection: close\r\nX-Album-Token: " + token_ +
                                  "\r\nContent-Type: application/json\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body);
    }

    std::unique_ptr<Child> server_;
    int port_ = 0;
    std::string token_;
};

TEST_F(Serve, OnlyRequestsWithTheTokenForTheLoopbackNameGetThrough) {
    start(sampleAlbum());
    const std::string p = std::to_string(port_);
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const std::string wrongToken(32, 'a');
    const Case cases[] = {
        {"no token", "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n", 403},
        {"a wrong token",
         "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nX-Album-Token: " + wrongToken +
             "\r\n",
         403},
        {"a token one digit short",
         "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + p +
             "\r\nX-Album-Token: " + token_.substr(1) + "\r\n",
         403},
        {"the token",
         "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nX-Album-Token: " + token_ +
             "\r\n",
         200},
        {"localhost",
         "GET /api/state HTTP/1.1\r\nHost: localhost:" + p + "\r\nX-Album-Token: " + token_ +
             "\r\n",
         200},
        {"the token in a cookie",
         "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nCookie: a=b; album-serve-" + p +
             "=" + token_ + "\r\n",
         200},
        {"the cookie of another port",
         "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nCookie: album-serve-1=" + token_ +
             "\r\n",
         403},
        {"a foreign Host",
         "GET /api/state HTTP/1.1\r\nHost: evil.example:" + p + "\r\nX-Album-Token: " + token_ +
             "\r\n",
         403},
        {"a Host naming another port",
         "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:1\r\n"
         "X-Album-Token: " +
             token_ + "\r\n",
         403},
        {"no Host", "GET /api/state HTTP/1.0\r\nX-Album-Token: " + token_ + "\r\n", 403},
        {"the page without a token", "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n", 403},
        {"a thumbnail without a token",
         "GET /api/pictures/1-1/thumb HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n", 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply r = request(port_, c.request + "Connection: close\r\n\r\n");
        EXPECT_EQ(r.status, c.status) << r.head << "\n" << r.body;
        if (c.status == 200) {
            EXPECT_NE(r.body.find("\"Beach\""), std::string::npos);
        } else {
            EXPECT_EQ(r.body.find("Beach"), std::string::npos);
        }
    }
    // Bound to 127.0.0.1 alone: another loopback address finds no server.
    EXPECT_EQ(request(port_, "GET / HTTP/1.1\r\n\r\n", "127.0.0.2").status, -1);
}

TEST_F(Serve, TheAddressTokenBecomesAStrictCookieTheScriptsCannotRead) {
    start(sampleAlbum());
    const Reply first = request(port_, "GET /?token=" + token_ + " HTTP/1.1\r\nHost: " + host() +
                                           "\r\nConnection: close\r\n\r\n");
    ASSERT_EQ(first.status, 303);
    EXPECT_EQ(first.header("Location"), "/");
    EXPECT_EQ(first.header("Set-Cookie"), "album-serve-" + std::to_string(port_) + "=" + token_ +
                                              "; Path=/; HttpOnly; SameSite=Strict");
    const Reply page =
        request(port_, "GET / HTTP/1.1\r\nHost: " + host() + "\r\nCookie: album-serve-" +
                           std::to_string(port_) + "=" + token_ + "\r\nConnection: close\r\n\r\n");
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<script src=\"/app.js\""), std::string::npos);
    EXPECT_NE(page.header("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
    EXPECT_EQ(page.header("Referrer-Policy"), "no-referrer");
    // A wrong token in the address sets nothing.
    const Reply wrong =
        request(port_, "GET /?token=" + std::string(32, '0') + " HTTP/1.1\r\nHost: " + host() +
                           "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(wrong.status, 403);
    EXPECT_EQ(wrong.header("Set-Cookie"), "");
}

// Every command line on the machine, as any local user reads them.
bool anyCommandLineHolds(const std::string& text) {
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        std::ifstream in(it->path() / "cmdline", std::ios::binary);
        const std::string line((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

// --open hands the browser a private page that forwards to the address, so
// that the token stands on no command line; the page goes with the server.
TEST_F(Serve, OpenGivesTheBrowserAPrivatePageAndNeverTheToken) {
    // Stands in for xdg-open: notes what it was given and stays a moment,
    // as a browser being started does.
    const std::string bin = dir_.subdir("bin");
    const std::string record = dir_.file("xdg-open.args");
    const std::string stub = bin + "/xdg-open";
    {
        std::ofstream out(stub);
        out << "#!/bin/sh\nexec >/dev/null 2>&1\n"
            << "printf '%s\\n' \"$@\" > \"" << record << ".part\"\n"
            << "mv \"" << record << ".part\" \"" << record << "\"\nsleep 3\n";
    }
    ASSERT_EQ(::chmod(stub.c_str(), 0755), 0);
    const char* path = std::getenv("PATH");
    env_["PATH"] = bin + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    const std::string runtime = dir_.subdir("runtime");
    ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
    const std::string temp = dir_.subdir("tmp");

    struct Case {
        const char* what;
        std::string runtime, folder;  // the runtime folder given, where the page must be
    } cases[] = {
        {"in the runtime folder", runtime, runtime},
        {"in a folder of ours under the temporary folder", "", temp},
        {"not in a runtime folder others can enter", dir_.subdir("open"), temp},
    };
    ASSERT_EQ(::chmod(cases[2].runtime.c_str(), 0755), 0);
    const std::string family = sampleAlbum();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(record);
        env_["XDG_RUNTIME_DIR"] = c.runtime;
        env_["TMPDIR"] = temp;
        start(family, {"--open"});
        for (int wait = 0; wait < 300 && !fs::exists(record); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::string args = TempDir::readFile(record);
        ASSERT_FALSE(args.empty()) << "xdg-open was not started";
        EXPECT_EQ(args.find(token_), std::string::npos) << args;
        EXPECT_EQ(std::count(args.begin(), args.end(), '\n'), 1) << args;
        ASSERT_EQ(args.rfind("file://", 0), 0u) << args;
        const std::string page = args.substr(7, args.size() - 8);
        EXPECT_EQ(page.rfind(c.folder + "/", 0), 0u) << page;
        const std::string pageFolder = fs::path(page).parent_path().string();

        struct stat status {};
        ASSERT_EQ(::lstat(page.c_str(), &status), 0) << page;
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        EXPECT_EQ(status.st_uid, ::geteuid());
        ASSERT_EQ(::stat(pageFolder.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 077, 0u) << "others can enter " << pageFolder;
        const std::string html = TempDir::readFile(page);
        EXPECT_NE(html.find("http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_),
                  std::string::npos)
            << html;
        // Looked at while the stand-in still runs with its arguments.
        EXPECT_TRUE(anyCommandLineHolds(page));
        EXPECT_FALSE(anyCommandLineHolds(token_));

        EXPECT_EQ(stop().status, 0);
        EXPECT_FALSE(fs::exists(page));
        if (pageFolder != c.runtime) {
            EXPECT_FALSE(fs::exists(pageFolder));
        }
        EXPECT_TRUE(fs::exists(c.folder));
    }
}

TEST_F(Serve, WritesFromOtherSitesAreRefusedAndChangeNothing) {
    const std::string album = sampleAlbum();
    start(album);
    const std::string body = R"({"name":"Intruders"})";
    struct Case {
        const char* what;
        std::string extra;
        std::string contentType;
    };
    const Case cases[] = {
        {"another origin", "Origin: http://evil.example\r\n", "application/json"},
        {"the right host on another port", "Origin: http://127.0.0.1:1\r\n", "application/json"},
        {"a cross-site fetch", "Sec-Fetch-Site: cross-site\r\n", "application/json"},
        {"a same-site fetch of another port", "Sec-Fetch-Site: same-site\r\n", "application/json"},
        {"a form's body", "", "application/x-www-form-urlencoded"},
        {"plain text", "", "text/plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply r = request(port_, "POST /api/categories HTTP/1.1\r\nHost: " + host() +
                                           "\r\nConnection: close\r\nX-Album-Token: " + token_ +
                                           "\r\nContent-Type: " + c.contentType +
                                           "\r\nContent-Length: " + std::to_string(body.size()) +
                                           "\r\n" + c.extra + "\r\n" + body);
        EXPECT_EQ(r.status, 403) << r.body;
    }
    // The token in the address opens the page, never a write.
    const Reply viaQuery =
        request(port_, "POST /api/categories?token=" + token_ + " HTTP/1.1\r\nHost: " + host() +
                           "\r\nConnection: close\r\nContent-Type: "
                           "application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(viaQuery.status, 403);
    EXPECT_EQ(get("/api/state").body.find("Intruders"), std::string::npos);
    // The page's own write goes through.
    EXPECT_EQ(post("/api/categories", R"({"name":"Lake"})",
                   "Origin: http://" + host() + "\r\nSec-Fetch-Site: same-origin\r\n")
                  .status,
              200);
    const Outcome end = stop();
    EXPECT_EQ(end.status, 0) << end.err;
    const json list = ls(album);
    ASSERT_EQ(list["categories"].size(), 3u);
    EXPECT_EQ(list["categories"][2]["name"], "Lake");
}

TEST_F(Serve, OnlyPicturesOfTheAlbumAreServedAndByIdAlone) {
    start(sampleAlbum());
    const json pictures = json::parse(get("/api/tabs/1/pictures").body);
    ASSERT_EQ(pictures["total"], 4);
    const std::string id = pictures["pictures"][0]["id"];
    const Reply thumb = get("/api/pictures/" + id + "/thumb");
    ASSERT_EQ(thumb.status, 200) << thumb.body;
    EXPECT_EQ(thumb.header("Content-Type"), "image/png");
    EXPECT_EQ(thumb.body.substr(1, 3), "PNG");
    EXPECT_NE(thumb.header("Cache-Control").find("private"), std::string::npos);
    // The same thumbnail again: the browser's copy is still good.
    const Reply again =
        get("/api/pictures/" + id + "/thumb", "If-None-Match: " + thumb.header("ETag") + "\r\n");
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(get("/api/pictures/" + id + "/image").status, 200);

    const std::string key = id.substr(id.find('-') + 1);
    const char* outside[] = {
        "/api/pictures/99-1/thumb",  // no such category
        "/api/pictures/1-1/thumb",   // no such picture in it
        "/api/pictures/2-",          /* Mountains, a picture of Beach's key: */
        "/api/tabs/99/pictures",
        "/api/pictures/1-12345678901/image",  // a key past 32 bits
        "/api/pictures/../../etc/passwd",
        "/api/pictures/%2Fetc%2Fpasswd/image",
        "/api/thumb?path=/etc/passwd",
        "/etc/passwd",
        "/../../../../etc/passwd",
    };
    for (const char* path : outside) {
        std::string p = path;
        if (p == "/api/pictures/2-") p += key + "/image";
        SCOPED_TRACE(p);
        const Reply r = get(p);
        EXPECT_EQ(r.status, 404) << r.body;
        EXPECT_EQ(r.body.find("root:"), std::string::npos);
    }
}

// Where the desktop looks for the thumbnail of `picture`.
std::string sharedThumbnail(const std::string& cache, const std::string& picture) {
    gchar* uri = g_filename_to_uri(picture.c_str(), nullptr, nullptr);
    gchar* md5 = g_compute_checksum_for_string(G_CHECKSUM_MD5, uri, -1);
    std::string file = cache + "/thumbnails/normal/" + md5 + ".png";
    g_free(md5);
    g_free(uri);
    return file;
}

// A PNG as a file manager leaves it, with the two keys the desktop reads.
void writeSharedThumbnail(const std::string& file, const std::string& uri, const std::string& mtime,
                          int width) {
    VipsImage* black = nullptr;
    ASSERT_EQ(vips_black(&black, width, 7, "bands", 3, NULL), 0);
    vips_image_set_string(black, "png-comment-0-Thumb::URI", uri.c_str());
    vips_image_set_string(black, "png-comment-1-Thumb::MTime", mtime.c_str());
    fs::create_directories(fs::path(file).parent_path());
    ASSERT_EQ(vips_pngsave(black, file.c_str(), NULL), 0);
    g_object_unref(black);
}

struct PngFacts {
    int width = 0;
    std::string uri, mtime;
};
PngFacts readPng(const std::string& file) {
    PngFacts facts;
    VipsImage* image = vips_image_new_from_file(file.c_str(), NULL);
    if (image == nullptr) return facts;
    facts.width = vips_image_get_width(image);
    const char* text = nullptr;
    if (vips_image_get_string(image, "png-comment-0-Thumb::URI", &text) == 0) facts.uri = text;
    if (vips_image_get_string(image, "png-comment-1-Thumb::MTime", &text) == 0) facts.mtime = text;
    g_object_unref(image);
    return facts;
}

TEST_F(Serve, ThumbnailsAreSharedWithTheDesktopsCache) {
    ASSERT_EQ(VIPS_INIT("test"), 0);
    const std::string album = sampleAlbum();
    const std::string cache = dir_.subdir("cache");
    const std::string beach = pictures() + "/beach/";
    struct stat st {};
    ASSERT_EQ(::stat((beach + "beach-2.jpg").c_str(), &st), 0);
    const std::string mtime = std::to_string(st.st_mtim.tv_sec);
    // A fresh one made elsewhere, and a stale one (its picture changed since).
    writeSharedThumbnail(sharedThumbnail(cache, beach + "beach-2.jpg"),
                         "file://" + beach + "beach-2.jpg", mtime, 11);
    writeSharedThumbnail(sharedThumbnail(cache, beach + "beach-3.jpg"),
                         "file://" + beach + "beach-3.jpg", "12345", 11);
    start(album);
    const json pictures = json::parse(get("/api/tabs/1/pictures").body);
    for (int i = 0; i < 4; ++i) {
        const std::string id = pictures["pictures"][i]["id"];
        ASSERT_EQ(get("/api/pictures/" + id + "/thumb").status, 200);
    }
    struct Case {
        const char* picture;
        bool reused;  // the one found fresh in the cache (11 pixels wide) is kept
    };
    const Case cases[] = {{"beach-1.jpg", false}, {"beach-2.jpg", true}, {"beach-3.jpg", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        const PngFacts facts = readPng(sharedThumbnail(cache, beach + c.picture));
        EXPECT_EQ(facts.uri, "file://" + beach + c.picture);
        ASSERT_EQ(::stat((beach + c.picture).c_str(), &st), 0);
        EXPECT_EQ(facts.mtime, std::to_string(st.st_mtim.tv_sec));
        if (c.reused) {
            EXPECT_EQ(facts.width, 11);
        } else {
            EXPECT_GT(facts.width, 11);
            EXPECT_LE(facts.width, 128);
        }
    }
    // Private, as the desktop keeps them.
    EXPECT_EQ(fs::status(cache + "/thumbnails/normal").permissions() & fs::perms::all,
              fs::perms::owner_all);
}

TEST_F(Serve, EveryEditReachesTheFileAndAWritersEditIsTheServers) {
    const std::string file = sampleAlbum();
    start(file);
    const json pictures = json::parse(get("/api/tabs/1/pictures").body);
    const std::string id = pictures["pictures"][1]["id"];
    ASSERT_EQ(post("/api/pictures/" + id + "/texts", R"({"caption":"Waves at noon"})").status, 200);
    // Meanwhile the album is held: a writer's edit is the server's.
    Outcome writer = album({"add-category", file, "Lake", "--wait", "0"});
    EXPECT_EQ(writer.status, 0) << writer.err;
    EXPECT_EQ(writer.out, "added the category Lake to " + file + "\n");
    // Stopped at once: the edit not yet saved is saved on the way out.
    ASSERT_EQ(post("/api/pictures/" + id + "/move", R"({"tab":2})").status, 200);
    const Outcome end = stop();
    EXPECT_EQ(end.status, 0) << end.err;
    const json mountains = json::parse(ok({"ls", "--json", file, "Mountains"}));
    ASSERT_EQ(mountains["pictures"].size(), 1u);
    EXPECT_EQ(mountains["pictures"][0]["name"], "beach-2.jpg");
    EXPECT_EQ(mountains["pictures"][0]["caption"], "Waves at noon");
    EXPECT_EQ(ls(file)["categories"][0]["pictures"], 3);
    EXPECT_EQ(ls(file)["categories"][2]["name"], "Lake");
    // The version the writer's save kept is told by the writer's own words.
    const json versions = json::parse(ok({"versions", "--json", file}));
    bool told = false;
    for (const json& v : versions["versions"])
        told |= v["description"].is_string() && v["description"].get<std::string>().find(
                                                    "added the category Lake") != std::string::npos;
    EXPECT_TRUE(told) << versions.dump();
}

// While the server holds its album, readers told not to wait answer at
// once with the album as last saved: the page's edit not saved yet is not
// in it, and is once a forwarded edit has had the server save.
TEST_F(Serve, ReadersAnswerAtOnceWithTheAlbumAsLastSaved) {
    const std::string file = sampleAlbum();
    const std::string pdf = dir_.subdir("out") + "/read.pdf";
    // The page's edit waits a minute, the longest delay, for its save.
    start(file, {"--save-delay", "60000"});
    const json pictures = json::parse(get("/api/tabs/1/pictures").body);
    ASSERT_GE(pictures["pictures"].size(), 2u);
    const std::string id = pictures["pictures"][1]["id"];
    ASSERT_EQ(post("/api/pictures/" + id + "/texts", R"({"caption":"Waves at noon"})").status, 200);

    const auto readersSee = [&](std::size_t categories, const std::string& caption) {
        const json listed = json::parse(ok({"ls", "--json", "--wait", "0", file}));
        EXPECT_EQ(listed["categories"].size(), categories);
        const json beach = json::parse(ok({"ls", "--json", "--wait", "0", file, "Beach"}));
        EXPECT_EQ(beach["pictures"][1]["caption"], caption);
        const json facts = json::parse(ok({"info", "--json", "--wait", "0", file}));
        EXPECT_EQ(facts["usedBy"], "album serve");
        const Outcome found = album({"find", "--json", "--wait", "0", file, "noon"});
        EXPECT_EQ(found.status, caption.empty() ? 1 : 0) << found.err;  // 1: no match
        EXPECT_EQ(json::parse(found.out)["count"], caption.empty() ? 0 : 1);
        const json checked = json::parse(ok({"check", "--json", "--wait", "0", file}));
        EXPECT_EQ(checked["pictures"], 4);
        fs::remove(pdf);
        const Outcome printed =
            album({"print", "--wait", "0", file, "--category", "Beach", "-o", pdf});
        EXPECT_EQ(printed.status, 0) << printed.err;
        EXPECT_EQ(printed.err.find("in use"), std::string::npos) << printed.err;
        EXPECT_TRUE(fs::exists(pdf));
    };
    {
        SCOPED_TRACE("before any save");
        readersSee(2, "");
    }
    const Outcome added = album({"add-category", "--wait", "0", file, "Lake"});
    ASSERT_EQ(added.status, 0) << added.err;
    {
        SCOPED_TRACE("after the server saved");
        readersSee(3, "Waves at noon");
    }
    EXPECT_EQ(stop().status, 0);
}

// A second server of a held album waits once, as long as --wait says,
// saying for whom and with the option, and then says who holds it.
TEST_F(Serve, ASecondServerOfAHeldAlbumSaysWhoHoldsItAndForHowLongItWaits) {
    const std::string file = sampleAlbum();
    start(file);
    const Outcome second = album({"serve", file, "--wait", "0.2"});
    EXPECT_EQ(second.status, 1);
    const std::vector<std::string> lines = second.errLines();
    ASSERT_EQ(lines.size(), 2u) << second.err;
    EXPECT_EQ(lines[0], "album: " + file +
                            " is in use by album serve; waiting up to 0.2 seconds (--wait SECONDS "
                            "sets how long)");
    EXPECT_EQ(lines[1], "album: " + file +
                            " is in use by album serve; try again when it is done (--wait SECONDS "
                            "sets how long)");
    EXPECT_EQ(stop().status, 0);
}

// The page's Find all keeps its result tab as find --keep does, and as
// find --keep leaves a category "Found" of the user's own alone: refused,
// the category as it was, the file unchanged.
TEST_F(Serve, FindAllReplacesOnlyAnEarlierSearchsTab) {
    const std::string pics = pictures();
    AlbumSpec spec;
    spec.tabs = {{"Beach", {{pics + "/beach/beach-1.jpg", "Sea", ""}}},
                 {"Found", {{pics + "/garden/garden-1.jpg", "Roses of my own", "sea"}}}};
    const std::string own = file("own.alb");
    ASSERT_TRUE(writeAlbumFile(own, spec));
    const std::string before = TempDir::readFile(own);
    start(own);
    const Reply refused = post("/api/find", R"({"text":"sea"})");
    EXPECT_EQ(refused.status, 409);
    const std::string why = json::parse(refused.body)["error"];
    EXPECT_EQ(why.rfind(own + " has a category \"Found\" of 1 picture that is not just an "
                              "earlier search's result",
                        0),
              0u)
        << why;
    const json state = json::parse(get("/api/state").body);
    ASSERT_EQ(state["tabs"].size(), 2u);
    EXPECT_EQ(state["tabs"][1]["name"], "Found");
    EXPECT_EQ(state["tabs"][1]["count"], 1);
    Outcome end = stop();
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(TempDir::readFile(own), before);

    // Renamed, it is the user's; the search makes a tab of its own, which
    // the next search replaces.
    ok({"rename", own, "Found", "Garden"});
    start(own);
    for (const char* text : {"sea", "roses"}) {
        const Reply found = post("/api/find", json{{"text", text}}.dump());
        ASSERT_EQ(found.status, 200) << found.body;
        EXPECT_EQ(json::parse(found.body)["tab"]["name"], "Found");
    }
    end = stop();
    EXPECT_EQ(end.status, 0) << end.err;
    const json kept = ls(own);
    ASSERT_EQ(kept["categories"].size(), 3u);
    EXPECT_EQ(kept["categories"][1]["name"], "Garden");
    EXPECT_EQ(kept["categories"][1]["pictures"], 1);
    EXPECT_EQ(kept["categories"][2]["name"], "Found");
    const json found = json::parse(ok({"ls", "--json", own, "Found"}));
    ASSERT_EQ(found["pictures"].size(), 1u);
    EXPECT_EQ(found["pictures"][0]["name"], "garden-1.jpg");
}

// Edits closer together than the save delay share one save, which holds
// them all.
TEST_F(Serve, EditsInQuickSuccessionShareOneSave) {
    const std::string file = sampleAlbum();
    start(file, {"--save-delay", "2000"});
    const json pictures = json::parse(get("/api/tabs/1/pictures").body);
    ASSERT_GE(pictures["pictures"].size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const std::string id = pictures["pictures"][i]["id"];
        const std::string body = R"({"caption":"Burst )" + std::to_string(i) + R"("})";
        ASSERT_EQ(post("/api/pictures/" + id + "/texts", body).status, 200);
    }
    const std::string events = eventsUntil(port_, token_, R"("host":"saved")");
    EXPECT_NE(events.find(R"("saves":1)"), std::string::npos) << events;
    // Read while the server still runs: the one save holds every edit.
    const json beach = json::parse(ok({"ls", "--json", file, "Beach"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(beach["pictures"][i]["caption"], "Burst " + std::to_string(i));
    const json state = json::parse(get("/api/state").body);
    EXPECT_EQ(state["saves"], 1) << state.dump();
}

TEST_F(Serve, CategoriesAndPicturesAreEditedThroughTheEngineAndEveryViewCallIsPushed) {
    const std::string album = sampleAlbum();
    const std::string other = file("trip.alb");
    ok({"new", other});
    ok({"add-category", other, "City"});
    ok({"add", other, "City", pictures() + "/city"});
    start(album);

    EXPECT_EQ(post("/api/categories", R"({"name":"Lake"})").status, 200);
    const Reply taken = post("/api/categories", R"({"name":"beach"})");
    EXPECT_EQ(taken.status, 409);
    EXPECT_NE(taken.body.find("ignore letter case"), std::string::npos);
    const json state = json::parse(get("/api/state").body);
    ASSERT_EQ(state["tabs"].size(), 3u);
    const int beach = state["tabs"][0]["id"], mountains = state["tabs"][1]["id"],
              lake = state["tabs"][2]["id"];
    const std::string at = "/api/categories/";
    EXPECT_EQ(post(at + std::to_string(lake) + "/rename", R"({"name":"Lakes"})").status, 200);
    EXPECT_EQ(post(at + std::to_string(lake) + "/rename", R"({"name":"BEACH"})").status, 409);
    EXPECT_EQ(post(at + std::to_string(lake) + "/rename", R"({"name":""})").status, 400);

    const std::string folder = R"({"folder":")" + pictures() + R"(/lake"})";
    const json added = json::parse(post(at + std::to_string(lake) + "/add-folder", folder).body);
    EXPECT_EQ(added["added"], 4);
    const json again = json::parse(post(at + std::to_string(lake) + "/add-folder", folder).body);
    EXPECT_EQ(again["added"], 0);
    EXPECT_EQ(again["refused"], 4);
    ASSERT_EQ(again["messages"].size(), 4u);
    EXPECT_EQ(again["messages"][0].get<std::string>().rfind("#800 - Picture ", 0), 0u);
    EXPECT_EQ(
        post(at + std::to_string(lake) + "/add-folder", R"({"folder":"/no/such/folder"})").status,
        400);

    EXPECT_EQ(json::parse(post(at + "sort", "{}").body)["changed"],
              true);  // Beach, Lakes, Mountains
    EXPECT_EQ(post(at + std::to_string(mountains) + "/move",
                   R"({"before":)" + std::to_string(beach) + "}")
                  .status,
              200);
    EXPECT_EQ(post(at + std::to_string(beach) + "/remove", "{}").status, 200);
    EXPECT_EQ(post(at + std::to_string(beach) + "/remove", "{}").status, 404);
    const json merged = json::parse(post("/api/merge", R"({"file":")" + other + R"("})").body);
    EXPECT_EQ(merged["added"], 4);

    // What the engine told its view, in order, as the pages saw it.
    const std::string events = eventsUntil(port_, token_, R"("host":"merged")");
    const char* calls[] = {R"("call":"addTab","quiet":0,"seq":)",  // Lake
                           R"("call":"showTab")",
                           R"("call":"addThing","kind":"picture")",
                           R"("call":"removeThing","kind":"contents")",
                           R"("call":"addTab","quiet":1,"seq":)",  // City, merged in
                           R"("host":"merged")"};
    std::size_t from = 0;
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        const std::size_t found = events.find(call, from);
        ASSERT_NE(found, std::string::npos) << events;
        from = found;
    }

    const Outcome end = stop();
    EXPECT_EQ(end.status, 0) << end.err;
    const json list = ls(album);
    ASSERT_EQ(list["categories"].size(), 3u);
    EXPECT_EQ(list["categories"][0]["name"], "Mountains");
    EXPECT_EQ(list["categories"][1]["name"], "Lakes");
    EXPECT_EQ(list["categories"][1]["pictures"], 4);
    EXPECT_EQ(list["categories"][2]["name"], "City");
    EXPECT_EQ(list["categories"][2]["pictures"], 4);
}

TEST_F(Serve, AnEditThatCannotBeSavedIsNeverTakenForSaved) {
    const std::string album = sampleAlbum();
    const std::string before = TempDir::readFile(album);
    // The save's temporary file cannot be made where a folder of its name
    // stands.
    const std::string blocker = work_ + "/CPVER10.TMP";
    fs::create_directory(blocker);
    start(album);
    ASSERT_EQ(post("/api/categories", R"({"name":"Lake"})").status, 200);
    const std::string events = eventsUntil(port_, token_, R"("host":"saveFailed")");
    // The cause is named: a folder stands where the save's file goes.
    EXPECT_NE(events.find("could not be written: CPVER10.TMP in its folder is a folder, not a "
                          "file a save left"),
              std::string::npos)
        << events;
    // So is it on the server's terminal, and to an edit typed meanwhile,
    // whose save is the server's (and which the server keeps).
    EXPECT_TRUE(
        server_->readUntilErr("CPVER10.TMP in its folder is a folder, not a file a save left"))
        << server_->sofar().err;
    const Outcome typed = CliTest::album({"add-category", album, "Sea"});
    EXPECT_EQ(typed.status, 1);
    EXPECT_NE(typed.err.find("could not be written: CPVER10.TMP in its folder is a folder, not a "
                             "file a save left"),
              std::string::npos)
        << typed.err;
    EXPECT_NE(typed.err.find("album serve keeps the edit"), std::string::npos) << typed.err;
    EXPECT_EQ(json::parse(get("/api/state").body)["unsaved"], true);
    // Stopped while it still cannot save: it says so, and the file is as
    // it was.
    // The terminal heard the cause when the save failed, and hears what is
    // lost.
    Outcome end = stop();
    EXPECT_EQ(end.status, 1);
    const std::string failure = album +
                                " could not be written: CPVER10.TMP in its folder is a folder, not "
                                "a file a save left; it is left as it was";
    const std::vector<std::string> lines = end.errLines();
    ASSERT_GE(lines.size(), 2u) << end.err;
    EXPECT_EQ(lines.back(), "album: the edits since the last save are lost: " + failure);
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(),
                   "album: " + failure + "; the edits are kept here and saved once they can be"),
        1)
        << end.err;
    EXPECT_EQ(TempDir::readFile(album), before);

    // Once it can, the edit made while it could not reaches the file.
    start(album);
    ASSERT_EQ(post("/api/categories", R"({"name":"Lake"})").status, 200);
    eventsUntil(port_, token_, R"("host":"saveFailed")");
    fs::remove(blocker);
    end = stop();
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(ls(album)["categories"][2]["name"], "Lake");
}

TEST_F(Serve, AReadOnlyAlbumIsShownAndNeverChanged) {
    const std::string file = sampleAlbum();
    // Albums on the alternate picture drive open read-only (as root too).
    useAlternateDrive("/");
    const std::string before = TempDir::readFile(file);
    start(file);
    const json state = json::parse(get("/api/state").body);
    EXPECT_EQ(state["writable"], false);
    EXPECT_EQ(state["readOnlyReason"],
              file + " lies on the alternate picture drive and is read-only");
    const Reply refused = post("/api/categories", R"({"name":"Lake"})");
    EXPECT_EQ(refused.status, 409);
    EXPECT_NE(refused.body.find("read-only"), std::string::npos);
    EXPECT_EQ(get("/api/tabs/1/pictures").status, 200);
    const Outcome end = stop();
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(TempDir::readFile(file), before);
}

// A FIFO, a device, or a picture claiming more pixels than the limit in a
// picture's place, and a FIFO or a device in the cache's place: each is
// refused (or passed by) at once, nothing waits on it or reads it without
// end, and the server goes on answering.
TEST_F(Serve, PicturesThatAreNotRegularFilesAreRefusedAtOnce) {
    const std::string album = sampleAlbum();
    const std::string odd = dir_.subdir("odd");
    const std::string good = pictures() + "/beach/beach-1.jpg";
    for (const char* name : {"fifo.jpg", "zero.jpg", "bomb.png", "fifo.tif", "zero.tif"})
        fs::copy_file(good, odd + "/" + name);
    ok({"add-category", album, "Odd"});
    ok({"add", "--keep-duplicates", album, "Odd", odd});
    // Put in place once the album holds them, as a picture's file may be.
    for (const char* name : {"fifo.jpg", "fifo.tif"}) {
        fs::remove(odd + "/" + name);
        ASSERT_EQ(::mkfifo((odd + "/" + name).c_str(), 0644), 0);
    }
    for (const char* name : {"zero.jpg", "zero.tif"}) {
        fs::remove(odd + "/" + name);
        ASSERT_EQ(::symlink("/dev/zero", (odd + "/" + name).c_str()), 0);
    }
    dir_.writeFile("odd/bomb.png", pngClaiming(100000, 100000));
    // The cache file of a good picture is a FIFO, the large one /dev/zero.
    const std::string cache = dir_.subdir("cache");
    const std::string shared = sharedThumbnail(cache, pictures() + "/beach/beach-2.jpg");
    fs::create_directories(fs::path(shared).parent_path());
    ASSERT_EQ(::mkfifo(shared.c_str(), 0600), 0);
    std::string large = shared;
    large.replace(large.find("/normal/"), 8, "/large/");
    fs::create_directories(fs::path(large).parent_path());
    ASSERT_EQ(::symlink("/dev/zero", large.c_str()), 0);
    start(album);

    const json state = json::parse(get("/api/state").body);
    ASSERT_EQ(state["tabs"].size(), 3u);
    const json listed = json::parse(
        get("/api/tabs/" + std::to_string(int(state["tabs"][2]["id"])) + "/pictures").body);
    std::map<std::string, std::string> ids;
    for (const json& p : listed["pictures"]) ids[p["name"]] = p["id"];
    ASSERT_EQ(ids.size(), 5u) << listed.dump();
    const json beach = json::parse(get("/api/tabs/1/pictures").body);
    const std::string beach2 = beach["pictures"][1]["id"];
    ASSERT_EQ(beach["pictures"][1]["name"], "beach-2.jpg");

    const struct Case {
        std::string picture, ask;
        int status;
        const char* says;  // in the refusal's JSON
    } cases[] = {
        {"fifo.jpg", "/image", 415, "not a regular file"},
        {"zero.jpg", "/image", 415, "not a regular file"},
        {"fifo.jpg", "/thumb", 404, "cannot be shown"},
        {"zero.jpg", "/thumb", 404, "cannot be shown"},
        {"fifo.jpg", "/thumb?size=large", 404, "cannot be shown"},
        {"zero.jpg", "/thumb?size=large", 404, "cannot be shown"},
        // Not for the browser as it is: shown through a thumbnail.
        {"fifo.tif", "/image", 404, "cannot be shown"},
        {"zero.tif", "/image", 404, "cannot be shown"},
        // 10^10 pixels claimed in a few bytes: never decoded.
        {"bomb.png", "/thumb", 404, "cannot be shown"},
        {"bomb.png", "/thumb?size=large", 404, "cannot be shown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture + c.ask);
        const Reply r = get("/api/pictures/" + ids.at(c.picture) + c.ask);
        EXPECT_EQ(r.status, c.status) << r.head;
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        const json refusal = json::parse(r.body, nullptr, false);
        EXPECT_TRUE(refusal.is_object()) << r.body.substr(0, 200);
        const std::string error = refusal.is_object() ? refusal.value("error", "") : "";
        EXPECT_NE(error.find(c.says), std::string::npos) << r.body.substr(0, 200);
    }
    // The cache's FIFO and device are passed by: the thumbnails are made
    // anew and put in their place.
    for (const char* size : {"", "?size=large"}) {
        SCOPED_TRACE(size);
        const Reply r = get("/api/pictures/" + beach2 + "/thumb" + size);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.body.substr(1, 3), "PNG");
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(shared)));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(large)));
    // Still answering, and a picture that is a file is sent as it is.
    EXPECT_EQ(get("/api/state").status, 200);
    const Reply image = get("/api/pictures/" + beach2 + "/image");
    ASSERT_EQ(image.status, 200);
    EXPECT_EQ(image.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(image.body, TempDir::readFile(pictures() + "/beach/beach-2.jpg"));
    const Outcome end = stop();
    EXPECT_EQ(end.status, 0) << end.err;
}

// A picture whose decoder would need more than the decoding budget gets no
// thumbnail and is never decoded; the page is told why. Its twin stored
// row by row is shown.
TEST_F(Serve, APictureOverTheDecodingBudgetGetsNoThumbnailAndTheReason) {
    const std::string album = sampleAlbum();
    const std::string scans = dir_.subdir("scans");
    // 6000 × 6000: 103 MiB of frame when interlaced, over the 128 MiB one
    // picture may take with the rows libvips holds; 50 MiB row by row.
    ASSERT_TRUE(writePlainPng(scans + "/interlaced.png", 6000, 6000, true));
    ASSERT_TRUE(writePlainPng(scans + "/rows.png", 6000, 6000, false));
    ok({"add-category", album, "Scans"});
    ok({"add", album, "Scans", scans});
    const std::string cache = dir_.subdir("cache");
    start(album);
    const json state = json::parse(get("/api/state").body);
    ASSERT_EQ(state["tabs"].size(), 3u);
    const json listed = json::parse(
        get("/api/tabs/" + std::to_string(int(state["tabs"][2]["id"])) + "/pictures").body);
    std::map<std::string, std::string> ids;
    for (const json& p : listed["pictures"]) ids[p["name"]] = p["id"];
    ASSERT_EQ(ids.size(), 2u) << listed.dump();
    for (const char* size : {"", "?size=large"}) {
        SCOPED_TRACE(size);
        const Reply refused = get("/api/pictures/" + ids.at("interlaced.png") + "/thumb" + size);
        EXPECT_EQ(refused.status, 404);
        const json refusal = json::parse(refused.body, nullptr, false);
        ASSERT_TRUE(refusal.is_object()) << refused.body.substr(0, 200);
        EXPECT_EQ(refusal.value("error", ""),
                  "the picture cannot be shown: decoding it would take more than the 128 MiB "
                  "one picture may take");
        const Reply shown = get("/api/pictures/" + ids.at("rows.png") + "/thumb" + size);
        ASSERT_EQ(shown.status, 200) << shown.body.substr(0, 200);
        EXPECT_EQ(shown.body.substr(1, 3), "PNG");
    }
    EXPECT_FALSE(fs::exists(sharedThumbnail(cache, scans + "/interlaced.png")));
    EXPECT_TRUE(fs::exists(sharedThumbnail(cache, scans + "/rows.png")));
    const Outcome end = stop();
    EXPECT_EQ(end.status, 0) << end.err;
}

// Another album is only read to be merged: one a reader holds is read
// beside it (never waited on, however long the server would wait for a
// writer), one that is read-only on disk is read all the same, and
// neither changes.
TEST_F(Serve, AnotherAlbumIsMergedReadOnly) {
    const std::string album = sampleAlbum();
    const struct Case {
        const char* what;
        std::string file, category;
        bool held;      // a reader holds it throughout
        bool readOnly;  // mode 0444
    } cases[] = {
        {"held by a reader", file("held.alb"), "City", true, false},
        {"read-only on disk", file("locked.alb"), "Lake", false, true},
    };
    std::map<std::string, std::string> before;
    for (const Case& c : cases) {
        std::string folder = c.category;
        folder[0] = char(std::tolower(folder[0]));
        ok({"new", c.file});
        ok({"add-category", c.file, c.category});
        ok({"add", c.file, c.category, pictures() + "/" + folder});
        if (c.readOnly) {
            ASSERT_EQ(::chmod(c.file.c_str(), 0444), 0);
        }
        before[c.file] = TempDir::readFile(c.file);
    }
    // A writer would be waited on for ten minutes: longer than a request's
    // patience.
    start(album, {"--wait", "600"});
    int pictures = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IStream reader;
        if (c.held) {
            reader.open(c.file.c_str(), kOpenReadOnly);
            ASSERT_EQ(reader.fail(), 0);
        }
        const Reply r = post("/api/merge", R"({"file":")" + c.file + R"("})");
        ASSERT_EQ(r.status, 200) << r.body;
        const json merged = json::parse(r.body);
        EXPECT_EQ(merged["added"], 4);
        pictures += 4;
        EXPECT_EQ(merged["pictures"], pictures);
        EXPECT_EQ(TempDir::readFile(c.file), before[c.file]);
    }
    const Outcome end = stop();
    EXPECT_EQ(end.status, 0) << end.err;
    const json list = ls(album);
    ASSERT_EQ(list["categories"].size(), 4u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(list["categories"][2 + i]["name"], cases[i].category);
        EXPECT_EQ(list["categories"][2 + i]["pictures"], 4);
    }
    for (const Case& c : cases) EXPECT_EQ(TempDir::readFile(c.file), before[c.file]) << c.what;
}

// A JPEG carrying the title (XMP) and keywords (IPTC) a photo manager
// writes.
void writeTagged(const std::string& path, const std::string& title,
                 const std::vector<std::string>& keywords) {
    ASSERT_TRUE(writeTestPicture(path, 120, 80, 3));
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    if (!title.empty()) image->xmpData()["Xmp.dc.title"] = title;
    for (const std::string& word : keywords) {
        Exiv2::Value::AutoPtr value = Exiv2::Value::create(Exiv2::string);
        value->read(word);
        image->iptcData().add(Exiv2::IptcKey("Iptc.Application2.Keywords"), value.get());
    }
    image->writeMetadata();
}

// The page's "Add folder" and album add are one action: the same pictures
// in the same order with the same captions and keywords, read from the
// files.
TEST_F(Serve, AddingAFolderOnThePageIsAlbumAdd) {
    const std::string roll = dir_.subdir("roll");
    writeTagged(roll + "/b.jpg", "Harbour at dawn", {"sea", "boats"});
    writeTagged(roll + "/a.jpg", "", {});
    writeTagged(roll + "/c.jpg", "Line one\nline two", {});
    writeTagged(roll + "/E.JPG", "Upper case", {"caps"});
    writeTagged(roll + "/.hidden.jpg", "Never seen", {});
    writeTagged(dir_.subdir("roll/inner") + "/d.jpg", "One folder down", {});
    // Damaged metadata: added all the same, without it.
    dir_.writeFile("roll/cut.jpg", TempDir::readFile(roll + "/b.jpg").substr(0, 40));
    const std::string byCommand = file("command.alb"), byPage = file("page.alb");
    for (const std::string& album : {byCommand, byPage}) {
        ok({"new", album});
        ok({"add-category", album, "Roll"});
    }
    ok({"add", byCommand, "Roll", roll});
    start(byPage);
    const int tab = json::parse(get("/api/state").body)["tabs"][0]["id"];
    const Reply added = post("/api/categories/" + std::to_string(tab) + "/add-folder",
                             R"({"folder":")" + roll + R"("})");
    ASSERT_EQ(added.status, 200) << added.body;
    const json answer = json::parse(added.body);
    EXPECT_EQ(answer["added"], 5);
    EXPECT_EQ(answer["found"], 5);
    EXPECT_EQ(answer["refused"], 0);
    const Outcome end = stop();
    EXPECT_EQ(end.status, 0) << end.err;

    auto listing = [&](const std::vector<std::string>& args) {
        json doc = json::parse(ok(args));
        doc.erase("file");
        return doc;
    };
    const json pictures = listing({"ls", "--json", byCommand, "Roll"});
    EXPECT_EQ(listing({"ls", "--json", byPage, "Roll"}), pictures);
    EXPECT_EQ(listing({"ls", "--json", byPage}), listing({"ls", "--json", byCommand}));
    // And what both hold is what the files say.
    std::vector<std::vector<std::string>> texts;
    for (const json& p : pictures["pictures"])
        texts.push_back({p["name"], p["caption"], p["keywords"]});
    EXPECT_EQ(texts,
              (std::vector<std::vector<std::string>>{{"E.JPG", "Upper case", "caps"},
                                                     {"a.jpg", "", ""},
                                                     {"b.jpg", "Harbour at dawn", "sea, boats"},
                                                     {"c.jpg", "Line one line two", ""},
                                                     {"cut.jpg", "", ""}}));
}

// The page names categories and writes texts as the command does: trimmed
// and composed, "Found" kept for search results.
TEST_F(Serve, ThePageNamesAndCaptionsAsTheCommandDoes) {
    const std::string album = sampleAlbum();
    start(album);
    const std::string decomposed = "Cafe\xCC\x81", composedName = "Caf\xC3\xA9";
    const Reply made = post("/api/categories", R"({"name":"  )" + decomposed + R"( "})");
    ASSERT_EQ(made.status, 200) << made.body;
    EXPECT_EQ(json::parse(made.body)["name"], composedName);
    struct Case {
        std::string name;
        int status;
        const char* says;
    };
    const Case refused[] = {
        {"Found", 400, "kept for search results"},
        {" found ", 400, "kept for search results"},
        {"   ", 400, "cannot be empty or blank"},
        {composedName, 409, "already has a category named"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const Reply r = post("/api/categories", R"({"name":")" + c.name + R"("})");
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_NE(r.body.find(c.says), std::string::npos) << r.body;
        const Reply renamed = post("/api/categories/1/rename", R"({"name":")" + c.name + R"("})");
        EXPECT_EQ(renamed.status, c.status) << renamed.body;
    }
    const std::string id = json::parse(get("/api/tabs/1/pictures").body)["pictures"][0]["id"];
    const Reply captioned =
        post("/api/pictures/" + id + "/texts",
             R"({"caption":"Na)" + decomposed + R"(ve","keywords":")" + decomposed + R"("})");
    ASSERT_EQ(captioned.status, 200) << captioned.body;
    EXPECT_EQ(json::parse(captioned.body)["caption"], "Na" + composedName + "ve");
    const Outcome end = stop();
    EXPECT_EQ(end.status, 0) << end.err;
    const json beach = json::parse(ok({"ls", "--json", album, "Beach"}));
    EXPECT_EQ(beach["pictures"][0]["caption"], "Na" + composedName + "ve");
    EXPECT_EQ(beach["pictures"][0]["keywords"], composedName);
    EXPECT_EQ(ls(album)["categories"][2]["name"], composedName);
}

// Every action the page offers is the operation the command runs: each row
// names the operation both call, what the page sends and the command that
// does the same; done on two copies of one album, one by the page and one
// by the commands, the albums end alike, and each answer of the page
// agrees with the command's.
TEST_F(Serve, EveryPageActionIsTheCommandsOperation) {
    const std::string roll = dir_.subdir("roll");
    writeTagged(roll + "/harbour.jpg", "Harbour at dawn", {"sea", "boats"});
    writeTagged(roll + "/jetty.jpg", "Jetty", {"sea"});
    const std::string other = file("other.alb");
    ok({"new", other});
    ok({"add-category", other, "Beach"});
    ok({"add-category", other, "Forest"});
    ok({"add", other, "Forest", pictures() + "/mountains"});
    const std::string byPage = sampleAlbum("page.alb"), byCommand = sampleAlbum("command.alb");
    const std::string beach = pictures() + "/beach";
    start(byPage);

    auto tabId = [&](const std::string& name) {
        const json state = json::parse(get("/api/state").body);
        for (const json& t : state["tabs"])
            if (t["name"] == name) return std::to_string(t["id"].get<int>());
        ADD_FAILURE() << "the page shows no tab " << name;
        return std::string("0");
    };
    auto pictureId = [&](const std::string& tab, const std::string& name) {
        const json list = json::parse(get("/api/tabs/" + tabId(tab) + "/pictures").body);
        for (const json& p : list["pictures"])
            if (p["name"] == name) return p["id"].get<std::string>();
        ADD_FAILURE() << tab << " shows no picture " << name;
        return std::string("0-0");
    };
    struct Action {
        const char* operation;  // what both hosts call
        std::function<Reply()> page;
        std::vector<std::string> command;
    };
    const std::vector<Action> actions = {
        {"ops::addCategory",
         [&] { return post("/api/categories", R"({"name":" Lake "})"); },
         {"add-category", byCommand, " Lake "}},
        {"ops::addCategory (before)",
         [&] {
             return post("/api/categories",
                         R"({"name":"City","before":)" + tabId("Mountains") + "}");
         },
         {"add-category", byCommand, "City", "--before", "Mountains"}},
        {"ops::moveCategory",
         [&] {
             return post("/api/categories/" + tabId("Lake") + "/move",
                         R"({"before":)" + tabId("Beach") + "}");
         },
         {"move", byCommand, "Lake", "--before", "Beach"}},
        {"ops::renameCategory",
         [&] {
             return post("/api/categories/" + tabId("Lake") + "/rename", R"({"name":"Lakes"})");
         },
         {"rename", byCommand, "Lake", "Lakes"}},
        {"ops::addPictures",
         [&] {
             return post("/api/categories/" + tabId("Lakes") + "/add-folder",
                         R"({"folder":")" + roll + R"("})");
         },
         {"add", byCommand, "Lakes", roll}},
        {"ops::setPictureTexts",
         [&] {
             return post("/api/pictures/" + pictureId("Beach", "beach-2.jpg") + "/texts",
                         R"({"caption":"Waves","keywords":"sea, noon"})");
         },
         {"caption", byCommand, "Beach", "beach-2.jpg", "Waves", "--keywords", "sea, noon"}},
        {"ops::transferPictures",
         [&] {
             return post("/api/pictures/" + pictureId("Beach", "beach-3.jpg") + "/move",
                         R"({"tab":)" + tabId("City") + "}");
         },
         {"mv", byCommand, "Beach", "beach-3.jpg", "--to", "City"}},
        {"ops::removePictures",
         [&] {
             return post("/api/pictures/" + pictureId("Beach", "beach-4.jpg") + "/remove", "{}");
         },
         {"rm", byCommand, "Beach", "beach-4.jpg"}},
        {"ops::sortCategories",
         [&] { return post("/api/categories/sort", "{}"); },
         {"sort", byCommand}},
        {"ops::mergeAlbum",
         [&] { return post("/api/merge", R"({"file":")" + other + R"("})"); },
         {"merge", byCommand, other}},
        {"ops::removeCategory",
         [&] { return post("/api/categories/" + tabId("Mountains") + "/remove", "{}"); },
         {"rm-category", byCommand, "Mountains"}},
        {"ops::findPictures (kept)",
         [&] { return post("/api/find", R"({"text":"sea"})"); },
         {"find", byCommand, "sea", "--keep"}},
    };
    for (const Action& a : actions) {
        SCOPED_TRACE(a.operation);
        const Reply page = a.page();
        EXPECT_EQ(page.status, 200) << page.body;
        const Outcome command = album(a.command);
        EXPECT_EQ(command.status, 0) << command.err;
    }

    // What the page answers of the album, as the command tells it.
    auto names = [](const json& list, const char* field) {
        std::vector<std::string> out;
        for (const json& entry : list) out.push_back(entry[field]);
        return out;
    };
    const json state = json::parse(get("/api/state").body);
    EXPECT_EQ(names(state["tabs"], "name"), names(ls(byCommand)["categories"], "name"));
    {
        SCOPED_TRACE("ops::findDuplicates");
        const std::string copies = dir_.subdir("copies");
        fs::copy_file(beach + "/beach-2.jpg", copies + "/beach-2 copy.jpg");
        const std::string folder = R"({"folder":")" + copies + R"("})";
        ASSERT_EQ(post("/api/categories/" + tabId("City") + "/add-folder", folder).status, 200);
        ok({"add", byCommand, "City", copies});
        const json page = json::parse(get("/api/duplicates").body);
        const json command = json::parse(ok({"duplicates", "--json", byCommand}));
        ASSERT_EQ(page["groups"].size(), 1u) << page.dump();
        EXPECT_EQ(page["groups"], command["groups"]);
        EXPECT_EQ(page["groups"][0]["copies"][0]["path"], copies + "/beach-2 copy.jpg");
    }
    {
        SCOPED_TRACE("ops::checkPictures");
        fs::remove(beach + "/beach-1.jpg");
        const json page = json::parse(get("/api/check").body);
        const json command = json::parse(album({"check", "--json", byCommand}).out);
        EXPECT_EQ(names(page["missing"], "path"), names(command["missing"], "path"));
        EXPECT_EQ(page["missing"].size(), 1u);
    }
    {
        SCOPED_TRACE("ops::findNext");
        ok({"next", byCommand, "sea", "--from", "Beach"});
        const json command = json::parse(ok({"next", "--json", byCommand, "sea"}));
        ASSERT_EQ(post("/api/select", R"({"tab":)" + tabId("Beach") + "}").status, 200);
        post("/api/find-next", R"({"text":"sea"})");
        const json page = json::parse(post("/api/find-next", R"({"text":"sea"})").body);
        EXPECT_EQ(page["picture"]["path"], command["path"]) << page.dump() << command.dump();
    }

    const Outcome end = stop();
    EXPECT_EQ(end.status, 0) << end.err;
    auto listing = [&](const std::string& album, const std::string& category) {
        std::vector<std::string> args{"ls", "--json", album};
        if (!category.empty()) args.push_back(category);
        json doc = json::parse(ok(args));
        doc.erase("file");
        return doc;
    };
    const json categories = listing(byCommand, "");
    EXPECT_EQ(listing(byPage, ""), categories);
    for (const json& c : categories["categories"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        EXPECT_EQ(listing(byPage, c["name"]), listing(byCommand, c["name"]));
    }
}

}  // namespace

// album run in `folder`, as a user there types it.
Outcome albumIn(const std::string& folder, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env) {
    std::vector<std::string> shell{"-c", "cd \"$0\" && exec \"$@\"", folder, binDir() + "/album"};
    shell.insert(shell.end(), args.begin(), args.end());
    Child child("/bin/sh", shell, env);
    EXPECT_TRUE(child.started());
    return child.finish();
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Every editing command, typed in the album's folder while album serve
// (started elsewhere) holds it, says and ends exactly as it does on a copy
// no server holds, refusals included; the server saves each edit and
// tells the page of each, and both albums end alike.
TEST_F(Serve, EditsOfAHeldAlbumAreTheServersAndSayWhatTheyWouldHaveSaid) {
    const std::string held = dir_.subdir("work/held"), alone = dir_.subdir("work/alone");
    const std::string album = sampleAlbum("held/family.alb");
    fs::copy_file(album, alone + "/family.alb");
    const std::string trip = file("trip.alb");
    ok({"new", trip});
    ok({"add-category", trip, "City"});
    ok({"add", trip, "City", pictures() + "/city"});
    const std::string moved = dir_.subdir("moved");
    start(album);

    const std::vector<std::vector<std::string>> lines = {
        {"add-category", "family.alb", "Lake"},
        {"add-category", "family.alb", "lake"},  // refused: taken ignoring case
        {"add", "family.alb", "Lake", "../../pictures/lake"},
        {"caption", "family.alb", "Beach", "beach-1.jpg", "Waves at noon", "-k", "sea"},
        {"caption", "family.alb", "Beach", "nosuch.jpg", "x"},  // refused: no such picture
        {"rm", "family.alb", "Beach"},                          // refused: nothing named
        {"mv", "family.alb", "Beach", "beach-2.jpg", "--to", "Lake"},
        {"cp", "family.alb", "Beach", "beach-3.jpg", "--to", "Mountains"},
        {"sort-pictures", "family.alb", "Lake"},
        {"sort", "family.alb"},
        {"rename", "family.alb", "Mountains", "Hills"},
        {"move", "family.alb", "Hills", "--to-end"},
        {"merge", "family.alb", "../trip.alb"},
        {"relocate", "family.alb", pictures() + "/lake", moved},
        {"find", "family.alb", "waves", "--keep"},
        {"next", "family.alb", "sea", "--from", "Lake"},
        {"check", "family.alb", "--fix"},  // refused: --fix needs --search
        {"rm", "family.alb", "Beach", "beach-4.jpg"},
        {"rm-category", "family.alb", "Hills"},
    };
    for (const std::vector<std::string>& line : lines) {
        std::string typed = "album";
        for (const std::string& word : line) typed += " " + word;
        SCOPED_TRACE(typed);
        const Outcome here = albumIn(alone, line, env_);
        const Outcome served = albumIn(held, line, env_);
        EXPECT_LE(here.status, 2) << here.err;  // an end of its own, not a crash
        EXPECT_EQ(served.status, here.status) << served.err;
        EXPECT_EQ(served.out, here.out);
        EXPECT_EQ(served.err, here.err);
        EXPECT_NE(here.out + here.err, "");
    }
    // Each reached the page, the new category with it, and what they
    // saved is saved.
    const std::string events = eventsUntil(port_, token_, R"("command":"rm-category")");
    EXPECT_EQ(count(events, R"("host":"commandLine")"), lines.size()) << events;
    EXPECT_NE(events.find(R"("call":"addTab")"), std::string::npos) << events;
    const json state = json::parse(get("/api/state").body);
    EXPECT_EQ(state["unsaved"], false);
    EXPECT_GE(state["saves"].get<int>(), 10);
    ASSERT_EQ(state["tabs"].size(), 4u) << state["tabs"].dump();
    EXPECT_EQ(state["tabs"][1]["name"], "Lake");
    EXPECT_EQ(state["tabs"][1]["count"], 5);
    EXPECT_EQ(state["tabs"][2]["name"], "City");
    const Outcome end = stop();
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(albumIn(held, {"ls", "--json", "family.alb"}, env_).out,
              albumIn(alone, {"ls", "--json", "family.alb"}, env_).out);
    EXPECT_EQ(ls(album)["categories"].size(), 4u);
}

// A stand-in at the album's channel: a socket made as told, listening in a
// process of its own, that tells through a pipe when it listens and then
// how many bytes its first caller sent (it hangs up after one request).
struct StandIn {
    pid_t pid = -1;
    int told = -1;
};

StandIn listenAt(const std::string& path, mode_t mode, uid_t owner, uid_t listener) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::chmod(path.c_str(), mode) != 0 || ::chown(path.c_str(), owner, gid_t(-1)) != 0 ||
            ::setresuid(listener, listener, listener) != 0 || ::listen(fd, 4) != 0)
            ::_exit(1);
        [[maybe_unused]] const ssize_t up = ::write(pipe[1], "+", 1);
        const int caller = ::accept(fd, nullptr, nullptr);
        // A request's length, then that many bytes; nothing comes back.
        std::uint32_t length = 0;
        std::size_t got = 0, want = sizeof length;
        char bytes[4096];
        for (ssize_t n; got < want; got += std::size_t(n)) {
            n = ::read(caller, bytes, std::min(sizeof bytes, want - got));
            if (n <= 0) break;
            if (got == 0 && n >= ssize_t(sizeof length)) {
                std::memcpy(&length, bytes, sizeof length);
                want += std::min<std::uint32_t>(length, 1 << 20);
            }
        }
        [[maybe_unused]] const ssize_t w = ::write(pipe[1], &got, sizeof got);
        ::_exit(0);
    }
    ::close(pipe[1]);
    char up = 0;
    if (::read(pipe[0], &up, 1) != 1) {
        ::close(pipe[0]);
        ::waitpid(pid, nullptr, 0);
        return {};
    }
    return {pid, pipe[0]};
}

// How many bytes the stand-in's first caller sent: after the command, this
// test calls it too and sends nothing, so that it always answers.
int heard(const StandIn& standIn, const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(fd);
    std::size_t got = 0;
    const bool read = ::read(standIn.told, &got, sizeof got) == ssize_t(sizeof got);
    ::close(standIn.told);
    ::waitpid(standIn.pid, nullptr, 0);
    return read ? int(got) : -1;
}

// Only a socket of this user, that only it may use, in a folder only it
// may enter (no link), with a server of this user behind it, is ever sent
// a command; with any other the command edits the album itself.
TEST_F(Serve, OnlyAPrivateChannelOfThisUserIsUsed) {
    const uid_t us = ::geteuid(), other = 65534;
    const struct Case {
        const char* what;
        mode_t folderMode = 0700;
        bool folderLink = false;
        mode_t socketMode = 0600;
        uid_t owner, listener;
        bool listening = true;  // false: a file stands in the socket's place
        bool used = false;
    } cases[] = {
        {"a private socket of ours", 0700, false, 0600, us, us, true, true},
        {"a folder others may enter", 0755, false, 0600, us, us},
        {"a folder that is a link", 0700, true, 0600, us, us},
        {"a socket others may use", 0700, false, 0666, us, us},
        {"a socket of another user", 0700, false, 0600, other, us},
        {"a server of another user", 0700, false, 0600, us, other},
        {"a file in the socket's place", 0700, false, 0600, us, us, false},
    };
    const std::string target = sampleAlbum();
    env_["TMPDIR"] = dir_.subdir("temp");  // no folder of ours to fall back on
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (us != 0 && (c.owner != us || c.listener != us)) continue;  // only root plants those
        const std::string real = dir_.subdir("runtime-" + std::to_string(++n));
        ASSERT_EQ(::chmod(real.c_str(), c.folderMode), 0);
        std::string runtime = real;
        if (c.folderLink) {
            runtime = real + "-link";
            fs::create_symlink(real, runtime);
        }
        env_["XDG_RUNTIME_DIR"] = runtime;
        const std::string socket = cli::channel::socketPath(real, target);
        ASSERT_FALSE(socket.empty());
        StandIn standIn;
        if (c.listening) {
            standIn = listenAt(socket, c.socketMode, c.owner, c.listener);
            ASSERT_GT(standIn.pid, 0);
        } else {
            std::ofstream(socket) << "";
        }
        const std::string category = "Lake " + std::to_string(n);
        const Outcome run = album({"add-category", target, category});
        const int sent = c.listening ? heard(standIn, socket) : 0;
        if (c.used) {
            // The whole command line went; the stand-in hung up without an
            // answer, and the command says so.
            const std::size_t words = std::strlen("add-category") + target.size() + category.size();
            EXPECT_EQ(sent, int(4 + words + 3));  // the length, and each word ended by NUL
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find("stopped before it answered"), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(sent, 0);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, "added the category " + category + " to " + target + "\n");
        }
    }
}
