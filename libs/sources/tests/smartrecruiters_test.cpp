/*
 * Checks the SmartRecruiters adapter in both its steps: paging through a company's list of
 * postings to make drafts, and later fetching one posting's description. A fake transport holds
 * answers by exact address and records the requests, so the tests check what was asked as well as
 * what came back. The two steps are joined by the link: the list step writes the posting id into
 * it, and the description step reads the id back out. A page that cannot be fetched or decoded
 * fails the whole board, while a posting without a usable id is only left out.
 */
#include <kestrune_sources/smartrecruiters.hpp>

#include <cstdint>
#include <functional>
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

// Pages count from 0 and the offset counts postings, so page 2 asks for offset=200.
std::string page_url(std::uint64_t page)
{
    return fmt::format(
        "https://api.smartrecruiters.com/v1/companies/acme/postings?limit=100&offset={}", page * 100);
}

// Turns a posting's running number into its id. The generated pages and the expected results both
// use it, so they cannot drift apart.
std::string id_of(std::size_t n)
{
    return fmt::format("P{}", n);
}

// A generated list page: `count` postings numbered from `first`, of which the first `without_id` have
// no id, and "totalFound" when given.
std::string page_of(
    std::size_t first, std::size_t count, std::optional<std::uint64_t> total, std::size_t without_id = 0)
{
    auto postings = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
        Json posting = { { "name", fmt::format("Engineer {}", first + i) } };
        // The postings without an id come first, so the ids that remain are the ones from first +
        // without_id onwards.
        if (i >= without_id)
            posting["id"] = id_of(first + i);
        postings.push_back(posting);
    }
    Json page = { { "content", postings } };
    // Left out altogether when not given, since a null total is a decoding error and not the same
    // as a missing one.
    if (total)
        page["totalFound"] = *total;
    return page.dump();
}

// The one draft of a first page holding only `posting` (a JSON object).
std::optional<JobDraft> draft_of(std::string const& posting)
{
    SCOPED_TRACE(posting);
    auto fake = fakes::fake_http();
    // One posting is fewer than the 100 asked for and also reaches the total of 1, so the fetch
    // needs no second page.
    fake.transport->on_get(page_url(0), Answer::json(R"({"totalFound":1,"content":[)" + posting + "]}"));
    return board_answers::only_draft(smartrecruiters::fetch(fake.http, "acme", "Acme"));
}

} // namespace

TEST(SmartRecruiters, MapsAListedPosting)
{
    auto draft
        = draft_of(R"json({"id":"744000012345678","name":"Senior Backend Engineer (Go)","refNumber":"REF-42",
        "releasedDate":"2026-03-01T09:30:00.000Z","company":{"identifier":"AcmeCorp","name":"Acme Corp"},
        "location":{"fullLocation":"","city":"Berlin","country":"de","remote":true},
        "department":{"id":"1","label":"Engineering"},"typeOfEmployment":{"label":"Full-time"},"industry":{"id":"x"}})json");
    // The reference number becomes the external id, but the link is still built from the posting's
    // own id. The link uses the company identifier from the posting, while the company name is the
    // "Acme" passed to the fetch, not "Acme Corp". An empty fullLocation falls back to the city
    // and the country in capitals.
    JobDraft const expected {
        .url = "https://jobs.smartrecruiters.com/AcmeCorp/744000012345678-senior-backend-engineer-go",
        .source = "smartrecruiters",
        .board = "acme",
        .external_id = "REF-42",
        .company = "Acme",
        .title = "Senior Backend Engineer (Go)",
        .location = "Berlin, DE · Remote",
        .remote = true,
        .employment_type = "Full-time",
        .department = "Engineering",
        .description = "",
        .salary = std::nullopt,
        .posted_at = Timestamp::parse_rfc3339("2026-03-01T09:30:00Z").value(),
    };
    EXPECT_EQ(draft, expected);
}

