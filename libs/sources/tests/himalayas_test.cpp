/*
 * Runs the board's search against a fake transport and compares the drafts that come back. A test
 * registers a JSON body under the exact URL it expects, calls the fetch, and checks the drafts or
 * the error. Because the answer is tied to the URL, a wrongly built address fails as an unexpected
 * request. The tables start from one minimal hit, so a case states only what its own member
 * changes. Later tests cover which links are taken, which answers count as empty, and which fail
 * the whole board.
 */
#include <kestrune_sources/himalayas.hpp>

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

// The query is written here already form encoded, with the space as a plus. The helpers answer at
// this address only, so a change to the parameters, their order or the limit has to be made here
// too.
constexpr std::string_view designer_url
    = "https://himalayas.app/jobs/api/search?q=product+designer&limit=100";

// The search for "product designer", over `http`.
Result<std::vector<JobDraft>> fetch_board(Http const& http)
{
    return himalayas::fetch(http, "product designer");
}

// Builds a new fake on each call, so no answer or recorded request carries over from one table
// case to the next.
Result<std::vector<JobDraft>> fetch_designer(std::string body)
{
    auto fake = fakes::fake_http();
    fake.transport->on_get(designer_url, Answer::json(std::move(body)));
    return fetch_board(fake.http);
}

// The draft of a hit that has only a link on the site.
JobDraft bare_draft()
{
    // The baseline for the mapping table: a hit without place restrictions counts as open to
    // anywhere, missing texts become empty strings, and missing optional values stay unset.
    return JobDraft {
        .url = "https://himalayas.app/companies/acme/jobs/1",
        .source = "himalayas",
        .board = "product designer",
        .external_id = std::nullopt,
        .company = "",
        .title = "",
        .location = "Remote \u00B7 Anywhere",
        .remote = true,
        .employment_type = std::nullopt,
        .department = std::nullopt,
        .description = "",
        .salary = std::nullopt,
        .posted_at = std::nullopt,
    };
}

} // namespace

TEST(Himalayas, SearchesTheSiteAndMapsEveryHitOnIt)
{
    // A company configured on a search board is not passed on: every hit names its own.
    auto result = board_answers::fetch_with_one_answer(designer_url,
        Answer::json(fakes::read_fixture(KESTRUNE_TEST_DATA_DIR "/himalayas/search.json")),
        [](Http const& http) {
            // Goes through the general fetch, which picks the board by its name, rather than
            // calling himalayas::fetch, so the choice by name is covered as well.
            return fetch(http, "himalayas", "product designer", "Configured Company", {});
        });

    // Both drafts carry the same moment: 1709632800 seconds is 2024-03-05T10:00:00Z. The second
    // hit shows that an absent company stays empty even though one was configured.
    expect_drafts(result,
        {
            JobDraft {
                .url = "https://himalayas.app/companies/northwind/jobs/senior-product-designer",
                .source = "himalayas",
                .board = "product designer",
                .external_id = std::nullopt,
                .company = "Northwind",
                .title = "Senior Product Designer",
                .location = "Remote \u00B7 United States, Canada",
                .remote = true,
                .employment_type = "Full Time",
                .department = std::nullopt,
                .description = "You will own the editor.\n\n• Figma",
                .salary = Salary { .min = 90000, .max = 120000.5, .currency = "USD", .period = "year" },
                .posted_at = Timestamp::from_unix_seconds(1709632800),
            },
            JobDraft {
                .url = "https://himalayas.app/companies/contoso/jobs/growth-designer",
                .source = "himalayas",
                .board = "product designer",
                .external_id = std::nullopt,
                .company = "",
                .title = "Product Designer, Growth",
                .location = "Remote \u00B7 Anywhere",
                .remote = true,
                .employment_type = std::nullopt,
                .department = std::nullopt,
                .description = "",
                .salary = std::nullopt,
                .posted_at = *Timestamp::parse_rfc3339("2024-03-05T10:00:00Z"),
            },
        });
}

