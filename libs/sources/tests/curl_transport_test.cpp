// The real libcurl transport against a TLS server on the loopback interface: libcurl's "connect to"
// routes the test hosts to 127.0.0.1, and the server's certificate comes from a CA made for the test.

#include <array>

#include <gtest/gtest.h>

#include <kestrune_sources/http.hpp>
#include <kestrune_sources_testing/fake_transport.hpp>

#include "kestrune_core_testing/loopback_tls.hpp"

using namespace kestrune_sources;
using namespace std::chrono_literals;
namespace loopback = kestrune_core_testing::loopback;
using loopback::answer;
using loopback::Piece;

namespace {

// The wildcard covers target.example.test and other.example.test too, so neither the redirect test
// nor the certificate test is decided by this list.
constexpr std::array<std::string_view, 2> test_hosts = { "jobs.example.test", "*.example.test" };

// The smallest record the JSON calls can decode; its `Record` specialization below ties the member
// `name` to the JSON key of the same name.
struct Named {
    std::string name;
};

// GoogleTest builds a new fixture object for each test, so the test authority is made anew each
// time and no test depends on another's certificates.
class CurlTransport : public ::testing::Test {
protected:
    // An `Http` over libcurl whose requests for the given hosts reach the given servers.
    Http client(std::vector<std::string> connect_to, http::CurlOptions options = {}) const
    {
        // Overwrites whatever the caller put in these two options; the deadline and the body cap
        // pass through unchanged.
        options.ca_file = authority.ca_file();
        options.connect_to = std::move(connect_to);
        return Http(0ns, http::curl_transport(std::move(options)));
    }

    // These are the names the server certificate covers. other.example.test is left out on
    // purpose: the certificate test needs a host that `test_hosts` admits but the certificate does
    // not name.
    loopback::TestAuthority authority { { "jobs.example.test", "target.example.test" } };
};

} // namespace

// Stands outside the unnamed namespace because a specialization must be declared in a namespace
// that encloses its template, and before the tests because they instantiate it through
// `get_json<Named>` and `post_json<Named>`.
template<> struct kestrune_core::json::Record<Named> {
    static constexpr std::string_view name = "Named";
    static constexpr auto fields = std::tuple { field("name", &Named::name) };
};

// The host is given in capitals and must arrive in lower case, while the path and query must
// arrive byte for byte: `%20` is not decoded and `+` is not turned into a space or an escape.
TEST_F(CurlTransport, SendsTheCheckedUrlAndTheClientHeaders)
{
    // Each `Piece` pairs a delay with the bytes sent after it, so one answer can be split over
    // time; here everything goes out at once.
    loopback::TlsServer server(authority, [](auto const&) {
        return std::vector<Piece> { { 0ms, answer("200 OK", R"({"name":"acme"})") } };
    });
    auto http = client({ server.connect_to("jobs.example.test") });
    auto record = http.get_json<Named>(
        "https://JOBS.example.test/v1/boards/acme/jobs?content=true&q=a%20b+c", test_hosts);
    ASSERT_TRUE(record) << record.error().message();
    EXPECT_EQ(record->name, "acme");

    // `at(0)` throws when no request was recorded, which fails the test instead of reading past
    // the end.
    auto received = server.requests().at(0);
    EXPECT_EQ(received.method, "GET");
    EXPECT_EQ(received.target, "/v1/boards/acme/jobs?content=true&q=a%20b+c");
    EXPECT_EQ(received.header("Host"), "jobs.example.test");
    EXPECT_EQ(received.header("User-Agent"), http::user_agent);
    EXPECT_EQ(received.header("Accept"), "application/json");
    EXPECT_TRUE(std::string(http::user_agent).starts_with("Kestrune/0.1.0 (personal job search; +https://"));
    EXPECT_TRUE(std::string(http::user_agent).ends_with(")"));
}

