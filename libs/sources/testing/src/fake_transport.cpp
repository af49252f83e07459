/*
 * Answers HTTP requests from recordings held in memory and logs what was asked. A test records
 * answers first, keyed by the parsed form of their URLs; perform() then logs each request, runs
 * the hook and returns the first recording that matches. Afterwards the test reads the log through
 * requests() and count(). One mutex guards recordings, log and hook, so requests may come from
 * several threads.
 */
#include <kestrune_sources_testing/fake_transport.hpp>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <kestrune_core/url.hpp>

namespace kestrune_sources::fakes {

namespace {

// Brings a test's URL into the form perform() compares with, the parser's href(). One that does
// not parse fails the test without throwing and is used as written.
std::string serialised(std::string_view url)
{
    auto parsed = kestrune_core::url::parse(url);
    if (!parsed) {
        ADD_FAILURE() << "the fake transport was given a URL that does not parse: " << url;
        return std::string(url);
    }
    return parsed->href();
}

} // namespace

Answer Answer::json(std::string body, std::uint16_t status)
{
    return { status, std::move(body), { { "Content-Type", "application/json" } }, std::nullopt };
}

Answer Answer::text(std::string body, std::uint16_t status)
{
    return { status, std::move(body), { { "Content-Type", "application/xml" } }, std::nullopt };
}

Answer Answer::status_only(std::uint16_t status)
{
    return { status, {}, {}, std::nullopt };
}

Answer Answer::failing(http::TransportFailure::Stage stage, std::string detail)
{
    // The status 0 is never handed out, since perform() checks `failure` before it builds a
    // response.
    return { 0, {}, {}, http::TransportFailure { stage, std::move(detail) } };
}

FakeTransport& FakeTransport::on_get(std::string_view url, Answer answer)
{
    auto key = serialised(url);
    std::lock_guard guard(m_mutex);
    // perform() takes the first match, so an older recording left in place would hide the new one.
    std::erase_if(m_recordings, [&](Recording const& r) { return r.method == "GET" && r.url == key; });
    m_recordings.push_back({ "GET", std::move(key), std::nullopt, std::move(answer) });
    return *this;
}

FakeTransport& FakeTransport::on_post(std::string_view url, std::string body, Answer answer)
{
    auto key = serialised(url);
    std::lock_guard guard(m_mutex);
    // The body is part of the key: two POSTs to one URL with different bodies keep separate
    // answers.
    std::erase_if(m_recordings,
        [&](Recording const& r) { return r.method == "POST" && r.url == key && r.body == body; });
    m_recordings.push_back({ "POST", std::move(key), std::move(body), std::move(answer) });
    return *this;
}

FakeTransport& FakeTransport::before_answer(std::function<void(http::Request const&)> hook)
{
    std::lock_guard guard(m_mutex);
    m_before_answer = std::move(hook);
    return *this;
}

tl::expected<http::Response, http::TransportFailure> FakeTransport::perform(http::Request const& request)
{
    std::function<void(http::Request const&)> hook;
    {
        std::lock_guard guard(m_mutex);
        m_received.push_back({ request.method, request.url.href(), request.headers, request.body,
            std::chrono::steady_clock::now() });
        // Copied so that the hook runs without the lock; a hook that blocks or calls requests()
        // would otherwise stall every other caller or deadlock.
        hook = m_before_answer;
    }
    if (hook)
        hook(request);

    std::lock_guard guard(m_mutex);
    for (auto const& recording : m_recordings) {
        if (recording.method != request.method || recording.url != request.url.href())
            continue;
        // A GET recording has no body and so matches whatever body the request carries.
        if (recording.body && *recording.body != request.body)
            continue;
        auto const& answer = recording.answer;
        if (answer.failure)
            return tl::unexpected(*answer.failure);
        http::Response response { answer.status, answer.headers, {} };
        // As over the network, the body of an answer outside 2xx is never read.
        if (answer.status >= 200 && answer.status <= 299)
            response.body = answer.body;
        return response;
    }
    // ADD_FAILURE does not return, so the caller still gets an ordinary transport failure to
    // handle.
    ADD_FAILURE() << "unexpected request: " << request.method << " " << request.url.href()
                  << (request.body.empty() ? "" : " with body ") << request.body;
    return tl::unexpected(
        http::TransportFailure { http::TransportFailure::Stage::Sending, "unexpected request" });
}

std::vector<Received> FakeTransport::requests() const
{
    std::lock_guard guard(m_mutex);
    return m_received;
}

std::size_t FakeTransport::count(std::string_view method, std::string_view url) const
{
    auto key = serialised(url);
    std::lock_guard guard(m_mutex);
    std::size_t count = 0;
    for (auto const& received : m_received)
        if (received.method == method && received.url == key)
            ++count;
    return count;
}

FakeHttp fake_http(std::chrono::nanoseconds min_interval)
{
    auto transport = std::make_shared<FakeTransport>();
    // The test and the `Http` share one transport, so answers recorded later still take effect.
    return { transport, http::Http(min_interval, transport) };
}

std::string read_fixture(std::string const& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ADD_FAILURE() << "cannot read the fixture " << path;
        return {};
    }
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

} // namespace kestrune_sources::fakes
