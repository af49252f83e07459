/*
 * Pins two built-in tables, the job sources in `PROVIDERS` and the companies from `seed_boards()`,
 * and checks them against the functions that work on them: lookup, link detection and slug
 * validation. A new source or seed company therefore needs its place in the expected order or
 * counts here, besides an example or slug that validates.
 */
#include <kestrune_sources/providers.hpp>

#include <set>

#include <gtest/gtest.h>

#include <kestrune_sources/boards.hpp>
#include <kestrune_sources_testing/fake_transport.hpp>

using namespace kestrune_sources;
namespace json = kestrune_core::json;

TEST(Providers, HoldTheEighteenSourcesInDisplayOrder)
{
    std::vector<std::string_view> ids;
    for (auto const& provider : PROVIDERS)
        ids.push_back(provider.id);
    EXPECT_EQ(ids,
        (std::vector<std::string_view> { "greenhouse", "lever", "lever_eu", "ashby", "workday",
            "smartrecruiters", "workable", "recruitee", "personio", "teamtailor", "remotive", "himalayas",
            "remoteok", "hackernews", "adzuna", "arbeitsagentur", "platsbanken", "jobnet" }));
    for (auto const& provider : PROVIDERS) {
        // These checks compare two conditions, so they hold in both directions: a search source
        // without a coverage text fails just as a board with one does.
        EXPECT_EQ(provider.kind == "board", provider.coverage.empty()) << provider.id;
        EXPECT_EQ(provider.needs_key.has_value(), provider.id == "adzuna") << provider.id;
        EXPECT_EQ(provider.place,
            provider.id == "adzuna" || provider.id == "arbeitsagentur" || provider.id == "platsbanken"
                || provider.id == "jobnet")
            << provider.id;
    }
}

TEST(Providers, WriteTheirJsonFormInDeclarationOrder)
{
    EXPECT_EQ(json::to_text(*find_provider("adzuna")),
        R"({"id":"adzuna","name":"Adzuna","kind":"search","example":"in:backend engineer @ Bengaluru",)"
        R"("coverage":"US, UK, India and most of Europe","place":true,"needs_key":"Adzuna"})");
    // The custom delimiter is needed because the name ends in (EU) followed by a quote, which
    // would close a plain raw string early. An absent key name is written as null, not left out.
    EXPECT_EQ(json::to_text(*find_provider("lever_eu")),
        R"js({"id":"lever_eu","name":"Lever (EU)","kind":"board","example":"https://jobs.eu.lever.co/diabolocom",)js"
        R"js("coverage":"","place":false,"needs_key":null})js");
}

TEST(Providers, AreFoundByExactId)
{
    EXPECT_EQ(find_provider("greenhouse")->name, "Greenhouse");
    EXPECT_FALSE(find_provider("Greenhouse"));
    EXPECT_FALSE(find_provider(" greenhouse"));
    EXPECT_FALSE(find_provider(""));
}

// A board provider's example is a link that detection turns into that provider, and a search
// provider's example passes validation.
TEST(Providers, ExamplesAreRecognised)
{
    for (auto const& provider : PROVIDERS) {
        if (provider.kind == "board") {
            auto detected = detect(provider.example);
            ASSERT_TRUE(detected) << provider.example;
            EXPECT_EQ(detected->provider, provider.id);
            // Detection and validation have to agree: the slug taken from the example link must be
            // one the same provider accepts.
            EXPECT_TRUE(validate(provider.id, detected->slug)) << provider.example;
        } else {
            EXPECT_TRUE(validate(provider.id, provider.example)) << provider.example;
        }
    }
}

TEST(SeedBoards, AreTheBuiltInListInFileOrder)
{
    auto boards = seed_boards();
    ASSERT_EQ(boards.size(), 129u);
    EXPECT_EQ(boards.front(), (SeedBoard { "ashby", "1password", "1Password" }));
    EXPECT_EQ(boards.back(), (SeedBoard { "ashby", "zapier", "Zapier" }));
    // A second call must give an equal list in the same order.
    EXPECT_EQ(seed_boards(), boards);

    std::map<std::string, int> per_provider;
    for (auto const& board : boards) {
        auto provider = find_provider(board.provider);
        ASSERT_TRUE(provider) << board.provider;
        EXPECT_EQ(provider->kind, "board") << board.company;
        EXPECT_TRUE(validate(board.provider, board.slug)) << board.provider << " " << board.slug;
        ++per_provider[board.provider];
    }
    // Comparing whole maps also catches a provider that is not listed. The counts add up to the
    // 129 boards checked above.
    EXPECT_EQ(per_provider,
        (std::map<std::string, int> { { "ashby", 49 }, { "greenhouse", 45 }, { "lever", 15 },
            { "workday", 9 }, { "smartrecruiters", 5 }, { "teamtailor", 2 }, { "recruitee", 1 },
            { "lever_eu", 1 }, { "workable", 1 }, { "personio", 1 } }));
    // Neighbours must strictly increase by company name with ASCII capitals folded, so two names
    // differing in case alone would fail as duplicates. Starting at 1 keeps `i - 1` in range.
    for (std::size_t i = 1; i < boards.size(); ++i) {
        auto lower = [](std::string text) {
            for (auto& c : text)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            return text;
        };
        EXPECT_LT(lower(boards[i - 1].company), lower(boards[i].company));
    }
}
