/*
 * Runs the Lever board reader against a fake transport and compares the drafts or the error it
 * returns with exact values. Cases about one posting build it with posting_with, which adds
 * members to a minimal posting, and draft_of then serves it as the whole board and hands back the
 * single draft. Tests about a whole board register an answer for its URL on a fake first, then
 * fetch and check the complete result. Where it matters how many requests went out, they also read
 * the fake's request record after the fetch.
 */
#include <kestrune_sources/lever.hpp>

#include <functional>

#include <gtest/gtest.h>

#include "board_answers.hpp"
#include <kestrune_sources/fetch.hpp>
#include <kestrune_sources_testing/fake_transport.hpp>

using namespace kestrune_sources;
using fakes::Answer;
using kestrune_core::Timestamp;
using Stage = http::TransportFailure::Stage;

namespace {

// Answers are registered under the full URL, query included, whereas the message for a failed send
// names the URL without its query.
constexpr std::string_view board_url = "https://api.lever.co/v0/postings/acme?mode=json";
constexpr std::string_view eu_board_url = "https://api.eu.lever.co/v0/postings/acme?mode=json";

// The one draft that an answer holding only `posting` yields, fetched end to end.
std::optional<JobDraft> draft_of(std::string const& posting)
{
    // The checks run in small lambdas far from the JSON they judge, so the trace puts the
    // posting's text into the failure output.
    SCOPED_TRACE(posting);
    auto fake = fakes::fake_http();
    // A board is a JSON array, so even a single posting needs the brackets; a bare object is a
    // decoding error.
    fake.transport->on_get(board_url, Answer::json("[" + posting + "]"));
    return board_answers::only_draft(lever::fetch(fake.http, "acme", "Acme", false));
}

// A posting with a job page and the members given.
std::string posting_with(std::string const& members)
{
    // The object stays open here so that members can follow. Both given members matter: a posting
    // without an id fails the board, and one without a job page yields no draft.
    std::string posting = R"({"id":"p1","hostedUrl":"https://jobs.lever.co/acme/p1")";
    // The comma is added only when something follows, as JSON allows none before the closing
    // brace. With `"text":5` the result ends in `/acme/p1","text":5}`.
    if (!members.empty())
        posting += "," + members;
    return posting + "}";
}

} // namespace

TEST(Lever, FetchesTheBoardInOneRequestAndMapsEveryPosting)
{
    // Goes through the general fetch with the source name "lever" instead of calling lever::fetch,
    // so that the choice of reader by name is covered as well.
    auto drafts = board_answers::fetch_with_one_answer(board_url,
        Answer::json(fakes::read_fixture(KESTRUNE_TEST_DATA_DIR "/lever/postings.json")),
        [](Http const& http) { return fetch(http, "lever", "acme", "Acme", {}); });
    ASSERT_TRUE(drafts) << drafts.error().message();

    // The description shows the layout of a list: its heading on a line of its own, one bullet for
    // each item, and a blank line before and after the whole. The creation time has to keep its
    // milliseconds.
    JobDraft const full {
        .url = "https://jobs.lever.co/acme/5ac21346-8e0c-4494-8e7a-3eb92ff77902",
        .source = "lever",
        .board = "acme",
        .external_id = "5ac21346-8e0c-4494-8e7a-3eb92ff77902",
        .company = "Acme",
        .title = "Senior Backend Engineer",
        .location = "Berlin · Munich",
        .remote = false,
        .employment_type = "Full-time",
        .department = "Engineering",
        .description = "Intro\n\nRequirements\n• A\n• B\n\nBenefits",
        .salary = Salary { 40.0, 55.5, "EUR", "hour" },
        .posted_at = Timestamp::parse_rfc3339("2023-11-14T22:13:20.123Z").value(),
    };
    // Shows how missing data looks in a draft: title, location and description are plain strings
    // and become empty, while the optional fields hold no value at all.
    JobDraft const bare {
        .url = "https://jobs.lever.co/acme/bare",
        .source = "lever",
        .board = "acme",
        .external_id = "bare",
        .company = "Acme",
        .title = "",
        .location = "",
        .remote = false,
        .employment_type = std::nullopt,
        .department = std::nullopt,
        .description = "",
        .salary = std::nullopt,
        .posted_at = std::nullopt,
    };
    // Has to be an assertion that ends the test, because the two checks below index into the
    // vector.
    ASSERT_EQ(drafts->size(), 2u) << "the posting without a job page is dropped";
    EXPECT_EQ((*drafts)[0], full);
    EXPECT_EQ((*drafts)[1], bare);
}

