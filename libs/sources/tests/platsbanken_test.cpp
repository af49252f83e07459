/*
 * Tests one job source from both ends: how a query text becomes the search address, and how an ad
 * becomes a `JobDraft`. The fetch tests work on canned answers tied to an expected address. The
 * mapping tests skip HTTP and hand `platsbanken::map` an ad made by `ad()`, which starts from a
 * small ad that maps and lets a lambda change it. Two outcomes must stay apart: an unusable ad is
 * dropped alone, as `std::nullopt` from `map`, while an answer that cannot be decoded is an error
 * for the whole fetch.
 */
#include <kestrune_sources/platsbanken.hpp>

#include <functional>

#include <gtest/gtest.h>

#include "board_answers.hpp"
#include <kestrune_sources/fetch.hpp>
#include <kestrune_sources_testing/fake_transport.hpp>

using namespace kestrune_sources;
using fakes::Answer;
using kestrune_core::Timestamp;

namespace {

// Expected for "utvecklare @ Göteborg": word and place are joined by a space, which is written as
// +, and ö goes out as its UTF-8 bytes C3 B6. The text is compared whole, so parameter order and
// escaping matter.
constexpr std::string_view utvecklare_goteborg
    = "https://jobsearch.api.jobtechdev.se/search?q=utvecklare+G%C3%B6teborg&limit=100&sort=pubdate-desc";
// Expected when the query has no place, or a blank one: nothing follows the word, not even the +
// that would join a place to it.
constexpr std::string_view utvecklare
    = "https://jobsearch.api.jobtechdev.se/search?q=utvecklare&limit=100&sort=pubdate-desc";

// Returns a small ad that maps to a draft: the id is all digits, so a page address can be built
// from it, and the headline is not blank. `change` runs last, so a case can overwrite or reset
// either field.
platsbanken::Ad ad(std::function<void(platsbanken::Ad&)> const& change = {})
{
    platsbanken::Ad base;
    base.id = "100";
    base.headline = "Utvecklare";
    // Calling an empty `std::function` throws `std::bad_function_call`, so the default argument
    // has to be skipped.
    if (change)
        change(base);
    return base;
}

} // namespace

TEST(Platsbanken, SearchesNewestFirstAndMapsTheAds)
{
    auto drafts = board_answers::fetch_with_one_answer(utvecklare_goteborg,
        Answer::json(fakes::read_fixture(KESTRUNE_TEST_DATA_DIR "/platsbanken/search.json")),
        [](Http const& http) {
            // Goes through the general `fetch`, which is given the source's id, rather than
            // `platsbanken::fetch`. The configured company appears in neither expected draft; both
            // companies come from the answer.
            return fetch(http, "platsbanken", "utvecklare @ G\u00F6teborg", "Configured company", {});
        });
    ASSERT_TRUE(drafts) << drafts.error().message();
    // The indexing below needs two drafts, so a wrong size has to end the test here.
    ASSERT_EQ(drafts->size(), 2u);
    EXPECT_EQ((*drafts)[0],
        (JobDraft {
            .url = "https://arbetsformedlingen.se/platsbanken/annonser/28876345",
            .source = "platsbanken",
            .board = "utvecklare @ G\u00F6teborg",
            .external_id = "28876345",
            .company = "Kvarn AB",
            .title = "Systemutvecklare Java",
            .location = "G\u00F6teborg \u00B7 Distans",
            .remote = true,
            .employment_type = "Vanlig anst\u00E4llning",
            .department = "Data/IT",
            .description = "Vi s\u00F6ker en utvecklare.\n\nV\u00E4lkommen!",
            .salary = std::nullopt,
            .posted_at = Timestamp::parse_rfc3339("2024-05-13T09:15:02Z").value(),
        }));
    // The sparse counterpart of the first draft: optional fields without a value are
    // `std::nullopt`, while a missing description is an empty text. The country is named here
    // because the place lies outside Sweden.
    EXPECT_EQ((*drafts)[1],
        (JobDraft {
            .url = "https://arbetsformedlingen.se/platsbanken/annonser/28876346",
            .source = "platsbanken",
            .board = "utvecklare @ G\u00F6teborg",
            .external_id = "28876346",
            .company = "Fjord Oslo",
            .title = "Backend developer",
            .location = "Oslo, Norge",
            .remote = false,
            .employment_type = std::nullopt,
            .department = std::nullopt,
            .description = "",
            .salary = std::nullopt,
            .posted_at = std::nullopt,
        }));
}

