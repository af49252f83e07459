/*
 * Checks the HTTP layer that the boards share, from the admission of a URL to the reading of its
 * answer. A request passes the host check first, then the pacing for its host, then the transport,
 * and finally the status rule and the decoding, and the tests follow roughly that order. A fake
 * transport gives canned answers and records what was sent, so no network is used. Copies of the
 * client share their pacing, which the timing tests prove with threads and real clocks.
 */
#include <kestrune_sources/http.hpp>

#include <array>
#include <future>
#include <thread>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <kestrune_sources_testing/fake_transport.hpp>

using namespace kestrune_sources;
using namespace std::chrono_literals;
using fakes::Answer;
using http::Header;
using http::host_matches;
using Stage = http::TransportFailure::Stage;

namespace {

// The hosts a caller allows are passed with each call; the client itself holds no list.
constexpr std::array<std::string_view, 1> example_hosts = { "api.example.com" };

// The smallest record that shows both kinds of field: the plain one must be present, while the
// optional one may be missing or null.
struct Posting {
    std::string id;
    std::optional<std::string> title;
};

} // namespace

// Ties JSON keys to members for the reader. It has to stand at namespace scope and before the
// first get_json<Posting>, since a specialisation must be declared before it is used.
template<> struct kestrune_core::json::Record<Posting> {
    static constexpr std::string_view name = "Posting";
    static constexpr auto fields = std::tuple { field("id", &Posting::id), field("title", &Posting::title) };
};

