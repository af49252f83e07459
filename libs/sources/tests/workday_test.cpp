/*
 * Runs the Workday adapter against a fake transport, covering the paged listing, which is fetched
 * by POST, and the description of a single posting, fetched by GET. body_for and page_of produce
 * the request and answer of a page, tied together by the offset, so an answer is found when the
 * adapter sends exactly the expected body. draft_of sends one posting through the listing for the
 * field tests. The listing tests pass a fixed `now`, which gives relative ages exact results; the
 * dispatcher test has no such parameter and compares with the real clock.
 */
#include <kestrune_sources/workday.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "board_answers.hpp"
#include <kestrune_core/json.hpp>
#include <kestrune_sources/fetch.hpp>
#include <kestrune_sources_testing/fake_transport.hpp>

using namespace kestrune_sources;
using fakes::Answer;
using kestrune_core::Timestamp;
using kestrune_core::json::Json;
using Stage = http::TransportFailure::Stage;

namespace {

// Three parts joined by dots. The first two lead the host name, "acme.wd5.myworkdayjobs.com"; the
// first appears again in the API path, followed by the third.
constexpr std::string_view slug = "acme.wd5.External";
constexpr std::string_view list_url = "https://acme.wd5.myworkdayjobs.com/wday/cxs/acme/External/jobs";
// Seconds in a day. The type is signed because tests negate it to step back in time; an unsigned
// one would wrap.
constexpr std::int64_t day = 86'400;

// Fixed so that expected dates can be computed: three days back is 2026-03-07 at the same time of
// day.
Timestamp const now = Timestamp::parse_rfc3339("2026-03-10T08:30:15.250Z").value();

// The request body of page `page`, as the adapter must send it.
std::string body_for(std::uint64_t page)
{
    // Doubled braces are how fmt writes literal ones. The offset counts postings, not pages, so
    // page 2 asks from 40. The text must match the sent body character for character.
    return fmt::format(R"({{"appliedFacets":{{}},"limit":20,"offset":{},"searchText":""}})", page * 20);
}

// A generated list page: `count` postings numbered from `first`, and "total" when given.
std::string page_of(std::size_t first, std::size_t count, std::optional<std::uint64_t> total)
{
    auto postings = Json::array();
    // Numbering runs on across pages: first 40 and count 5 give R40 to R44. The paging test relies
    // on this to check order by index.
    for (auto n = first; n < first + count; ++n)
        postings.push_back({
            { "title", fmt::format("Engineer {}", n) },
            { "externalPath", fmt::format("/job/Berlin/Engineer_R{}", n) },
            { "locationsText", "Berlin" },
            { "postedOn", "Posted Today" },
            { "bulletFields", Json::array({ fmt::format("R{}", n), "Berlin" }) },
        });
    Json page = { { "jobPostings", postings } };
    // Without a value the key is left out altogether, since a null total is a decoding error and
    // not the same case.
    if (total)
        page["total"] = *total;
    return page.dump();
}

// The one draft of a first page holding only `posting` (a JSON object), dated from `now`.
std::optional<JobDraft> draft_of(std::string const& posting)
{
    // Lasts until the function returns, so failures reported by only_draft below also show the
    // posting.
    SCOPED_TRACE(posting);
    auto fake = fakes::fake_http();
    // One posting is fewer than the 20 asked for, so the fetch ends after this page and no second
    // answer is needed.
    fake.transport->on_post(
        list_url, body_for(0), Answer::json(R"({"total":1,"jobPostings":[)" + posting + "]}"));
    return board_answers::only_draft(workday::fetch(fake.http, slug, "Acme", now));
}

} // namespace

TEST(Workday, MapsAListedPosting)
{
    // The unknown key "unlisted" must be ignored. The posting has no remote flag either; the word
    // in "Berlin, Remote" is all that points to it.
    auto draft = draft_of(R"({"title":"Engineer","externalPath":"/job/Berlin/Engineer_R123",
        "locationsText":"Berlin, Remote","postedOn":"Posted 3 Days Ago","bulletFields":["R123","Berlin"],
        "unlisted":{"x":1}})");
    JobDraft const expected {
        .url = "https://acme.wd5.myworkdayjobs.com/External/job/Berlin/Engineer_R123",
        .source = "workday",
        .board = "acme.wd5.External",
        .external_id = "R123",
        .company = "Acme",
        .title = "Engineer",
        .location = "Berlin, Remote",
        .remote = true,
        .employment_type = std::nullopt,
        .department = std::nullopt,
        .description = "",
        .salary = std::nullopt,
        .posted_at = now.plus_seconds(-3 * day),
    };
    // An empty optional compares unequal to a draft, so a missing one fails here without a check
    // beforehand.
    EXPECT_EQ(draft, expected);
}

