/*
 * Sends paced HTTPS requests to hosts the caller allows and reports failures as SourceError
 * values. A URL first goes through checked, which parses it, matches its host against the allowed
 * patterns and waits in throttle for that host's turn; after that, send hands the request to the
 * Transport and sorts the answer by status. Bodies are returned as text made valid UTF-8. The
 * pacing map and the transport sit in one shared block, so the interval between requests to a host
 * holds across copies of an Http. The libcurl transport at the end is the default, and the second
 * constructor takes another in its place.
 */
#include <kestrune_sources/http.hpp>

#include <array>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>
#include <kestrune_core/secrets.hpp>

#include <kestrune_core/curl.hpp>
#include <kestrune_core/unicode.hpp>

#ifndef KESTRUNE_PROJECT_PAGE
#error "KESTRUNE_PROJECT_PAGE names the project page of the User-Agent; the build defines it"
#endif

namespace kestrune_sources::http {

namespace unicode = kestrune_core::unicode;
namespace url = kestrune_core::url;

// The macro must expand to a string literal, because it is joined to its neighbours by literal
// concatenation.
std::string_view const user_agent = "Kestrune/0.1.0 (personal job search; +" KESTRUNE_PROJECT_PAGE ")";

namespace {

// The text of a URL as errors may show it: scheme, host, port and path; never the user information,
// the query (which may carry keys) or the fragment.
std::string shown_url(url::Url const& target)
{
    std::string text(target.scheme());
    text += "://";
    text += target.host();
    if (auto port = target.port())
        text += fmt::format(":{}", *port);
    text += target.path();
    return text;
}

// An unparsable URL is shown up to its query for the same reason.
std::string_view without_query(std::string_view text)
{
    // Without a "?" find gives npos and substr keeps the whole text; "host/jobs?key=1" becomes
    // "host/jobs".
    return text.substr(0, text.find('?'));
}

// The ranges are spelled out so that the answer does not depend on the locale and a negative char
// is simply refused.
bool is_host_label_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

} // namespace

// The query is cut before the text is stored, so neither value nor message() can show it. The
// status is 0 here, as in the other kinds that come from no HTTP answer.
SourceError SourceError::invalid_url(std::string_view url)
{
    return { Kind::InvalidUrl, std::string(without_query(url)), 0 };
}

SourceError SourceError::untrusted_host(std::string host)
{
    return { Kind::UntrustedHost, std::move(host), 0 };
}

SourceError SourceError::invalid_slug(std::string_view slug)
{
    return { Kind::InvalidSlug, std::string(slug), 0 };
}

SourceError SourceError::unknown_provider(std::string_view id)
{
    return { Kind::UnknownProvider, std::string(id), 0 };
}

SourceError SourceError::missing_key(std::string name)
{
    return { Kind::MissingKey, std::move(name), 0 };
}

// The one kind that carries a status. The reason may be empty, as it is when send meets a code
// missing from the table.
SourceError SourceError::bad_status(std::uint16_t status, std::string reason)
{
    return { Kind::BadStatus, std::move(reason), status };
}

SourceError SourceError::transport(std::string description)
{
    return { Kind::Transport, std::move(description), 0 };
}

// Returns a cleaned copy and leaves this error as it was. Kind and status pass through unchanged,
// since value is the part that holds free text.
SourceError SourceError::scrubbed(std::span<std::string_view const> secrets) const
{
    return { kind, kestrune_core::secrets::scrub(value, secrets), status };
}

// The meaning of value depends on kind: a URL, a host, a slug, a provider's id or name, a reason,
// or for Transport a finished sentence that is returned unchanged.
std::string SourceError::message() const
{
    switch (kind) {
    case Kind::InvalidUrl:
        return "invalid URL: " + value;
    case Kind::UntrustedHost:
        return "refusing to contact untrusted host " + unicode::quoted(value);
    case Kind::InvalidSlug:
        return "invalid board slug " + unicode::quoted(value);
    case Kind::UnknownProvider:
        return "unknown provider " + unicode::quoted(value);
    case Kind::MissingKey:
        return fmt::format("add your {} API key in Settings to use this source", value);
    case Kind::BadStatus:
        return fmt::format("HTTP {} {}", status, value);
    case Kind::Transport:
        return value;
    }
    // Reached only if kind holds none of the listed values. The switch has no default, which lets
    // compilers warn when a new kind is left out.
    return value;
}

// Compares exact labels case-sensitively, so patterns must be in lower case to match the lowered
// host that checked passes. The pattern "*.example" accepts "jobs.example" but not "a.b.example":
// after "*" takes "a", the pattern has no dot left while the host still has one.
bool host_matches(std::string_view pattern, std::string_view host)
{
    // Label by label, empty labels kept: the counts must agree, and each pair must pass.
    for (;;) {
        auto pattern_dot = pattern.find('.');
        auto host_dot = host.find('.');
        // One side is at its last label and the other is not, so the counts differ. This also
        // refuses a host with a trailing dot when the pattern has none.
        if ((pattern_dot == std::string_view::npos) != (host_dot == std::string_view::npos))
            return false;
        auto pattern_label = pattern.substr(0, pattern_dot);
        auto host_label = host.substr(0, host_dot);
        // A star is a wildcard only when it is the whole label; "a*" is compared as plain text. It
        // stands for exactly one label and never spans a dot.
        if (pattern_label == "*") {
            // 63 characters is the longest label DNS allows.
            if (host_label.empty() || host_label.size() > 63 || host_label.front() == '-')
                return false;
            for (char c : host_label)
                if (!is_host_label_character(c))
                    return false;
        } else if (pattern_label != host_label) {
            return false;
        }
        // The dots agreed above, so both sides are at their last label here, and that label has
        // just passed.
        if (pattern_dot == std::string_view::npos)
            return true;
        // Dropping the label together with its dot leaves the next label in front, possibly an
        // empty one.
        pattern.remove_prefix(pattern_dot + 1);
        host.remove_prefix(host_dot + 1);
    }
}

namespace {

// The phrase views a string literal, so what reason_phrase returns stays valid for the whole run
// of the program.
struct Reason {
    std::uint16_t status;
    std::string_view phrase;
};

// The HTTP Status Code Registry (RFC 9110 and the RFCs it names), without the unused codes.
constexpr std::array<Reason, 61> reasons = { {
    { 100, "Continue" },
    { 101, "Switching Protocols" },
    { 102, "Processing" },
    { 103, "Early Hints" },
    { 200, "OK" },
    { 201, "Created" },
    { 202, "Accepted" },
    { 203, "Non-Authoritative Information" },
    { 204, "No Content" },
    { 205, "Reset Content" },
    { 206, "Partial Content" },
    { 207, "Multi-Status" },
    { 208, "Already Reported" },
    { 226, "IM Used" },
    { 300, "Multiple Choices" },
    { 301, "Moved Permanently" },
    { 302, "Found" },
    { 303, "See Other" },
    { 304, "Not Modified" },
    { 305, "Use Proxy" },
    { 307, "Temporary Redirect" },
    { 308, "Permanent Redirect" },
    { 400, "Bad Request" },
    { 401, "Unauthorized" },
    { 402, "Payment Required" },
    { 403, "Forbidden" },
    { 404, "Not Found" },
    { 405, "Method Not Allowed" },
    { 406, "Not Acceptable" },
    { 407, "Proxy Authentication Required" },
    { 408, "Request Timeout" },
    { 409, "Conflict" },
    { 410, "Gone" },
    { 411, "Length Required" },
    { 412, "Precondition Failed" },
    { 413, "Content Too Large" },
    { 414, "URI Too Long" },
    { 415, "Unsupported Media Type" },
    { 416, "Range Not Satisfiable" },
    { 417, "Expectation Failed" },
    { 421, "Misdirected Request" },
    { 422, "Unprocessable Content" },
    { 423, "Locked" },
    { 424, "Failed Dependency" },
    { 425, "Too Early" },
    { 426, "Upgrade Required" },
    { 428, "Precondition Required" },
    { 429, "Too Many Requests" },
    { 431, "Request Header Fields Too Large" },
    { 451, "Unavailable For Legal Reasons" },
    { 500, "Internal Server Error" },
    { 501, "Not Implemented" },
    { 502, "Bad Gateway" },
    { 503, "Service Unavailable" },
    { 504, "Gateway Timeout" },
    { 505, "HTTP Version Not Supported" },
    { 506, "Variant Also Negotiates" },
    { 507, "Insufficient Storage" },
    { 508, "Loop Detected" },
    { 510, "Not Extended" },
    { 511, "Network Authentication Required" },
} };

} // namespace

// A code missing from the table, such as 599, gives an empty view and not an error.
std::string_view reason_phrase(std::uint16_t status)
{
    for (auto const& reason : reasons)
        if (reason.status == status)
            return reason.phrase;
    return {};
}

// ---- Http ----------------------------------------------------------------------------------------

// What every copy of one `Http` shares: the transport and the pacing map.
struct Http::Shared {
    // Set once in the constructor and then used without the mutex. Requests may run in parallel,
    // so a Transport shared between threads must allow concurrent calls of perform.
    std::shared_ptr<Transport> transport;
    std::mutex mutex;
    // Keyed by host in lower case and guarded by mutex. Entries are not erased, so the map grows
    // by one for each distinct host admitted.
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> last_request;
};

Http::Http(std::chrono::nanoseconds min_interval)
    : Http(min_interval, curl_transport())
{ }

// The transport must not be null, since send uses it without a check.
Http::Http(std::chrono::nanoseconds min_interval, std::shared_ptr<Transport> transport)
    : m_shared(std::make_shared<Shared>())
    , m_min_interval(min_interval)
{
    m_shared->transport = std::move(transport);
}

// Must run once for each request, just before it is sent, because success takes one of the host's
// slots and may block. A refused URL returns before throttle, so it neither waits nor uses a slot.
Result<url::Url> Http::checked(std::string_view text, AllowedHosts allowed) const
{
    auto parsed = url::parse(text);
    if (!parsed)
        return tl::unexpected(SourceError::invalid_url(text));
    // Lower case serves twice: as the form the patterns are compared with and as the key of the
    // pacing map, so one host cannot get two entries by its spelling.
    auto host = unicode::ascii_lower(parsed->host());
    bool trusted = false;
    // Any other scheme leaves trusted false, so even a listed host is reported as UntrustedHost
    // when the URL is not https.
    if (parsed->scheme() == "https") {
        for (auto pattern : allowed) {
            if (host_matches(pattern, host)) {
                trusted = true;
                break;
            }
        }
    }
    if (!trusted)
        return tl::unexpected(SourceError::untrusted_host(std::move(host)));
    throttle(host);
    return std::move(*parsed);
}

// With an interval of 1 s and the last admission 0.3 s ago, the caller sleeps 0.7 s and looks
// again. An interval of zero never waits, as elapsed is at least zero.
void Http::throttle(std::string const& host) const
{
    // The instant recorded is the admission, so a request that then fails still used its slot. The
    // lock covers one look-up and one insert; the entry is read again after every sleep, since another
    // request may have taken the slot meanwhile.
    for (;;) {
        std::unique_lock lock(m_shared->mutex);
        // Read under the lock, so time spent waiting for the mutex counts towards the interval.
        auto now = std::chrono::steady_clock::now();
        auto entry = m_shared->last_request.find(host);
        if (entry != m_shared->last_request.end()) {
            // The floor of zero keeps the wait from growing beyond one interval.
            auto elapsed = std::max(now - entry->second, std::chrono::steady_clock::duration::zero());
            if (elapsed < m_min_interval) {
                auto wait = m_min_interval - elapsed;
                // Released before the sleep; otherwise one waiting host would hold up requests to
                // all the others.
                lock.unlock();
                std::this_thread::sleep_for(wait);
                continue;
            }
            entry->second = now;
        } else {
            m_shared->last_request.emplace(host, now);
        }
        return;
    }
}

// Turns both kinds of failure, no answer and an answer outside 2xx, into a SourceError, so callers
// get a Response only for 200 to 299.
Result<Response> Http::send(Request request) const
{
    auto answer = m_shared->transport->perform(request);
    if (!answer) {
        auto const& failure = answer.error();
        auto what = failure.stage == TransportFailure::Stage::Sending ? "error sending request"
                                                                      : "error reading response body";
        // The URL goes through shown_url because this text ends up in messages, where a key in the
        // query must not appear.
        auto description = fmt::format("{} for url ({})", what, shown_url(request.url));
        if (!failure.detail.empty())
            description += ": " + failure.detail;
        return tl::unexpected(SourceError::transport(std::move(description)));
    }
    auto status = answer->status;
    // Has its own reason text because following a redirect could lead to a host that checked has
    // not admitted.
    if (status >= 300 && status <= 399)
        return tl::unexpected(SourceError::bad_status(status, "redirect refused"));
    if (status < 200 || status > 299)
        return tl::unexpected(SourceError::bad_status(status, std::string(reason_phrase(status))));
    return std::move(*answer);
}

// Shared path of the JSON calls. It returns the body as text and leaves parsing to its caller.
Result<std::string> Http::json_request(std::string_view method, std::string_view url, AllowedHosts allowed,
    std::span<Header const> headers, kestrune_core::json::Json const* body) const
{
    // If checked fails, TRY returns its error from here and nothing is sent.
    Request request { std::string(method), TRY(checked(url, allowed)), {}, {} };
    request.headers.push_back({ "Accept", "application/json" });
    // The caller's headers are added after Accept, and a repeated name is not merged or replaced
    // here.
    request.headers.insert(request.headers.end(), headers.begin(), headers.end());
    // A null pointer means a request without a body, which then gets no Content-Type either.
    if (body) {
        request.body = kestrune_core::json::dump(*body);
        request.headers.push_back({ "Content-Type", "application/json" });
    }
    auto response = TRY(send(std::move(request)));
    return unicode::lossy_utf8(response.body);
}

// The Accept header prefers XML and feeds, yet its last entry still admits any type at a lower
// weight. The answer's type is not checked here.
Result<std::string> Http::get_text(std::string_view url, AllowedHosts allowed) const
{
    Request request { "GET", TRY(checked(url, allowed)), {}, {} };
    request.headers.push_back(
        { "Accept", "application/xml, application/rss+xml, text/xml;q=0.9, */*;q=0.5" });
    auto response = TRY(send(std::move(request)));
    return unicode::lossy_utf8(response.body);
}

// ---- libcurl transport ---------------------------------------------------------------------------

namespace {

namespace curl = kestrune_core::curl;

// The shared transfer (kestrune_core/curl.hpp) with what the job sources ask of it: https alone, the
// client's User-Agent, and no body read of an answer outside 2xx.
class CurlTransport final : public Transport {
public:
    // The options are moved into m_options first, and the client is then built from the member,
    // not from the emptied parameter.
    explicit CurlTransport(CurlOptions options)
        : m_options(std::move(options))
        , m_client(curl::ClientOptions { "https", std::string(user_agent), m_options.max_body_bytes, false,
              false, m_options.ca_file, m_options.connect_to })
    { }

