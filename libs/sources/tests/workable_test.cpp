/*
 * Feeds canned widget answers to the Workable adapter through a fake transport and compares the
 * drafts, or the error, that come back. The merge and field tests supply just a job array:
 * fetch_jobs wraps it in a widget body, registers that body under widget_url and passes the client
 * on to fetch_board. Other tests hand fetch_board or a small lambda to shared helpers. An answer
 * has to be registered before the fetch runs, because the fake replies from what it was given. The
 * first test enters through the general dispatcher, while the others call workable::fetch
 * directly.
 */
#include <kestrune_sources/workable.hpp>

#include <functional>

#include <gtest/gtest.h>

#include "board_answers.hpp"
#include <kestrune_sources/fetch.hpp>
#include <kestrune_sources_testing/fake_transport.hpp>

using namespace kestrune_sources;
using board_answers::expect_drafts;
using fakes::Answer;
using kestrune_core::Timestamp;
using Json = kestrune_core::json::Json;
using Stage = http::TransportFailure::Stage;

namespace {

// The query is part of the address the fake is keyed by, so it has to match what the adapter asks
// for. The "huggingface" segment is the slug that fetch_board passes; change both together.
constexpr std::string_view widget_url
    = "https://apply.workable.com/api/v1/widget/accounts/huggingface?details=true";

Timestamp at(std::string_view text)
{
    // The parse result is dereferenced unchecked, so `text` must be a literal that parses, with
    // time and zone written out as in "2024-04-02T00:00:00Z".
    return *Timestamp::parse_rfc3339(text);
}

// The widget of "huggingface", over `http`.
Result<std::vector<JobDraft>> fetch_board(Http const& http)
{
    // Taking just the client gives this the shape the shared helpers call, so tests can pass it by
    // name.
    return workable::fetch(http, "huggingface", "Hugging Face");
}

// The drafts of a widget whose job list is `jobs` (a JSON array text), fetched for "huggingface".
Result<std::vector<JobDraft>> fetch_jobs(std::string const& jobs)
{
    auto fake = fakes::fake_http();
    // The text is spliced in as it stands, so `jobs` needs its own brackets: "[]" gives
    // {"name":"Hugging Face","jobs":[]}.
    fake.transport->on_get(widget_url, Answer::json(R"({"name":"Hugging Face","jobs":)" + jobs + "}"));
    return fetch_board(fake.http);
}

} // namespace

TEST(Workable, FetchesTheWidgetInOneRequestAndFoldsRepeatedLinks)
{
    // The source name "workable" makes the dispatcher pick the adapter, so this test also covers
    // that routing and the source and slug stored in the drafts.
    auto drafts = board_answers::fetch_with_one_answer(widget_url,
        Answer::json(fakes::read_fixture(KESTRUNE_TEST_DATA_DIR "/workable/widget.json")),
        [](Http const& http) { return fetch(http, "workable", "huggingface", "Hugging Face", {}); });

    // The repeat of the first job adds its place and nothing else; the job on another host is dropped.
    std::vector<JobDraft> const expected = {
        {
            .url = "https://apply.workable.com/j/A1B2C3D4E5",
            .source = "workable",
            .board = "huggingface",
            .external_id = "A1B2C3D4E5",
            .company = "Hugging Face",
            .title = "Machine Learning Engineer",
            .location = "Paris, France \u00b7 Remote \u00b7 Berlin, Germany",
            .remote = true,
            .employment_type = "Full-time",
            .department = "Research",
            .description = "Train open models.",
            .salary = std::nullopt,
            .posted_at = at("2024-04-02T00:00:00Z"),
        },
        {
            .url = "https://apply.workable.com/j/F6G7H8I9J0",
            .source = "workable",
            .board = "huggingface",
            .external_id = "F6G7H8I9J0",
            .company = "Hugging Face",
            .title = "Office Coordinator",
            .location = "New York, United States",
            .remote = false,
            .employment_type = std::nullopt,
            .department = std::nullopt,
            .description = "",
            .salary = std::nullopt,
            .posted_at = at("2024-04-10T00:00:00Z"),
        },
    };
    expect_drafts(drafts, expected);
}