TEST(Himalayas, SendsTheWholeQueryFormEncoded)
{
    struct Case {
        std::string_view query;
        std::string_view url;
    };
    // Reserved characters must be escaped so that the query stays inside its own parameter:
    // "q=1&limit=5#x" becomes q%3D1%26limit%3D5%23x and the real limit remains 100. Outer spaces
    // are sent too, as pluses, and "@" is plain text here, not a mark between terms and place. A
    // letter outside ASCII is escaped byte by byte in UTF-8, so é gives %C3%A9.
    Case const cases[] = {
        { "product designer", "https://himalayas.app/jobs/api/search?q=product+designer&limit=100" },
        { "designer @ Berlin", "https://himalayas.app/jobs/api/search?q=designer+%40+Berlin&limit=100" },
        { " c++ & go ", "https://himalayas.app/jobs/api/search?q=+c%2B%2B+%26+go+&limit=100" },
        { "q=1&limit=5#x", "https://himalayas.app/jobs/api/search?q=q%3D1%26limit%3D5%23x&limit=100" },
        { "développeur", "https://himalayas.app/jobs/api/search?q=d%C3%A9veloppeur&limit=100" },
    };
    for (auto const& c : cases) {
        auto fake = fakes::fake_http();
        // A link on the site is all a hit needs to become a draft, which gives the checks below
        // one board name to read.
        fake.transport->on_get(c.url, Answer::json(R"({"jobs":[{"guid":"https://himalayas.app/x"}]})"));
        auto result = himalayas::fetch(fake.http, c.query);
        ASSERT_TRUE(result) << c.query << ": " << result.error().message();
        ASSERT_EQ(result->size(), 1u);
        // The draft keeps the query as it was typed, not the encoded form.
        EXPECT_EQ(result->front().board, c.query);
        auto requests = fake.transport->requests();
        // One request is the whole search; no further page is asked for.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].url, c.url);
    }
}

TEST(Himalayas, MapsEachHitByItsRules)
{
    struct Case {
        std::string_view label;
        std::string hit; // the members after "guid"
        // Changes a copy of the bare draft into the expected one. An empty function therefore
        // claims that the member leaves no trace in the draft.
        std::function<void(JobDraft&)> expect;
    };
    // A publication date may be whole Unix seconds, the same as text, or a date text; -86400 is
    // one day before 1970. Any other value tried here just leaves the date unset: 1709632800000
    // taken as seconds lies past the year 9999, and 9223372036854775808 is one more than a signed
    // 64-bit integer holds. This tolerance belongs to the date alone, as a wrongly typed salary or
    // link fails the whole answer.
    Case const cases[] = {
        { "nothing else", "", [](JobDraft&) {} },
        { "places", R"(,"locationRestrictions":["Germany","France"])",
            [](JobDraft& d) { d.location = "Remote \u00B7 Germany, France"; } },
        { "no places", R"(,"locationRestrictions":[])", [](JobDraft&) {} },
        { "Unix seconds", R"(,"pubDate":0)",
            [](JobDraft& d) { d.posted_at = Timestamp::from_unix_seconds(0); } },
        { "seconds before 1970", R"(,"pubDate":-86400)",
            [](JobDraft& d) { d.posted_at = *Timestamp::parse_rfc3339("1969-12-31T00:00:00Z"); } },
        { "milliseconds beyond the year 9999", R"(,"pubDate":1709632800000)", [](JobDraft&) {} },
        { "an integer beyond 64 bits", R"(,"pubDate":9223372036854775808)", [](JobDraft&) {} },
        { "a fraction", R"(,"pubDate":1709632800.5)", [](JobDraft&) {} },
        { "a date text", R"(,"pubDate":"2024-03-05 10:00:00")",
            [](JobDraft& d) { d.posted_at = *Timestamp::parse_rfc3339("2024-03-05T10:00:00Z"); } },
        { "seconds as text", R"(,"pubDate":"1709632800")",
            [](JobDraft& d) { d.posted_at = Timestamp::from_unix_seconds(1709632800); } },
        { "an unreadable text", R"(,"pubDate":"recently")", [](JobDraft&) {} },
        { "a boolean", R"(,"pubDate":true)", [](JobDraft&) {} },
        { "an object", R"(,"pubDate":{"seconds":1})", [](JobDraft&) {} },
        { "null", R"(,"pubDate":null)", [](JobDraft&) {} },
        { "a zero minimum alone", R"(,"minSalary":0)",
            [](JobDraft& d) {
                // Zero is an amount like any other and must not be taken for a missing one, so a
                // salary is still made.
                d.salary = Salary {
                    .min = 0, .max = std::nullopt, .currency = std::nullopt, .period = std::nullopt
                };
            } },
        { "a maximum alone", R"(,"maxSalary":50,"minSalary":null,"currency":"EUR")",
            [](JobDraft& d) {
                // One amount is enough for a salary, and a null minimum counts as absent. Without
                // either amount, the currency and period are dropped, as the next case shows.
                d.salary
                    = Salary { .min = std::nullopt, .max = 50, .currency = "EUR", .period = std::nullopt };
            } },
        { "no amounts", R"(,"currency":"EUR","salaryPeriod":"annual")", [](JobDraft&) {} },
        { "a monthly period is kept", R"(,"minSalary":1,"salaryPeriod":"monthly")",
            [](JobDraft& d) {
                d.salary
                    = Salary { .min = 1, .max = std::nullopt, .currency = std::nullopt, .period = "monthly" };
            } },
        { "Annual with a capital is kept", R"(,"minSalary":1,"salaryPeriod":"Annual")",
            [](JobDraft& d) {
                // The period is compared with its case, so this spelling passes through unchanged.
                d.salary
                    = Salary { .min = 1, .max = std::nullopt, .currency = std::nullopt, .period = "Annual" };
            } },
        { "the texts",
            R"(,"title":"Designer","companyName":"Acme","employmentType":"Contractor","description":"<p>Hi &amp; bye</p>")",
            [](JobDraft& d) {
                d.title = "Designer";
                d.company = "Acme";
                d.employment_type = "Contractor";
                // The description arrives as HTML: the tags go and the entity &amp; becomes a
                // plain ampersand.
                d.description = "Hi & bye";
            } },
    };
    for (auto const& c : cases) {
        // The comparison happens inside a helper, so the label is what tells a failure's case.
        SCOPED_TRACE(c.label);
        auto expected = bare_draft();
        c.expect(expected);
        // Doubled braces are literal braces to fmt. The added text brings its own leading comma,
        // so an empty one still leaves valid JSON.
        expect_drafts(
            fetch_designer(fmt::format(
                R"({{"jobs":[{{"guid":"https://himalayas.app/companies/acme/jobs/1"{}}}]}})", c.hit)),
            { expected });
    }
}

TEST(Himalayas, TakesOnlyHitsWhoseLinkIsOnTheSite)
{
    struct Case {
        std::string_view links;
        // None means that the hit is skipped without failing the others.
        std::optional<std::string_view> url;
    };
    Case const cases[] = {
        { R"("guid":"https://himalayas.app/j/1","applicationLink":"https://acme.example/apply")",
            "https://himalayas.app/j/1" },
        { R"("guid":"https://acme.example/j/1","applicationLink":"https://himalayas.app/j/1")",
            std::nullopt },
        { R"("guid":null,"applicationLink":"https://himalayas.app/j/1")", "https://himalayas.app/j/1" },
        { R"("applicationLink":"https://himalayas.app/j/1")", "https://himalayas.app/j/1" },
        { R"("guid":"https://himalayas.app/")", "https://himalayas.app/" },
        { R"("guid":"https://himalayas.app")", std::nullopt },
        { R"("guid":"https://himalayas.app.evil.example/j/1")", std::nullopt },
        { R"("guid":"https://Himalayas.app/j/1")", std::nullopt },
        { R"("guid":"http://himalayas.app/j/1")", std::nullopt },
        { R"("guid":"")", std::nullopt },
        { R"("title":"no link")", std::nullopt },
    };
    for (auto const& c : cases) {
        auto result = fetch_designer(fmt::format(R"({{"jobs":[{{{}}}]}})", c.links));
        ASSERT_TRUE(result) << c.links << ": " << result.error().message();
        ASSERT_EQ(result->size(), c.url ? 1u : 0u) << c.links;
        if (c.url) {
            EXPECT_EQ(result->front().url, *c.url);
        }
    }
}

TEST(Himalayas, AnswersWithoutHitsGiveAnEmptyList)
{
    // A missing list means no hits, just like an empty one. A null list is different and fails the
    // board, as the next test shows.
    for (std::string body : { "{}", R"({"jobs":[]})" }) {
        auto result = fetch_designer(body);
        ASSERT_TRUE(result) << body;
        EXPECT_TRUE(result->empty()) << body;
    }
}

TEST(Himalayas, AnAnswerOfAnotherShapeFailsTheBoard)
{
    // One bad member in one hit is enough to lose the whole answer; there is no partial list. A
    // repeated key fails too, even for the date, whose odd values are otherwise ignored.
    board_answers::expect_undecodable(designer_url, fetch_board,
        {
            R"({"jobs":null})",
            R"({"jobs":[{"guid":"https://himalayas.app/j/1","locationRestrictions":null}]})",
            R"({"jobs":[{"guid":"https://himalayas.app/j/1","locationRestrictions":["Spain",7]}]})",
            R"({"jobs":[{"guid":"https://himalayas.app/j/1","minSalary":"90000"}]})",
            R"({"jobs":[{"guid":7}]})",
            R"({"jobs":[{"guid":"https://himalayas.app/j/1","pubDate":1,"pubDate":2}]})",
        });
}

TEST(Himalayas, FailuresOfTheRequestFailTheBoard)
{
    board_answers::expect_shared_failures(designer_url, fetch_board);
}

TEST(Himalayas, RefusesABadQueryWithoutARequest)
{
    // The refused queries are an empty one, one of white space only, where U+3000 is the wide
    // ideographic space, one with a control character inside, and one of 121 characters.
    std::string const too_long(121, 'a');
    board_answers::expect_invalid_slugs(
        [](Http const& http, std::string_view query) { return himalayas::fetch(http, query); },
        { "", " \u3000 ", "design\ter", too_long });
}
