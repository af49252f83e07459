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
    return text.substr(0, text.find('?'));
}

bool is_host_label_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

} // namespace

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

SourceError SourceError::bad_status(std::uint16_t status, std::string reason)
{
    return { Kind::BadStatus, std::move(reason), status };
}

SourceError SourceError::transport(std::string description)
{
    return { Kind::Transport, std::move(description), 0 };
}

SourceError SourceError::scrubbed(std::span<std::string_view const> secrets) const
{
    return { kind, kestrune_core::secrets::scrub(value, secrets), status };
}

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
    return value;
}

bool host_matches(std::string_view pattern, std::string_view host)
{
    // Label by label, empty labels kept: the counts must agree, and each pair must pass.
    for (;;) {
        auto pattern_dot = pattern.find('.');
        auto host_dot = host.find('.');
        if ((pattern_dot == std::string_view::npos) != (host_dot == std::string_view::npos))
            return false;
        auto pattern_label = pattern.substr(0, pattern_dot);
        auto host_label = host.substr(0, host_dot);
        if (pattern_label == "*") {
            if (host_label.empty() || host_label.size() > 63 || host_label.front() == '-')
                return false;
            for (char c : host_label)
                if (!is_host_label_character(c))
                    return false;
        } else if (pattern_label != host_label) {
            return false;
        }
        if (pattern_dot == std::string_view::npos)
            return true;
        pattern.remove_prefix(pattern_dot + 1);
        host.remove_prefix(host_dot + 1);
    }
}

namespace {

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
    std::shared_ptr<Transport> transport;
    std::mutex mutex;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> last_request;
};

Http::Http(std::chrono::nanoseconds min_interval)
    : Http(min_interval, curl_transport())
{ }

Http::Http(std::chrono::nanoseconds min_interval, std::shared_ptr<Transport> transport)
    : m_shared(std::make_shared<Shared>())
    , m_min_interval(min_interval)
{
    m_shared->transport = std::move(transport);
}