// Paging ends at whichever comes first: a page with fewer than 20 postings, a running count that
// reaches the total of the first page, or the tenth page.
TEST(Workday, PagesUntilAShortPageTheTotalOrTenPages)
{
    // Describes a generated answer; its position in the list gives the offset it is served at.
    struct PageAnswer {
        std::size_t count;
        std::optional<std::uint64_t> total;
    };
    struct Case {
        std::string_view name;
        std::vector<PageAnswer> pages; // every page the fetch must ask for
        std::size_t drafts;
    };
    // With a total of 45 the count goes 20, 40, 45, so offsets 0, 20 and 40 are asked for. A total
    // of 20 is met by one full page, and a missing total, read as 0, is met just as early. A page
    // of 19 stops the loop although 100 were announced. When page two says 1000, the 40 from page
    // one still holds. Ten full pages give 200 drafts, the upper limit.
    Case const cases[] = {
        { "a total of 45", { { 20, 45 }, { 20, 45 }, { 5, 45 } }, 45 },
        { "one full page of a total of 20", { { 20, 20 } }, 20 },
        { "a page of 19 ends the loop", { { 20, 100 }, { 19, 100 } }, 39 },
        { "no total reads as 0", { { 20, std::nullopt } }, 20 },
        { "later totals are ignored", { { 20, 40 }, { 20, 1000 } }, 40 },
        { "an empty site", { { 0, 0 } }, 0 },
        { "at most ten pages", std::vector<PageAnswer>(10, { 20, 1000 }), 200 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = fakes::fake_http();
        // Answers exist for just the pages a case expects; one request too many would find none.
        for (std::size_t p = 0; p < c.pages.size(); ++p)
            fake.transport->on_post(
                list_url, body_for(p), Answer::json(page_of(p * 20, c.pages[p].count, c.pages[p].total)));

        auto drafts = workday::fetch(fake.http, slug, "Acme", now);
        ASSERT_TRUE(drafts) << drafts.error().message();
        ASSERT_EQ(drafts->size(), c.drafts);
        // Ids were numbered from R0 in page order, so the index alone tells what each id must be.
        for (std::size_t n = 0; n < drafts->size(); ++n)
            EXPECT_EQ((*drafts)[n].external_id, fmt::format("R{}", n)) << "answer order";
        auto requests = fake.transport->requests();
        // Fatal, because the loop below uses the same index for requests and expected pages.
        ASSERT_EQ(requests.size(), c.pages.size());
        for (std::size_t p = 0; p < requests.size(); ++p) {
            EXPECT_EQ(requests[p].method, "POST");
            EXPECT_EQ(requests[p].body, body_for(p));
            // Compares the complete list, so an extra header or another order fails as well.
            EXPECT_EQ(requests[p].headers,
                (std::vector<http::Header> {
                    { "Accept", "application/json" }, { "Content-Type", "application/json" } }));
        }
    }
}

// Forty good postings have arrived by the time the third page fails, and they are given up: the
// caller gets the error and no partial list.
TEST(Workday, AFailedPageFailsTheWholeBoard)
{
    struct Case {
        std::string_view name;
        Answer third_page;
        std::string message;
    };
    // A later total has no influence on paging, yet a null one still fails, because the page is
    // decoded as a whole. A null bulletFields fails too, while an empty array is accepted
    // elsewhere in these tests.
    Case const cases[] = {
        { "a server error", Answer::status_only(500), "HTTP 500 Internal Server Error" },
        { "a redirect", Answer::status_only(302), "HTTP 302 redirect refused" },
        { "a null list", Answer::json(R"({"total":100,"jobPostings":null})"),
            std::string(http::decode_error) },
        { "a null total", Answer::json(R"({"total":null,"jobPostings":[]})"),
            std::string(http::decode_error) },
        { "null bullet fields",
            Answer::json(R"({"jobPostings":[{"externalPath":"/job/x","bulletFields":null}]})"),
            std::string(http::decode_error) },
        { "a posting that is not an object", Answer::json(R"({"jobPostings":["x"]})"),
            std::string(http::decode_error) },
        { "a body that is not JSON", Answer::json("<html></html>"), std::string(http::decode_error) },
        { "a broken connection", Answer::failing(Stage::ReadingBody, "connection reset"),
            fmt::format("error reading response body for url ({}): connection reset", list_url) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = fakes::fake_http();
        // The total of 100 and two full pages make the adapter go on to offset 40, where the
        // failing answer waits.
        fake.transport->on_post(list_url, body_for(0), Answer::json(page_of(0, 20, 100)));
        fake.transport->on_post(list_url, body_for(1), Answer::json(page_of(20, 20, 100)));
        fake.transport->on_post(list_url, body_for(2), c.third_page);

        auto drafts = workday::fetch(fake.http, slug, "Acme", now);
        ASSERT_FALSE(drafts);
        EXPECT_EQ(drafts.error().message(), c.message);
        // Three requests mean that the failed page was neither retried nor skipped in favour of a
        // fourth.
        EXPECT_EQ(fake.transport->requests().size(), 3u);
    }
}

TEST(Workday, RefusesBadSlugsBeforeAnyRequest)
{
    // A slug needs three non-empty parts, and "w5" is refused where "wd5" is accepted.
    board_answers::expect_invalid_slugs(
        [](Http const& http, std::string_view bad) { return workday::fetch(http, bad, "Acme", now); },
        { "acme.wd5", "acme.wd5.External.x", "acme.w5.External", ".wd5.External", "acme.wd5.", "acme..wd5" });

    // "_" passes the slug rule, but no host label may hold it.
    auto fake = fakes::fake_http();
    // This slug gets through the slug check and is stopped later by the host check, hence the
    // different message; both come before anything is sent.
    auto drafts = workday::fetch(fake.http, "ac_me.wd5.External", "Acme", now);
    ASSERT_FALSE(drafts);
    EXPECT_EQ(drafts.error().message(), "refusing to contact untrusted host \"ac_me.wd5.myworkdayjobs.com\"");
    EXPECT_TRUE(fake.transport->requests().empty());
}

TEST(Workday, ReadsThePostingsAgeInWords)
{
    struct Case {
        // Includes the quotes of a JSON string, so that a bare null can be written as a case too.
        std::string_view posted_on; // the JSON value
        std::optional<Timestamp> posted_at;
    };
    // The first number standing as its own word counts: "3 Days Ago, 5" gives 3, while "3days"
    // gives none. Pluses after the digits are dropped, and one sign before them is allowed, but
    // "+-3" is not a number. No-break and em spaces separate words as well. The count is
    // subtracted, so -2 lies two days ahead. The multiplied value for 106751991167300 days is
    // 9223372036854720000 seconds, which still fits 64 bits, but counting that far forward from
    // `now` does not. 3000000 days is some 8200 years, leaving the years 0 to 9999 in either
    // direction.
    Case const cases[] = {
        { R"("Posted Today")", now },
        { R"("POSTED TODAY")", now },
        { R"("Posted Yesterday")", now.plus_seconds(-day) },
        { R"("Posted 30+ Days Ago")", now.plus_seconds(-30 * day) },
        { R"("Posted +5 Days Ago")", now.plus_seconds(-5 * day) },
        { R"("Posted ++ 4++ Days Ago")", now.plus_seconds(-4 * day) },
        { R"("Posted 3 Days Ago, 5")", now.plus_seconds(-3 * day) },
        { R"("Posted\u00a07\u2003Days Ago")", now.plus_seconds(-7 * day) },
        { R"("Posted  \t 2 Days Ago ")", now.plus_seconds(-2 * day) },
        { R"("In -2 days")", now.plus_seconds(2 * day) },
        { R"("Posted 0 Days Ago")", now },
        { R"("Posted a while ago")", std::nullopt },
        { R"("Posted 3days ago")", std::nullopt },
        { R"("Posted +-3 Days Ago")", std::nullopt },
        { R"("+")", std::nullopt },
        { R"("")", std::nullopt },
        { R"("   ")", std::nullopt },
        { "null", std::nullopt },
        // A number beyond 64 bits is no number; one whose days overflow the seconds, or reach past the
        // years a time stamp is written in, leaves the date empty and keeps the posting.
        { R"("Posted 99999999999999999999 Days Ago")", std::nullopt },
        { R"("Posted 9223372036854775807 Days Ago")", std::nullopt },
        { R"("Posted -9223372036854775808 Days Ago")", std::nullopt },
        { R"("Posted 106751991167300 Days Ago")", std::nullopt },
        { R"("Posted 3000000 Days Ago")", std::nullopt },
        { R"("Posted -3000000 Days Ago")", std::nullopt },
        { R"("Posted -106751991167300 Days Ago")", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.posted_on);
        auto draft
            = draft_of(fmt::format(R"({{"title":"T","externalPath":"/job/x","postedOn":{}}})", c.posted_on));
        // The posting has to survive even when its age cannot be read; a bad age costs the date,
        // not the draft.
        ASSERT_TRUE(draft);
        EXPECT_EQ(draft->posted_at, c.posted_at);
    }
    // A missing postedOn behaves like null.
    auto draft = draft_of(R"({"externalPath":"/job/x"})");
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->posted_at, std::nullopt);
}

// The path must begin with "/job/" exactly, including case and leading slash. A posting that fails
// this, or has a null or missing path, is skipped without failing the board.
TEST(Workday, KeepsOnlyPostingsUnderJob)
{
    struct Case {
        std::string_view posting;
        bool kept;
    };
    Case const cases[] = {
        { R"({"title":"T","externalPath":"/job/Berlin/Engineer_R123"})", true },
        { R"({"externalPath":"/job/"})", true },
        { R"({"title":"T","externalPath":"/details/x"})", false },
        { R"({"title":"T","externalPath":"/Job/x"})", false },
        { R"({"title":"T","externalPath":"job/x"})", false },
        { R"({"title":"T","externalPath":null})", false },
        { R"({"title":"T"})", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.posting);
        auto fake = fakes::fake_http();
        // No total is sent, which reads as 0, so one request settles the case.
        fake.transport->on_post(
            list_url, body_for(0), Answer::json(fmt::format(R"({{"jobPostings":[{}]}})", c.posting)));
        auto drafts = workday::fetch(fake.http, slug, "Acme", now);
        ASSERT_TRUE(drafts) << drafts.error().message();
        EXPECT_EQ(drafts->size(), c.kept ? 1u : 0u);
    }

    // Shows the defaults of a posting with nothing but a path: empty title and location, but an
    // unset id, since there is no first bullet to take it from.
    auto bare = draft_of(R"({"externalPath":"/job/x","bulletFields":[]})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->title, "");
    EXPECT_EQ(bare->location, "");
    EXPECT_FALSE(bare->remote);
    EXPECT_EQ(bare->external_id, std::nullopt);
}

TEST(Workday, TheDispatcherPassesTheSlugAndTheCompany)
{
    auto fake = fakes::fake_http();
    fake.transport->on_post(list_url, body_for(0), Answer::json(page_of(0, 2, 2)));
    // Read before the fetch so that it is a lower bound for the time the adapter picks by itself.
    auto before = Timestamp::now();
    auto drafts = fetch(fake.http, "workday", slug, "Acme Inc", {});
    ASSERT_TRUE(drafts) << drafts.error().message();
    ASSERT_EQ(drafts->size(), 2u);
    EXPECT_EQ(drafts->front().company, "Acme Inc");
    EXPECT_EQ(drafts->front().board, std::string(slug));
    // Production dates from the current time.
    ASSERT_TRUE(drafts->front().posted_at);
    // Not an exact comparison, because the adapter reads the clock later; "Posted Today" subtracts
    // nothing from that reading.
    EXPECT_GE(*drafts->front().posted_at, before);
}

namespace {

constexpr std::string_view job_url = "https://acme.wd5.myworkdayjobs.com/External/job/Berlin/Engineer_R123";
// The same posting as job_url, with "/wday/cxs/acme" put in front of "/External". The adapter has
// to derive this address from the public link.
constexpr std::string_view detail_url
    = "https://acme.wd5.myworkdayjobs.com/wday/cxs/acme/External/job/Berlin/Engineer_R123";

} // namespace

TEST(WorkdayDescription, ReadsThePostingsDetail)
{
    struct Case {
        std::string_view detail;
        // Unset means that the request succeeded but there is no text to show, which is not an
        // error.
        std::optional<std::string> text;
    };
    // The time type comes first, followed by a blank line, then the description as plain text. An
    // empty time type adds no blank line, but a time type without a description keeps its own,
    // giving "Full time\n\n". If nothing visible is left, as with "<br>" and " ", the result is
    // unset and not a string of blanks.
    Case const cases[] = {
        { R"({"jobPostingInfo":{"jobDescription":"<p>Build &amp; ship</p><ul><li>C++</li></ul>","timeType":"Full time"}})",
            "Full time\n\nBuild & ship\n\n• C++" },
        { R"({"jobPostingInfo":{"jobDescription":"<p>Build</p>"}})", "Build" },
        { R"({"jobPostingInfo":{"jobDescription":"<p>Build</p>","timeType":""}})", "Build" },
        { R"({"jobPostingInfo":{"timeType":"Full time"}})", "Full time\n\n" },
        { R"({"jobPostingInfo":{"jobDescription":null,"timeType":null}})", std::nullopt },
        { R"({"jobPostingInfo":{}})", std::nullopt },
        { R"({"jobPostingInfo":{"jobDescription":"<br>","timeType":" "}})", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.detail);
        auto fake = fakes::fake_http();
        fake.transport->on_get(detail_url, Answer::json(std::string(c.detail)));
        auto text = fetch_description(fake.http, "workday", slug, job_url);
        ASSERT_TRUE(text) << text.error().message();
        // Two layers are unwrapped: the result was checked above, and what it holds is itself
        // optional.
        EXPECT_EQ(*text, c.text);
        EXPECT_EQ(fake.transport->count("GET", detail_url), 1u);
    }
}

TEST(WorkdayDescription, AsksNothingForALinkOutsideTheSite)
{
    // One fake can serve all the links, since none of them may cause a request.
    auto fake = fakes::fake_http();
    // The non-empty links each break one part of the expected prefix: first host label, second
    // label, site, "/job/" folder, its closing slash, or the scheme. They give a success without
    // text, so a foreign link is not reported as a failure.
    for (std::string_view url : { "https://other.wd5.myworkdayjobs.com/External/job/x",
             "https://acme.wd1.myworkdayjobs.com/External/job/x",
             "https://acme.wd5.myworkdayjobs.com/Internal/job/x",
             "https://acme.wd5.myworkdayjobs.com/External/details/x",
             "https://acme.wd5.myworkdayjobs.com/External/job",
             "http://acme.wd5.myworkdayjobs.com/External/job/x", "" }) {
        auto text = workday::fetch_description(fake.http, slug, url);
        ASSERT_TRUE(text) << url;
        EXPECT_EQ(*text, std::nullopt) << url;
    }
    EXPECT_TRUE(fake.transport->requests().empty());
}

TEST(WorkdayDescription, Failures)
{
    struct Case {
        std::string_view name;
        std::string_view board;
        // Unset where the board is refused before any request; it also decides the expected
        // request count below.
        std::optional<Answer> answer;
        std::string message;
    };
    // A null or missing jobPostingInfo is a decoding error, whereas an empty object there is a
    // valid posting without text. A 404 is passed on as an error and not turned into an unset
    // description.
    Case const cases[] = {
        { "a bad board", "acme.wd5", std::nullopt, "invalid board slug \"acme.wd5\"" },
        { "no posting info", slug, Answer::json(R"({"jobPostingInfo":null})"),
            std::string(http::decode_error) },
        { "a missing posting info", slug, Answer::json(R"({"other":1})"), std::string(http::decode_error) },
        { "a number for the description", slug, Answer::json(R"({"jobPostingInfo":{"jobDescription":1}})"),
            std::string(http::decode_error) },
        { "a missing posting", slug, Answer::status_only(404), "HTTP 404 Not Found" },
        { "a redirect", slug, Answer::status_only(301), "HTTP 301 redirect refused" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = fakes::fake_http();
        if (c.answer)
            fake.transport->on_get(detail_url, *c.answer);
        auto text = workday::fetch_description(fake.http, c.board, job_url);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().message(), c.message);
        EXPECT_EQ(fake.transport->requests().size(), c.answer ? 1u : 0u);
    }
}
