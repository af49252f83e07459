/*
 * Checks the Adzuna source in two ways: whole fetches over the fake transport, and map() alone on
 * ads parsed from short JSON texts. A fetch test records its answer under the exact URL it
 * expects, so a wrongly built request finds no recording and fails the test by itself. Most tests
 * walk a table of cases and stream the case's input into each assertion, which tells the failing
 * row. An ASSERT ends the whole test at that row, while an EXPECT lets the later rows run.
 */
#include <kestrune_sources/adzuna.hpp>

#include <memory>
#include <sstream>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "board_answers.hpp"
#include <kestrune_sources/fetch.hpp>
#include <kestrune_sources_testing/fake_transport.hpp>

using namespace kestrune_sources;
using fakes::Answer;
using Kind = SourceError::Kind;
using Stage = http::TransportFailure::Stage;
using kestrune_core::Timestamp;

namespace {

// Both halves consist of characters that form encoding leaves alone, so search_url() can write
// them into the URL unchanged.
KeyPair const keys { "my-id", "my-key" };

// The fake compares URLs as text, so the order of the pairs counts: the two keys first, then
// `pairs_after_keys`, which the caller must pass already encoded.
std::string search_url(std::string_view country, std::string_view pairs_after_keys)
{
    return fmt::format("https://api.adzuna.com/v1/api/jobs/{}/search/1?app_id=my-id&app_key=my-key&{}",
        country, pairs_after_keys);
}

// Dereferenced unchecked, so the text must be valid RFC 3339.
Timestamp at(std::string_view rfc3339)
{
    return *Timestamp::parse_rfc3339(rfc3339);
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// read the test goes on with an empty ad, which has neither link nor title.
adzuna::Ad ad_from(std::string const& json)
{
    auto ad = kestrune_core::json::read<adzuna::Ad>(json);
    EXPECT_TRUE(ad) << json << ": " << ad.error().message;
    return ad ? std::move(*ad) : adzuna::Ad {};
}

// An ad that `map` keeps, with the given keys added.
std::string kept_ad(std::string_view extra)
{
    // Doubled braces are literal ones in a format string. The comma appears only when there is
    // something to add: `"salary_min":10` gives an object with three keys, an empty `extra` one
    // with two and no trailing comma.
    return fmt::format(R"({{"title":"Engineer","redirect_url":"https://www.adzuna.de/details/1"{}{}}})",
        extra.empty() ? "" : ",", extra);
}

} // namespace

TEST(Adzuna, FetchesOneSearchPageAndMapsItsResults)
{
    // The query splits into the country `in`, which goes into the path, the search `backend
    // engineer` and the place `Bengaluru`. The place pair comes last, after the fixed ones.
    auto url = search_url(
        "in", "what=backend+engineer&results_per_page=50&max_days_old=30&sort_by=date&where=Bengaluru");
    auto drafts = board_answers::fetch_with_one_answer(url,
        Answer::json(fakes::read_fixture(KESTRUNE_TEST_DATA_DIR "/adzuna/search.json")),
        [](Http const& http) {
            // Goes through the general fetch(), which picks the source by its name; most of the
            // other tests call adzuna::fetch directly.
            return fetch(http, "adzuna", "in:backend engineer @ Bengaluru", "Configured Co", Keys { keys });
        });
    ASSERT_TRUE(drafts) << drafts.error().message();

    JobDraft first;
    first.url = "https://www.adzuna.in/land/ad/4711?se=abc";
    first.source = "adzuna";
    // The board is the whole query as configured, not just the country or the search words.
    first.board = "in:backend engineer @ Bengaluru";
    first.external_id = "4711";
    first.company = "Acme Labs";
    first.title = "Backend Engineer";
    first.location = "Bengaluru, Karnataka (Remote)";
    first.remote = true;
    first.employment_type = "full time";
    first.department = "IT Jobs";
    first.description = "Build APIs & services.\n\n\u2022 Go\n\u2022 SQL";
    // The currency reaches map() as an argument beside the query, as the direct calls further down
    // show.
    first.salary = Salary { 1500000.0, 2100000.5, "INR", "year" };
    first.posted_at = at("2024-03-05T10:00:00Z");

    // The plain-http link is dropped; the predicted salary of the third is not kept, nor its date.
    JobDraft third;
    // The company stays at its default although a configured name was passed to fetch(): that name
    // does not fill the gap.
    third.url = "https://www.adzuna.in/details/4713";
    third.source = "adzuna";
    third.board = "in:backend engineer @ Bengaluru";
    third.external_id = "4713";
    third.title = "Platform Engineer";

    ASSERT_EQ(drafts->size(), 2u);
    EXPECT_EQ(drafts->at(0), first);
    EXPECT_EQ(drafts->at(1), third);
}

TEST(Adzuna, BuildsTheRequestFromTheQuery)
{
    struct Case {
        std::string_view query;
        std::string_view country;
        std::string_view pairs;
    };
    // The first row shows that the country prefix is trimmed and lower-cased, ` IN ` becoming
    // `in`. The `what` pair is sent even when empty, but `where` only when a place is named. The
    // split is at the first `@`, so `a @ b @ c` searches for `a` in `b @ c`, encoded as `b+%40+c`.
    Case const cases[] = {
        { " IN :backend", "in", "what=backend&results_per_page=50&max_days_old=30&sort_by=date" },
        { "gb:data", "gb", "what=data&results_per_page=50&max_days_old=30&sort_by=date" },
        // A bare prefix asks for everything; a trailing "@" names no place.
        { "de:", "de", "what=&results_per_page=50&max_days_old=30&sort_by=date" },
        { "us:data @  ", "us", "what=data&results_per_page=50&max_days_old=30&sort_by=date" },
        // Later colons and "@" belong to the search and the place.
        { "us:c++: senior", "us", "what=c%2B%2B%3A+senior&results_per_page=50&max_days_old=30&sort_by=date" },
        { "mx:a @ b @ c", "mx", "what=a&results_per_page=50&max_days_old=30&sort_by=date&where=b+%40+c" },
        { "fr:@ Lyon", "fr", "what=&results_per_page=50&max_days_old=30&sort_by=date&where=Lyon" },
    };
    for (auto const& c : cases) {
        auto fake = fakes::fake_http();
        auto url = search_url(c.country, c.pairs);
        // The same adzuna.fr link serves every row, so the link's domain need not fit the country
        // of the query.
        fake.transport->on_get(
            url, Answer::json(R"({"results":[{"title":"A","redirect_url":"https://www.adzuna.fr/x"}]})"));
        auto drafts = adzuna::fetch(fake.http, c.query, keys);
        ASSERT_TRUE(drafts) << c.query << ": " << drafts.error().message();
        EXPECT_EQ(fake.transport->count("GET", url), 1u) << c.query;
        ASSERT_EQ(drafts->size(), 1u);
        // The board keeps the query untouched: ` IN :backend` stays with its space and capitals
        // although the request used `in`.
        EXPECT_EQ(drafts->at(0).board, std::string(c.query));
    }
}

TEST(Adzuna, SendsTheKeyPairExactlyAsStored)
{
    auto fake = fakes::fake_http();
    // Written out by hand because these keys need encoding: the space becomes `+`, `&` becomes
    // `%26`, `=` becomes `%3D`, and the accented letter becomes its two UTF-8 bytes, `%C3%A9`.
    auto url = "https://api.adzuna.com/v1/api/jobs/gb/search/1?app_id=a+%26b%3D&app_key=%C3%A9%2F%23"
               "&what=x&results_per_page=50&max_days_old=30&sort_by=date";
    fake.transport->on_get(url, Answer::json("{}"));
    auto drafts = adzuna::fetch(fake.http, "gb:x", KeyPair { "a &b=", "\u00e9/#" });
    ASSERT_TRUE(drafts) << drafts.error().message();
    // An answer without `results` counts as a search that found nothing, not as a failure.
    EXPECT_TRUE(drafts->empty());
    EXPECT_EQ(fake.transport->count("GET", url), 1u);
}

TEST(Adzuna, ChecksQueryThenKeyThenCountryBeforeAnyRequest)
{
    struct Case {
        std::string_view query;
        std::optional<KeyPair> keys;
        SourceError error;
    };
    // The first row is wrong twice, with a blank query and no key, and the query is reported.
    // `uk:data` appears with and without a key to show that the country is checked last. A text
    // without a colon names no country and is refused too. The error carries the query as given,
    // with its spaces or tab.
    Case const cases[] = {
        { "  ", std::nullopt, SourceError::invalid_slug("  ") },
        { "in:data\t", keys, SourceError::invalid_slug("in:data\t") },
        // Without a key the missing key is reported before a bad country.
        { "uk:data", std::nullopt, SourceError::missing_key("Adzuna") },
        { "in:data", std::nullopt, SourceError::missing_key("Adzuna") },
        { "uk:data", keys, SourceError::invalid_slug("uk:data") },
        { "backend engineer", keys, SourceError::invalid_slug("backend engineer") },
    };
    for (auto const& c : cases) {
        auto fake = fakes::fake_http();
        auto drafts = adzuna::fetch(fake.http, c.query, c.keys);
        ASSERT_FALSE(drafts) << c.query;
        EXPECT_EQ(drafts.error(), c.error) << c.query;
        // Nothing is recorded on this fake either, so a request sent by mistake would also fail as
        // unexpected.
        EXPECT_TRUE(fake.transport->requests().empty()) << c.query;
    }
    EXPECT_EQ(SourceError::missing_key("Adzuna").message(),
        "add your Adzuna API key in Settings to use this source");
}

TEST(Adzuna, DropsResultsWithoutAnAdzunaLinkOrATitle)
{
    struct Case {
        std::string_view ad;
        bool kept;
    };
    Case const cases[] = {
        { R"({"title":"A","redirect_url":"https://www.adzuna.co.uk/jobs/1"})", true },
        { R"({"title":"A","redirect_url":"https://www.adzuna."})", true },
        { R"({"title":"A","redirect_url":"https://www.adzuna"})", false },
        { R"({"title":"A","redirect_url":"http://www.adzuna.in/jobs/1"})", false },
        { R"({"title":"A","redirect_url":"HTTPS://WWW.ADZUNA.IN/jobs/1"})", false },
        { R"({"title":"A","redirect_url":"https://evil.example/www.adzuna.in"})", false },
        { R"({"title":"A","redirect_url":null})", false },
        { R"({"title":"A"})", false },
        { R"({"redirect_url":"https://www.adzuna.in/jobs/1"})", false },
        { R"({"title":"<b></b> ","redirect_url":"https://www.adzuna.in/jobs/1"})", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(adzuna::map(ad_from(std::string(c.ad)), "in:x", "INR").has_value(), c.kept) << c.ad;
}

TEST(Adzuna, KeepsOnlyGivenUnpredictedSalaries)
{
    struct Case {
        std::string_view keys;
        std::optional<Salary> salary;
    };
    Salary const both { 10.0, 20.0, "EUR", "year" };
    // Only the string `"1"` and the integer 1 mark a salary as predicted. Near misses such as
    // `1.0`, `true`, `" 1"` or `[1]` leave the salary in place, and they do not make the ad
    // unreadable either. One bound is enough for a salary and the other stays empty; with neither
    // bound there is no salary at all, whatever the flag says.
    Case const cases[] = {
        { R"("salary_min":10,"salary_max":20)", both },
        { R"("salary_min":10,"salary_max":20,"salary_is_predicted":"1")", std::nullopt },
        { R"("salary_min":10,"salary_max":20,"salary_is_predicted":1)", std::nullopt },
        { R"("salary_min":10,"salary_max":20,"salary_is_predicted":"0")", both },
        { R"("salary_min":10,"salary_max":20,"salary_is_predicted":0)", both },
        { R"("salary_min":10,"salary_max":20,"salary_is_predicted":1.0)", both },
        { R"("salary_min":10,"salary_max":20,"salary_is_predicted":true)", both },
        { R"("salary_min":10,"salary_max":20,"salary_is_predicted":" 1")", both },
        { R"("salary_min":10,"salary_max":20,"salary_is_predicted":[1])", both },
        { R"("salary_min":10,"salary_max":20,"salary_is_predicted":null)", both },
        { R"("salary_max":99.5)", Salary { std::nullopt, 99.5, "EUR", "year" } },
        { R"("salary_min":30,"salary_max":null)", Salary { 30.0, std::nullopt, "EUR", "year" } },
        // Not compared: a range given the wrong way round stays as given.
        { R"("salary_min":20,"salary_max":10)", Salary { 20.0, 10.0, "EUR", "year" } },
        { R"("salary_is_predicted":"0")", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases) {
        // kept_ad() supplies the link and the title, so a missing draft here can only come from
        // the keys under test.
        auto draft = adzuna::map(ad_from(kept_ad(c.keys)), "de:x", "EUR");
        ASSERT_TRUE(draft) << c.keys;
        EXPECT_EQ(draft->salary, c.salary) << c.keys;
    }
}

TEST(Adzuna, MapsNamedFieldsAndTheirAbsence)
{
    struct Case {
        std::string_view keys;
        std::string company;
        std::string location;
        bool remote;
        std::optional<std::string> employment_type;
        std::optional<std::string> department;
    };
    // An empty object counts the same as a missing key. The company is copied without decoding or
    // trimming. Remote work is read from the location's text: `Anywhere` counts, while `Remotely`
    // does not, as it merely starts with the word. Each underscore of the contract time becomes
    // one space, so `part__time_x` keeps two spaces in the middle.
    Case const cases[] = {
        { "", "", "", false, std::nullopt, std::nullopt },
        { R"("company":{},"location":{},"category":{})", "", "", false, std::nullopt, std::nullopt },
        { R"("company":{"display_name":" Acme &amp; Co "},"location":{"display_name":"Berlin"})",
            " Acme &amp; Co ", "Berlin", false, std::nullopt, std::nullopt },
        { R"("location":{"display_name":"Anywhere in Germany"})", "", "Anywhere in Germany", true,
            std::nullopt, std::nullopt },
        { R"("location":{"display_name":"Remotely, Hamburg"})", "", "Remotely, Hamburg", false, std::nullopt,
            std::nullopt },
        { R"("contract_time":"part__time_x","category":{"label":"IT Jobs"})", "", "", false, "part  time x",
            "IT Jobs" },
    };
    for (auto const& c : cases) {
        auto draft = adzuna::map(ad_from(kept_ad(c.keys)), "de:x", "EUR");
        ASSERT_TRUE(draft) << c.keys;
        EXPECT_EQ(draft->company, c.company) << c.keys;
        EXPECT_EQ(draft->location, c.location) << c.keys;
        EXPECT_EQ(draft->remote, c.remote) << c.keys;
        EXPECT_EQ(draft->employment_type, c.employment_type) << c.keys;
        EXPECT_EQ(draft->department, c.department) << c.keys;
        // The ad has no id, description or date, so these stay empty and do not fail the mapping.
        EXPECT_EQ(draft->external_id, std::nullopt) << c.keys;
        EXPECT_EQ(draft->description, "") << c.keys;
        EXPECT_EQ(draft->posted_at, std::nullopt) << c.keys;
    }
}

TEST(Adzuna, AnswersThatDoNotReadFailTheWholeBoard)
{
    struct Case {
        std::string_view body;
        std::optional<std::size_t> drafts; // none: the board fails with `Transport`
    };
    // One element that cannot be read fails the whole list, even beside good ones. `results` may
    // be missing but not null, whereas an ad's title and id may be null: such an ad reads, and
    // map() then drops it, which leaves 1 draft of 2. A number as id, a string as salary and a
    // repeated key are all refused.
    Case const cases[] = {
        { "{}", 0 },
        { R"({"results":[]})", 0 },
        { R"({"results":null})", std::nullopt },
        { R"({"results":{}})", std::nullopt },
        { R"({"results":[{"id":5,"title":"A","redirect_url":"https://www.adzuna.in/1"}]})", std::nullopt },
        { R"({"results":[{"salary_min":"10"}]})", std::nullopt },
        { R"({"results":[{"company":"Acme"}]})", std::nullopt },
        { R"({"results":[{"title":"A","title":"B"}]})", std::nullopt },
        { R"({"results":[],"results":[]})", std::nullopt },
        { R"({"results":[{"title":"A","redirect_url":"https://www.adzuna.in/1"},{"title":null,"id":null}]})",
            1 },
        { "not json", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases) {
        auto fake = fakes::fake_http();
        fake.transport->on_get(search_url("in", "what=x&results_per_page=50&max_days_old=30&sort_by=date"),
            Answer::json(std::string(c.body)));
        auto drafts = adzuna::fetch(fake.http, "in:x", keys);
        if (c.drafts) {
            ASSERT_TRUE(drafts) << c.body << ": " << drafts.error().message();
            EXPECT_EQ(drafts->size(), *c.drafts) << c.body;
        } else {
            ASSERT_FALSE(drafts) << c.body;
            // Each unreadable body gives the same fixed text, so the error never quotes the
            // answer.
            EXPECT_EQ(drafts.error(), SourceError::transport(std::string(http::decode_error))) << c.body;
        }
    }
}

// The key pair travels in the request's query; whatever fails, neither half reaches an error text
// (which the scan stores and shows) or a log line.
TEST(Adzuna, NoFailureShowsOrLogsTheKeyPair)
{
    // Each half has a distinctive tail. The checks below look for the tails alone, so a partly
    // masked key would still be found.
    KeyPair const secret { "id-4f1c9a", "key-77e02b" };
    auto url = "https://api.adzuna.com/v1/api/jobs/gb/search/1?app_id=id-4f1c9a&app_key=key-77e02b"
               "&what=data&results_per_page=50&max_days_old=30&sort_by=date";
    struct Case {
        Answer answer;
        Kind kind;
        std::string_view message;
    };
    // The expected URLs end before the `?`, where the keys would begin. The HTML row puts the pair
    // into the answer's body to show that a decoding error does not repeat it. In the last row a
    // masked form and a percent-encoded form are replaced as well as the plain one.
    Case const cases[] = {
        { Answer::status_only(401), Kind::BadStatus, "HTTP 401 Unauthorized" },
        { Answer::status_only(500), Kind::BadStatus, "HTTP 500 Internal Server Error" },
        { Answer::status_only(302), Kind::BadStatus, "HTTP 302 redirect refused" },
        { Answer::failing(Stage::Sending, "Couldn't connect to server"), Kind::Transport,
            "error sending request for url (https://api.adzuna.com/v1/api/jobs/gb/search/1): Couldn't "
            "connect to "
            "server" },
        { Answer::failing(Stage::ReadingBody, "Timeout was reached"), Kind::Transport,
            "error reading response body for url (https://api.adzuna.com/v1/api/jobs/gb/search/1): Timeout "
            "was "
            "reached" },
        { Answer::json("<html>id-4f1c9a key-77e02b</html>"), Kind::Transport,
            "error decoding response body" },
        // A transport that names what it was sent: whole, masked, and encoded in a URL.
        { Answer::failing(Stage::Sending, "refused id-4f1c9a with key-...e02b at /s?app_key=key%2D77e02b"),
            Kind::Transport,
            "error sending request for url (https://api.adzuna.com/v1/api/jobs/gb/search/1): refused "
            "[redacted] with [redacted] at /s?app_key=[redacted]" },
    };

    std::ostringstream logged;
    // The sink writes into `logged` by reference, so the stream has to outlive the logger.
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(logged);
    auto capture = std::make_shared<spdlog::logger>("capture", sink);
    // At trace level even the most detailed log lines are captured.
    capture->set_level(spdlog::level::trace);
    // The default logger belongs to the whole process, so the old one is kept and put back after
    // the loop.
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(capture);

    for (auto const& c : cases) {
        auto fake = fakes::fake_http();
        fake.transport->on_get(url, c.answer);
        auto drafts = fetch(fake.http, "adzuna", "gb:data", "", Keys { secret });
        ASSERT_FALSE(drafts) << c.message;
        EXPECT_EQ(drafts.error().kind, c.kind) << c.message;
        EXPECT_EQ(drafts.error().message(), c.message);
        // `value` is searched as well as the message compared, because it is the stored part from
        // which the display text is made.
        EXPECT_EQ(drafts.error().value.find("4f1c9a"), std::string::npos);
        EXPECT_EQ(drafts.error().value.find("77e02b"), std::string::npos);
    }
    spdlog::set_default_logger(previous);
    EXPECT_EQ(logged.str().find("4f1c9a"), std::string::npos) << logged.str();
    EXPECT_EQ(logged.str().find("77e02b"), std::string::npos) << logged.str();
}