Result<url::Url> Http::checked(std::string_view text, AllowedHosts allowed) const
{
    auto parsed = url::parse(text);
    if (!parsed)
        return tl::unexpected(SourceError::invalid_url(text));
    auto host = unicode::ascii_lower(parsed->host());
    bool trusted = false;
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

void Http::throttle(std::string const& host) const
{
    // The instant recorded is the admission, so a request that then fails still used its slot. The
    // lock covers one look-up and one insert; the entry is read again after every sleep, since another
    // request may have taken the slot meanwhile.
    for (;;) {
        std::unique_lock lock(m_shared->mutex);
        auto now = std::chrono::steady_clock::now();
        auto entry = m_shared->last_request.find(host);
        if (entry != m_shared->last_request.end()) {
            auto elapsed = std::max(now - entry->second, std::chrono::steady_clock::duration::zero());
            if (elapsed < m_min_interval) {
                auto wait = m_min_interval - elapsed;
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

Result<Response> Http::send(Request request) const
{
    auto answer = m_shared->transport->perform(request);
    if (!answer) {
        auto const& failure = answer.error();
        auto what = failure.stage == TransportFailure::Stage::Sending ? "error sending request"
                                                                      : "error reading response body";
        auto description = fmt::format("{} for url ({})", what, shown_url(request.url));
        if (!failure.detail.empty())
            description += ": " + failure.detail;
        return tl::unexpected(SourceError::transport(std::move(description)));
    }
    auto status = answer->status;
    if (status >= 300 && status <= 399)
        return tl::unexpected(SourceError::bad_status(status, "redirect refused"));
    if (status < 200 || status > 299)
        return tl::unexpected(SourceError::bad_status(status, std::string(reason_phrase(status))));
    return std::move(*answer);
}

Result<std::string> Http::json_request(std::string_view method, std::string_view url, AllowedHosts allowed,
    std::span<Header const> headers, kestrune_core::json::Json const* body) const
{
    Request request { std::string(method), TRY(checked(url, allowed)), {}, {} };
    request.headers.push_back({ "Accept", "application/json" });
    request.headers.insert(request.headers.end(), headers.begin(), headers.end());
    if (body) {
        request.body = kestrune_core::json::dump(*body);
        request.headers.push_back({ "Content-Type", "application/json" });
    }
    auto response = TRY(send(std::move(request)));
    return unicode::lossy_utf8(response.body);
}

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

using kestrune_core::curl::Library;

template<class Owner, auto Library::*Free> struct Deleter {
    void operator()(Owner* pointer) const { (kestrune_core::curl::loaded().*Free)(pointer); }
};

using UrlHandle = std::unique_ptr<CURLU, Deleter<CURLU, &Library::url_cleanup>>;
using HeaderList = std::unique_ptr<curl_slist, Deleter<curl_slist, &Library::slist_free_all>>;

// The state of one transfer, seen by libcurl's callbacks.
struct Transfer {
    Library const* curl = nullptr;
    CURL* easy = nullptr;
    std::size_t max_body_bytes = 0;
    Response response;
    bool final_headers = false; // the headers of the final (non-1xx) answer are complete
    bool refused_body = false; // stopped on purpose after the headers of an answer outside 2xx
    bool body_too_large = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new status line: interim (1xx) answers before it leave nothing behind.
        transfer.response.headers.clear();
        return line.size();
    }
    if (line == "\r\n" || line == "\n") {
        long code = 0;
        transfer.curl->easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 100 && code < 200)
            return line.size();
        transfer.response.status = static_cast<std::uint16_t>(code);
        transfer.final_headers = true;
        if (code < 200 || code > 299) {
            // The body of a refused answer is never read, and a redirect is never followed.
            transfer.refused_body = true;
            return 0;
        }
        // A body announced as too long is refused before any of it is read.
        curl_off_t announced = -1;
        transfer.curl->easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > 0 && static_cast<std::uint64_t>(announced) > transfer.max_body_bytes) {
            transfer.body_too_large = true;
            return 0;
        }
        return line.size();
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        auto value = line.substr(colon + 1);
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
            value.remove_suffix(1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        transfer.response.headers.push_back({ std::string(line.substr(0, colon)), std::string(value) });
    }
    return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    auto length = size * count;
    if (transfer.response.body.size() + length > transfer.max_body_bytes) {
        transfer.body_too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    transfer.response.body.append(data, length);
    return length;
}

class CurlTransport final : public Transport {
public:
    explicit CurlTransport(CurlOptions options)
        : m_options(std::move(options))
    { }

    CurlTransport(CurlTransport const&) = delete;
    CurlTransport& operator=(CurlTransport const&) = delete;

    ~CurlTransport() override
    {
        // Handles exist only once libcurl was loaded; the share goes after the handles that use it.
        for (auto* easy : m_idle)
            m_curl->easy_cleanup(easy);
    }

    tl::expected<Response, TransportFailure> perform(Request const& request) override
    {
        using Stage = TransportFailure::Stage;
        auto sending_failure = [](std::string detail) {
            return tl::unexpected(TransportFailure { Stage::Sending, std::move(detail) });
        };
        // The client's own guard behind admission: nothing but https leaves it.
        if (request.url.scheme() != "https")
            return sending_failure("only https URLs are allowed");

        auto started = start();
        if (!started)
            return sending_failure(std::move(started).error().message);
        auto* share = *started;
        auto const& curl = *m_curl;
        auto target = handle_of(curl, request.url);
        if (!target)
            return sending_failure("the URL cannot be handed to libcurl");

        auto* easy = acquire();
        if (!easy)
            return sending_failure("out of memory");
        Transfer transfer;
        transfer.curl = &curl;
        transfer.easy = easy;
        transfer.max_body_bytes = m_options.max_body_bytes;

        HeaderList headers;
        for (auto const& header : request.headers) {
            auto line = header.name + ": " + header.value;
            headers.reset(curl.slist_append(headers.release(), line.c_str()));
        }
        // A POST body goes out at once, never after a "100 Continue" round trip.
        if (request.method == "POST")
            headers.reset(curl.slist_append(headers.release(), "Expect:"));

        curl.easy_setopt(easy, CURLOPT_CURLU, target.get());
        curl.easy_setopt(easy, CURLOPT_SHARE, share);
        curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
        curl.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl.easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(m_options.deadline.count()));
        curl.easy_setopt(easy, CURLOPT_USERAGENT, user_agent.data());
        curl.easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
        curl.easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
        curl.easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
        curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
        curl.easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
        if (request.method == "POST") {
            curl.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl.easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        } else if (request.method != "GET") {
            curl.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        if (m_options.ca_file)
            curl.easy_setopt(easy, CURLOPT_CAINFO, m_options.ca_file->c_str());
        if (m_connect_to) {
            curl.easy_setopt(easy, CURLOPT_CONNECT_TO, m_connect_to.get());
            curl.easy_setopt(easy, CURLOPT_PROXY, "");
        }

        auto code = curl.easy_perform(easy);
        release(easy);

        if (transfer.refused_body || code == CURLE_OK) {
            if (!transfer.final_headers)
                return sending_failure("no answer");
            return std::move(transfer.response);
        }
        auto detail = std::string(curl.easy_strerror(code));
        if (transfer.body_too_large)
            detail = fmt::format("the body is larger than {} bytes", m_options.max_body_bytes);
        if (transfer.final_headers)
            return tl::unexpected(TransportFailure { Stage::ReadingBody, std::move(detail) });
        return sending_failure(std::move(detail));
    }

private:
    // libcurl and the TLS library behind it are loaded and set up by the first request, not when the
    // program starts: most sessions begin without one, and loading them costs start-up time and memory.
    // A client that cannot have them fails each request with the reason.
    kestrune_core::Result<CURLSH*> start()
    {
        std::call_once(m_started, [this] {
            auto library = kestrune_core::curl::library();
            if (!library) {
                m_start_failure = std::move(library).error().message;
                return;
            }
            auto const& curl = **library;
            for (auto const& entry : m_options.connect_to)
                m_connect_to.reset(curl.slist_append(m_connect_to.release(), entry.c_str()));
            // Name look-ups and TLS sessions are shared by every request; live connections stay with
            // the pooled handles.
            auto share = kestrune_core::curl::Share::create(curl);
            if (!share) {
                m_start_failure = std::move(share).error().message;
                return;
            }
            m_share = std::move(*share);
            m_curl = &curl;
        });
        if (!m_curl)
            return kestrune_core::fail(m_start_failure);
        return m_share->handle();
    }

    // libcurl receives the parsed URL part by part, exactly as it passed admission.
    static UrlHandle handle_of(Library const& curl, url::Url const& target)
    {
        UrlHandle handle(curl.url());
        if (!handle)
            return nullptr;
        auto set = [&](CURLUPart part, std::string_view value) {
            std::string text(value);
            return curl.url_set(handle.get(), part, text.c_str(), 0) == CURLUE_OK;
        };
        bool ok = set(CURLUPART_SCHEME, target.scheme()) && set(CURLUPART_HOST, target.host())
            && set(CURLUPART_PATH, target.path());
        if (auto port = target.port())
            ok = ok && set(CURLUPART_PORT, std::to_string(*port));
        if (auto query = target.query())
            ok = ok && set(CURLUPART_QUERY, *query);
        return ok ? std::move(handle) : nullptr;
    }

    CURL* acquire()
    {
        {
            std::lock_guard guard(m_pool_mutex);
            if (!m_idle.empty()) {
                auto* easy = m_idle.back();
                m_idle.pop_back();
                // Keeps the handle's live connections and caches, forgets every option.
                m_curl->easy_reset(easy);
                return easy;
            }
        }
        return m_curl->easy_init();
    }

    void release(CURL* easy)
    {
        // The URL handle and header list die with this request; the handle must not point at them.
        m_curl->easy_setopt(easy, CURLOPT_CURLU, nullptr);
        m_curl->easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
        std::lock_guard guard(m_pool_mutex);
        if (m_idle.size() < max_idle_handles) {
            m_idle.push_back(easy);
            return;
        }
        m_curl->easy_cleanup(easy);
    }

    // A scan fetches at most six boards at once; a few more cover description fetches.
    static constexpr std::size_t max_idle_handles = 8;

    CurlOptions m_options;
    std::once_flag m_started;
    // Set by the first request once libcurl is loaded and set up; the reason it is not otherwise.
    Library const* m_curl = nullptr;
    std::string m_start_failure;
    std::unique_ptr<kestrune_core::curl::Share> m_share;
    HeaderList m_connect_to;
    std::mutex m_pool_mutex;
    std::vector<CURL*> m_idle;
};

} // namespace

std::shared_ptr<Transport> curl_transport(CurlOptions options)
{
    return std::make_shared<CurlTransport>(std::move(options));
}

} // namespace kestrune_sources::http
