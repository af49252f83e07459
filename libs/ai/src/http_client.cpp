#include <algorithm>
#include <fmt/format.h>
#include <kestrune_ai/http_client.hpp>
#include <kestrune_core/ascii.hpp>
#include <kestrune_core/curl.hpp>
#include <kestrune_core/unicode.hpp>
#include <kestrune_core/url.hpp>
#include <optional>
#include <stdexcept>

namespace kestrune_ai {

namespace unicode = kestrune_core::unicode;
namespace url = kestrune_core::url;
using kestrune_core::fail;
using kestrune_core::Result;

// The shared transfer (kestrune_core/curl.hpp) with what the AI client asks of it: http as well as
// https (a local model's server speaks plain http), the user information of an address sent, and every
// answer's body read, since a provider explains its refusals there.
struct HttpClient::Shared {
    explicit Shared(kestrune_core::curl::ClientOptions options)
        : client(std::move(options))
    { }

    kestrune_core::curl::Client client;
};

namespace {

using Clock = std::chrono::steady_clock;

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

// One exchange with one URL: the request's headers in their order, and the failure in the client's words.
Result<kestrune_core::curl::Answer> send(kestrune_core::curl::Client const& client, url::Url const& target,
    bool post, std::vector<HttpHeader> const& headers, std::string const& body,
    std::chrono::milliseconds remaining)
{
    using Failure = kestrune_core::curl::Failure;
    std::vector<kestrune_core::curl::Header> sent;
    sent.reserve(headers.size());
    for (auto const& header : headers)
        sent.push_back({ header.name, header.value });
    auto answer = client.perform({ target, post ? "POST" : "GET", sent, body, remaining });
    if (answer)
        return std::move(*answer);
    auto const& failure = answer.error();
    if (failure.stage == Failure::Stage::starting)
        return fail(fmt::format("couldn't start the AI HTTP client: {}", failure.message));
    if (failure.too_large)
        return fail(fmt::format("the answer is larger than {} MiB", HttpClient::max_body_bytes >> 20));
    return fail(failure.detail.empty() ? failure.message : failure.detail);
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
    , m_shared(std::make_unique<Shared>(kestrune_core::curl::ClientOptions {
          "http,https", std::nullopt, max_body_bytes, true, true, std::move(ca_file), {} }))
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
    bool post = true;
    for (int redirects = 0;; ++redirects) {
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0)
            return fail(fmt::format("operation timed out after {} milliseconds", m_timeout.count()));
        auto hop = TRY(send(m_shared->client, target, post, headers, body, remaining));

        // A redirect without a usable Location is an answer like any other.
        std::optional<url::Url> next;
        if (auto location = hop.header("location"); is_redirect(hop.status) && location) {
            if (auto parsed = url::parse(*location, &target))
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
