/*
 * Makes the server's token and judges requests by their host, origin, content type and token.
 * Guard::check runs the tests in a fixed order: the host for every request, the cross-site tests
 * for writes, then the token from header, cookie or address. The cookie name, the address and the
 * allowed hosts and origins are built from the one port, so they agree with each other.
 */
#include "cli/serve/guard.h"

#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <string_view>

namespace serve {

std::string newToken() {
    unsigned char bytes[16];
    std::size_t have = 0;
    // getrandom may hand over fewer bytes than asked or be interrupted, so it is called until all
    // 16 are there.
    while (have < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + have, sizeof bytes - have, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("no random token could be made");
        }
        have += std::size_t(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        // The high half comes first: the byte 0xA7 gives "a7".
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

bool sameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Differences are gathered over the whole length, with no early end at the first one.
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool isJson(const std::string& contentType) {
    // The media type, its parameters (charset) aside, compared whole.
    std::string_view type(contentType);
    // Without a semicolon find gives npos, and substr then keeps the whole text.
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    constexpr std::string_view kJson = "application/json";
    // The sizes must be compared first, as std::equal reads as many characters of kJson as type
    // has.
    return type.size() == kJson.size() &&
           std::equal(type.begin(), type.end(), kJson.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

Guard::Guard(std::string token, int port) : token_(std::move(token)), port_(port) {}

std::string Guard::cookieName() const {
    return "album-serve-" + std::to_string(port_);
}

std::string Guard::setCookieValue() const {
    return cookieName() + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

std::string Guard::address() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

bool Guard::hostAllowed(const std::string& host) const {
    const std::string port = ":" + std::to_string(port_);
    return host == "127.0.0.1" + port || host == "localhost" + port;
}

bool Guard::originAllowed(const std::string& origin) const {
    const std::string port = ":" + std::to_string(port_);
    return origin == "http://127.0.0.1" + port || origin == "http://localhost" + port;
}

std::string Guard::cookieToken(const std::string& cookie) const {
    const std::string name = cookieName() + "=";
    std::size_t at = 0;
    while (at < cookie.size()) {
        while (at < cookie.size() && (cookie[at] == ' ' || cookie[at] == ';')) ++at;
        std::size_t end = cookie.find(';', at);
        if (end == std::string::npos) end = cookie.size();
        // The name includes its "=", so on port 80 "album-serve-8080=..." does not match
        // "album-serve-80=". For "a=1; album-serve-80=xy" the first piece fails, the blanks are
        // skipped, and "xy" is returned.
        if (cookie.compare(at, name.size(), name) == 0)
            return cookie.substr(at + name.size(), end - at - name.size());
        at = end;
    }
    return {};
}

Verdict Guard::check(const RequestFacts& request) const {
    if (!hostAllowed(request.host)) return Verdict::WrongHost;

    const bool read = request.method == "GET" || request.method == "HEAD";
    if (!read) {
        // A write from another site: refused even with a token, since the
        // browser sends the cookie along.
        if (!request.origin.empty() && !originAllowed(request.origin)) return Verdict::CrossSite;
        // A browser says where a request comes from; only the page itself
        // may write ("none" is an address typed or a bookmark, no page).
        if (!request.fetchSite.empty() && request.fetchSite != "same-origin")
            return Verdict::CrossSite;
        // Forms of other sites cannot send JSON without asking first.
        if (!isJson(request.contentType)) return Verdict::CrossSite;
    }

    // An empty token counts as absent, so a request with nothing in the header goes on to its
    // cookie.
    if (!request.headerToken.empty() && sameSecret(request.headerToken, token_))
        return Verdict::Allow;
    const std::string fromCookie = cookieToken(request.cookie);
    if (!fromCookie.empty() && sameSecret(fromCookie, token_)) return Verdict::Allow;
    // A token in the address is taken for reads alone; a write that has it only there ends as
    // NoToken.
    if (read && !request.queryToken.empty() && sameSecret(request.queryToken, token_))
        return Verdict::AllowAndRemember;
    return Verdict::NoToken;
}

}  // namespace serve
