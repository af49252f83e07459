/*
 * Checks the Hacker News adapter, which works in two steps: a search finds the hiring thread, then
 * the thread's item is read and its top-level comments become job drafts. A fake transport answers
 * both addresses, so the number and order of recorded requests show how far a fetch got. The tests
 * cover the choice of the thread, the splitting of a comment into company, title and place, the
 * matching of query words, and what makes a whole fetch fail. The item is requested only after the
 * search has given a usable id, so a test that needs comments must set up both answers.
 */
#include <kestrune_sources/hackernews.hpp>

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

// Asks for at most ten stories, ordered by date with the newest first, which is why taking the
// first suitable hit gives the latest thread.
constexpr std::string_view search_url
    = "https://hn.algolia.com/api/v1/search_by_date?tags=story,author_whoishiring&hitsPerPage=10";

std::string item_url(std::string_view id)
{
    return fmt::format("https://hn.algolia.com/api/v1/items/{}", id);
}

// A search answer with one valid thread. Its id 100 must stay in step with the `item_url("100")`
// calls in the tests.
constexpr std::string_view one_thread
    = R"({"hits":[{"objectID":"100","title":"Ask HN: Who is hiring? May 2024"}]})";

// A thread whose top-level comments are `children`, searched with `query`.
Result<std::vector<JobDraft>> fetch_comments(std::string_view children, std::string_view query)
{
    // `children` is pasted between the brackets of a JSON array, so it may hold several comments
    // separated by commas, or none.
    auto fake = fakes::fake_http();
    fake.transport->on_get(search_url, Answer::json(std::string(one_thread)));
    fake.transport->on_get(
        item_url("100"), Answer::json(fmt::format(R"({{"id":100,"children":[{}]}})", children)));
    return hackernews::fetch(fake.http, query);
}

// `query` ends up in `board`, because for this source the stored board value is the search text
// itself. The link is built from the comment's id, not from the thread's.
JobDraft draft(std::string_view id, std::string company, std::string title, std::string location, bool remote,
    std::string description, std::optional<Timestamp> posted_at, std::string query = "rust")
{
    return JobDraft {
        .url = fmt::format("https://news.ycombinator.com/item?id={}", id),
        .source = "hackernews",
        .board = std::move(query),
        .external_id = std::string(id),
        .company = std::move(company),
        .title = std::move(title),
        .location = std::move(location),
        .remote = remote,
        .employment_type = std::nullopt,
        .department = std::nullopt,
        .description = std::move(description),
        .salary = std::nullopt,
        .posted_at = posted_at,
    };
}

} // namespace

TEST(HackerNews, FindsTheThreadAndKeepsTheTopLevelCommentsThatMatch)
{
    auto fake = fakes::fake_http();
    fake.transport->on_get(
        search_url, Answer::json(fakes::read_fixture(KESTRUNE_TEST_DATA_DIR "/hackernews/search.json")));
    fake.transport->on_get(item_url("39562985"),
        Answer::json(fakes::read_fixture(KESTRUNE_TEST_DATA_DIR "/hackernews/item.json")));

    // A company configured on a search board is not passed on: every posting names its own.
    auto result = fetch(fake.http, "hackernews", "rust", "Configured Company", {});

    // In the first draft the link is left out of the pieces but stays in the description, and the
    // two remaining details are joined with a middle dot. In the second, "Remote friendly" stands
    // below the first line and does not make the job remote.
    expect_drafts(result,
        {
            draft("39563100", "Acme Corp", "Backend Engineer", "Berlin or Remote (EU) \u00B7 Full-time", true,
                "Acme Corp | Backend Engineer | https://acme.example/jobs | Berlin or Remote (EU) | "
                "Full-time\n"
                "We build billing in Rust & Postgres.",
                *Timestamp::parse_rfc3339("2024-03-01T16:02:40Z")),
            draft("39563103", "Globex", "Site Reliability Engineer", "Toronto", false,
                "Globex | Site Reliability Engineer | Toronto\nOur stack is Rust. Remote friendly within "
                "Canada.",
                std::nullopt),
        });
    auto requests = fake.transport->requests();
    // Asserted before indexing. Exactly two requests also means that replies and comments are not
    // fetched one by one.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].url, search_url);
    EXPECT_EQ(requests[1].url, item_url("39562985"));
    for (auto const& request : requests)
        EXPECT_EQ(request.headers, (std::vector<http::Header> { { "Accept", "application/json" } }));
}

