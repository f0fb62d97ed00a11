// Who may talk to `album serve`: requests carrying the server's token,
// addressed to the loopback name the server listens on, and for writes
// coming from the page itself. A web page of another site can make the
// browser send requests to 127.0.0.1; these checks keep it from reading
// or changing the album (DNS rebinding is stopped by the Host test, forms
// and scripts of other sites by the token and the origin test).
#pragma once

#include <string>

namespace serve {

// A random token of 32 hex digits from the kernel's generator. Throws
// std::runtime_error when none can be had.
std::string newToken();

// Constant-time comparison: how long a guess matched tells nothing.
bool sameSecret(const std::string& a, const std::string& b);

// Whether a Content-Type names JSON: application/json, in any case, with
// or without parameters, and nothing longer.
bool isJson(const std::string& contentType);

// What the guard sees of a request.
struct RequestFacts {
    std::string method;       // GET, POST, ...
    std::string host;         // the Host header
    std::string origin;       // the Origin header, or empty
    std::string fetchSite;    // the Sec-Fetch-Site header, or empty
    std::string contentType;  // the Content-Type header, or empty
    std::string queryToken;   // ?token=, or empty
    std::string headerToken;  // the X-Album-Token header, or empty
    std::string cookie;       // the Cookie header, or empty
};

enum class Verdict {
    Allow,
    AllowAndRemember,  // the token came in the address: set the cookie
    WrongHost,
    NoToken,
    CrossSite,
};

class Guard {
public:
    Guard(std::string token, int port);

    Verdict check(const RequestFacts& request) const;

    const std::string& token() const { return token_; }
    // The cookie that carries the token; its name holds the port, as
    // cookies of 127.0.0.1 are shared by every port.
    std::string cookieName() const;
    std::string setCookieValue() const;
    // The address printed for the user, token included.
    std::string address() const;

private:
    std::string token_;
    int port_;
    bool hostAllowed(const std::string& host) const;
    bool originAllowed(const std::string& origin) const;
    std::string cookieToken(const std::string& cookie) const;
};

}  // namespace serve