    tl::expected<Response, TransportFailure> perform(Request const& request) override
    {
        using Stage = TransportFailure::Stage;
        // The client's own guard behind admission: nothing but https leaves it.
        if (request.url.scheme() != "https")
            return tl::unexpected(TransportFailure { Stage::Sending, "only https URLs are allowed" });

        std::vector<curl::Header> headers;
        headers.reserve(request.headers.size());
        for (auto const& header : request.headers)
            headers.push_back({ header.name, header.value });
        auto answer
            = m_client.perform({ request.url, request.method, headers, request.body, m_options.deadline });
        if (!answer) {
            auto const& failure = answer.error();
            // For an oversized body the client's own message is replaced by one that names the
            // limit in bytes.
            auto detail = failure.too_large
                ? fmt::format("the body is larger than {} bytes", m_options.max_body_bytes)
                : failure.message;
            // Every stage other than reading_body counts as Sending, which send words as "error
            // sending request".
            return tl::unexpected(TransportFailure {
                failure.stage == curl::Failure::Stage::reading_body ? Stage::ReadingBody : Stage::Sending,
                std::move(detail) });
        }
        Response response { answer->status, {}, std::move(answer->body) };
        response.headers.reserve(answer->headers.size());
        for (auto& header : answer->headers)
            response.headers.push_back({ std::move(header.name), std::move(header.value) });
        return response;
    }

private:
    // Must stay declared before m_client: members are initialised in this order, and the client's
    // initialiser reads m_options.
    CurlOptions m_options;
    curl::Client m_client;
};

} // namespace

std::shared_ptr<Transport> curl_transport(CurlOptions options)
{
    return std::make_shared<CurlTransport>(std::move(options));
}

} // namespace kestrune_sources::http