TEST(HackerNews, PicksTheFirstHitThatIsAHiringThreadWithANumericId)
{
    // `picked` is the id whose item must be requested; `nullopt` means that the fetch ends after
    // the search, with an empty list and no error.
    struct Case {
        std::string_view label;
        std::string_view hits;
        std::optional<std::string_view> picked;
    };
    // The title must contain "Who is hiring" in exactly this case: "Who Is Hiring" is passed over,
    // while a missing question mark does no harm. The id must be made of digits alone, since it
    // goes into the item's path; "1/../2" would otherwise change which address is requested. A hit
    // that fails either test is skipped and the next one is tried.
    Case const cases[] = {
        { "no hits key", "{}", std::nullopt },
        { "no hits", R"({"hits":[]})", std::nullopt },
        { "no hiring thread", R"({"hits":[{"objectID":"1","title":"Ask HN: Who wants to be hired?"}]})",
            std::nullopt },
        { "the second hit",
            R"({"hits":[{"objectID":"1","title":"Freelancer?"},{"objectID":"2","title":"Ask HN: Who is hiring? May"}]})",
            "2" },
        { "the newest of two threads",
            R"({"hits":[{"objectID":"3","title":"Who is hiring"},{"objectID":"2","title":"Who is hiring"}]})",
            "3" },
        { "a title in lower case", R"({"hits":[{"objectID":"1","title":"ask hn: who is hiring?"}]})",
            std::nullopt },
        { "a title without the question", R"({"hits":[{"objectID":"1","title":"Who Is Hiring"}]})",
            std::nullopt },
        { "no title",
            R"({"hits":[{"objectID":"1"},{"objectID":"2","title":null},{"objectID":"3","title":"Who is hiring?"}]})",
            "3" },
        { "an id with a letter",
            R"({"hits":[{"objectID":"12a","title":"Who is hiring?"},{"objectID":"4","title":"Who is hiring?"}]})",
            "4" },
        { "an id with a path", R"({"hits":[{"objectID":"1/../2","title":"Who is hiring?"}]})", std::nullopt },
        { "an id with a sign", R"({"hits":[{"objectID":"-1","title":"Who is hiring?"}]})", std::nullopt },
        { "an empty id", R"({"hits":[{"objectID":"","title":"Who is hiring?"}]})", std::nullopt },
        { "an empty id, then a thread",
            R"({"hits":[{"objectID":"","title":"Who is hiring?"},{"objectID":"5","title":"Who is hiring?"}]})",
            "5" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto fake = fakes::fake_http();
        fake.transport->on_get(search_url, Answer::json(std::string(c.hits)));
        // Only the expected item has an answer. Its one comment matches the query "b" whatever the
        // case of the letters, so a single draft shows that the right thread was read.
        if (c.picked)
            fake.transport->on_get(
                item_url(*c.picked), Answer::json(R"({"children":[{"id":1,"text":"A | B"}]})"));
        auto result = hackernews::fetch(fake.http, "b");
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(result->size(), c.picked ? 1u : 0u);
        auto requests = fake.transport->requests();
        // One request in total when nothing was picked: the item step is left out altogether.
        ASSERT_EQ(requests.size(), c.picked ? 2u : 1u);
        if (c.picked) {
            EXPECT_EQ(requests[1].url, item_url(*c.picked));
        }
    }
}

TEST(HackerNews, MapsEachCommentByItsRules)
{
    // `expected` is the one draft the comment must yield, or `nullopt` when the comment is dropped
    // without failing the fetch.
    struct Case {
        std::string_view label;
        std::string_view comment;
        std::string_view query;
        std::optional<JobDraft> expected;
    };
    // The same instant as 12:00 at offset +02:00 in the first case, so the comparison covers the
    // conversion to UTC.
    auto const posted = *Timestamp::parse_rfc3339("2024-05-01T10:00:00Z");
    // The first line is split at the bars and empty pieces are ignored; the first two left are
    // company and title. Up to two short details then form the location: after Oslo and Onsite,
    // "Full-time" is left out. A detail of 59 bytes is kept while the 64-byte sentence about farms
    // is passed over. Query words match in any case and anywhere in the text, but what follows "@"
    // is not required: "Paris" occurs nowhere in the comment that matches.
    Case const cases[] = {
        { "pieces and a date",
            R"({"id":7,"created_at":"2024-05-01T12:00:00+02:00","text":"Acme | Engineer | NYC"})", "acme",
            draft("7", "Acme", "Engineer", "NYC", false, "Acme | Engineer | NYC", posted, "acme") },
        { "an unreadable date", R"({"id":7,"created_at":"May Day","text":"Acme | Engineer"})", "acme",
            draft("7", "Acme", "Engineer", "", false, "Acme | Engineer", std::nullopt, "acme") },
        { "empty pieces between bars", R"({"id":7,"text":"| | Acme || Engineer | | Oslo |"})", "acme",
            draft("7", "Acme", "Engineer", "Oslo", false, "| | Acme || Engineer | | Oslo |", std::nullopt,
                "acme") },
        { "a long detail is passed over",
            R"({"id":7,"text":"Acme | Engineer | We are a team of forty people building tools for farms and ports | Oslo | Onsite | Full-time"})",
            "acme",
            draft("7", "Acme", "Engineer", "Oslo \u00B7 Onsite", false,
                "Acme | Engineer | We are a team of forty people building tools for farms and ports | Oslo | "
                "Onsite | Full-time",
                std::nullopt, "acme") },
        { "a detail of 59 bytes is kept",
            R"({"id":7,"text":"Acme | Engineer | 12345678901234567890123456789012345678901234567890123456789"})",
            "acme",
            draft("7", "Acme", "Engineer", "12345678901234567890123456789012345678901234567890123456789",
                false, "Acme | Engineer | 12345678901234567890123456789012345678901234567890123456789",
                std::nullopt, "acme") },
        { "links leave the pieces, HTTP in capitals stays",
            R"({"id":7,"text":"Acme https://acme.example | HTTP   Engineer http://x | Remote"})", "acme",
            draft("7", "Acme", "HTTP Engineer", "Remote", true,
                "Acme https://acme.example | HTTP Engineer http://x | Remote", std::nullopt, "acme") },
        { "the query matched below the first line",
            R"({"id":7,"text":"Acme | Engineer<p>We use Go. Remote OK.</p>"})", "go",
            draft("7", "Acme", "Engineer", "", false, "Acme | Engineer\nWe use Go. Remote OK.", std::nullopt,
                "go") },
        { "every query word, anywhere", R"({"id":7,"text":"Acme | Data Engineer<p>Berlin</p>"})",
            "berlin DATA @ Paris",
            draft("7", "Acme", "Data Engineer", "", false, "Acme | Data Engineer\nBerlin", std::nullopt,
                "berlin DATA @ Paris") },
        { "the query as the board keeps it", R"({"id":7,"text":"Acme | Engineer"})", " acme ",
            draft("7", "Acme", "Engineer", "", false, "Acme | Engineer", std::nullopt, " acme ") },
        { "a query word missing", R"({"id":7,"text":"Acme | Engineer"})", "acme rust", std::nullopt },
        { "one piece", R"({"id":7,"text":"Acme, Engineer, Oslo"})", "acme", std::nullopt },
        { "a company that is only a link", R"({"id":7,"text":"https://acme.example | Engineer"})", "engineer",
            std::nullopt },
        { "a title that is only a link", R"({"id":7,"text":"Acme | https://acme.example/jobs"})", "acme",
            std::nullopt },
        { "deleted", R"({"id":7,"text":null})", "", std::nullopt },
        { "without an id", R"({"text":"Acme | Engineer"})", "acme", std::nullopt },
        { "without text", R"({"id":7})", "acme", std::nullopt },
        { "empty text", R"({"id":7,"text":""})", "acme", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto fake = fakes::fake_http();
        fake.transport->on_get(search_url, Answer::json(std::string(one_thread)));
        fake.transport->on_get(
            item_url("100"), Answer::json(fmt::format(R"({{"children":[{}]}})", c.comment)));
        // The case for a deleted comment leaves its query empty, and an empty query would be
        // refused before any request, so "acme" stands in for it.
        auto query = c.query.empty() ? std::string_view("acme") : c.query;
        auto result = hackernews::fetch(fake.http, query);
        if (c.expected)
            expect_drafts(result, { *c.expected });
        else
            expect_drafts(result, {});
    }
}

TEST(HackerNews, RepliesAreReadButNeverPostings)
{
    // The top-level comment does not contain "rust" but both nested replies do, so any draft in
    // the result could only have come from a reply.
    auto result = fetch_comments(
        R"({"id":1,"text":"Acme | Engineer","children":[{"id":2,"text":"Rust Co | Rust Engineer","children":[{"id":3,"text":"Rust | Rust"}]}]})",
        "rust");
    expect_drafts(result, {});
}

TEST(HackerNews, AnAnswerOfAnotherShapeFailsTheBoard)
{
    // With `item` unset the search answer itself is the malformed one, and the fetch must stop
    // there.
    struct Case {
        std::string_view label;
        std::string_view hits;
        std::optional<std::string_view> item; // the answer for item 100, when the search gets that far
    };
    // The first case holds a perfectly good thread after the bad hit and still fails, because the
    // shape of the whole answer counts before a hit is chosen. 9223372036854775808 is 2^63, one
    // more than a signed 64-bit integer can hold. The malformed reply shows that replies are
    // decoded even though they never become postings.
    Case const cases[] = {
        { "a hit without an id before a thread",
            R"({"hits":[{"title":"Freelancer?"},{"objectID":"100","title":"Who is hiring?"}]})",
            std::nullopt },
        { "a numeric id", R"({"hits":[{"objectID":100,"title":"Who is hiring?"}]})", std::nullopt },
        { "a null id", R"({"hits":[{"objectID":null,"title":"Who is hiring?"}]})", std::nullopt },
        { "hits null", R"({"hits":null})", std::nullopt },
        { "a title that is not text", R"({"hits":[{"objectID":"100","title":["Who is hiring?"]}]})",
            std::nullopt },
        { "children null", one_thread, R"({"children":null})" },
        { "a fractional comment id", one_thread, R"({"children":[{"id":1.5,"text":"A | B"}]})" },
        { "a comment id beyond 64 bits", one_thread,
            R"({"children":[{"id":9223372036854775808,"text":"A | B"}]})" },
        { "a comment id as text", one_thread, R"({"children":[{"id":"1","text":"A | B"}]})" },
        { "a reply of another shape", one_thread,
            R"({"children":[{"id":1,"text":"A | B","children":[{"text":7}]}]})" },
        { "a key given twice", one_thread, R"({"children":[{"id":1,"id":2,"text":"A | B"}]})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto fake = fakes::fake_http();
        fake.transport->on_get(search_url, Answer::json(std::string(c.hits)));
        if (c.item)
            fake.transport->on_get(item_url("100"), Answer::json(std::string(*c.item)));
        auto result = hackernews::fetch(fake.http, "b");
        // GoogleTest evaluates the streamed message only when the assertion fails, that is when
        // `result` holds a value, so the dereference is valid.
        ASSERT_FALSE(result) << board_answers::describe(*result);
        EXPECT_EQ(result.error(), SourceError::transport(std::string(http::decode_error)));
        // Tells which step failed: one request means the search answer was rejected, two mean the
        // item was.
        EXPECT_EQ(fake.transport->requests().size(), c.item ? 2u : 1u);
    }
}

TEST(HackerNews, FailuresOfEitherRequestFailTheBoard)
{
    auto fetch_rust = [](Http const& http) { return hackernews::fetch(http, "rust"); };
    board_answers::expect_shared_failures(search_url, fetch_rust);
    // The same failures, now on the second request. The extra function first sets up a good search
    // answer on each transport, without which the fetch would never reach the item.
    board_answers::expect_shared_failures(item_url("100"), fetch_rust, [](fakes::FakeTransport& transport) {
        transport.on_get(search_url, Answer::json(std::string(one_thread)));
    });
}

TEST(HackerNews, RefusesABadQueryWithoutARequest)
{
    using namespace std::string_view_literals;
    // The `sv` suffix matters for "rust\0": the literal keeps its length of 5, whereas a
    // conversion from a plain C string would stop at the NUL and pass the valid query "rust".
    // Control characters are refused even at the edges, U+0085 included, while the mapping test
    // accepts " acme " with its outer spaces; a query of spaces alone is refused like an empty
    // one.
    board_answers::expect_invalid_slugs(
        [](Http const& http, std::string_view query) { return hackernews::fetch(http, query); },
        { ""sv, "   "sv, "rust\n"sv, "rust\0"sv, "\u0085rust"sv, "\trust"sv });
}
