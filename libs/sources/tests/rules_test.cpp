/*
 * Pins down the text rules for boards: which slugs and search queries are accepted, how a query
 * splits into terms and a place, and when a text matches a query. The checks are pure functions
 * run over tables of input and expected result. A refused slug or query comes back as the same
 * kind of error, carrying the input unchanged.
 */
#include <kestrune_sources/rules.hpp>

#include <string>

#include <gtest/gtest.h>

#include <kestrune_sources_testing/fake_transport.hpp>

using namespace kestrune_sources;

TEST(SlugOk, AdmitsUrlSafeSlugsOfOneToHundredBytes)
{
    struct Case {
        std::string slug;
        bool ok;
    };
    // Length is limited to 1 through 100 bytes. A single dot is fine, even alone, but two in a row
    // are refused, as are spaces, slashes, percent signs and letters outside ASCII.
    Case const cases[] = {
        { "", false },
        { std::string(100, 'a'), true },
        { std::string(101, 'a'), false },
        { "acme-main", true },
        { "acme_main", true },
        { "acme.main", true },
        { ".", true },
        { "Acme", true },
        { "acme..main", false },
        { " acme", false },
        { "acme main", false },
        { "acme/main", false },
        { "acme%20", false },
        { "caf\u00e9", false },
    };
    for (auto const& c : cases) {
        auto result = slug_ok(c.slug);
        EXPECT_EQ(result.has_value(), c.ok) << c.slug;
        if (!result) {
            EXPECT_EQ(result.error(), SourceError::invalid_slug(c.slug));
        }
    }
    // The message puts the slug in quotes, which keeps a space in it visible.
    EXPECT_EQ(slug_ok("a b").error().message(), "invalid board slug \"a b\"");
}

// The stricter rule: "bunq.nl" fails here, although slug_ok accepts single dots.
TEST(LabelSlugOk, RefusesAnyDot)
{
    EXPECT_TRUE(label_slug_ok("bunq"));
    EXPECT_EQ(label_slug_ok("bunq.nl").error(), SourceError::invalid_slug("bunq.nl"));
    EXPECT_EQ(label_slug_ok("a..b").error(), SourceError::invalid_slug("a..b"));
}

TEST(QueryOk, CountsCharactersAndRefusesControls)
{
    struct Case {
        std::string query;
        bool ok;
    };
    // 120 letters that take 240 bytes in UTF-8, to show that the limit counts characters and not
    // bytes.
    std::string two_byte_letters;
    for (int i = 0; i < 120; ++i)
        two_byte_letters += "\u00e9";
    // The text needs one character that is not white space, and Unicode spaces such as U+3000
    // count as white space. Nothing is trimmed before counting: one space and 119 letters make 120
    // and pass, two spaces make 121 and fail.
    Case const cases[] = {
        { "", false },
        { "   ", false },
        { "\u3000\u00a0", false },
        { "  rust  ", true },
        { std::string(120, 'a'), true },
        { std::string(121, 'a'), false },
        { two_byte_letters, true },
        { two_byte_letters + "e", false },
        { " " + std::string(119, 'a'), true },
        { "  " + std::string(119, 'a'), false }, // the spaces around the text count
        { "rust\tgo", false },
        { "rust\n", false },
        { "\rrust", false },
        { "rust\u0085", false }, // a control character, although also white space
        { "rust\x7f", false },
        { "udvikler @ Aarhus", true },
    };
    for (auto const& c : cases) {
        auto result = query_ok(c.query);
        // PrintToString escapes control characters, so a failing case with a tab or line break
        // stays readable.
        EXPECT_EQ(result.has_value(), c.ok) << ::testing::PrintToString(c.query);
        if (!result) {
            EXPECT_EQ(result.error(), SourceError::invalid_slug(c.query));
        }
    }
}

TEST(SplitQuery, SplitsAtTheFirstAt)
{
    struct Case {
        std::string_view query;
        std::string_view terms;
        std::optional<std::string_view> place;
    };
    // Both sides are trimmed. A place that is blank after the "@" counts as no place, while blank
    // terms stay an empty string. Later "@" signs belong to the place, so "a @ b @ c" gives "a"
    // and "b @ c".
    Case const cases[] = {
        { "udvikler @ Aarhus", "udvikler", "Aarhus" },
        { "  udvikler  ", "udvikler", std::nullopt },
        { "udvikler @   ", "udvikler", std::nullopt },
        { "@Aarhus", "", "Aarhus" },
        { "a @ b @ c", "a", "b @ c" },
        { "a@b", "a", "b" },
        { "", "", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(split_query(c.query), (SplitQuery { c.terms, c.place })) << c.query;
}

TEST(MatchesQuery, WantsEveryWordSomewhere)
{
    struct Case {
        std::string_view text;
        std::string_view query;
        bool matches;
    };
    // Words may come in another order and match inside longer ones, as "eng" does. A query without
    // words matches any text here, and the place is ignored: "data @ Berlin" matches although
    // Berlin is not in the title. In the last case the final Σ becomes ς, not σ.
    Case const cases[] = {
        { "Senior Data Engineer", "data engineer", true },
        { "Senior Data Engineer", "ENGINEER data", true },
        { "Senior Data Engineer", "eng", true },
        { "Senior Data Engineer", "data go", false },
        { "Senior Data Engineer", "", true },
        { "Senior Data Engineer", " \t\u3000 ", true },
        { "Senior Data Engineer", "data @ Berlin", true },
        { "STRASSENBAU", "stra\u00dfe", false }, // lower-cased, not case-folded: "ß" stays "ß"
        { "\u0130stanbul", "i\u0307stanbul", true }, // full lower-casing: "İ" becomes "i" and a dot
        { "\u03a3\u0391\u03a3", "\u03c3\u03b1\u03c2", true },
    };
    for (auto const& c : cases)
        EXPECT_EQ(matches_query(c.text, c.query), c.matches) << c.text << " / " << c.query;
}
