#pragma once

// The one outbound HTTP client of the job sources, and their one error type.
//
// Every request an adapter makes goes through `Http`, which holds one policy for all of them:
// - https only, and only to a host matching one of the call's allowed patterns (`host_matches`);
// - at most one request admitted per host per `min_interval`, across every copy of the client (the
//   copies share one pacing map; its lock is held for a look-up and an insert, never across a sleep
//   or the network);
// - no redirect is followed (a 3xx answer fails as "redirect refused"), no retries;
// - a total deadline of 30 seconds per request, body included, and a cap on the body's size;
// - the User-Agent `user_agent` on every request.
//
// No error text and no log line of this module holds the query of a request URL: the Adzuna keys
// travel there.
//
// The network sits behind `Transport`: production uses libcurl (`curl_transport`), tests a fake with
// recorded answers (kestrune_sources_testing). Admission, pacing, the status rule, decoding and every
// error text stay this module's code in both.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <kestrune_core/json.hpp>
#include <kestrune_core/result.hpp>
#include <kestrune_core/url.hpp>

namespace kestrune_sources::http {

// The job-source error: its display text, `message()`, is what a scan records as a board's last error
// and what the description fetch logs. Values named in it appear in the quoted form of
// `kestrune_core::unicode::quoted`.
struct SourceError {
    enum class Kind : std::uint8_t {
        InvalidUrl, // value: the URL text, up to its query
        UntrustedHost, // value: the host key
        InvalidSlug, // value: the slug or query as passed in
        UnknownProvider, // value: the provider id as passed in
        MissingKey, // value: the display name of the key ("Adzuna")
        BadStatus, // status, and value: the reason
        Transport, // value: the client's description of the failure
    };

    Kind kind = Kind::Transport;
    std::string value;
    std::uint16_t status = 0;

    static SourceError invalid_url(std::string_view url);
    static SourceError untrusted_host(std::string host);
    static SourceError invalid_slug(std::string_view slug);
    static SourceError unknown_provider(std::string_view id);
    static SourceError missing_key(std::string name);
    static SourceError bad_status(std::uint16_t status, std::string reason);
    static SourceError transport(std::string description);

    // "invalid URL: {}", "refusing to contact untrusted host {:?}", "invalid board slug {:?}",
    // "unknown provider {:?}", "add your {} API key in Settings to use this source", "HTTP {} {}", or the
    // transport description.
    std::string message() const;

    // The same error with its value scrubbed of the request's credentials
    // (`kestrune_core::secrets::scrub`), as the dispatcher hands every error on.
    SourceError scrubbed(std::span<std::string_view const> secrets) const;

    bool operator==(SourceError const&) const = default;
};

template<class T> using Result = tl::expected<T, SourceError>;

// "Kestrune/0.1.0 (personal job search; +<project page>)", sent on every request.
extern std::string_view const user_agent;

// The transport text of an answer that does not decode as the expected records.
inline constexpr std::string_view decode_error = "error decoding response body";

// Host patterns: labels separated by ".", where a label "*" stands for one host label of 1 to 63 ASCII
// letters, digits and "-" not beginning with "-", and any other label for itself, byte for byte. The
// label counts must agree, so "*.example.com" matches "a.example.com" and neither "example.com" nor
// "a.b.example.com". Patterns are written in lower case; host keys are lower case.
bool host_matches(std::string_view pattern, std::string_view host);

using AllowedHosts = std::span<std::string_view const>;

struct Header {
    std::string name;
    std::string value;

    bool operator==(Header const&) const = default;
};

// A request as `Http` hands it to the transport: the URL that passed admission, the headers after
// the client's User-Agent in order, and the body of a POST.
struct Request {
    std::string method; // "GET" or "POST"
    kestrune_core::url::Url url;
    std::vector<Header> headers;
    std::string body;
};

// The final answer of a server. Its body is empty unless the status is 2xx: the body of any other
// answer is never read.
struct Response {
    std::uint16_t status = 0;
    std::vector<Header> headers;
    std::string body;
};

// How a transport failed: before an answer arrived (name resolution, connection, TLS, the deadline, a
// request it refuses), or while the body of a 2xx answer was being read (the deadline, a broken
// connection, a body over the size cap). `detail` names the cause and never holds the URL.
struct TransportFailure {
    enum class Stage : std::uint8_t { Sending, ReadingBody };

