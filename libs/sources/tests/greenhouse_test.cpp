/*
 * Feeds canned board answers through a fake transport to the Greenhouse adapter and compares the
 * job drafts that come out. Most tests go through `fetch_acme`, which serves one JSON body at the
 * board's URL and runs the adapter on it. The mapping cases start from `bare_draft` and change
 * only the fields a rule affects, so a side effect on another field shows up as well. Malformed
 * answers, failed requests and bad slugs are handed to helpers shared with the other board tests.
 */
#include <kestrune_sources/greenhouse.hpp>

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

// The fake answers at this address, so the slug's place in the path and the `content=true`
// parameter are part of what the tests pin down.
constexpr std::string_view acme_url = "https://boards-api.greenhouse.io/v1/boards/acme/jobs?content=true";

// The result is dereferenced without a check, so pass only well-formed RFC 3339 literals.
Timestamp at(std::string_view rfc3339)
{
    return *Timestamp::parse_rfc3339(rfc3339);
}

// The draft of a posting that has only an id and a link.
JobDraft bare_draft()
{
    // The baseline for the mapping cases: missing text fields become empty strings, while a
    // missing department or date becomes `nullopt`. The id and link must match the ones written
    // into the JSON in `MapsEachPostingByItsRules`.
    return JobDraft {
        .url = "https://job-boards.greenhouse.io/acme/jobs/1",
        .source = "greenhouse",
        .board = "acme",
        .external_id = "1",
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

// The board "acme" of Acme, over `http`.
Result<std::vector<JobDraft>> fetch_board(Http const& http)
{
    return greenhouse::fetch(http, "acme", "Acme");
}

// Makes a new fake for each call, so no answer or recorded request carries over between the cases
// of a loop.
Result<std::vector<JobDraft>> fetch_acme(std::string body)
{
    auto fake = fakes::fake_http();
    fake.transport->on_get(acme_url, Answer::json(std::move(body)));
    return fetch_board(fake.http);
}

} // namespace

TEST(Greenhouse, FetchesTheBoardAndMapsEveryPostingWithALink)
{
    // Through the dispatcher, which hands the adapter the slug and the configured company.
    auto result = board_answers::fetch_with_one_answer(acme_url,
        Answer::json(fakes::read_fixture(KESTRUNE_TEST_DATA_DIR "/greenhouse/jobs.json")),
        [](Http const& http) { return fetch(http, "greenhouse", "acme", "Acme Inc.", {}); });

    // The company is the configured "Acme Inc.", not the slug "acme", which goes into `board`. The
    // second posting shows the defaults beside a full one: no place, no department and an empty
    // description.
    expect_drafts(result,
        {
            JobDraft {
                .url = "https://job-boards.greenhouse.io/acme/jobs/4012345",
                .source = "greenhouse",
                .board = "acme",
                .external_id = "4012345",
                .company = "Acme Inc.",
                .title = "Senior Backend Engineer",
                .location = "Remote (US)",
                .remote = true,
                .employment_type = std::nullopt,
                .department = "Engineering",
                .description = "Build the platform.\n\n• Go\n• SQL",
                .salary = std::nullopt,
                .posted_at = at("2024-03-05T14:00:00Z"),
            },
            JobDraft {
                .url = "https://job-boards.greenhouse.io/acme/jobs/127",
                .source = "greenhouse",
                .board = "acme",
                .external_id = "127",
                .company = "Acme Inc.",
                .title = "Account Executive",
                .location = "",
                .remote = false,
                .employment_type = std::nullopt,
                .department = std::nullopt,
                .description = "",
                .salary = std::nullopt,
                .posted_at = at("2024-02-01T08:30:00Z"),
            },
        });
}

TEST(Greenhouse, MapsEachPostingByItsRules)
{
    // `posting` is spliced in after the link, so it must be empty or begin with a comma. `expect`
    // edits a copy of the bare draft, and an empty function means that the extra members change
    // nothing.
    struct Case {
        std::string_view label;
        std::string posting; // the members after "id" and "absolute_url"
        std::function<void(JobDraft&)> expect;
    };
    // The date cases show that the choice between the two dates is made on presence, not on
    // readability: "last week" or an empty string still beats `updated_at` and leaves no date, and
    // only null gives way. In the first of them 09:00 at offset -05:00 becomes 14:00 UTC.
    Case const cases[] = {
        { "nothing else", "", [](JobDraft&) {} },
        { "location null", R"(,"location":null)", [](JobDraft&) {} },
        { "location without a name", R"(,"location":{})", [](JobDraft&) {} },
        { "location name null", R"(,"location":{"name":null})", [](JobDraft&) {} },
        { "a remote place", R"(,"location":{"name":"Anywhere in Europe"})",
            [](JobDraft& d) {
                // "Anywhere" in the location is enough to mark the posting as remote, without the
                // word "remote".
                d.location = "Anywhere in Europe";
                d.remote = true;
            } },
        { "remote only in the title", R"(,"title":"Remote Engineer","location":{"name":"Berlin"})",
            [](JobDraft& d) {
                // `remote` stays false here: the word in the title does not count, only the
                // location does.
                d.title = "Remote Engineer";
                d.location = "Berlin";
            } },
        { "a nameless department first",
            R"(,"departments":[{"name":null},{"name":"Engineering"},{"name":"Sales"}])",
            [](JobDraft& d) { d.department = "Engineering"; } },
        { "an empty department name counts", R"(,"departments":[{},{"name":""},{"name":"Sales"}])",
            [](JobDraft& d) { d.department = ""; } },
        { "no department names", R"(,"departments":[{"id":1}])", [](JobDraft&) {} },
        { "no departments", R"(,"departments":[])", [](JobDraft&) {} },
        { "first_published wins",
            R"(,"first_published":"2024-03-05T09:00:00-05:00","updated_at":"2024-04-01T00:00:00Z")",
            [](JobDraft& d) { d.posted_at = at("2024-03-05T14:00:00Z"); } },
        { "an unreadable first_published hides updated_at",
            R"(,"first_published":"last week","updated_at":"2024-04-01T00:00:00Z")", [](JobDraft&) {} },
        { "an empty first_published hides updated_at",
            R"(,"first_published":"","updated_at":"2024-04-01T00:00:00Z")", [](JobDraft&) {} },
        { "a null first_published gives way",
            R"(,"first_published":null,"updated_at":"2024-04-01T00:00:00Z")",
            [](JobDraft& d) { d.posted_at = at("2024-04-01T00:00:00Z"); } },
        { "content null", R"(,"content":null)", [](JobDraft&) {} },
        { "escaped markup", R"(,"content":"&lt;p&gt;Hello&lt;/p&gt;")",
            [](JobDraft& d) { d.description = "Hello"; } },
        { "plain markup", R"(,"content":"<p>A</p><p>B &amp; C</p>")",
            [](JobDraft& d) { d.description = "A\n\nB & C"; } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        // Built again in each pass, because `expect` changes it in place.
        auto expected = bare_draft();
        c.expect(expected);
        // Doubled braces are `fmt`'s escape for literal ones; the single pair `{}` is where the
        // case's members go.
        expect_drafts(
            fetch_acme(fmt::format(
                R"({{"jobs":[{{"id":1,"absolute_url":"https://job-boards.greenhouse.io/acme/jobs/1"{}}}]}})",
                c.posting)),
            { expected });
    }
}

TEST(Greenhouse, WritesTheIdAsText)
{
    struct Case {
        std::string_view id;
        std::string_view text;
    };
    // A JSON string loses its quotes, so 127 and "127" give the same id. Other values are kept as
    // their JSON text, so null becomes the word "null" and an array keeps its brackets.
    Case const cases[] = {
        { "127", "127" },
        { R"("127")", "127" },
        { "null", "null" },
        { R"("")", "" },
        { "1.5", "1.5" },
        { R"(["a"])", R"(["a"])" },
    };
    for (auto const& c : cases) {
        auto result = fetch_acme(fmt::format(
            R"({{"jobs":[{{"id":{},"absolute_url":"https://job-boards.greenhouse.io/acme/jobs/1"}}]}})",
            c.id));
        ASSERT_TRUE(result) << c.id;
        // Must be an ASSERT, since `front()` on an empty vector is undefined.
        ASSERT_EQ(result->size(), 1u) << c.id;
        EXPECT_EQ(result->front().external_id, c.text) << c.id;
    }
}

TEST(Greenhouse, SkipsPostingsWithoutALinkAndKeepsTheOthersInOrder)
{
    // Postings 2, 3 and 4 have an empty, a null and a missing link, and all three are dropped.
    // Posting 5 has an empty title and is kept, so only the link decides.
    auto result = fetch_acme(R"({"jobs":[
        {"id":1,"title":"A","absolute_url":"https://job-boards.greenhouse.io/acme/jobs/1"},
        {"id":2,"title":"B","absolute_url":""},
        {"id":3,"title":"C","absolute_url":null},
        {"id":4,"title":"D"},
        {"id":5,"title":"","absolute_url":"https://job-boards.greenhouse.io/acme/jobs/5"}]})");
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(result->size(), 2u);
    EXPECT_EQ((*result)[0].title, "A");
    EXPECT_EQ((*result)[1].external_id, "5");
    EXPECT_EQ((*result)[1].title, "");
}

