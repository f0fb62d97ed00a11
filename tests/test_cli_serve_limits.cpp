// album serve against a neighbour on the same machine: connections that
// trickle their headers or sit idle, pages holding event streams, bodies
// past the limit in either encoding, odd ranges and repeated headers. The
// page's own requests are answered through all of it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <vector>

#include "support/cli_test.h"

namespace {

using namespace cli_test;
using nlohmann::json;

// A connection of the test's own, to 127.0.0.1. Every wait is bounded (30
// seconds) so that a server that hangs fails the test instead of hanging it.
class Connection {
public:
    explicit Connection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        const timeval patience{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Connection() {
        if (fd_ >= 0) ::close(fd_);
    }
    Connection(Connection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool open() const { return fd_ >= 0; }
    bool send(const std::string& text) {
        std::size_t sent = 0;
        while (sent < text.size()) {
            const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += std::size_t(n);
        }
        return true;
    }
    // What comes until `text` is among it, the other side closes or the
    // patience ends.
    std::string readUntil(const std::string& text) {
        char buffer[65536];
        while (got_.find(text) == std::string::npos) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got_.append(buffer, std::size_t(n));
        }
        return got_;
    }
    // Whether the other side closed: true at its end of the stream, false
    // when the connection stays open with nothing to read.
    bool closedByServer(bool wait) {
        char byte;
        for (;;) {
            const ssize_t n = ::recv(fd_, &byte, 1, wait ? 0 : MSG_DONTWAIT);
            if (n > 0) continue;  // an answer before the close
            if (n == 0) return true;
            return errno == ECONNRESET;
        }
    }

private:
    int fd_ = -1;
    std::string got_;
};

struct Reply {
    int status = 0;
    std::string head, body;
    std::string header(const std::string& name) const {
        std::smatch m;
        const std::regex line("\\r\\n" + name + ": ([^\\r]*)", std::regex::icase);
        return std::regex_search(head, m, line) ? m[1].str() : std::string();
    }
};

// One request, sent exactly as given, and its answer read to the close.
Reply roundTrip(int port, const std::string& text) {
    Connection c(port);
    Reply reply;
    if (!c.open() || !c.send(text)) return reply;
    const std::string all = c.readUntil("\x01never\x02");
    const std::size_t end = all.find("\r\n\r\n");
    reply.head = all.substr(0, end);
    reply.body = end == std::string::npos ? "" : all.substr(end + 4);
    std::smatch m;
    if (std::regex_search(reply.head, m, std::regex("^HTTP/1\\.[01] ([0-9]{3})")))
        reply.status = std::stoi(m[1].str());
    return reply;
}

class ServeLimits : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        // The connections below need descriptors; the hard limit is ours.
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
        descriptors_ = files.rlim_cur;
        env_["XDG_CACHE_HOME"] = dir_.subdir("cache");
        server_ = std::make_unique<Child>(binDir() + "/album",
                                          std::vector<std::string>{"serve", sampleAlbum()}, env_);
        ASSERT_TRUE(server_->started());
        ASSERT_TRUE(server_->readUntilOut("\n")) << server_->sofar().err;
        ASSERT_TRUE(servedAddress(server_->sofar().out, port_, token_));
    }
    void TearDown() override {
        if (server_) {
            ::kill(server_->pid(), SIGINT);
            const Outcome run = server_->finish(std::chrono::seconds(60));
            EXPECT_EQ(run.status, 0) << run.err;
        }
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string authorized(const std::string& line) const {
        return line + " HTTP/1.1\r\nHost: " + host() + "\r\nX-Album-Token: " + token_ + "\r\n";
    }
    Reply get(const std::string& path) {
        return roundTrip(port_, authorized("GET " + path) + "Connection: close\r\n\r\n");
    }
    // The server's state, answered at all: what every test below needs to
    // see answered through what the neighbour does.
    void expectAnswered() {
        const Reply state = get("/api/state");
        EXPECT_EQ(state.status, 200) << state.head;
        EXPECT_NE(state.body.find("\"Beach\""), std::string::npos);
    }

    std::unique_ptr<Child> server_;
    int port_ = 0;
    std::string token_;
    rlim_t descriptors_ = 0;
};

TEST_F(ServeLimits, PagesAreAnsweredWhileAThousandSlowConnectionsAndTwoHundredStreamsAreOpen) {
    // 1,000 neighbours and 200 pages need some 1,250 descriptors on either
    // side; a machine that allows fewer gets fewer of each (and no more
    // neighbours than the server lets wait, half its descriptors).
    const std::size_t slowCount = std::min<std::size_t>(1000, (descriptors_ - 64) / 2 - 16);
    const std::size_t streamCount = std::min<std::size_t>(200, (descriptors_ - 100) / 5);
    std::vector<Connection> streams;
    for (std::size_t i = 0; i < streamCount; ++i) {
        streams.emplace_back(port_);
        ASSERT_TRUE(streams.back().send(authorized("GET /api/events") + "\r\n"));
    }
    for (Connection& s : streams)
        ASSERT_NE(s.readUntil("\r\n\r\n").find(" 200 "), std::string::npos);

    std::vector<Connection> slow;
    for (std::size_t i = 0; i < slowCount; ++i) {
        slow.emplace_back(port_);
        ASSERT_TRUE(slow.back().open());
        ASSERT_TRUE(slow.back().send("G"));
    }
    // A header byte from each, again and again: none of them ever ends its
    // headers, and the page is answered all the while.
    const std::string more = "ET / HTTP/1.1\r\nX-Slow: ";
    for (std::size_t round = 0; round < 3; ++round) {
        for (Connection& c : slow) c.send(std::string(1, more[round]));
        expectAnswered();
    }
    // An edit reaches every open page.
    const std::string body = R"({"name":"Harbour"})";
    const Reply added =
        roundTrip(port_, authorized("POST /api/categories") +
                             "Content-Type: application/json\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    ASSERT_EQ(added.status, 200) << added.body;
    for (Connection& s : streams)
        EXPECT_NE(s.readUntil("Harbour").find("categoryAdded"), std::string::npos);
    // The neighbours were all still waiting (their deadline is seconds
    // away), not cut to make the answers possible.
    std::size_t stillOpen = 0;
    for (Connection& c : slow) stillOpen += c.closedByServer(false) ? 0 : 1;
    EXPECT_EQ(stillOpen, slow.size());
}

TEST_F(ServeLimits, ConnectionsWithoutTheTokenAreCutAfterTheirHeaders) {
    // Past the number of connections waiting for their headers (1,024, or
    // half the descriptors the server may open when that is fewer), the
    // oldest make room for the newest.
    const std::size_t cap = std::min<std::size_t>(1024, (descriptors_ - 64) / 2);
    std::vector<Connection> waiting;
    for (std::size_t i = 0; i < cap + 50; ++i) {
        waiting.emplace_back(port_);
        ASSERT_TRUE(waiting.back().send("GET / HTTP/1.1\r\n"));
    }
    expectAnswered();
    for (std::size_t i = 0; i < 50; ++i) EXPECT_TRUE(waiting[i].closedByServer(true)) << i;
    EXPECT_FALSE(waiting.back().closedByServer(false));
    waiting.clear();

    // Headers without the token are answered at once, the body never
    // waited for, and the connection closed.
    Connection unauthenticated(port_);
    ASSERT_TRUE(unauthenticated.send("POST /api/categories HTTP/1.1\r\nHost: " + host() +
                                     "\r\nContent-Type: application/json\r\n"
                                     "Content-Length: 100000\r\n\r\n{"));
    EXPECT_NE(unauthenticated.readUntil("\r\n\r\n").find(" 403 "), std::string::npos);
    EXPECT_TRUE(unauthenticated.closedByServer(true));

    // Headers that never end are cut at their deadline however steadily
    // they trickle: a byte a second is sent until the server closes, which
    // it does long before the 40th.
    Connection trickle(port_);
    ASSERT_TRUE(trickle.send("GET /api/state HTTP/1.1\r\nHost: " + host() + "\r\nX-Slow: "));
    int sent = 0;
    while (sent < 40 && !trickle.closedByServer(false)) {
        trickle.send("a");
        ++sent;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    EXPECT_LT(sent, 40);
    expectAnswered();
}

TEST_F(ServeLimits, RequestsAreTakenOnlyAsTheyAreMeant) {
    const json pictures = json::parse(get("/api/tabs/1/pictures").body);
    const std::string picture = "/api/pictures/" + pictures["pictures"][0]["id"].get<std::string>();
    const Reply whole = get(picture + "/image");
    ASSERT_EQ(whole.status, 200);
    const std::string file = whole.body;
    const long long size = (long long)file.size();
    ASSERT_GT(size, 100);
    const std::string n = std::to_string(size);

    const std::string write = authorized("POST /api/select") + "Connection: close\r\n";
    const std::string select = R"({"tab":1})";
    auto post = [&](const std::string& headers, const std::string& body = R"({"tab":1})") {
        return write + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
               body;
    };
    const std::string json = "Content-Type: application/json\r\n";
    const std::string big(2 << 20, ' ');
    auto chunked = [&](const std::string& body) {
        std::string out;
        for (std::size_t at = 0; at < body.size(); at += 65536) {
            const std::string part = body.substr(at, 65536);
            char hex[16];
            std::snprintf(hex, sizeof hex, "%zx", part.size());
            out += std::string(hex) + "\r\n" + part + "\r\n";
        }
        return write + json + "Transfer-Encoding: chunked\r\n\r\n" + out + "0\r\n\r\n";
    };
    auto range = [&](const std::string& value) {
        return authorized("GET " + picture + "/image") + "Range: " + value +
               "\r\nConnection: close\r\n\r\n";
    };

    struct Case {
        const char* what;
        std::string request;
        int status;
        std::string contentRange;  // expected, when not empty
        std::string body;          // expected, for ranges
    };
    const Case cases[] = {
        // Writes: only the page itself, with JSON.
        {"a write with JSON", post(json), 200, "", ""},
        {"a write from the page", post(json + "Sec-Fetch-Site: same-origin\r\n"), 200, "", ""},
        {"a write from no page", post(json + "Sec-Fetch-Site: none\r\n"), 403, "", ""},
        {"a write from a sibling site", post(json + "Sec-Fetch-Site: same-site\r\n"), 403, "", ""},
        {"a write from another site", post(json + "Sec-Fetch-Site: cross-site\r\n"), 403, "", ""},
        {"JSON with its charset", post("Content-Type: application/json; charset=utf-8\r\n"), 200,
         "", ""},
        {"JSON in capitals", post("Content-Type: Application/JSON\r\n"), 200, "", ""},
        {"a type that begins as JSON", post("Content-Type: application/jsonx\r\n"), 403, "", ""},
        {"a type of JSON's family", post("Content-Type: application/json-seq\r\n"), 403, "", ""},
        {"plain text", post("Content-Type: text/plain\r\n"), 403, "", ""},
        {"no type", post(""), 403, "", ""},
        // Headers the checks read, once only.
        {"two Host headers, the first good", post(json + "Host: evil.example\r\n"), 400, "", ""},
        {"two tokens", post(json + "X-Album-Token: " + std::string(32, 'a') + "\r\n"), 400, "", ""},
        {"two types", post(json + "Content-Type: text/plain\r\n"), 400, "", ""},
        {"two fetch sites",
         post(json + "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Site: cross-site\r\n"), 400, "", ""},
        {"two lengths", write + json + "Content-Length: 9\r\nContent-Length: 9\r\n\r\n" + select,
         400, "", ""},
        {"two origins",
         post(json + "Origin: http://" + host() + "\r\nOrigin: http://evil.example\r\n"), 400, "",
         ""},
        // Bodies: the limit whatever the encoding.
        {"a chunked body", chunked(select), 200, "", ""},
        {"a chunked body past the limit", chunked(big), 413, "", ""},
        {"a length past the limit",
         write + json + "Content-Length: " + std::to_string(big.size()) + "\r\n\r\n", 413, "", ""},
        {"headers past their limit",
         authorized("GET /api/state") + "X-Long: " + std::string(20000, 'x') + "\r\n\r\n", 431, "",
         ""},
        // Ranges of a picture: answered exactly, or 416.
        {"the first ten bytes", range("bytes=0-9"), 206, "bytes 0-9/" + n, file.substr(0, 10)},
        {"from byte ten on", range("bytes=10-"), 206,
         "bytes 10-" + std::to_string(size - 1) + "/" + n, file.substr(10)},
        {"the last five bytes", range("bytes=-5"), 206,
         "bytes " + std::to_string(size - 5) + "-" + std::to_string(size - 1) + "/" + n,
         file.substr(std::size_t(size - 5))},
        {"more last bytes than there are", range("bytes=-99999999"), 206,
         "bytes 0-" + std::to_string(size - 1) + "/" + n, file},
        {"an end past the file", range("bytes=0-99999999999999999999999"), 206,
         "bytes 0-" + std::to_string(size - 1) + "/" + n, file},
        {"a start past the file", range("bytes=99999-"), 416, "bytes */" + n, ""},
        {"a start far past the file", range("bytes=99999999999999999999999-"), 416, "bytes */" + n,
         ""},
        {"the byte just past the end", range("bytes=" + n + "-" + n), 416, "bytes */" + n, ""},
        {"no last bytes", range("bytes=-0"), 416, "bytes */" + n, ""},
        {"an end before the start", range("bytes=9-2"), 200, "", file},
        {"two ranges", range("bytes=0-1,4-5"), 200, "", file},
        {"a unit other than bytes", range("pages=1-2"), 200, "", file},
        {"a negative start", range("bytes=--5"), 200, "", file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply r = roundTrip(port_, c.request);
        EXPECT_EQ(r.status, c.status) << r.head << "\n" << r.body.substr(0, 200);
        if (!c.contentRange.empty()) {
            EXPECT_EQ(r.header("Content-Range"), c.contentRange);
        }
        if (c.status == 206 || (c.status == 200 && !c.body.empty())) {
            EXPECT_EQ(r.header("Content-Length"), std::to_string(c.body.size()));
            EXPECT_TRUE(r.body == c.body) << r.body.size() << " bytes";
        }
    }
    // After all of it, the album is as it was and the server answers.
    expectAnswered();
    EXPECT_EQ(json::parse(get("/api/state").body)["tabs"].size(), 2u);
}

}  // namespace