TEST(SourceError, ShowsItsDisplayText)
{
    struct Case {
        SourceError error;
        std::string_view text;
    };
    // The URL error drops the query, because it may carry a key. Slugs are shown escaped so that
    // invisible characters can be seen: quotes, backslashes and common controls get short escapes,
    // the combining accent U+0301 and the zero-width U+200B appear as hexadecimal, and a composed
    // é stays readable. The slug with a NUL inside is built with an explicit length, as the
    // literal would otherwise end at the NUL. A status without a reason still leaves the space
    // after its number.
    Case const cases[] = {
        { SourceError::invalid_url("not a url"), "invalid URL: not a url" },
        { SourceError::invalid_url("ht tp://x/?app_key=secret"), "invalid URL: ht tp://x/" },
        { SourceError::untrusted_host("evil.example"),
            "refusing to contact untrusted host \"evil.example\"" },
        { SourceError::untrusted_host(""), "refusing to contact untrusted host \"\"" },
        { SourceError::invalid_slug("a\"b\\c\td\re\nf"), R"(invalid board slug "a\"b\\c\td\re\nf")" },
        { SourceError::invalid_slug(std::string("a\0b", 3)), R"(invalid board slug "a\0b")" },
        { SourceError::invalid_slug("e\u0301 \u200b \u00e9 \x01"),
            "invalid board slug \"e\\u{301} \\u{200b} \u00e9 \\u{1}\"" },
        { SourceError::unknown_provider("Lever"), "unknown provider \"Lever\"" },
        { SourceError::missing_key("Adzuna"), "add your Adzuna API key in Settings to use this source" },
        { SourceError::bad_status(404, "Not Found"), "HTTP 404 Not Found" },
        { SourceError::bad_status(301, "redirect refused"), "HTTP 301 redirect refused" },
        { SourceError::bad_status(599, ""), "HTTP 599 " },
        { SourceError::transport("error decoding response body"), "error decoding response body" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.error.message(), c.text);
}

TEST(HostMatches, ComparesLabelByLabel)
{
    struct Case {
        std::string_view pattern;
        std::string host;
        bool matches;
    };
    // DNS allows at most 63 characters in one label, so these two lengths sit on either side of
    // the limit for a wildcard.
    std::string const label63(63, 'a');
    std::string const label64(64, 'a');
    // Each star stands for exactly one label, so "*.example.com" takes neither "example.com" nor
    // "a.b.example.com". The label it stands for must not be empty, start with a hyphen or contain
    // an underscore, but may end with a hyphen. All other labels are compared as written, so a
    // pattern in capitals misses a lower-case host, and a final dot counts as a difference.
    Case const cases[] = {
        { "api.example.com", "api.example.com", true },
        { "api.example.com", "api.example.co", false },
        { "*.example.com", "acme.example.com", true },
        { "*.example.com", "example.com", false },
        { "*.example.com", "a.b.example.com", false },
        { "*.*.example.com", "a.b.example.com", true },
        { "*.*.example.com", "b.example.com", false },
        { "*.*.example.com", "a.b.c.example.com", false },
        { "*.example.com", "ac-me.example.com", true },
        { "*.example.com", "acme-.example.com", true },
        { "*.example.com", "-acme.example.com", false },
        { "*.example.com", "ac_me.example.com", false },
        { "*.example.com", ".example.com", false },
        { "*.example.com", label63 + ".example.com", true },
        { "*.example.com", label64 + ".example.com", false },
        { "*.example.com", "ACME.example.com", true }, // a wildcard admits either case; keys are lower case
        { "API.example.com", "api.example.com", false },
        { "api.example.com", "api.example.com.", false },
        { "api.example.com.", "api.example.com.", true },
        { "", "", true },
        { "*", "", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(host_matches(c.pattern, c.host), c.matches) << c.pattern << " / " << c.host;
}

TEST(Admission, NeedsHttpsAndAnAllowedHost)
{
    auto fake = fakes::fake_http();
    struct Case {
        std::string_view url;
        std::optional<SourceError> error;
    };
    // The host is put in lower case before it is compared, and the port plays no part. A plain
    // http URL is reported as an untrusted host even though its host is on the list. A mailto URL
    // parses but has no host, hence the empty name, while a relative path is not a URL at all.
    Case const cases[] = {
        { "https://api.example.com/v1/jobs", std::nullopt },
        { "https://API.Example.COM/v1/jobs", std::nullopt },
        { "https://api.example.com:8443/v1/jobs", std::nullopt },
        { "http://api.example.com/v1/jobs", SourceError::untrusted_host("api.example.com") },
        { "https://other.example.com/", SourceError::untrusted_host("other.example.com") },
        { "https://api.example.com./", SourceError::untrusted_host("api.example.com.") },
        { "mailto:someone@example.com", SourceError::untrusted_host("") },
        { "not a url", SourceError::invalid_url("not a url") },
        { "/v1/jobs", SourceError::invalid_url("/v1/jobs") },
    };
    for (auto const& c : cases) {
        auto checked = fake.http.checked(c.url, example_hosts);
        if (c.error)
            EXPECT_EQ(checked.error(), *c.error) << c.url;
        else
            EXPECT_TRUE(checked) << c.url;
    }
    // An empty list allows nothing; it does not mean that all hosts are welcome.
    EXPECT_EQ(fake.http.checked("https://api.example.com/", {}).error(),
        SourceError::untrusted_host("api.example.com"));
    // Checking a URL only admits it, so the transport has seen nothing, not even for the accepted
    // ones.
    EXPECT_TRUE(fake.transport->requests().empty());
}

TEST(Pacing, SpacesRequestsToOneHost)
{
    constexpr auto interval = 150ms;
    auto fake = fakes::fake_http(interval);
    auto const start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    // Each thread owns a copy of the client, so the spacing holds only if the copies share their
    // pacing state. The first admission is immediate and the other two wait, which gives at least
    // 2 x 150 = 300 ms.
    for (int i = 0; i < 3; ++i)
        threads.emplace_back(
            [&, copy = fake.http] { ASSERT_TRUE(copy.checked("https://api.example.com/", example_hosts)); });
    // Joining comes before the clock is read, so that all three admissions are counted, and before
    // the vector goes, since destroying a joinable thread ends the program.
    for (auto& thread : threads)
        thread.join();
    // Three admissions to one host, from three copies: the last came two intervals after the first.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2 * interval);
}

TEST(Pacing, SharesOneSlotAcrossPortsCopiesAndFailures)
{
    constexpr auto interval = 150ms;
    auto fake = fakes::fake_http(interval);
    fake.transport->on_get("https://api.example.com:8443/a", Answer::status_only(500));
    // Copied before the first request, so the slot taken below can reach this copy only through
    // shared state.
    auto copy = fake.http;
    auto const start = std::chrono::steady_clock::now();
    // The answer is a failure, yet the request still uses up the slot of its host.
    EXPECT_EQ(fake.http.get_text("https://api.example.com:8443/a", example_hosts).error(),
        SourceError::bad_status(500, "Internal Server Error"));
    // Another port and another spelling of the same host do not earn a slot of their own, so this
    // call has to wait.
    EXPECT_TRUE(copy.checked("https://API.example.com/b", example_hosts));
    // Only a lower bound is checked, as a busy machine can make the wait longer but not shorter.
    EXPECT_GE(std::chrono::steady_clock::now() - start, interval);
}

// A refused URL takes no slot and waits for nothing, and other hosts never wait: with an interval of
// an hour, any wait would hold the test up far beyond its time-out.
TEST(Pacing, RefusedUrlsAndOtherHostsDoNotWait)
{
    constexpr std::array<std::string_view, 2> two_hosts = { "a.example.com", "b.example.com" };
    auto fake = fakes::fake_http(1h);
    // This comes before the accepted call to the same host on purpose: if the refusal took the
    // slot, that later call would wait an hour.
    EXPECT_FALSE(fake.http.checked("http://a.example.com/", two_hosts));
    EXPECT_FALSE(fake.http.checked("https://c.example.com/", two_hosts));
    EXPECT_TRUE(fake.http.checked("https://a.example.com/", two_hosts));
    EXPECT_TRUE(fake.http.checked("https://b.example.com/", two_hosts));
}

// The pacing lock is never held across the network: a request to one host that waits inside the
// transport does not keep a request to another host from being admitted and answered.
TEST(Pacing, TheLockIsNotHeldAcrossTheNetwork)
{
    constexpr std::array<std::string_view, 2> two_hosts = { "a.example.com", "b.example.com" };
    auto fake = fakes::fake_http(1h);
    fake.transport->on_get("https://a.example.com/", Answer::text("a"));
    fake.transport->on_get("https://b.example.com/", Answer::text("b"));
    std::promise<void> b_answered;
    // Shared, so that the hook may wait on it however often it runs.
    auto b_done = b_answered.get_future().share();
    // Holds only the first host inside the transport; the second passes straight through.
    fake.transport->before_answer([&](http::Request const& request) {
        if (request.url.host() == "a.example.com")
            b_done.wait();
    });
    // The launch policy is needed: a deferred task would not start until get(), and the loop below
    // would spin forever.
    auto a = std::async(
        std::launch::async, [&] { return fake.http.get_text("https://a.example.com/", two_hosts); });
    // A recorded request proves that the first call has left the admission step and reached the
    // transport. This relies on the fake recording a request before it runs the hook.
    while (fake.transport->requests().empty())
        std::this_thread::yield();
    // Were the lock still held by the waiting call, this one would hang rather than fail.
    EXPECT_EQ(fake.http.get_text("https://b.example.com/", two_hosts), "b");
    // Releases the first call; it must come before a.get(), which would otherwise wait without
    // end.
    b_answered.set_value();
    EXPECT_EQ(a.get(), "a");
}

TEST(StatusRule, RefusesRedirectsAndFailingStatuses)
{
    struct Case {
        std::uint16_t status;
        std::string_view text;
    };
    // Every 3xx tried counts as a refused redirect, even 399, which has no meaning of its own.
    // Statuses from 400 up show their standard reason where one is known, and 199 shows that a
    // status below 200 fails too.
    Case const cases[] = {
        { 301, "HTTP 301 redirect refused" },
        { 302, "HTTP 302 redirect refused" },
        { 399, "HTTP 399 redirect refused" },
        { 404, "HTTP 404 Not Found" },
        { 429, "HTTP 429 Too Many Requests" },
        { 503, "HTTP 503 Service Unavailable" },
        { 418, "HTTP 418 " },
        { 599, "HTTP 599 " },
        { 199, "HTTP 199 " },
    };
    for (auto const& c : cases) {
        auto fake = fakes::fake_http();
        // The query holds a key so that the exact comparison below also proves that it does not
        // reach the message.
        fake.transport->on_get("https://api.example.com/x?key=secret", Answer::status_only(c.status));
        auto result = fake.http.get_json<Posting>("https://api.example.com/x?key=secret", example_hosts);
        EXPECT_EQ(result.error().message(), c.text);
    }
}

TEST(Transport, FailuresNameTheUrlWithoutItsQuery)
{
    auto fake = fakes::fake_http();
    // The stage picks the wording, "error sending request" or "error reading response body", and
    // the transport's own text follows the colon. Only the query is cut from the URL; host and
    // path stay, so that the failing call can be told.
    fake.transport->on_get("https://api.example.com/v1/search?app_id=ID&app_key=KEY",
        Answer::failing(Stage::Sending, "Timeout was reached"));
    fake.transport->on_get("https://api.example.com/v1/feed?app_key=KEY",
        Answer::failing(Stage::ReadingBody, "Failure when receiving data from the peer"));
    EXPECT_EQ(
        fake.http.get_json<Posting>("https://api.example.com/v1/search?app_id=ID&app_key=KEY", example_hosts)
            .error()
            .message(),
        "error sending request for url (https://api.example.com/v1/search): Timeout was reached");
    EXPECT_EQ(
        fake.http.get_text("https://api.example.com/v1/feed?app_key=KEY", example_hosts).error().message(),
        "error reading response body for url (https://api.example.com/v1/feed): Failure when receiving data "
        "from the "
        "peer");
}

TEST(GetJson, ReadsTheBodyIntoTheCallersRecords)
{
    auto fake = fakes::fake_http();
    // The key "other" has no field in the record and is simply ignored.
    fake.transport->on_get(
        "https://api.example.com/one", Answer::json(R"({"id":"7","title":"Engineer","other":1})"));
    fake.transport->on_get("https://api.example.com/list", Answer::json(R"([{"id":"1"},{"id":"2"}])"));
    auto one = fake.http.get_json<Posting>("https://api.example.com/one", example_hosts);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->id, "7");
    EXPECT_EQ(one->title, "Engineer");
    auto list = fake.http.get_json<std::vector<Posting>>("https://api.example.com/list", example_hosts);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 2u);

    auto requests = fake.transport->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    // The whole list is compared, so a header added by default would fail here.
    EXPECT_EQ(requests[0].headers, (std::vector<Header> { { "Accept", "application/json" } }));
}

TEST(GetJson, FailsOnBodiesThatDoNotRead)
{
    // Balanced brackets, 100,000 deep: a reader that calls itself for each level could run out of
    // stack, whereas here an ordinary error is expected.
    std::string deep(100'000, '[');
    deep += std::string(100'000, ']');
    // The failing bodies are empty, not JSON, without the required id, with an id of the wrong
    // type, with a repeated key, with text after the value, and too deep. They all give the same
    // error, which does not tell the reason.
    std::string_view const bodies[] = {
        "",
        "not json",
        R"({"title":"no id"})",
        R"({"id":7})",
        R"({"id":"1","id":"2"})",
        R"({"id":"1"} trailing)",
        R"({"id":"1","title":null})", // fine: an optional field takes null
        deep,
    };
    for (auto body : bodies) {
        auto fake = fakes::fake_http();
        fake.transport->on_get("https://api.example.com/x", Answer::json(std::string(body)));
        auto result = fake.http.get_json<Posting>("https://api.example.com/x", example_hosts);
        if (body == R"({"id":"1","title":null})") {
            EXPECT_TRUE(result);
            continue;
        }
        // Shortened because the nested body would flood the output with 200,000 characters.
        ASSERT_FALSE(result) << body.substr(0, 40);
        EXPECT_EQ(result.error(), SourceError::transport("error decoding response body"));
        // The same body through the feed operation is just text.
        fake.transport->on_get("https://api.example.com/x", Answer::text(std::string(body)));
        EXPECT_EQ(fake.http.get_text("https://api.example.com/x", example_hosts), body);
    }
}

TEST(GetJson, ReadsInvalidUtf8AndLoneSurrogateEscapesAsReplacementCharacters)
{
    struct Case {
        std::string body;
        std::string id;
    };
    Case const cases[] = {
        { "{\"id\":\"a\xff"
          "b\"}",
            "a\uFFFD"
            "b" },
        { R"({"id":"a\ud800b"})", "a\uFFFDb" },
        { R"({"id":"\udc00\ud83d\ude00"})", "\uFFFD\U0001F600" },
        { R"({"id":"\ud800\u0041"})", "\uFFFDA" },
    };
    for (auto const& c : cases) {
        auto fake = fakes::fake_http();
        fake.transport->on_get("https://api.example.com/x", Answer::json(c.body));
        auto result = fake.http.get_json<Posting>("https://api.example.com/x", example_hosts);
        ASSERT_TRUE(result) << c.body << ": " << result.error().message();
        EXPECT_EQ(result->id, c.id) << c.body;
    }
}

TEST(GetJsonWith, SendsTheExtraHeadersAfterAccept)
{
    auto fake = fakes::fake_http();
    fake.transport->on_get("https://api.example.com/x", Answer::json(R"({"id":"1"})"));
    // Added to the Accept header, not put in its place, and sent in the caller's order.
    std::array<Header, 2> const extra = { { { "X-API-Key", "jobboerse" }, { "Accept-Language", "de" } } };
    ASSERT_TRUE(fake.http.get_json_with<Posting>("https://api.example.com/x", example_hosts, extra));
    EXPECT_EQ(fake.transport->requests().at(0).headers,
        (std::vector<Header> {
            { "Accept", "application/json" }, { "X-API-Key", "jobboerse" }, { "Accept-Language", "de" } }));
}

TEST(PostJson, SendsCompactJsonWithSortedKeys)
{
    auto fake = fakes::fake_http();
    // The fake matches a POST by its exact body, so spacing and key order matter. The keys are set
    // below in another order to show that the sorting is done by the client's JSON, not by the
    // caller.
    std::string const body = R"({"appliedFacets":{},"limit":20,"offset":40,"searchText":""})";
    fake.transport->on_post("https://api.example.com/jobs", body, Answer::json(R"({"id":"1"})"));
    kestrune_core::json::Json value;
    value["searchText"] = "";
    value["offset"] = 40;
    value["limit"] = 20;
    value["appliedFacets"] = kestrune_core::json::Json::object();
    ASSERT_TRUE(fake.http.post_json<Posting>("https://api.example.com/jobs", example_hosts, value));
    auto request = fake.transport->requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, body);
    EXPECT_EQ(request.headers,
        (std::vector<Header> { { "Accept", "application/json" }, { "Content-Type", "application/json" } }));
}

TEST(GetText, AcceptsFeedsAndReplacesInvalidUtf8)
{
    auto fake = fakes::fake_http();
    // A lone 0xE9 is é in Latin-1 but the start of a longer sequence in UTF-8, so it becomes
    // U+FFFD while the "<" after it survives.
    fake.transport->on_get("https://api.example.com/feed.rss", Answer::text("<rss>caf\xe9</rss>"));
    EXPECT_EQ(fake.http.get_text("https://api.example.com/feed.rss", example_hosts), "<rss>caf\uFFFD</rss>");
    EXPECT_EQ(fake.transport->requests().at(0).headers,
        (std::vector<Header> {
            { "Accept", "application/xml, application/rss+xml, text/xml;q=0.9, */*;q=0.5" } }));
}

TEST(FakeTransport, FailsTheTestOnAnUnexpectedRequest)
{
    auto fake = fakes::fake_http();
    fake.transport->on_post("https://api.example.com/jobs", R"({"offset":0})", Answer::json("{}"));
    // Passes only if the block raises exactly one non-fatal failure with the given text. That one
    // comes from the fake itself, so the inner check on the error must hold, or it would add a
    // second.
    EXPECT_NONFATAL_FAILURE(
        {
            auto result = fake.http.get_text("https://api.example.com/other", example_hosts);
            EXPECT_EQ(result.error().message(),
                "error sending request for url (https://api.example.com/other): unexpected request");
        },
        "unexpected request: GET https://api.example.com/other");
    // The URL is registered but with offset 0, so a body with offset 20 still counts as
    // unexpected.
    EXPECT_NONFATAL_FAILURE((void)fake.http.post_json<Posting>(
                                "https://api.example.com/jobs", example_hosts, { { "offset", 20 } }),
        "unexpected request: POST https://api.example.com/jobs with body {\"offset\":20}");
}
