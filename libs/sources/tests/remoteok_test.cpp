/*
 * Tests a source that downloads one feed and picks the matching jobs from it itself, so the query
 * affects the result but not the address. `element()` and `draft()` belong together: the first
 * writes the JSON of a base job, the second the draft expected from it, and a case changes both
 * sides. `fetch_feed` runs a body through the source. Elements that cannot be read are skipped and
 * the rest kept, while a body that is not a JSON array fails the board.
 */
#include <kestrune_sources/remoteok.hpp>

#include <functional>

#include <gtest/gtest.h>

#include "board_answers.hpp"
#include <kestrune_sources/fetch.hpp>
#include <kestrune_sources_testing/fake_transport.hpp>

using namespace kestrune_sources;
using fakes::Answer;
using kestrune_core::Timestamp;

namespace {

// Carries no query: the words are matched against the feed after it has arrived.
constexpr std::string_view feed_url = "https://remoteok.com/api";

// `query` does two jobs: it selects the elements and is copied to `board` on the drafts.
Result<std::vector<JobDraft>> fetch_feed(std::string body, std::string_view query)
{
    auto fake = fakes::fake_http();
    fake.transport->on_get(feed_url, Answer::json(std::move(body)));
    return remoteok::fetch(fake.http, query);
}

// What the element {"id":1,"url":"https://remoteok.com/remote-jobs/1","position":"Data Engineer"}
// gives, changed.
JobDraft draft(std::function<void(JobDraft&)> const& change = {})
{
    // The base element names no place, yet the draft is remote with the location "Remote": this
    // source marks its jobs as remote regardless. `board` must equal the default query of the
    // cases below.
    JobDraft base {
        .url = "https://remoteok.com/remote-jobs/1",
        .source = "remoteok",
        .board = "data engineer",
        .external_id = "1",
        .company = "",
        .title = "Data Engineer",
        .location = "Remote",
        .remote = true,
        .employment_type = std::nullopt,
        .department = std::nullopt,
        .description = "",
        .salary = std::nullopt,
        .posted_at = std::nullopt,
    };
    if (change)
        change(base);
    return base;
}

// The base element with members added (a member named again later replaces the earlier one).
std::string element(std::string_view members)
{
    // The closing brace is left off so that members can be appended. Adding "id":2 thus gives an
    // object with two ids, and the reader is expected to keep the later one.
    std::string text = R"({"id":1,"url":"https://remoteok.com/remote-jobs/1","position":"Data Engineer")";
    // A comma with nothing after it would be invalid JSON and fail the whole feed, not just this
    // element.
    if (!members.empty())
        text += "," + std::string(members);
    return text + "}";
}

} // namespace

TEST(RemoteOk, FetchesTheWholeFeedAndKeepsWhatMatches)
{
    // The general `fetch` is given the provider's id and a configured company. The first draft's
    // company comes from the feed instead.
    auto drafts = board_answers::fetch_with_one_answer(feed_url,
        Answer::json(fakes::read_fixture(KESTRUNE_TEST_DATA_DIR "/remoteok/feed.json")),
        [](Http const& http) { return fetch(http, "remoteok", "data engineer", "Configured company", {}); });
    ASSERT_TRUE(drafts) << drafts.error().message();
    ASSERT_EQ(drafts->size(), 3u);
    EXPECT_EQ((*drafts)[0],
        (JobDraft {
            .url = "https://remoteok.com/remote-jobs/remote-senior-data-engineer-nordlys-312345",
            .source = "remoteok",
            .board = "data engineer",
            .external_id = "312345",
            .company = "Nordlys",
            .title = "Senior Data Engineer",
            .location = "Remote \u00B7 Europe",
            .remote = true,
            .employment_type = std::nullopt,
            .department = std::nullopt,
            .description = "Pipelines at scale.",
            .salary = Salary { 90000.0, 120000.0, "USD", "year" },
            .posted_at = Timestamp::parse_rfc3339("2024-05-13T08:00:00Z").value(),
        }));
    // Matched by its tags; its link keeps its capitals.
    EXPECT_EQ((*drafts)[1].url, "HTTPS://REMOTEOK.COM/remote-jobs/312346");
    EXPECT_EQ((*drafts)[1].external_id, "312346");
    EXPECT_EQ((*drafts)[1].location, "Remote");
    EXPECT_EQ((*drafts)[1].salary, std::nullopt);
    // Read by position.
    EXPECT_EQ((*drafts)[2].external_id, "312347");
    EXPECT_EQ((*drafts)[2].company, "Fjord");
    EXPECT_EQ((*drafts)[2].description, "Data team");
    // A minimum alone makes a salary, and the maximum stays empty.
    EXPECT_EQ((*drafts)[2].salary, (Salary { 50000.5, std::nullopt, "USD", "year" }));
    EXPECT_EQ((*drafts)[2].posted_at, Timestamp::parse_rfc3339("2024-05-12T00:00:00Z").value());
}