// The link is the merge key. The first entry with a link makes the draft and fixes its position,
// its remote flag and the start of its location; a later entry with the same link can add its
// place and nothing more.
TEST(Workable, MergesEntriesByLink)
{
    // Holds the three fields these cases check, so a case need not spell out a whole JobDraft.
    struct Draft {
        std::string url;
        std::string location;
        // The default lets a case leave the flag out: { a, "Berlin" } expects a job that is not
        // remote.
        bool remote = false;

        // Needed for comparing whole vectors below, which makes the number and order of drafts
        // count as well as their contents.
        bool operator==(Draft const&) const = default;
    };
    struct Case {
        std::string_view name;
        std::string jobs;
        std::vector<Draft> drafts;
    };
    // The raw JSON texts below repeat these two links literally, so a change here has to be made
    // there too.
    std::string const a = "https://apply.workable.com/j/AAA";
    std::string const b = "https://apply.workable.com/j/BBB";
    Case const cases[] = {
        { "two places of one link",
            R"([{"shortlink":"https://apply.workable.com/j/AAA","city":"Berlin","country":"Germany"},
                {"shortlink":"https://apply.workable.com/j/AAA","city":"Munich","country":"Germany"}])",
            { { a, "Berlin, Germany \u00b7 Munich, Germany" } } },
        { "the same place twice",
            R"([{"shortlink":"https://apply.workable.com/j/AAA","city":"Berlin"},
                {"shortlink":"https://apply.workable.com/j/AAA","city":"Berlin"}])",
            { { a, "Berlin" } } },
        { "a repeat whose place is already named",
            R"([{"shortlink":"https://apply.workable.com/j/AAA","city":"Berlin","country":"Germany"},
                {"shortlink":"https://apply.workable.com/j/AAA","country":"Germany"}])",
            { { a, "Berlin, Germany" } } },
        { "a repeat after a remote first entry",
            R"([{"shortlink":"https://apply.workable.com/j/AAA","city":"Berlin","telecommuting":true},
                {"shortlink":"https://apply.workable.com/j/AAA","city":"Munich","telecommuting":false}])",
            { { a, "Berlin \u00b7 Remote \u00b7 Munich", true } } },
        { "a repeat's own telecommuting changes nothing",
            R"([{"shortlink":"https://apply.workable.com/j/AAA","city":"Berlin"},
                {"shortlink":"https://apply.workable.com/j/AAA","telecommuting":true}])",
            { { a, "Berlin", false } } },
        { "a place after an empty location has no separator",
            R"([{"shortlink":"https://apply.workable.com/j/AAA"},
                {"shortlink":"https://apply.workable.com/j/AAA","city":"Munich"}])",
            { { a, "Munich" } } },
        { "a place after Remote",
            R"([{"shortlink":"https://apply.workable.com/j/AAA","telecommuting":true},
                {"shortlink":"https://apply.workable.com/j/AAA","city":"Munich"}])",
            { { a, "Remote \u00b7 Munich", true } } },
        { "remote words in the place are not looked for",
            R"([{"shortlink":"https://apply.workable.com/j/AAA","city":"Remote","country":"Spain","telecommuting":true},
                {"shortlink":"https://apply.workable.com/j/BBB","city":"Remote"}])",
            { { a, "Remote, Spain \u00b7 Remote", true }, { b, "Remote", false } } },
        { "links differing in case are two jobs",
            R"([{"shortlink":"https://apply.workable.com/j/AAA","city":"Berlin"},
                {"shortlink":"https://apply.workable.com/j/aaa","city":"Munich"}])",
            { { a, "Berlin" }, { "https://apply.workable.com/j/aaa", "Munich" } } },
        { "the url when there is no shortlink",
            R"([{"url":"https://apply.workable.com/j/AAA","shortlink":null,"city":"Berlin"},
                {"shortlink":"https://apply.workable.com/j/AAA","url":"https://apply.workable.com/x","city":"Munich"}])",
            { { a, "Berlin \u00b7 Munich" } } },
        { "entries without a board link are dropped",
            R"([{"title":"no link"},
                {"shortlink":"http://apply.workable.com/j/AAA"},
                {"shortlink":"HTTPS://apply.workable.com/j/AAA"},
                {"shortlink":"https://Apply.workable.com/j/AAA"},
                {"shortlink":"https://apply.workable.com"},
                {"shortlink":"https://apply.workable.com.example.com/j/AAA"},
                {"shortlink":"https://jobs.workable.com/j/AAA"},
                {"url":"https://apply.workable.com/"}])",
            { { "https://apply.workable.com/", "" } } },
        { "the order of first entries",
            R"([{"shortlink":"https://apply.workable.com/j/AAA","city":"Berlin"},
                {"shortlink":"https://apply.workable.com/j/BBB","city":"Paris"},
                {"shortlink":"https://apply.workable.com/j/AAA","city":"Munich"},
                {"shortlink":"https://apply.workable.com/j/BBB","city":"Lyon"}])",
            { { a, "Berlin \u00b7 Munich" }, { b, "Paris \u00b7 Lyon" } } },
        { "blank parts are left out, others keep their spaces",
            R"([{"shortlink":"https://apply.workable.com/j/AAA","city":"   ","country":"Germany"},
                {"shortlink":"https://apply.workable.com/j/BBB","city":" Berlin","country":""}])",
            { { a, "Germany" }, { b, " Berlin" } } },
    };
    for (auto const& c : cases) {
        auto drafts = fetch_jobs(c.jobs);
        // A fatal check, because the result is dereferenced next; a failed fetch ends the test
        // here with its case name and message.
        ASSERT_TRUE(drafts) << c.name << ": " << drafts.error().message();
        std::vector<Draft> got;
        for (auto const& draft : *drafts)
            got.push_back({ draft.url, draft.location, draft.remote });
        EXPECT_EQ(got, c.drafts) << c.name;
    }
}