TEST(Greenhouse, AnswersWithoutPostingsGiveAnEmptyList)
{
    // A missing "jobs" key counts as an empty board, unlike `"jobs":null`, which the next test
    // expects to fail.
    for (std::string body : { "{}", R"({"jobs":[]})", R"({"meta":{"total":0}})" }) {
        auto result = fetch_acme(body);
        ASSERT_TRUE(result) << body;
        EXPECT_TRUE(result->empty()) << body;
    }
}

TEST(Greenhouse, AnAnswerOfAnotherShapeFailsTheBoard)
{
    // One bad posting fails the whole answer instead of being skipped. Several of these postings
    // have no link either, so the shape is checked before postings without a link are dropped. A
    // key given twice is an error both inside a posting and at the top level.
    board_answers::expect_undecodable(acme_url, fetch_board,
        {
            R"({"jobs":[{"title":"no id","absolute_url":"https://job-boards.greenhouse.io/acme/jobs/1"}]})",
            R"({"jobs":null})",
            R"({"jobs":{}})",
            R"({"jobs":[{"id":1,"departments":null}]})",
            R"({"jobs":[{"id":1,"title":7}]})",
            R"({"jobs":[{"id":1,"location":"Berlin"}]})",
            R"({"jobs":[{"id":1,"title":"a","title":"b"}]})",
            R"({"jobs":[],"jobs":[]})",
        });
}

TEST(Greenhouse, FailuresOfTheRequestFailTheBoard)
{
    board_answers::expect_shared_failures(acme_url, fetch_board);
}

TEST(Greenhouse, RefusesABadSlugWithoutARequest)
{
    // The slug becomes part of the request path, so a slash, a percent escape, a double dot, a
    // space and a letter outside ASCII are refused before a URL is fetched.
    board_answers::expect_invalid_slugs(
        [](Http const& http, std::string_view slug) { return greenhouse::fetch(http, slug, "Acme"); },
        { "", "acme..main", "ac me", "acme/jobs", "acme%2F", "acmé" });
}