// Puts one element at a time through the source. Beyond naming members, an element may list its
// values by position; it then needs exactly ten, so nine or eleven get it skipped. A member of the
// wrong type, such as null tags or a salary as text, also skips the element instead of failing the
// feed.
TEST(RemoteOk, MapsEachElement)
{
    struct Case {
        std::string_view name;
        std::string element;
        std::optional<JobDraft> draft; // none: skipped
        // Matches the board set by `draft()`, so a case with another query has to change `board`
        // in its draft as well.
        std::string_view query = "data engineer";
    };
    // Builds the expected draft for the salary cases; the elements give just the amounts, and the
    // source adds "USD" and "year". A bound of zero or below counts as missing, so 0 and 5000
    // leave a maximum alone, and two such bounds leave no salary.
    auto salary = [](std::optional<double> min, std::optional<double> max) {
        return draft([=](JobDraft& d) { d.salary = Salary { min, max, "USD", "year" }; });
    };
    // The id is its JSON text with the quotes at both ends trimmed. That turns 4.5 into "4.5", and
    // for the text holding a quoted q it also strips the inner closing quote but leaves the
    // backslash before it. A location of spaces counts as none, while " Berlin" keeps its space,
    // giving two after the dot. The link must start with the https origin and a slash, so a longer
    // host or the bare origin gets the element skipped.
    Case const cases[] = {
        { "the base element", element(""), draft() },
        { "only a maximum salary", element(R"("salary_min":0,"salary_max":5000)"),
            salary(std::nullopt, 5000) },
        { "an integer and a fraction", element(R"("salary_min":100,"salary_max":150.5)"),
            salary(100, 150.5) },
        { "both salaries zero", element(R"("salary_min":0,"salary_max":0)"), draft() },
        { "both salaries negative", element(R"("salary_min":-1,"salary_max":-2)"), draft() },
        { "a salary as text", element(R"("salary_min":"100")"), std::nullopt },
        { "a salary as a boolean", element(R"("salary_max":true)"), std::nullopt },
        { "tags null", element(R"("tags":null)"), std::nullopt },
        { "a tag that is no text", element(R"("tags":["data",1])"), std::nullopt },
        { "a numeric id", element(R"("id":42)"), draft([](JobDraft& d) { d.external_id = "42"; }) },
        { "a fractional id", element(R"("id":4.5)"), draft([](JobDraft& d) { d.external_id = "4.5"; }) },
        { "a text id", element(R"("id":"abc-1")"), draft([](JobDraft& d) { d.external_id = "abc-1"; }) },
        { "a text id with quotes", element(R"("id":"\"q\"")"),
            draft([](JobDraft& d) { d.external_id = R"(\"q\)"; }) },
        { "a null id", element(R"("id":null)"), draft([](JobDraft& d) { d.external_id = std::nullopt; }) },
        { "no id", R"({"url":"https://remoteok.com/remote-jobs/1","position":"Data Engineer"})",
            draft([](JobDraft& d) { d.external_id = std::nullopt; }) },
        { "a location of spaces", element(R"("location":"  ")"), draft() },
        { "a location with a leading space", element(R"("location":" Berlin")"),
            draft([](JobDraft& d) { d.location = "Remote \u00B7  Berlin"; }) },
        { "a blank position", element(R"("position":"  ")"), std::nullopt },
        { "a position with spaces around", element(R"("position":" Data Engineer ")"),
            draft([](JobDraft& d) { d.title = " Data Engineer "; }) },
        { "an http url", element(R"("url":"http://remoteok.com/remote-jobs/1")"), std::nullopt },
        { "a url on another host", element(R"("url":"https://remoteok.com.example/remote-jobs/1")"),
            std::nullopt },
        { "a url of the bare origin", element(R"("url":"https://remoteok.com")"), std::nullopt },
        { "no url", R"({"id":1,"position":"Data Engineer"})", std::nullopt },
        { "a url that is no text", element(R"("url":["https://remoteok.com/remote-jobs/1"])"), std::nullopt },
        { "a notice", R"({"legal":"Terms"})", std::nullopt },
        { "a text", R"("Data Engineer")", std::nullopt },
        { "a number", "7", std::nullopt },
        { "null", "null", std::nullopt },
        { "ten values by position",
            R"([1,"https://remoteok.com/remote-jobs/1","Data Engineer",null,null,null,null,[],null,null])",
            draft() },
        { "nine values",
            R"([1,"https://remoteok.com/remote-jobs/1","Data Engineer",null,null,null,null,[],null])",
            std::nullopt },
        { "eleven values",
            R"([1,"https://remoteok.com/remote-jobs/1","Data Engineer",null,null,null,null,[],null,null,null])",
            std::nullopt },
        { "a date it cannot read", element(R"("date":"yesterday")"), draft() },
        { "an epoch date", element(R"("date":"1715587200")"),
            draft([](JobDraft& d) { d.posted_at = Timestamp::from_unix_seconds(1715587200); }) },
        { "a key given twice keeps the last", element(R"("id":2)"),
            draft([](JobDraft& d) { d.external_id = "2"; }) },
        { "the words in the description, in any case",
            element(R"("position":"Engineer","description":"<p>Big DATA</p>")"), draft([](JobDraft& d) {
                // The words may be spread over several fields: "engineer" is found in the title
                // and "data" in the description, whatever their case.
                d.title = "Engineer";
                d.description = "Big DATA";
            }) },
        { "the words in the tags", element(R"("position":"Engineer","tags":["Data"])"),
            draft([](JobDraft& d) { d.title = "Engineer"; }) },
        { "a word missing", element(R"("position":"Data Analyst")"), std::nullopt },
        { "the place part is not searched", element(""),
            draft([](JobDraft& d) { d.board = "data engineer @ Berlin"; }), "data engineer @ Berlin" },
        { "a query of only a place keeps everything", element(R"("position":"Designer")"),
            draft([](JobDraft& d) {
                // Nothing stands before the @, so there are no words to look for and "Designer" is
                // kept. The place itself does not filter.
                d.board = "@ Berlin";
                d.title = "Designer";
            }),
            "@ Berlin" },
    };
    for (auto const& c : cases) {
        auto drafts = fetch_feed("[" + c.element + "]", c.query);
        // Checked before the expected skip as well: leaving an element out must still be a
        // success, not an error.
        ASSERT_TRUE(drafts) << c.name << ": " << drafts.error().message();
        if (!c.draft) {
            EXPECT_TRUE(drafts->empty()) << c.name;
            continue;
        }
        ASSERT_EQ(drafts->size(), 1u) << c.name;
        EXPECT_EQ((*drafts)[0], *c.draft) << c.name;
    }
}

TEST(RemoteOk, RefusesABadQueryWithoutARequest)
{
    // One letter more than the longest query accepted below.
    std::string const too_long(121, 'a');
    board_answers::expect_invalid_slugs(
        [](Http const& http, std::string_view query) { return remoteok::fetch(http, query); },
        { too_long, "  ", "data\tengineer" });

    // 120 letters pass, which places the limit between 120 and 121. The empty feed then gives a
    // success without drafts.
    auto longest = fetch_feed("[]", std::string(120, 'a'));
    ASSERT_TRUE(longest);
    EXPECT_TRUE(longest->empty());
}

TEST(RemoteOk, FailsTheBoardOnlyForAFeedThatIsNoArray)
{
    // The cut-off array "[1," fails although a lone number in a complete array is merely skipped:
    // the body has to be valid JSON before its elements are looked at. Redirects are refused here
    // too.
    board_answers::expect_failures(feed_url,
        [](Http const& http) { return remoteok::fetch(http, "data engineer"); },
        {
            { Answer::json(R"({"jobs":[]})"), SourceError::transport("error decoding response body") },
            { Answer::json("<html>busy</html>"), SourceError::transport("error decoding response body") },
            { Answer::json("[1,"), SourceError::transport("error decoding response body") },
            { Answer::status_only(429), SourceError::bad_status(429, "Too Many Requests") },
            { Answer::status_only(308), SourceError::bad_status(308, "redirect refused") },
        });
}