// Each case is one entry: `base` changed by `patch` and without the keys of `removed`; `expect` turns
// the draft of the base entry into the one expected.
TEST(Workable, MapsTheFieldsOfAJob)
{
    // No case touches the shortlink, since an entry without a usable link is dropped and there
    // would be no draft to compare.
    Json const base = {
        { "title", "Engineer" },
        { "shortcode", "AB12" },
        { "shortlink", "https://apply.workable.com/j/AB12" },
    };
    // What `base` alone must give. Absent values differ by field: location and description become
    // empty strings, while employment type, department and date stay unset.
    JobDraft const base_draft {
        .url = "https://apply.workable.com/j/AB12",
        .source = "workable",
        .board = "huggingface",
        .external_id = "AB12",
        .company = "Hugging Face",
        .title = "Engineer",
        .location = "",
        .remote = false,
        .employment_type = std::nullopt,
        .department = std::nullopt,
        .description = "",
        .salary = std::nullopt,
        .posted_at = std::nullopt,
    };
    // Describes a case by its difference from the base on both sides, so that a field the case
    // does not mention is still checked against its base value.
    struct Case {
        std::string_view name;
        // Laid over the base entry, replacing keys it shares and adding new ones. A case with
        // nothing to change passes Json::object(), so that update still receives an object.
        Json patch;
        // Kept apart from `patch` because setting a key to null is not the same input as leaving
        // it out.
        std::vector<std::string> removed;
        // An empty function body is a real expectation: the patch must leave the draft just as the
        // base entry gives it.
        std::function<void(JobDraft&)> expect;
    };
    // Empty text is treated by field: an empty shortcode stays as an empty id, but an empty
    // employment type or department becomes unset. For the date, published_on decides whenever it
    // holds a text, so "soon" leaves the date unset although created_at is readable. A null or
    // absent published_on lets created_at in. A date without a time is read as midnight UTC.
    Case const cases[] = {
        { "no title gives an empty title", Json::object(), { "title" }, [](JobDraft& d) { d.title = ""; } },
        { "no shortcode", Json::object(), { "shortcode" },
            [](JobDraft& d) { d.external_id = std::nullopt; } },
        { "an empty shortcode stays", { { "shortcode", "" } }, {}, [](JobDraft& d) { d.external_id = ""; } },
        { "employment type and department", { { "employment_type", "Contract" }, { "department", " Ops" } },
            {},
            [](JobDraft& d) {
                d.employment_type = "Contract";
                // The leading space is expected to survive, as the department is not trimmed.
                d.department = " Ops";
            } },
        { "empty employment type and department", { { "employment_type", "" }, { "department", "" } }, {},
            [](JobDraft&) {} },
        { "the description as text", { { "description", "<p>Hello &amp; welcome</p><br>Team" } }, {},
            [](JobDraft& d) { d.description = "Hello & welcome\n\nTeam"; } },
        { "the publication date", { { "published_on", "2024-05-02" }, { "created_at", "2024-04-01" } }, {},
            [](JobDraft& d) { d.posted_at = at("2024-05-02T00:00:00Z"); } },
        { "an unreadable publication date is not replaced",
            { { "published_on", "soon" }, { "created_at", "2024-04-01" } }, {}, [](JobDraft&) {} },
        { "the creation date without a publication date", { { "created_at", "2024-05-01" } }, {},
            [](JobDraft& d) { d.posted_at = at("2024-05-01T00:00:00Z"); } },
        { "the creation date after a null publication date",
            { { "published_on", nullptr }, { "created_at", "2024-05-01T10:00:00Z" } }, {},
            [](JobDraft& d) { d.posted_at = at("2024-05-01T10:00:00Z"); } },
        { "telecommuting", { { "telecommuting", true }, { "city", "Lisbon" } }, {},
            [](JobDraft& d) {
                // One flag has two effects: it sets `remote` and adds "Remote" after the place.
                d.location = "Lisbon \u00b7 Remote";
                d.remote = true;
            } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case keeps one patch from leaking into the next.
        auto job = base;
        job.update(c.patch);
        for (auto const& key : c.removed)
            job.erase(key);
        auto expected = base_draft;
        c.expect(expected);
        // The brackets turn the single entry into the array text that fetch_jobs expects.
        expect_drafts(fetch_jobs("[" + job.dump() + "]"), { expected });
    }
}

// One bad value costs the whole board, even when another entry is good. No partial list is
// returned, so a caller cannot mistake a damaged answer for a board with fewer jobs.
TEST(Workable, OneMalformedEntryFailsTheBoard)
{
    struct Case {
        std::string_view name;
        std::string body;
    };
    auto const job = [](std::string_view members) {
        return std::string(R"({"jobs":[{"shortlink":"https://apply.workable.com/j/A"},{)")
            + std::string(members) + "}]}";
    };
    // Null is not accepted everywhere: telecommuting and jobs fail on it, although a null
    // shortlink or published_on counts as absent. A repeated key is an error too, instead of one
    // of the two cities winning.
    Case const cases[] = {
        { "telecommuting null", job(R"("telecommuting":null)") },
        { "telecommuting as text", job(R"("telecommuting":"true")") },
        { "a number for a text", job(R"("title":5)") },
        { "an object for a text", job(R"("city":{"name":"Berlin"})") },
        { "a key given twice", job(R"("city":"Berlin","city":"Munich")") },
        { "jobs null", R"({"jobs":null})" },
        { "jobs as an object", R"({"jobs":{}})" },
        { "not JSON", "<!doctype html><title>Not found</title>" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        board_answers::expect_undecodable(widget_url, fetch_board, { c.body });
    }
}

TEST(Workable, AWidgetWithoutJobsIsEmpty)
{
    // A missing "jobs" key and an empty array both mean a board with no openings, a success with
    // zero drafts; the null list above is a failure instead.
    for (std::string body : { "{}", R"({"name":"Hugging Face","jobs":[]})" }) {
        SCOPED_TRACE(body);
        expect_drafts(board_answers::fetch_with_one_answer(widget_url, Answer::json(body), fetch_board), {});
    }
}

TEST(Workable, TheSlugIsAPathSegment)
{
    // These would leave the path without an account, or bring in a "..", a further segment or the
    // start of a query.
    board_answers::expect_invalid_slugs(
        [](Http const& http, std::string_view slug) { return workable::fetch(http, slug, "Acme"); },
        { "", "a..b", "acme/x", "acme?x" });

    // A dot is fine here, and the slug's case is kept.
    auto fake = fakes::fake_http();
    // Capital and dot are written as in the slug, so an adapter that lowercased or escaped them
    // would ask for an address the fake has no answer for.
    std::string_view const url = "https://apply.workable.com/api/v1/widget/accounts/Acme.io?details=true";
    fake.transport->on_get(url, Answer::json(R"({"jobs":[{"shortlink":"https://apply.workable.com/j/A"}]})"));
    auto drafts = workable::fetch(fake.http, "Acme.io", "Acme");
    // Fatal checks come first because front() needs a successful, non-empty result.
    ASSERT_TRUE(drafts) << drafts.error().message();
    ASSERT_EQ(drafts->size(), 1u);
    EXPECT_EQ(drafts->front().board, "Acme.io");
    EXPECT_EQ(fake.transport->count("GET", url), 1u);
}

TEST(Workable, AFailedRequestFailsTheBoard)
{
    // A redirect is reported as a failed status and not followed. In the transport error the
    // address ends before "?details=true", so the expected text is spelled out here and not built
    // from widget_url.
    board_answers::expect_failures(widget_url, fetch_board,
        {
            { Answer::status_only(404), SourceError::bad_status(404, "Not Found") },
            { Answer::status_only(302), SourceError::bad_status(302, "redirect refused") },
            { Answer::status_only(429), SourceError::bad_status(429, "Too Many Requests") },
            { Answer::failing(Stage::ReadingBody, "connection reset"),
                SourceError::transport(
                    "error reading response body for url "
                    "(https://apply.workable.com/api/v1/widget/accounts/huggingface): connection reset") },
        });
}