TEST(Lever, EuBoardsAskTheEuHostAndStillSayLever)
{
    auto fake = fakes::fake_http();
    fake.transport->on_get(eu_board_url, Answer::json(std::string("[").append(posting_with("")) + "]"));

    auto drafts = fetch(fake.http, "lever_eu", "acme", "Acme", {});
    ASSERT_TRUE(drafts) << drafts.error().message();
    ASSERT_EQ(drafts->size(), 1u);
    EXPECT_EQ(drafts->front().source, "lever");
    // The two counts work together: one request went to the EU host, and as there was one in
    // total, the other host was not tried before or after it.
    EXPECT_EQ(fake.transport->count("GET", eu_board_url), 1u);
    EXPECT_EQ(fake.transport->requests().size(), 1u);
}

TEST(Lever, RefusesABadSlugWithoutARequest)
{
    auto fake = fakes::fake_http();
    // A slug of 100 characters is the longest accepted. It gets an answer of its own, so it must
    // lead to a real request, while 101 characters are refused below.
    std::string const longest(100, 'a');
    fake.transport->on_get("https://api.lever.co/v0/postings/" + longest + "?mode=json", Answer::json("[]"));
    EXPECT_EQ(lever::fetch(fake.http, longest, "Acme", false), std::vector<JobDraft> {});

    // Two dots in a row, one character too many, no characters, and a slash, which would add a
    // segment to the URL's path.
    for (std::string const& slug :
        { std::string("acme..corp"), std::string(101, 'a'), std::string(), std::string("a/b") }) {
        auto drafts = lever::fetch(fake.http, slug, "Acme", true);
        ASSERT_FALSE(drafts) << slug;
        EXPECT_EQ(drafts.error().message(), "invalid board slug \"" + slug + "\"");
    }
    // The one request belongs to the accepted slug above; the four refused ones added none.
    EXPECT_EQ(fake.transport->requests().size(), 1u);
}