TEST_F(CurlTransport, PostsTheBodyAtOnce)
{
    loopback::TlsServer server(authority, [](auto const&) {
        return std::vector<Piece> { { 0ms, answer("200 OK", R"({"name":"page"})") } };
    });
    auto http = client({ server.connect_to("jobs.example.test") });
    kestrune_core::json::Json body = { { "offset", 0 }, { "limit", 20 } };
    ASSERT_TRUE(http.post_json<Named>("https://jobs.example.test/jobs", test_hosts, body));
    auto received = server.requests().at(0);
    EXPECT_EQ(received.method, "POST");
    // The body was built with "offset" first but is written with "limit" first and without spaces,
    // so the comparison is with the exact serialized bytes.
    EXPECT_EQ(received.body, R"({"limit":20,"offset":0})");
    EXPECT_EQ(received.header("Content-Type"), "application/json");
    // With an `Expect: 100-continue` header libcurl would hold the body back until the server
    // agreed or a wait ran out. The empty string shows that no such value was sent.
    EXPECT_EQ(received.header("Expect"), "");
}

TEST_F(CurlTransport, RefusesRedirectsWithoutContactingTheTarget)
{
    // A working server with a route of its own: a client that followed the redirect would get a
    // valid record, and the test would notice.
    loopback::TlsServer target(authority, [](auto const&) {
        return std::vector<Piece> { { 0ms, answer("200 OK", R"({"name":"moved"})") } };
    });
    loopback::TlsServer server(authority, [](auto const&) {
        return std::vector<Piece> { { 0ms,
            answer("302 Found", "", "Location: https://target.example.test/elsewhere\r\n") } };
    });
    auto http = client({ server.connect_to("jobs.example.test"), target.connect_to("target.example.test") });
    auto result = http.get_json<Named>("https://jobs.example.test/old", test_hosts);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "HTTP 302 redirect refused");
    // Counts connections and not requests, so even a connection opened to the target and then
    // dropped would fail the test.
    EXPECT_EQ(target.connections(), 0u);
}

TEST_F(CurlTransport, ShowsStandardReasonPhrases)
{
    struct Case {
        std::string_view status_line;
        std::string_view text;
    };
    // The server's own wording must not reach the message: "404 Nothing Here" becomes "Not Found".
    // 599 has no standard phrase, so its message ends with the space after the number.
    Case const cases[] = {
        { "404 Nothing Here", "HTTP 404 Not Found" },
        { "429 Slow Down", "HTTP 429 Too Many Requests" },
        { "599 Made Up", "HTTP 599 " },
    };
    for (auto const& c : cases) {
        // The handler captures `c` by reference, which holds because the server is destroyed at
        // the end of the same loop pass.
        loopback::TlsServer server(authority, [&](auto const&) {
            // A body that never ends: the body of a failing answer is not read.
            return std::vector<Piece> { { 0ms,
                fmt::format("HTTP/1.1 {}\r\nContent-Length: 100000000\r\n\r\npartial", c.status_line) } };
        });
        auto http = client({ server.connect_to("jobs.example.test") });
        EXPECT_EQ(http.get_text("https://jobs.example.test/x", test_hosts).error().message(), c.text);
    }
}

