/*
 * Drives the Ashby adapter over a fake transport and compares whole drafts with the expected ones,
 * so a change in a single field fails. A JSON body goes in through fetch_acme, which records it
 * for the GET of acme_url, and the fetched result goes to the board_answers checks. The mapping
 * table starts each case from bare_draft and states just what the posting's extra members change.
 * The later tests cover outcomes for the board as a whole: an empty list, an undecodable body, a
 * failed request, and a slug refused before a request is sent.
 */
#include <kestrune_sources/ashby.hpp>

#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "board_answers.hpp"
#include <kestrune_sources/fetch.hpp>
#include <kestrune_sources_testing/fake_transport.hpp>

using namespace kestrune_sources;
using board_answers::expect_drafts;
using fakes::Answer;
using kestrune_core::Timestamp;

namespace {

// Answers are recorded for this exact text and fetch_with_one_answer compares it with the URL
// requested, so the slug's place in the path and the includeCompensation query are both pinned
// here.
constexpr std::string_view acme_url
    = "https://api.ashbyhq.com/posting-api/job-board/acme?includeCompensation=true";

// The board "acme" of Acme, over `http`.
Result<std::vector<JobDraft>> fetch_board(Http const& http)
{
    // Calls the adapter directly, while the first test goes by provider name. The signature fits
    // board_answers::Fetch, so the function itself can be handed to the shared checks.
    return ashby::fetch(http, "acme", "Acme");
}

// Builds a new fake on each call, so a table of cases can call it repeatedly without an earlier
// answer being served again.
Result<std::vector<JobDraft>> fetch_acme(std::string body)
{
    auto fake = fakes::fake_http();
    fake.transport->on_get(acme_url, Answer::json(std::move(body)));
    return fetch_board(fake.http);
}

// The draft of a posting that has only a link.
JobDraft bare_draft()
{
    // Has to agree with the posting built in MapsEachPostingByItsRules: the same link and no id. A
    // missing title, location or description becomes empty text, while the other optional fields
    // stay none.
    return JobDraft {
        .url = "https://jobs.ashbyhq.com/acme/1",
        .source = "ashby",
        .board = "acme",
        .external_id = std::nullopt,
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
}

} // namespace

TEST(Ashby, FetchesTheBoardAndMapsEveryListedPosting)
{
    auto result = board_answers::fetch_with_one_answer(acme_url,
        Answer::json(fakes::read_fixture(KESTRUNE_TEST_DATA_DIR "/ashby/board.json")),
        [](Http const& http) { return fetch(http, "ashby", "acme", "Acme GmbH", {}); });

    // The whole list is compared, so a posting too many or in another order fails. "Berlin" and
    // "berlin" both stay in the location, since repeated places are matched by exact case. The
    // description keeps its outer spaces, and the maximum of 90000.5 shows that an amount may have
    // a fraction.
    expect_drafts(result,
        {
            JobDraft {
                .url = "https://jobs.ashbyhq.com/acme/3f7c1d2e-0001",
                .source = "ashby",
                .board = "acme",
                .external_id = "3f7c1d2e-0001",
                .company = "Acme GmbH",
                .title = "Product Engineer",
                .location = "Berlin \u00B7 Munich \u00B7 berlin",
                .remote = false,
                .employment_type = "FullTime",
                .department = "Engineering",
                .description = "  Build things.\nShip them.  ",
                .salary = Salary { .min = 70000, .max = 90000.5, .currency = "EUR", .period = "year" },
                .posted_at = *Timestamp::parse_rfc3339("2024-03-05T10:00:00Z"),
            },
            JobDraft {
                .url = "https://jobs.ashbyhq.com/acme/3f7c1d2e-0003",
                .source = "ashby",
                .board = "acme",
                .external_id = "3f7c1d2e-0003",
                .company = "Acme GmbH",
                .title = "Support Specialist",
                .location = "",
                .remote = true,
                .employment_type = std::nullopt,
                .department = "Customer",
                .description = "Help customers.",
                .salary = std::nullopt,
                .posted_at = std::nullopt,
            },
        });
}

TEST(Ashby, MapsEachPostingByItsRules)
{
    // `posting` is pasted as text right after the link, so unless empty it must start with a
    // comma. `expect` edits a bare draft into the wanted one; an empty lambda means that the
    // member changes nothing.
    struct Case {
        std::string_view label;
        std::string posting; // the members after "jobUrl"
        std::function<void(JobDraft&)> expect;
    };
    // Places are joined with " · " after exact repeats are dropped: Oslo three times gives "Oslo",
    // yet an empty place followed by Oslo gives " · Oslo". A secondary entry without a location
    // adds nothing. For the department, null or absent falls back to the team, but empty text does
    // not. A plain description of spaces gives way to the HTML one, whose two paragraphs become
    // "A\n\nB".
    Case const cases[] = {
        { "nothing else", "", [](JobDraft&) {} },
        { "listed", R"(,"isListed":true)", [](JobDraft&) {} },
        { "listing null", R"(,"isListed":null)", [](JobDraft&) {} },
        { "two secondary places only",
            R"(,"secondaryLocations":[{"location":"Oslo"},{},{"location":"Bergen"}])",
            [](JobDraft& d) { d.location = "Oslo \u00B7 Bergen"; } },
        { "repeated places",
            R"(,"location":"Oslo","secondaryLocations":[{"location":"Oslo"},{"location":"Oslo"}])",
            [](JobDraft& d) { d.location = "Oslo"; } },
        { "empty places are kept", R"(,"location":"","secondaryLocations":[{"location":"Oslo"}])",
            [](JobDraft& d) { d.location = " \u00B7 Oslo"; } },
        { "remote flag", R"(,"isRemote":true,"location":"Oslo")",
            [](JobDraft& d) {
                // The flag and the place are independent: the place stays "Oslo" although the job
                // is remote.
                d.location = "Oslo";
                d.remote = true;
            } },
        { "remote workplace beats a false flag", R"(,"isRemote":false,"workplaceType":"Remote")",
            [](JobDraft& d) { d.remote = true; } },
        { "workplace in other case", R"(,"workplaceType":"REMOTE")", [](JobDraft&) {} },
        { "remote word in a place", R"(,"workplaceType":"remote","location":"Remote - EU")",
            [](JobDraft& d) {
                // The draft is remote although no isRemote flag was sent, and the place keeps its
                // full text. The next case has the word in the title alone, which does not count.
                d.location = "Remote - EU";
                d.remote = true;
            } },
        { "remote word in the title only", R"(,"title":"Remote Support")",
            [](JobDraft& d) { d.title = "Remote Support"; } },
        { "team when no department", R"(,"team":"Platform")",
            [](JobDraft& d) { d.department = "Platform"; } },
        { "an empty department wins", R"(,"department":"","team":"Platform")",
            [](JobDraft& d) { d.department = ""; } },
        { "department null", R"(,"department":null,"team":"Platform")",
            [](JobDraft& d) { d.department = "Platform"; } },
        { "blank plain text", R"(,"descriptionPlain":"  ","descriptionHtml":"<p>A</p><p>B</p>")",
            [](JobDraft& d) { d.description = "A\n\nB"; } },
        { "blank plain text alone", R"(,"descriptionPlain":"\t")", [](JobDraft&) {} },
        { "unreadable date", R"(,"publishedAt":"yesterday")", [](JobDraft&) {} },
        { "date with offset", R"(,"publishedAt":"2024-03-05T12:00:00+02:00")",
            [](JobDraft& d) { d.posted_at = *Timestamp::parse_rfc3339("2024-03-05T10:00:00Z"); } },
        { "compensation null", R"(,"compensation":null)", [](JobDraft&) {} },
        { "no components", R"(,"compensation":{})", [](JobDraft&) {} },
        { "no salary component",
            R"(,"compensation":{"summaryComponents":[{"compensationType":"salary","minValue":1}]})",
            [](JobDraft&) {} },
        { "the first salary component",
            R"(,"compensation":{"summaryComponents":[{"compensationType":"Salary","interval":"1 HOUR","minValue":30},{"compensationType":"Salary","minValue":99}]})",
            [](JobDraft& d) {
                // The first component of type "Salary" is used and the second ignored, so the
                // minimum is 30 and not 99. "1 HOUR" is reduced to "hour". The type is matched by
                // case, as "salary" in the case before gives no salary.
                d.salary
                    = Salary { .min = 30, .max = std::nullopt, .currency = std::nullopt, .period = "hour" };
            } },
        { "a salary without amounts",
            R"(,"compensation":{"summaryComponents":[{"compensationType":"Salary","interval":"1 MONTH","currencyCode":"USD"}]})",
            [](JobDraft& d) {
                // A matching component gives a Salary even without amounts, so a draft that has a
                // salary may still have no number in it.
                d.salary = Salary {
                    .min = std::nullopt, .max = std::nullopt, .currency = "USD", .period = "month"
                };
            } },
        { "year before month",
            R"(,"compensation":{"summaryComponents":[{"compensationType":"Salary","interval":"MONTH_OR_YEAR","maxValue":5}]})",
            [](JobDraft& d) {
                // "MONTH_OR_YEAR" contains both words, so this result fixes which one wins when an
                // interval fits more than one period.
                d.salary
                    = Salary { .min = std::nullopt, .max = 5, .currency = std::nullopt, .period = "year" };
            } },
        { "an interval in lower case is kept",
            R"(,"compensation":{"summaryComponents":[{"compensationType":"Salary","interval":"1 year","minValue":5}]})",
            [](JobDraft& d) {
                // Lower-case "year" is not recognised, so the interval passes through as it came,
                // with its leading "1 ", instead of being dropped.
                d.salary
                    = Salary { .min = 5, .max = std::nullopt, .currency = std::nullopt, .period = "1 year" };
            } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        // Made anew for each case, because `expect` changes it in place and an edit must not carry
        // over into the next case.
        auto expected = bare_draft();
        c.expect(expected);
        // Doubled braces are literal ones to fmt, and the single pair takes the posting:
        // `,"isListed":true` ends up inside the same object as the jobUrl.
        expect_drafts(fetch_acme(fmt::format(
                          R"({{"jobs":[{{"jobUrl":"https://jobs.ashbyhq.com/acme/1"{}}}]}})", c.posting)),
            { expected });
    }
}

TEST(Ashby, SkipsUnlistedPostingsAndPostingsWithoutALink)
{
    // Six postings go in and two come out. Posting 2 is unlisted, and 3, 4 and 5 have an absent,
    // empty or null link. A link of one space is not empty, so posting 6 stays, untrimmed. A
    // skipped posting does not fail the board.
    auto result = fetch_acme(R"({"jobs":[
        {"id":"1","jobUrl":"https://jobs.ashbyhq.com/acme/1"},
        {"id":"2","jobUrl":"https://jobs.ashbyhq.com/acme/2","isListed":false},
        {"id":"3"},
        {"id":"4","jobUrl":""},
        {"id":"5","jobUrl":null},
        {"id":"6","jobUrl":" "}]})");
    ASSERT_TRUE(result) << result.error().message();
    // Stops the test on a wrong count, as the lines below index both entries.
    ASSERT_EQ(result->size(), 2u);
    EXPECT_EQ((*result)[0].external_id, "1");
    EXPECT_EQ((*result)[1].external_id, "6");
    EXPECT_EQ((*result)[1].url, " ");
}

TEST(Ashby, AnswersWithoutPostingsGiveAnEmptyList)
{
    // An absent "jobs" member counts as no postings, whereas a null one fails the board in the
    // next test.
    for (std::string body : { "{}", R"({"jobs":[]})" }) {
        auto result = fetch_acme(body);
        ASSERT_TRUE(result) << body;
        EXPECT_TRUE(result->empty()) << body;
    }
}

TEST(Ashby, AnAnswerOfAnotherShapeFailsTheBoard)
{
    // One malformed posting fails the whole board instead of being skipped. Null is refused for
    // the lists here, although the table above accepts it for isListed, department and
    // compensation. Values are not converted: "yes" is no boolean and 7 is no id. A member given
    // twice is refused too.
    board_answers::expect_undecodable(acme_url, fetch_board,
        {
            R"({"jobs":null})",
            R"({"jobs":[{"jobUrl":"https://jobs.ashbyhq.com/acme/1","secondaryLocations":null}]})",
            R"({"jobs":[{"jobUrl":"https://jobs.ashbyhq.com/acme/1","compensation":{"summaryComponents":null}}]})",
            R"({"jobs":[{"jobUrl":"https://jobs.ashbyhq.com/acme/1","isRemote":"yes"}]})",
            R"({"jobs":[{"jobUrl":"https://jobs.ashbyhq.com/acme/1","compensation":{"summaryComponents":[{"minValue":"70000"}]}}]})",
            R"({"jobs":[{"id":7,"jobUrl":"https://jobs.ashbyhq.com/acme/1"}]})",
            R"({"jobs":[{"jobUrl":"https://jobs.ashbyhq.com/acme/1","jobUrl":"https://jobs.ashbyhq.com/acme/2"}]})",
        });
}

TEST(Ashby, FailuresOfTheRequestFailTheBoard)
{
    // fetch_board is passed and not fetch_acme, because the helper records its own answers on its
    // own fakes.
    board_answers::expect_shared_failures(acme_url, fetch_board);
}

TEST(Ashby, RefusesABadSlugWithoutARequest)
{
    // The slug becomes a path segment of the URL, so "?x=1" or "/../" in it would change which
    // address is asked. The lambda fills in the company, which FetchOf has no parameter for.
    board_answers::expect_invalid_slugs(
        [](Http const& http, std::string_view slug) { return ashby::fetch(http, slug, "Acme"); },
        { "", "acme..main", "acme?x=1", "acme/../other" });
}
