#pragma once

// The AI layer's HTTP client over libcurl: POST one body, read the whole answer. It has one setting, a
// total time limit per request covering connecting, sending, waiting and reading the whole body, and
// no defaults of its own (no user agent, no default headers).
//
// Safe forms it keeps for every request:
// - only http and https URLs are contacted, the first one and every redirect target alike;
// - a request carrying a credential goes over plain http only to this machine (localhost, 127.0.0.0/8,
//   [::1]), and no redirect leads from https to http;
// - a body larger than `max_body_bytes` fails the request;
// - a header value holding a control character is refused before anything is sent, so no value can
//   smuggle a header of its own into the request;
// - redirects are followed (at most 10): 301, 302 and 303 continue as a GET without the body, 307 and
//   308 repeat the request; credential headers are dropped for good once a redirect leaves the
//   origin of the first URL;
// - nothing is logged.
//
// Each request runs on its own curl handle; the handles share only the DNS cache and TLS sessions,
// behind locks, so any number of threads may use one client at once.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <kestrune_core/result.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune_ai {

struct HttpHeader {
    std::string name;
    std::string value;
    // A credential: never sent to an origin other than the request's first one.
    bool credential = false;
};

struct HttpResponse {
    std::uint16_t status = 0;
    // The whole body, decoded as UTF-8 with each invalid sequence replaced by U+FFFD.
    std::string body;
};

class HttpClient {
public:
    static constexpr int max_redirects = 10;
    // Far above any answer a model writes, and far below what would exhaust memory.
    static constexpr std::size_t max_body_bytes = std::size_t { 16 } << 20;

    // libcurl starts with the first request, which fails with the reason where it cannot.
    static kestrune_core::Result<std::shared_ptr<HttpClient const>> create(std::chrono::milliseconds timeout);

    // `ca_file` is for the loopback TLS tests only: a CA to trust instead of the system's.
    explicit HttpClient(std::chrono::milliseconds timeout, std::optional<std::string> ca_file = std::nullopt);
    ~HttpClient();
    HttpClient(HttpClient const&) = delete;
    HttpClient& operator=(HttpClient const&) = delete;

    // One POST of `body` with `headers` in their order. Any status is a response; the error is the
    // transport's own description (no connection, time limit, refused URL or header, unreadable body).
    kestrune_core::Result<HttpResponse> post(
        std::string_view url, std::vector<HttpHeader> headers, std::string body) const;

private:
    struct Shared;

    std::chrono::milliseconds m_timeout;
    std::unique_ptr<Shared> m_shared;
};

} // namespace kestrune_ai