TEST_F(CurlTransport, HoldsTheDeadlineBodyIncluded)
{
    // The 300 ms deadline is tried on both sides of the header: first against an answer that has
    // not started, then against a body that stalls. The 10 s delays lie far beyond it.
    http::CurlOptions quick;
    quick.deadline = 300ms;
    {
        loopback::TlsServer server(authority, [](auto const&) {
            return std::vector<Piece> { { 10s, answer("200 OK", "late") } };
        });
        auto http = client({ server.connect_to("jobs.example.test") }, quick);
        auto message
            = http.get_text("https://jobs.example.test/slow?key=secret", test_hosts).error().message();
        // The query string is cut from the URL in the message, so the value of `key` does not end
        // up in it.
        EXPECT_TRUE(message.starts_with("error sending request for url (https://jobs.example.test/slow): "))
            << message;
        EXPECT_EQ(message.find("secret"), std::string::npos);
    }
    {
        // The header and 3 of the 10 announced bytes arrive at once and the other 7 come too late.
        // The failure is therefore reported as one of reading the body, not of sending the
        // request.
        loopback::TlsServer server(authority, [](auto const&) {
            return std::vector<Piece> { { 0ms, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc" },
                { 10s, "defghij" } };
        });
        auto http = client({ server.connect_to("jobs.example.test") }, quick);
        auto message = http.get_text("https://jobs.example.test/stall", test_hosts).error().message();
        EXPECT_TRUE(
            message.starts_with("error reading response body for url (https://jobs.example.test/stall): "))
            << message;
    }
}

TEST_F(CurlTransport, CapsTheBody)
{
    http::CurlOptions small;
    small.max_body_bytes = 1000;
    std::string const big(5000, 'x');
    // A chunk starts with its size in hexadecimal, so 5000 bytes are announced as 1388; the chunk
    // of size 0 ends the body. This form states no total length up front, so the cap has to be
    // applied to the bytes as they arrive.
    std::string const chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
        + fmt::format("{:x}\r\n{}\r\n0\r\n\r\n", big.size(), big);
    for (auto const& bytes : { answer("200 OK", big), chunked }) {
        loopback::TlsServer server(authority, [&](auto const&) {
            return std::vector<Piece> { { 0ms, bytes } };
        });
        auto http = client({ server.connect_to("jobs.example.test") }, small);
        auto result = http.get_text("https://jobs.example.test/big", test_hosts);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(),
            "error reading response body for url (https://jobs.example.test/big): the body is larger than "
            "1000 bytes");
    }
}

TEST_F(CurlTransport, ReplacesInvalidUtf8InFeeds)
{
    loopback::TlsServer server(authority, [](auto const&) {
        // `\xff` and `\xfe` can never occur in UTF-8 and give one replacement character each.
        // `\xc3` opens a two-byte sequence that `<` does not continue, so it is replaced alone and
        // the `<` is kept.
        return std::vector<Piece> { { 0ms, answer("200 OK", "<rss>\xff\xfe ok \xc3</rss>") } };
    });
    auto http = client({ server.connect_to("jobs.example.test") });
    EXPECT_EQ(
        http.get_text("https://jobs.example.test/jobs.rss", test_hosts), "<rss>\uFFFD\uFFFD ok \uFFFD</rss>");
}

TEST_F(CurlTransport, RefusesAnythingButHttpsItself)
{
    loopback::TlsServer server(authority, [](auto const&) { return std::vector<Piece> {}; });
    http::CurlOptions options;
    options.ca_file = authority.ca_file();
    // Maps port 80, the default for http, to the live server, so a plain request that did go out
    // would be counted there.
    options.connect_to = { fmt::format("jobs.example.test:80:127.0.0.1:{}", server.port()) };
    // Calls the transport directly and not through `Http`, so the refusal has to come from the
    // transport itself.
    auto transport = http::curl_transport(options);
    auto plain = kestrune_core::url::parse("http://jobs.example.test/");
    ASSERT_TRUE(plain);
    auto result = transport->perform(http::Request { "GET", *plain, {}, {} });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().stage, http::TransportFailure::Stage::Sending);
    EXPECT_EQ(server.connections(), 0u);
}

TEST_F(CurlTransport, ChecksTheServerCertificate)
{
    loopback::TlsServer server(authority, [](auto const&) {
        return std::vector<Piece> { { 0ms, answer("200 OK", "trusted?") } };
    });
    // Without the test CA the certificate is untrusted; with it, a host it does not name is refused.
    http::CurlOptions system_trust;
    system_trust.connect_to = { server.connect_to("jobs.example.test") };
    // Built by hand because `client` would set the test CA, and this case needs the trust settings
    // without it.
    Http untrusting(0ns, http::curl_transport(system_trust));
    auto untrusted = untrusting.get_text("https://jobs.example.test/", test_hosts);
    ASSERT_FALSE(untrusted);
    EXPECT_TRUE(untrusted.error().message().starts_with(
        "error sending request for url (https://jobs.example.test/)"));

    // This client does trust the CA, so only the mismatch between host and certificate is left to
    // make the request fail.
    auto http = client({ server.connect_to("other.example.test") });
    auto misnamed = http.get_text("https://other.example.test/", test_hosts);
    ASSERT_FALSE(misnamed);
    EXPECT_TRUE(misnamed.error().message().starts_with(
        "error sending request for url (https://other.example.test/)"));
}