// The text before the first @ and the place after it are trimmed, joined by one space and then
// form-encoded, so a space becomes + and characters such as & and + become percent escapes.
TEST(Platsbanken, BuildsTheSearchText)
{
    struct Case {
        std::string_view query;
        std::string_view url;
    };
    // Splitting stops at the first @. In the fourth case the place is therefore "Göteborg @ Lund",
    // and its own @ is sent as %40. With no words before the @ the joining space remains, so "@
    // Lund" gives "+Lund".
    Case const cases[] = {
        { "utvecklare @ G\u00F6teborg", utvecklare_goteborg },
        { "  utvecklare  ", utvecklare },
        { "utvecklare @   ", utvecklare },
        { "utvecklare @ G\u00F6teborg @ Lund",
            "https://jobsearch.api.jobtechdev.se/"
            "search?q=utvecklare+G%C3%B6teborg+%40+Lund&limit=100&sort=pubdate-desc" },
        { "@ Lund", "https://jobsearch.api.jobtechdev.se/search?q=+Lund&limit=100&sort=pubdate-desc" },
        { "C++ & Rust",
            "https://jobsearch.api.jobtechdev.se/search?q=C%2B%2B+%26+Rust&limit=100&sort=pubdate-desc" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(platsbanken::search_url(c.query), c.url) << c.query;
}

TEST(Platsbanken, RefusesABadQueryWithoutARequest)
{
    std::string const too_long(121, 'a');
    // The three queries fail for different reasons: 121 letters are too long, a single space is
    // blank, and U+0085 is a control character outside ASCII, which a check of the bytes below
    // 0x20 would miss.
    board_answers::expect_invalid_slugs(
        [](Http const& http, std::string_view query) { return platsbanken::fetch(http, query); },
        { too_long, " ", "a\u0085b" });
}

// The answer is read in one piece: one value of the wrong kind in any hit fails the whole board.
TEST(Platsbanken, FailsTheBoardOnAnAnswerThatDoesNotRead)
{
    // Broken JSON and valid JSON of the wrong shape end in this same error, so its text does not
    // tell them apart.
    auto const decoding = SourceError::transport("error decoding response body");
    // A null `hits` fails, although a missing one is accepted further down. `workplace_model` has
    // to be an object holding a label, so the bare text "Distans" fails too. A redirect such as
    // 307 is reported as a bad status and not followed.
    board_answers::expect_failures(utvecklare,
        [](Http const& http) { return platsbanken::fetch(http, "utvecklare"); },
        {
            { Answer::json(R"({"hits":null})"), decoding },
            { Answer::json(R"({"hits":[{"id":"1","headline":"A"},{"id":2,"headline":"B"}]})"), decoding },
            { Answer::json(R"({"hits":[{"id":"1","headline":"A","employer":{"name":7}}]})"), decoding },
            { Answer::json(R"({"hits":[{"id":"1","headline":"A","workplace_model":"Distans"}]})"), decoding },
            { Answer::json(R"("hits")"), decoding },
            { Answer::json("{"), decoding },
            { Answer::status_only(503), SourceError::bad_status(503, "Service Unavailable") },
            { Answer::status_only(307), SourceError::bad_status(307, "redirect refused") },
        });

    auto fake = fakes::fake_http();
    // No `hits` key at all reads as a search without results: a success with an empty list.
    fake.transport->on_get(utvecklare, Answer::json(R"({"total":{"value":0}})"));
    auto none = platsbanken::fetch(fake.http, "utvecklare");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

// Covers the place text, the remote flag and the reasons for dropping an ad. The place is the
// municipality, or else the region, followed by the country unless that is exactly "Sverige". A
// remote ad adds "Distans" after a middle dot, or has it alone when there is no place.
TEST(Platsbanken, MapsEachAd)
{
    using platsbanken::Address;
    using platsbanken::Employer;
    using platsbanken::Label;
    struct Case {
        std::string_view name;
        platsbanken::Ad ad;
        std::optional<std::string> location; // none: dropped
        bool remote = false;
    };
    // The values are municipality, region and country in that order. The region is filled in to
    // show that it is ignored once a municipality is given.
    auto const goteborg = Address { "G\u00F6teborg", "V\u00E4stra G\u00F6talands l\u00E4n", "Sverige" };
    Case const cases[] = {
        { "no address", ad(), "" },
        { "no address, remote", ad([](auto& a) { a.workplace_model = Label { "Distans" }; }), "Distans",
            true },
        { "a municipality in Sweden", ad([&](auto& a) { a.workplace_address = goteborg; }), "G\u00F6teborg" },
        { "a municipality, remote", ad([&](auto& a) {
             a.workplace_address = goteborg;
             // The word is looked for inside the label and in any case, so this longer label
             // counts as remote while "På plats" does not.
             a.workplace_model = Label { "Helt p\u00E5 DISTANS" };
         }),
            "G\u00F6teborg \u00B7 Distans", true },
        { "a region abroad", ad([](auto& a) {
             // Without a municipality the region takes its place: "Oslo" and "Norge" give "Oslo,
             // Norge".
             a.workplace_address = Address { std::nullopt, "Oslo", "Norge" };
         }),
            "Oslo, Norge" },
        { "only a country abroad", ad([](auto& a) {
             a.workplace_address = Address { std::nullopt, std::nullopt, "Norge" };
         }),
            "Norge" },
        { "the country compared exactly", ad([](auto& a) {
             a.workplace_address = Address { "Lund", std::nullopt, "sverige" };
         }),
            "Lund, sverige" },
        { "an empty municipality still counts", ad([](auto& a) {
             // Present but empty is not the same as absent: the empty municipality wins over
             // "Skåne", which leaves nothing before the comma.
             a.workplace_address = Address { "", "Sk\u00E5ne", "Danmark" };
         }),
            ", Danmark" },
        { "an address without fields", ad([](auto& a) { a.workplace_address = Address {}; }), "" },
        { "an address without fields, remote", ad([](auto& a) {
             a.workplace_address = Address {};
             a.workplace_model = Label { "distans" };
         }),
            "Distans", true },
        { "another work-place model", ad([](auto& a) { a.workplace_model = Label { "P\u00E5 plats" }; }),
            "" },
        { "a model without a label", ad([](auto& a) { a.workplace_model = Label {}; }), "" },
        { "an id with a letter", ad([](auto& a) { a.id = "12a"; }), std::nullopt },
        { "an id with a sign", ad([](auto& a) { a.id = "-12"; }), std::nullopt },
        { "an id with non-ASCII digits", ad([](auto& a) { a.id = "\u0661\u0662"; }), std::nullopt },
        { "an empty id", ad([](auto& a) { a.id = ""; }), std::nullopt },
        { "no id", ad([](auto& a) { a.id.reset(); }), std::nullopt },
        { "a blank headline", ad([](auto& a) { a.headline = " \n"; }), std::nullopt },
        { "no headline", ad([](auto& a) { a.headline.reset(); }), std::nullopt },
    };
    for (auto const& c : cases) {
        auto draft = platsbanken::map(c.ad, "q");
        // An expected drop has no draft to look into, so the case ends before the checks that
        // dereference it.
        if (!c.location) {
            EXPECT_EQ(draft, std::nullopt) << c.name;
            continue;
        }
        ASSERT_TRUE(draft) << c.name;
        EXPECT_EQ(draft->location, *c.location) << c.name;
        EXPECT_EQ(draft->remote, c.remote) << c.name;
    }
}

// The ad's own link is taken when it starts with the https origin of the public site and a slash,
// compared exactly. Otherwise the address is built from the id.
TEST(Platsbanken, TakesTheLinkOnlyFromThePublicSite)
{
    struct Case {
        std::optional<std::string> webpage_url;
        std::string_view url;
    };
    constexpr std::string_view built = "https://arbetsformedlingen.se/platsbanken/annonser/100";
    // The host ending in ".se.example" shows why the slash after the host belongs to the
    // comparison: without it that link would pass as a prefix match. An accepted link keeps its
    // query string.
    Case const cases[] = {
        { "https://arbetsformedlingen.se/platsbanken/annonser/100?utm=x",
            "https://arbetsformedlingen.se/platsbanken/annonser/100?utm=x" },
        { std::nullopt, built },
        { "https://example.com/jobs/100", built },
        { "https://Arbetsformedlingen.se/platsbanken/annonser/100", built },
        { "http://arbetsformedlingen.se/platsbanken/annonser/100", built },
        { "https://arbetsformedlingen.se.example/annonser/100", built },
        { "https://arbetsformedlingen.se", built },
    };
    for (auto const& c : cases) {
        auto draft = platsbanken::map(ad([&](auto& a) { a.webpage_url = c.webpage_url; }), "q");
        ASSERT_TRUE(draft);
        EXPECT_EQ(draft->url, c.url) << c.webpage_url.value_or("(none)");
    }
}

// An ad without its number is kept when its own link is usable; only the page address built from the
// number needs one.
TEST(Platsbanken, AnEmptyIdNeedsOnlyAUsableLink)
{
    auto linked = platsbanken::map(ad([](auto& a) {
        a.id = "";
        a.webpage_url = "https://arbetsformedlingen.se/platsbanken/annonser/31337";
    }),
        "q");
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->url, "https://arbetsformedlingen.se/platsbanken/annonser/31337");
    // Both kinds of unusable link, absent and on another host, leave nothing but the empty id to
    // build an address from, so the ad is dropped.
    for (std::optional<std::string> unusable :
        { std::optional<std::string>(), std::optional<std::string>("https://example.com/jobs/1") }) {
        EXPECT_EQ(platsbanken::map(ad([&](auto& a) {
            a.id = "";
            a.webpage_url = unusable;
        }),
                      "q"),
            std::nullopt)
            << unusable.value_or("(none)");
    }
}

TEST(Platsbanken, ReadsTheOtherFields)
{
    using platsbanken::Employer;
    // The result of `map` is dereferenced unchecked, which relies on the base ad's id and headline
    // being enough for a draft whatever the employer holds.
    auto company = [](std::optional<Employer> employer) {
        return platsbanken::map(ad([&](auto& a) { a.employer = employer; }), "q")->company;
    };
    // The second employer value stands in when the first is absent. An empty name is still a name
    // and gives "", and spaces around a name are kept.
    EXPECT_EQ(company(std::nullopt), "");
    EXPECT_EQ(company(Employer { std::nullopt, "Kvarn Lund" }), "Kvarn Lund");
    EXPECT_EQ(company(Employer { "", "Kvarn Lund" }), "");
    EXPECT_EQ(company(Employer { " Kvarn ", std::nullopt }), " Kvarn ");

    // The headline is tested for being blank but stored untrimmed. The description loses the line
    // breaks around it while its tags and entities stay as text, and a date that cannot be read
    // leaves `posted_at` empty without dropping the ad.
    auto draft = platsbanken::map(ad([](auto& a) {
        a.headline = "  Utvecklare  ";
        a.description = platsbanken::Text { "\n\n<b>Kod</b> &amp; kaffe\n\n" };
        a.publication_date = "i morgon";
    }),
        "utvecklare @ Lund");
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->title, "  Utvecklare  ");
    EXPECT_EQ(draft->description, "<b>Kod</b> &amp; kaffe");
    EXPECT_EQ(draft->posted_at, std::nullopt);
    EXPECT_EQ(draft->board, "utvecklare @ Lund");
    EXPECT_EQ(draft->external_id, "100");
    EXPECT_EQ(draft->salary, std::nullopt);
}