    Stage stage = Stage::Sending;
    std::string detail;
};

class Transport {
public:
    virtual ~Transport() = default;
    // Performs one request, once. Safe to call from many threads at once.
    virtual tl::expected<Response, TransportFailure> perform(Request const& request) = 0;
};

struct CurlOptions {
    // The total deadline of one request, from handing it over to the end of its body.
    std::chrono::milliseconds deadline { std::chrono::seconds(30) };
    // Bodies longer than this fail while reading, so a hostile endpoint cannot exhaust memory.
    std::size_t max_body_bytes = 64u * 1024 * 1024;
    // For the loopback tests only: a CA file to trust instead of the system's, and libcurl "connect to"
    // entries ("host:port:address:port") that route a URL's host to a local server (proxies are not
    // used then). Production leaves both empty.
    std::optional<std::string> ca_file;
    std::vector<std::string> connect_to;
};

// The production transport: one libcurl client whose connections, TLS sessions and name look-ups are
// shared by all requests. It refuses every URL whose scheme is not https itself, follows no redirect,
// hands libcurl the very URL that was checked (never re-parsed text), and reads no body of an answer
// outside 2xx. Building it fails only when libcurl cannot start, which stops the program.
std::shared_ptr<Transport> curl_transport(CurlOptions options = {});

// The job-source client. Copies are cheap and share the transport and the pacing map; the map lives as
// long as any copy. Safe for concurrent use. Every operation blocks: it may wait for its host's turn,
// then for the answer.
class Http {
public:
    // The application's client over libcurl (`curl_transport()`); the setup hook passes one second.
    explicit Http(std::chrono::nanoseconds min_interval);
    Http(std::chrono::nanoseconds min_interval, std::shared_ptr<Transport> transport);

    std::chrono::nanoseconds min_interval() const { return m_min_interval; }

    // Admission: parses `url` as an absolute URL (else `InvalidUrl`); the scheme must be https and the
    // host key (the host, ASCII lower case, no port) must match one of `allowed` (else `UntrustedHost`
    // with the host key). Then waits for the host's turn and answers the parsed URL. A refused URL
    // waits for nothing and leaves the pacing map as it was; all ports of a host share one turn.
    Result<kestrune_core::url::Url> checked(std::string_view url, AllowedHosts allowed) const;

    // Sends an admitted request. A failure before an answer is `Transport` ("error sending request for
    // url (...)"); a 3xx answer is `BadStatus` with "redirect refused"; any other status outside 2xx is
    // `BadStatus` with the standard reason phrase of its code (empty for a code without one); a
    // failure while reading the body is `Transport` ("error reading response body for url (...)").
    Result<Response> send(Request request) const;

    // A GET with "Accept: application/json", the extra headers after it in order, and the whole body
    // read as one JSON value into a `T` with its record reader (invalid UTF-8 and lone surrogate escapes
    // replaced by U+FFFD).
    // A body that does not read as a `T` fails with `Transport` "error decoding response body".
    template<class T> Result<T> get_json(std::string_view url, AllowedHosts allowed) const
    {
        return get_json_with<T>(url, allowed, {});
    }

    template<class T>
    Result<T> get_json_with(std::string_view url, AllowedHosts allowed, std::span<Header const> headers) const
    {
        auto body = TRY(json_request("GET", url, allowed, headers, nullptr));
        return decode<T>(body);
    }

    // A POST of `body` as compact JSON (object keys in ascending byte order) with "Content-Type:
    // application/json" after "Accept: application/json"; the answer read as for `get_json`.
    template<class T>
    Result<T> post_json(
        std::string_view url, AllowedHosts allowed, kestrune_core::json::Json const& body) const
    {
        auto answer = TRY(json_request("POST", url, allowed, {}, &body));
        return decode<T>(answer);
    }

    // A GET of an XML or RSS feed; the body as text, each invalid UTF-8 sequence replaced by U+FFFD.
    Result<std::string> get_text(std::string_view url, AllowedHosts allowed) const;

private:
    struct Shared;

    // Admission, pacing, sending and reading for the JSON operations: the body as valid UTF-8.
    Result<std::string> json_request(std::string_view method, std::string_view url, AllowedHosts allowed,
        std::span<Header const> headers, kestrune_core::json::Json const* body) const;
    void throttle(std::string const& host) const;

    template<class T> static Result<T> decode(std::string const& body)
    {
        // A board that writes half of a surrogate pair in an escape loses that character, as one
        // that sends invalid UTF-8 does, rather than every posting.
        auto value = kestrune_core::json::read<T>(body, kestrune_core::json::LoneSurrogate::replaced);
        if (!value)
            return tl::unexpected(SourceError::transport(std::string(decode_error)));
        return std::move(*value);
    }

    std::shared_ptr<Shared> m_shared;
    std::chrono::nanoseconds m_min_interval;
};

// The standard reason phrase of an HTTP status code, or the empty text for a code without one.
std::string_view reason_phrase(std::uint16_t status);

} // namespace kestrune_sources::http

namespace kestrune_sources {

using http::Http;
using http::SourceError;

template<class T> using Result = http::Result<T>;

} // namespace kestrune_sources
