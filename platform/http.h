#pragma once

// Talking HTTP through the system's well-kept client (posix_http.cpp through libcurl,
// win32_http.cpp through WinHTTP): one request at a time, its body handed over whole, the
// answer read back whole. No redirect is followed, so a request never reaches a host
// other than the one its address names; an https address is only spoken to over TLS
// whose certificate and host name were verified.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kistel {

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;
    std::vector<HttpHeader> headers;
    std::string body;  // sent as it stands; empty for a GET
};

struct HttpControl {
    // Bytes of the body sent so far, and of the whole body.
    std::function<void(std::uint64_t sent, std::uint64_t total)> progress;
    // Asked while the request is under way; true ends it.
    std::function<bool()> cancelled;
    // The whole exchange, connecting included, ends after this long.
    std::chrono::seconds time_limit{300};
    // Plain http is refused unless this is set; the caller sets it only for an address
    // it has checked to be this machine's own.
    bool allow_plain_http = false;
};

struct HttpResponse {
    bool answered = false;  // a status line came back; false: `error` says why not
    long status = 0;
    std::string body;
    std::string error;  // the client's own words when there was no answer
    bool cancelled = false;
    bool timed_out = false;
};

HttpResponse http_send(const HttpRequest& request, const HttpControl& control);

// An address taken apart by the client library's own parser; `ok` false for anything it
// does not read as an absolute http or https address. `host` is as the address writes it,
// without the brackets of an IPv6 literal.
struct UrlParts {
    bool ok = false;
    std::string scheme;  // lower case
    std::string host;
    std::string port;  // empty when the address names none
    std::string path;  // "/" at least
};

UrlParts parse_url(const std::string& url);

}  // namespace kistel