// The creation time counts milliseconds from the epoch and may be negative: -1 is 23:59:59.999 on
// the last day of 1969. The upper limit is exact: 253402300799999 is the last millisecond of the
// year 9999, and one more gives no date. A count out of range costs the posting its date, but
// neither the posting nor the board.
TEST(Lever, MapsEachField)
{
    struct Case {
        std::string_view name;
        std::string members;
        // Receives a draft that is known to exist. Some checks also dereference its salary or
        // date, which suits only cases whose input must produce one.
        std::function<void(JobDraft const&)> check;
    };
    // Places are joined with " · ", the main location first, and repeats are dropped regardless of
    // case: Paris, Lyon, paris gives "Paris · Lyon". An empty main location still takes its place,
    // hence " · Paris". In a description a list starts after a blank line with its heading, so an
    // empty heading leaves one more line break: "Intro", two breaks, the empty heading, its break,
    // then "• A". At the very start those breaks are trimmed away.
    Case const cases[] = {
        { "no categories: no place, remote only from the workplace type", R"("workplaceType":"remote")",
            [](JobDraft const& d) {
                EXPECT_EQ(d.location, "");
                EXPECT_TRUE(d.remote);
            } },
        { "places without a main location", R"("categories":{"allLocations":["Paris","Lyon","paris"]})",
            [](JobDraft const& d) { EXPECT_EQ(d.location, "Paris · Lyon"); } },
        { "an empty main location is kept", R"("categories":{"location":"","allLocations":["Paris"]})",
            [](JobDraft const& d) { EXPECT_EQ(d.location, " · Paris"); } },
        { "the workplace type is compared exactly",
            R"("workplaceType":"Remote","categories":{"location":"London"})",
            [](JobDraft const& d) { EXPECT_FALSE(d.remote); } },
        { "a hybrid posting placed remotely is remote",
            R"("workplaceType":"hybrid","categories":{"location":"Remote, EU"})",
            [](JobDraft const& d) { EXPECT_TRUE(d.remote); } },
        { "the team wins over the department", R"("categories":{"team":"","department":"Sales"})",
            [](JobDraft const& d) { EXPECT_EQ(d.department, ""); } },
        { "the department alone", R"("categories":{"department":"Sales","commitment":"Contract"})",
            [](JobDraft const& d) {
                // The department is used only when the team is absent; the case above shows that
                // an empty team still counts as given.
                EXPECT_EQ(d.department, "Sales");
                EXPECT_EQ(d.employment_type, "Contract");
            } },
        { "a blank plain description gives way to the HTML one",
            R"("descriptionPlain":"  \n","description":"<p>Salt &amp; pepper</p>")",
            [](JobDraft const& d) { EXPECT_EQ(d.description, "Salt & pepper"); } },
        { "a list without a heading", R"("lists":[{"content":"<ul><li>A</li></ul>"}])",
            [](JobDraft const& d) { EXPECT_EQ(d.description, "• A"); } },
        { "a list without a heading after a description",
            R"("descriptionPlain":"Intro","lists":[{"content":"<li>A</li>"}])",
            [](JobDraft const& d) { EXPECT_EQ(d.description, "Intro\n\n\n• A"); } },
        { "a list whose content is only a line break adds nothing",
            R"("descriptionPlain":"Intro","lists":[{"text":"Perks","content":"<br/>"},{"text":"Empty","content":null}])",
            [](JobDraft const& d) { EXPECT_EQ(d.description, "Intro"); } },
        { "the description is trimmed as a whole", R"("descriptionPlain":"  Intro \n","additionalPlain":" ")",
            [](JobDraft const& d) { EXPECT_EQ(d.description, "Intro"); } },
        { "a salary of whole numbers",
            R"("salaryRange":{"min":40,"max":55,"currency":"EUR","interval":"per-year-salary"})",
            [](JobDraft const& d) {
                // The parentheses around the expected salary are needed: the preprocessor would
                // otherwise take the commas inside the braces for separators of macro arguments.
                EXPECT_EQ(d.salary, (Salary { 40.0, 55.0, "EUR", "year" }));
            } },
        { "a monthly salary", R"("salaryRange":{"interval":"per-month-salary"})",
            [](JobDraft const& d) {
                // An interval alone makes a salary. Only known intervals are shortened, here to
                // "month"; others stay as they came.
                EXPECT_EQ(d.salary, (Salary { std::nullopt, std::nullopt, std::nullopt, "month" }));
            } },
        { "an interval not recognised is kept", R"("salaryRange":{"interval":"per-week-salary"})",
            [](JobDraft const& d) { EXPECT_EQ(d.salary->period, "per-week-salary"); } },
        { "intervals are compared case-sensitively", R"("salaryRange":{"interval":"Per-Year-Salary"})",
            [](JobDraft const& d) { EXPECT_EQ(d.salary->period, "Per-Year-Salary"); } },
        { "an empty salary range is a salary", R"("salaryRange":{})",
            [](JobDraft const& d) { EXPECT_EQ(d.salary, Salary {}); } },
        { "a null salary range is none", R"("salaryRange":null)",
            [](JobDraft const& d) { EXPECT_EQ(d.salary, std::nullopt); } },
        { "created at the epoch", R"("createdAt":0)",
            [](JobDraft const& d) { EXPECT_EQ(d.posted_at, Timestamp::from_unix_seconds(0)); } },
        { "created a millisecond before the epoch", R"("createdAt":-1)",
            [](JobDraft const& d) { EXPECT_EQ(d.posted_at->to_rfc3339(), "1969-12-31T23:59:59.999Z"); } },
        { "a date past the year 9999 is none", R"("createdAt":253402300800000)",
            [](JobDraft const& d) { EXPECT_EQ(d.posted_at, std::nullopt); } },
        { "the last millisecond of 9999", R"("createdAt":253402300799999)",
            [](JobDraft const& d) { EXPECT_EQ(d.posted_at->to_rfc3339(), "9999-12-31T23:59:59.999Z"); } },
        { "the earliest signed count is none", R"("createdAt":-9223372036854775808)",
            [](JobDraft const& d) { EXPECT_EQ(d.posted_at, std::nullopt); } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto draft = draft_of(posting_with(c.members));
        // Ends the test at the first case without a draft, since the check below dereferences it.
        ASSERT_TRUE(draft);
        c.check(*draft);
    }
}

TEST(Lever, DropsPostingsWithoutAJobPage)
{
    // The job page is tested for being empty, not for being blank, and its text is kept untrimmed.
    auto spaced = draft_of(R"({"id":"p1","hostedUrl":" "})");
    ASSERT_TRUE(spaced) << "a single space is a job page";
    EXPECT_EQ(spaced->url, " ");

    auto fake = fakes::fake_http();
    // The three ways of having no job page: absent, empty and null. Dropping all postings leaves
    // an empty board, which is a success and not an error.
    fake.transport->on_get(
        board_url, Answer::json(R"([{"id":"a"},{"id":"b","hostedUrl":""},{"id":"c","hostedUrl":null}])"));
    EXPECT_EQ(lever::fetch(fake.http, "acme", "Acme", false), std::vector<JobDraft> {});

    fake.transport->on_get(board_url, Answer::json("[]"));
    EXPECT_EQ(lever::fetch(fake.http, "acme", "Acme", false), std::vector<JobDraft> {});
}

// One malformed posting fails the whole board, even after a good one as in the first case, so a
// caller never gets part of a board. Null is not treated alike everywhere: it is accepted for a
// salary range, a job page or a list's content, but not for categories, lists or places.
TEST(Lever, FailsTheBoardOnAnyFailure)
{
    struct Case {
        std::string_view name;
        Answer answer;
        std::string message;
    };
    std::string const decode_error(http::decode_error);
    Case const cases[] = {
        { "a posting without an id",
            Answer::json(std::string("[").append(posting_with("")) + R"(,{"hostedUrl":"https://x"}])"),
            decode_error },
        { "a number for a text", Answer::json(std::string("[").append(posting_with(R"("text":5)")) + "]"),
            decode_error },
        { "null categories",
            Answer::json(std::string("[").append(posting_with(R"("categories":null)")) + "]"), decode_error },
        { "null lists", Answer::json(std::string("[").append(posting_with(R"("lists":null)")) + "]"),
            decode_error },
        { "null places",
            Answer::json(
                std::string("[").append(posting_with(R"("categories":{"allLocations":null})")) + "]"),
            decode_error },
        { "a key given twice",
            Answer::json(std::string("[").append(posting_with(R"("text":"a","text":"b")")) + "]"),
            decode_error },
        { "a fractional creation time",
            Answer::json(std::string("[").append(posting_with(R"("createdAt":1.5)")) + "]"), decode_error },
        { "an object for the list", Answer::json(R"({"postings":[]})"), decode_error },
        { "a body that is not JSON", Answer::json("<html>"), decode_error },
        { "a missing board", Answer::status_only(404), "HTTP 404 Not Found" },
        { "a redirect", Answer::status_only(301), "HTTP 301 redirect refused" },
        { "no answer", Answer::failing(Stage::Sending, "connection refused"),
            "error sending request for url (https://api.lever.co/v0/postings/acme): connection refused" },
    };
    for (auto const& c : cases) {
        // A new fake for each case keeps the answers apart, as they are all registered under the
        // same URL.
        auto fake = fakes::fake_http();
        fake.transport->on_get(board_url, c.answer);
        auto drafts = lever::fetch(fake.http, "acme", "Acme", false);
        // The error may be read only once the fetch is known to have failed.
        ASSERT_FALSE(drafts) << c.name;
        EXPECT_EQ(drafts.error().message(), c.message) << c.name;
    }
}
