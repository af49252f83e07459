#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <kestrune_ai/http_client.hpp>
#include <kestrune_core/ascii.hpp>
#include <kestrune_core/curl.hpp>
#include <kestrune_core/unicode.hpp>
#include <kestrune_core/url.hpp>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace kestrune_ai {

namespace unicode = kestrune_core::unicode;
namespace url = kestrune_core::url;
using kestrune_core::fail;
using kestrune_core::Result;

// The share handle the easy handles of all requests use (DNS cache and TLS sessions), made by the first
// request.
struct HttpClient::Shared {
    std::once_flag started;
    std::string failure; // why libcurl could not start, where it could not
    std::unique_ptr<kestrune_core::curl::Share> share;

    // libcurl and the TLS library behind it are loaded and set up by the first request rather than
    // with the client, which exists from the program's start: most sessions start without an AI call.
    Result<CURLSH*> start()
    {
        std::call_once(started, [this] {
            // libcurl is loaded and set up once in the process, whichever client asks first.
            auto library = kestrune_core::curl::library();
            if (!library) {
                failure = fmt::format("couldn't start the AI HTTP client: {}", library.error().message);
                return;
            }
            auto made = kestrune_core::curl::Share::create(**library);
            if (!made) {
                failure = fmt::format("couldn't start the AI HTTP client: {}", made.error().message);
                return;
            }
            share = std::move(*made);
        });
        if (!share)
            return fail(failure);
        return share->handle();
    }
};

namespace {

using Clock = std::chrono::steady_clock;

// Handles exist only once libcurl was loaded.
struct EasyDeleter {
    void operator()(CURL* handle) const { kestrune_core::curl::loaded().easy_cleanup(handle); }
};
struct UrlDeleter {
    void operator()(CURLU* handle) const { kestrune_core::curl::loaded().url_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { kestrune_core::curl::loaded().slist_free_all(list); }
};

// What one exchange with one URL brought back.
struct Hop {
    std::uint16_t status = 0;
    std::string body;
    std::optional<std::string> location;
    bool too_large = false;
};

bool is_redirect(std::uint16_t status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool is_content_header(std::string_view name)
{
    for (std::string_view content :
        { "content-type", "content-length", "content-encoding", "transfer-encoding" }) {
        if (kestrune_core::unicode::equals_ignoring_ascii_case(name, content))
            return true;
    }
    return false;
}

bool holds_control_character(std::string_view text)
{
    bool found = false;
    unicode::for_each_code_point(
        text, [&](char32_t code_point) { found = found || unicode::is_control(code_point); });
    return found;
}

Result<url::Url> checked_url(std::string_view text)
{
    auto parsed = url::parse(text);
    if (!parsed)
        return fail(std::move(parsed.error().message));
    if (parsed->scheme() != "http" && parsed->scheme() != "https")
        return fail(
            fmt::format("refusing the URL scheme {:?}: only http and https are used", parsed->scheme()));
    return std::move(*parsed);
}

// A write that would take the body past the cap is refused, which ends the transfer with a write error.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& hop = *static_cast<Hop*>(user);
    if (size * count > HttpClient::max_body_bytes - hop.body.size()) {
        hop.too_large = true;
        return 0;
    }
    hop.body.append(data, size * count);
    return size * count;
}

bool is_loopback(url::Url const& target)
{
    auto host = target.host();
    if (host == "localhost" || host == "[::1]")
        return true;
    // Any address of 127.0.0.0/8.
    if (!host.starts_with("127."))
        return false;
    return std::all_of(
        host.begin(), host.end(), [](char c) { return c == '.' || kestrune_core::ascii::is_digit(c); });
}

// A key travels in clear over plain http; that is accepted only to a server on this machine.
Result<void> check_key_transport(url::Url const& target, std::vector<HttpHeader> const& headers)
{
    bool carries_key = std::any_of(
        headers.begin(), headers.end(), [](HttpHeader const& header) { return header.credential; });
    if (carries_key && target.scheme() == "http" && !is_loopback(target))
        return fail(fmt::format("refusing to send the API key over plain http to {}: use an https address, "
                                "or a server on this machine",
            target.host()));
    return {};
}

// Keeps the Location header of the final response head (an interim 1xx head starts afresh).
std::size_t read_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& location = *static_cast<std::optional<std::string>*>(user);
    std::string_view line { data, size * count };
    if (line.starts_with("HTTP/"))
        location.reset();
    auto colon = line.find(':');
    if (colon != std::string_view::npos
        && kestrune_core::unicode::equals_ignoring_ascii_case(line.substr(0, colon), "location"))
        location = std::string { unicode::trim(line.substr(colon + 1)) };
    return size * count;
}

Result<Hop> perform(CURLSH* share, url::Url const& target, bool post, std::vector<HttpHeader> const& headers,
    std::string const& body, std::chrono::milliseconds remaining, std::optional<std::string> const& ca_file)
{
    auto const& curl = kestrune_core::curl::loaded();
    std::unique_ptr<CURL, EasyDeleter> easy { curl.easy_init() };
    std::unique_ptr<CURLU, UrlDeleter> curl_url_handle { curl.url() };
    if (!easy || !curl_url_handle)
        return fail("out of memory");
    // libcurl takes the URL exactly as the checked parse serialised it.
    if (curl.url_set(curl_url_handle.get(), CURLUPART_URL, target.href().c_str(), 0) != CURLUE_OK)
        return fail("the URL cannot be used");

    std::unique_ptr<curl_slist, ListDeleter> list;
    auto add = [&](std::string const& line) {
        auto* extended = curl.slist_append(list.get(), line.c_str());
        if (extended == nullptr)
            return false;
        (void)list.release();
        list.reset(extended);
        return true;
    };
    for (auto const& header : headers) {
        // "Name;" is libcurl's way of sending a header with an empty value.
        if (!add(header.value.empty() ? header.name + ";" : header.name + ": " + header.value))
            return fail("out of memory");
    }
    // No "Expect: 100-continue" pause before a large body.
    if (!add("Expect:"))
        return fail("out of memory");

    Hop hop;
    std::array<char, CURL_ERROR_SIZE> error {};
    CURL* handle = easy.get();
    curl.easy_setopt(handle, CURLOPT_CURLU, curl_url_handle.get());
    curl.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(handle, CURLOPT_SHARE, share);
    curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(
        handle, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(remaining.count(), 1)));
    curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, error.data());
    curl.easy_setopt(handle, CURLOPT_HTTPHEADER, list.get());
    curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_body);
    curl.easy_setopt(handle, CURLOPT_WRITEDATA, &hop);
    curl.easy_setopt(handle, CURLOPT_HEADERFUNCTION, read_header);
    curl.easy_setopt(handle, CURLOPT_HEADERDATA, &hop.location);
    if (ca_file)
        curl.easy_setopt(handle, CURLOPT_CAINFO, ca_file->c_str());
    if (post) {
        curl.easy_setopt(handle, CURLOPT_POST, 1L);
        curl.easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
        curl.easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else {
        curl.easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }

    auto code = curl.easy_perform(handle);
    if (hop.too_large)
        return fail(fmt::format("the answer is larger than {} MiB", HttpClient::max_body_bytes >> 20));
    if (code != CURLE_OK)
        return fail(
            error[0] != '\0' ? std::string { error.data() } : std::string { curl.easy_strerror(code) });
    long status = 0;
    curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    hop.status = static_cast<std::uint16_t>(status);
    return hop;
}

} // namespace