TEST(SmartRecruiters, PagesUntilAShortPageTheTotalOrFivePages)
{
    // What one answered page holds: how many postings, which total it claims, and how many of its
    // postings lack an id.
    struct PageAnswer {
        std::size_t count;
        std::optional<std::uint64_t> total;
        std::size_t without_id = 0;
    };
    struct Case {
        std::string_view name;
        std::vector<PageAnswer> pages; // every page the fetch must ask for
    };
    // Paging stops at a page of fewer than 100, when the postings received reach the page's total,
    // or after five pages. With totals of 1000 and then 150, the second page brings the count to
    // 200 and ends it. With 40 ids missing, the first page still counts as 100 of 150; counting
    // only the 60 kept would make it look like a short last page and lose the next 50.
    Case const cases[] = {
        { "a company without postings", { { 0, 0 } } },
        { "one full page of a total of 100", { { 100, 100 } } },
        { "a total of 250", { { 100, 250 }, { 100, 250 }, { 50, 250 } } },
        { "no total reads as 0", { { 100, std::nullopt } } },
        { "a total of 0", { { 100, 0 } } },
        { "at most five pages", std::vector<PageAnswer>(5, { 100, 1000 }) },
        { "each page's own total counts", { { 100, 1000 }, { 100, 150 } } },
        { "postings without an id still count as received", { { 100, 150, 40 }, { 50, 150 } } },
        { "a short page ends the loop", { { 99, 1000 } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = fakes::fake_http();
        // Optional strings, to match the type of external_id and compare the two lists directly.
        std::vector<std::optional<std::string>> expected_ids;
        for (std::size_t p = 0; p < c.pages.size(); ++p) {
            auto const& page = c.pages[p];
            fake.transport->on_get(
                page_url(p), Answer::json(page_of(p * 100, page.count, page.total, page.without_id)));
            // Postings without an id are expected to give no draft, so their numbers are skipped
            // here.
            for (auto i = page.without_id; i < page.count; ++i)
                expected_ids.push_back(id_of(p * 100 + i));
        }

        auto drafts = smartrecruiters::fetch(fake.http, "acme", "Acme");
        ASSERT_TRUE(drafts) << drafts.error().message();
        std::vector<std::optional<std::string>> ids;
        for (auto const& draft : *drafts)
            ids.push_back(draft.external_id);
        // Compares order as well as content: drafts must follow the pages and the order within
        // each page.
        EXPECT_EQ(ids, expected_ids);
        auto requests = fake.transport->requests();
        // Catches a page asked for beyond the expected ones, and guards the indexing below.
        ASSERT_EQ(requests.size(), c.pages.size());
        for (std::size_t p = 0; p < requests.size(); ++p) {
            EXPECT_EQ(requests[p].method, "GET");
            EXPECT_EQ(requests[p].url, page_url(p));
            // The whole header list is compared, so an additional header would fail the test too.
            EXPECT_EQ(requests[p].headers, (std::vector<http::Header> { { "Accept", "application/json" } }));
        }
    }
}

TEST(SmartRecruiters, AFailedPageFailsTheWholeBoard)
{
    struct Case {
        std::string_view name;
        Answer second_page;
        std::string message;
    };
    std::string const decode_error(http::decode_error);
    // Fields that may be missing may still not be null here: a null remote flag, total or list
    // fails the page. A total of -1 is refused as well. For a request that gets no answer, the
    // message gives the address without its query string.
    Case const cases[] = {
        { "a server error", Answer::status_only(500), "HTTP 500 Internal Server Error" },
        { "a redirect", Answer::status_only(308), "HTTP 308 redirect refused" },
        { "a null remote flag", Answer::json(R"({"content":[{"id":"A","location":{"remote":null}}]})"),
            decode_error },
        { "a null total", Answer::json(R"({"totalFound":null,"content":[]})"), decode_error },
        { "a negative total", Answer::json(R"({"totalFound":-1,"content":[]})"), decode_error },
        { "a null list", Answer::json(R"({"totalFound":200,"content":null})"), decode_error },
        { "a number for an id", Answer::json(R"({"content":[{"id":7}]})"), decode_error },
        { "a key given twice", Answer::json(R"({"content":[],"content":[]})"), decode_error },
        { "a body that is not JSON", Answer::json("{"), decode_error },
        { "no answer", Answer::failing(Stage::Sending, "timed out"),
            "error sending request for url (https://api.smartrecruiters.com/v1/companies/acme/postings): "
            "timed out" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = fakes::fake_http();
        // A full page with a total of 1000 makes the fetch go on to the second page, which is the
        // one that fails.
        fake.transport->on_get(page_url(0), Answer::json(page_of(0, 100, 1000)));
        fake.transport->on_get(page_url(1), c.second_page);

        auto drafts = smartrecruiters::fetch(fake.http, "acme", "Acme");
        ASSERT_FALSE(drafts);
        EXPECT_EQ(drafts.error().message(), c.message);
        // Two requests exactly: the failed page is not tried again and no third one follows. The
        // 100 postings already read are given up with it.
        EXPECT_EQ(fake.transport->requests().size(), 2u);
    }
}

TEST(SmartRecruiters, RefusesABadSlugBeforeAnyRequest)
{
    // Goes through the general fetch by source name, so the check is shown to hold on that path
    // too.
    board_answers::expect_invalid_slugs(
        [](Http const& http, std::string_view slug) {
            return fetch(http, "smartrecruiters", slug, "Acme", {});
        },
        { "acme..corp", "", "acme corp", "acme/x" });
}

TEST(SmartRecruiters, MapsEachField)
{
    struct Case {
        std::string_view posting;
        std::function<void(std::optional<JobDraft> const&)> check;
    };
    auto skipped = [](std::optional<JobDraft> const& d) { EXPECT_EQ(d, std::nullopt); };
    // The text is captured by copy because the returned lambda outlives this call's parameter.
    auto url_is = [](std::string url) {
        return [url](std::optional<JobDraft> const& d) {
            ASSERT_TRUE(d);
            EXPECT_EQ(d->url, url);
        };
    };
    // An id with a hyphen, a space or a letter outside ASCII is skipped. The description step cuts
    // the id off at the first hyphen, so "A1-B2" would be read back as "A1". An empty id is kept,
    // unlike a missing or null one. A company identifier that is null or not a valid slug gives
    // way to the board's slug in the link. An empty refNumber is used as it is; only a missing or
    // null one falls back to the id.
    Case const cases[] = {
        { R"({"id":"A1B2","name":"Dev"})", url_is("https://jobs.smartrecruiters.com/acme/A1B2-dev") },
        { R"({"id":"A1-B2","name":"Dev"})", skipped },
        { R"({"id":"A1 B2","name":"Dev"})", skipped },
        { R"({"id":"A1\u00e9","name":"Dev"})", skipped },
        { R"({"name":"Dev"})", skipped },
        { R"({"id":null,"name":"Dev"})", skipped },
        { R"({"id":"","name":"Dev"})", url_is("https://jobs.smartrecruiters.com/acme/-dev") },
        { R"({"id":"A1"})",
            [](std::optional<JobDraft> const& d) {
                ASSERT_TRUE(d);
                // Without a name the title part is empty, but the hyphen after the id stays.
                EXPECT_EQ(d->url, "https://jobs.smartrecruiters.com/acme/A1-");
                EXPECT_EQ(d->title, "");
                EXPECT_EQ(d->external_id, "A1");
                EXPECT_EQ(d->location, "");
                EXPECT_FALSE(d->remote);
                EXPECT_EQ(d->employment_type, std::nullopt);
                EXPECT_EQ(d->department, std::nullopt);
                EXPECT_EQ(d->posted_at, std::nullopt);
            } },
        { R"({"id":"A1","name":"Dev","company":{"identifier":"Acme Corp"}})",
            url_is("https://jobs.smartrecruiters.com/acme/A1-dev") },
        { R"({"id":"A1","name":"Dev","company":{"identifier":"a..b"}})",
            url_is("https://jobs.smartrecruiters.com/acme/A1-dev") },
        { R"({"id":"A1","name":"Dev","company":{"identifier":null}})",
            url_is("https://jobs.smartrecruiters.com/acme/A1-dev") },
        { R"({"id":"A1","name":"Dev","company":{"identifier":"Acme_Corp-2"}})",
            url_is("https://jobs.smartrecruiters.com/Acme_Corp-2/A1-dev") },
        { R"({"id":"A1","refNumber":""})",
            [](std::optional<JobDraft> const& d) { EXPECT_EQ(d->external_id, ""); } },
        { R"({"id":"A1","refNumber":null})",
            [](std::optional<JobDraft> const& d) { EXPECT_EQ(d->external_id, "A1"); } },
        { R"({"id":"A1","releasedDate":"not a date"})",
            [](std::optional<JobDraft> const& d) { EXPECT_EQ(d->posted_at, std::nullopt); } },
        { R"({"id":"A1","releasedDate":"2026-03-01"})",
            [](std::optional<JobDraft> const& d) {
                // A date without a time is read as midnight UTC.
                EXPECT_EQ(d->posted_at, Timestamp::parse_rfc3339("2026-03-01T00:00:00Z").value());
            } },
        { R"({"id":"A1","department":{},"typeOfEmployment":{"label":null}})",
            [](std::optional<JobDraft> const& d) {
                EXPECT_EQ(d->department, std::nullopt);
                EXPECT_EQ(d->employment_type, std::nullopt);
            } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.posting);
        auto fake = fakes::fake_http();
        // This answer has no total; a single posting is a short page, which ends the fetch after
        // one request.
        fake.transport->on_get(page_url(0), Answer::json(fmt::format(R"({{"content":[{}]}})", c.posting)));
        auto drafts = smartrecruiters::fetch(fake.http, "acme", "Acme");
        ASSERT_TRUE(drafts) << drafts.error().message();
        ASSERT_LE(drafts->size(), 1u);
        // A skipped posting leaves an empty list, which the checks receive as an empty optional.
        c.check(drafts->empty() ? std::nullopt : std::optional<JobDraft>(drafts->front()));
    }
}

TEST(SmartRecruiters, BuildsTheLocationText)
{
    struct Case {
        std::string_view location; // the JSON value
        std::string text;
        bool remote;
    };
    // A fullLocation that is not empty wins over city and country. Otherwise the two are joined by
    // a comma, with the country in capitals. A city that is present but empty still brings the
    // comma, giving ", DE", whereas a missing city gives just "DE". "Remote" is added after a
    // separator, or stands alone when there is no other text. A null location reads like a missing
    // one.
    Case const cases[] = {
        { R"({"fullLocation":"Berlin, Berlin, Germany","city":"Munich","remote":false})",
            "Berlin, Berlin, Germany", false },
        { R"({"fullLocation":"","city":"Berlin","country":"de","remote":true})", "Berlin, DE · Remote",
            true },
        { R"({"city":"Berlin"})", "Berlin", false },
        { R"({"country":"de"})", "DE", false },
        { R"({"city":"","country":"de"})", ", DE", false },
        { R"({"city":"Zürich","country":"ch"})", "Zürich, CH", false },
        { R"({"remote":true})", "Remote", true },
        { R"({"fullLocation":"Anywhere","remote":true})", "Anywhere · Remote", true },
        { R"({"fullLocation":null,"city":null,"country":null})", "", false },
        { "null", "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.location);
        // The location goes in without quotes because it is already JSON, which lets a case pass a
        // bare null.
        auto draft = draft_of(fmt::format(R"({{"id":"A1","location":{}}})", c.location));
        ASSERT_TRUE(draft);
        EXPECT_EQ(draft->location, c.text);
        EXPECT_EQ(draft->remote, c.remote);
    }
}

TEST(SmartRecruiters, UrlSlugOfATitle)
{
    struct Case {
        std::string_view title;
        std::string_view slug;
    };
    // ASCII letters are lower-cased, digits are kept, and each run of other characters becomes one
    // hyphen, with none left at the ends. So "  --C++ / Qt--  " gives "c-qt". Accented letters are
    // not turned into plain ones: the é in "Développeur" becomes a hyphen, and the É that starts
    // "ÉCOLE" disappears. A title with no ASCII letter or digit gives an empty slug.
    Case const cases[] = {
        { "Senior Backend Engineer (Go)", "senior-backend-engineer-go" },
        { "Développeur Senior", "d-veloppeur-senior" },
        { "  --C++ / Qt--  ", "c-qt" },
        { "ÉCOLE", "cole" },
        { "日本語", "" },
        { "", "" },
        { "R2D2", "r2d2" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(smartrecruiters::url_slug(c.title), c.slug) << c.title;
}

namespace {

// The address of a single posting, under the board's slug and without a title part.
constexpr std::string_view detail_url = "https://api.smartrecruiters.com/v1/companies/acme/postings/A1B2";

// Puts the sections in as raw JSON, so a case can also pass an array or null where an object
// belongs.
std::string detail_with(std::string const& sections)
{
    return R"({"id":"A1B2","jobAd":{"sections":)" + sections + "}}";
}

} // namespace

TEST(SmartRecruitersDescription, JoinsTheTextSections)
{
    struct Case {
        std::string_view name;
        std::string detail;
        std::optional<std::string> text;
    };
    // The output order is fixed: company, job, qualifications, additional information, whatever
    // the order in the JSON. Each text is converted from HTML and a blank line is put between
    // them. A section's title is not used. Texts of the wrong type or with nothing left after
    // conversion are skipped, and when none remains the result is empty, not an error.
    Case const cases[] = {
        { "all four in their order",
            detail_with(R"({"additionalInformation":{"title":"More","text":"<p>Perks</p>"},
                "qualifications":{"text":"<ul><li>Go</li></ul>"},"jobDescription":{"text":"<p>Build &amp; run</p>"},
                "companyDescription":{"text":"We are Acme."},"videos":{"urls":[]}})"),
            "We are Acme.\n\nBuild & run\n\n• Go\n\nPerks" },
        { "two sections",
            detail_with(
                R"({"jobDescription":{"text":"<p>Build</p>"},"additionalInformation":{"text":"Perks"}})"),
            "Build\n\nPerks" },
        { "texts that convert to nothing",
            detail_with(R"({"jobDescription":{"text":"<br/>"},"qualifications":{"text":"  "}})"),
            std::nullopt },
        { "texts that are not strings",
            detail_with(
                R"({"jobDescription":{"text":5},"qualifications":"x","companyDescription":{"text":"Acme"}})"),
            "Acme" },
        { "sections that are not an object", detail_with(R"(["jobDescription"])"), std::nullopt },
        { "null sections", detail_with("null"), std::nullopt },
        { "no sections", R"({"jobAd":{}})", std::nullopt },
        { "a null job ad", R"({"jobAd":null})", std::nullopt },
        { "no job ad", R"({"id":"A1B2"})", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = fakes::fake_http();
        fake.transport->on_get(detail_url, Answer::json(c.detail));
        // The link names AcmeCorp while the board is acme. The answer exists only under acme, so
        // taking the company from the link would miss it.
        auto text = fetch_description(fake.http, "smartrecruiters", "acme",
            "https://jobs.smartrecruiters.com/AcmeCorp/A1B2-senior-engineer");
        ASSERT_TRUE(text) << text.error().message();
        // Two layers: the outer result tells whether the request worked, the inner optional
        // whether there was any text.
        EXPECT_EQ(*text, c.text);
        EXPECT_EQ(fake.transport->count("GET", detail_url), 1u)
            << "asked under the board, not the link's company";
    }
}

TEST(SmartRecruitersDescription, TakesThePostingIdFromTheLink)
{
    struct Case {
        std::string_view url;
        bool asks; // for the posting A1B2
    };
    // The id is what follows the last slash, up to the first hyphen, and a link without a slash is
    // read the same way. "A1%20B2" and "A1B2?x=1" are refused whole because of the characters in
    // them, not cut down to a valid beginning.
    Case const cases[] = {
        { "https://jobs.smartrecruiters.com/acme/A1B2-senior-engineer", true },
        { "https://jobs.smartrecruiters.com/acme/A1B2", true },
        { "A1B2-dev", true },
        { "https://jobs.smartrecruiters.com/acme/A1B2-", true },
        { "https://jobs.smartrecruiters.com/acme/", false },
        { "https://jobs.smartrecruiters.com/acme/-dev", false },
        { "https://jobs.smartrecruiters.com/acme/A1%20B2-dev", false },
        { "https://jobs.smartrecruiters.com/acme/A1B2?x=1", false },
        { "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        auto fake = fakes::fake_http();
        fake.transport->on_get(
            detail_url, Answer::json(detail_with(R"({"jobDescription":{"text":"Build"}})")));
        auto text = smartrecruiters::fetch_description(fake.http, "acme", c.url);
        ASSERT_TRUE(text) << text.error().message();
        // A link without a usable id succeeds with no text, so a caller cannot tell it from a
        // posting without a description.
        EXPECT_EQ(*text, c.asks ? std::optional<std::string>("Build") : std::nullopt);
        // When the id is unusable, nothing may be sent at all.
        EXPECT_EQ(fake.transport->requests().size(), c.asks ? 1u : 0u);
    }
}

TEST(SmartRecruitersDescription, Failures)
{
    struct Case {
        std::string_view name;
        std::string_view board;
        // Empty when the call must fail before it sends anything.
        std::optional<Answer> answer;
        std::string message;
    };
    std::string const decode_error(http::decode_error);
    // A job ad that is a number is an error, although a null or missing one only means no text. A
    // 404 is reported as a failure too, not as an empty description.
    Case const cases[] = {
        { "a bad board", "acme..x", std::nullopt, "invalid board slug \"acme..x\"" },
        { "a job ad that is not an object", "acme", Answer::json(R"({"jobAd":5})"), decode_error },
        { "a body that is not JSON", "acme", Answer::json("nope"), decode_error },
        { "a missing posting", "acme", Answer::status_only(404), "HTTP 404 Not Found" },
        { "a redirect", "acme", Answer::status_only(301), "HTTP 301 redirect refused" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = fakes::fake_http();
        if (c.answer)
            fake.transport->on_get(detail_url, *c.answer);
        auto text = smartrecruiters::fetch_description(
            fake.http, c.board, "https://jobs.smartrecruiters.com/acme/A1B2-dev");
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().message(), c.message);
        // The bad board must be refused with no request made; the other cases make exactly one, so
        // failures and redirects are neither repeated nor followed.
        EXPECT_EQ(fake.transport->requests().size(), c.answer ? 1u : 0u);
    }
}