Result<std::shared_ptr<HttpClient const>> HttpClient::create(std::chrono::milliseconds timeout)
{
    try {
        return std::make_shared<HttpClient const>(timeout);
    } catch (std::exception const& error) {
        return fail(error.what());
    }
}

HttpClient::HttpClient(std::chrono::milliseconds timeout, std::optional<std::string> ca_file)
    : m_timeout(timeout)
    , m_ca_file(std::move(ca_file))
    , m_shared(std::make_unique<Shared>())
{ }

HttpClient::~HttpClient() = default;

Result<HttpResponse> HttpClient::post(
    std::string_view url_text, std::vector<HttpHeader> headers, std::string body) const
{
    auto const deadline = Clock::now() + m_timeout;

    // A value holding a line break would end its header and start another of the sender's choosing.
    for (auto const& header : headers) {
        if (holds_control_character(header.name) || holds_control_character(header.value))
            return fail(
                fmt::format("the header {} holds a control character and cannot be sent", header.name));
    }
    auto target = TRY(checked_url(url_text));
    auto const origin = target.origin();
    TRY(check_key_transport(target, headers));
    auto* share = TRY(m_shared->start());

    bool post = true;
    for (int redirects = 0;; ++redirects) {
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0)
            return fail(fmt::format("operation timed out after {} milliseconds", m_timeout.count()));
        auto hop = TRY(perform(share, target, post, headers, body, remaining, m_ca_file));

        // A redirect without a usable Location is an answer like any other.
        std::optional<url::Url> next;
        if (is_redirect(hop.status) && hop.location) {
            if (auto parsed = url::parse(*hop.location, &target))
                next = std::move(*parsed);
        }
        if (!next)
            return HttpResponse { hop.status, unicode::lossy_utf8(hop.body) };

        if (next->scheme() != "http" && next->scheme() != "https")
            return fail(fmt::format("refusing to follow a redirect to the URL scheme {:?}", next->scheme()));
        // Whatever a secure exchange carries (the key, the prompt) never continues in clear.
        if (target.scheme() == "https" && next->scheme() == "http")
            return fail("refusing to follow a redirect from https to plain http");
        if (redirects == max_redirects)
            return fail("too many redirects");
        if (hop.status == 301 || hop.status == 302 || hop.status == 303) {
            // These continue as a GET without the body.
            post = false;
            body.clear();
            std::erase_if(headers, [](HttpHeader const& header) { return is_content_header(header.name); });
        }
        // Credentials belong to the origin they were meant for; once a redirect leaves it they are gone
        // for the rest of the chain, even if it comes back.
        if (next->origin() != origin)
            std::erase_if(headers, [](HttpHeader const& header) { return header.credential; });
        TRY(check_key_transport(*next, headers));
        target = std::move(*next);
    }
}

} // namespace kestrune_ai
