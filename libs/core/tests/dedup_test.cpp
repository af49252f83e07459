/*
 * Checks the functions that recognise the same job or link when it is written differently. Company
 * and title are turned into slugs that make up a job key, with a number from the link or a short
 * hash standing in where letters were lost. Links are reduced separately to one canonical form.
 * The tests are tables of inputs and exact results, except where a hash makes a pattern the
 * clearer check.
 */
#include <kestrune_core/dedup.hpp>

#include <kestrune_core/regex.hpp>

#include <gtest/gtest.h>

using namespace kestrune_core::dedup;

namespace {

bool looks_like(std::string_view text, std::string_view pattern)
{
    // The group keeps an alternation in the pattern inside both anchors, so the whole key has to
    // match and not just a part.
    auto full = "^(?:" + std::string { pattern } + ")$";
    return kestrune_core::regex::Regex::must(full).is_match(text);
}

} // namespace

TEST(Dedup, Slugify)
{
    struct Case {
        std::string_view text;
        std::string_view slug;
    };
    // Accented letters fold to plain ones, but "ß" and "Ł" have no such form and are dropped. A
    // no-break space separates words, whereas the long dash in "Café—Bar" vanishes and joins them.
    // Scripts that leave no ASCII letters give an empty slug.
    Case const cases[] = {
        { "Acme Corp.", "acme-corp" },
        { "Senior Data Engineer (Remote)", "senior-data-engineer-remote" },
        { "R&D Manager", "r-d-manager" },
        { "Sales / B2B Lead", "sales-b2b-lead" },
        { "Straße GmbH", "strae-gmbh" },
        { "Łódź Tech", "odz-tech" },
        { "Café\u2014Bar", "cafebar" },
        { "New\u00A0York", "new-york" },
        { "\uFF21\uFF43\uFF4D\uFF45 \uFB01ne", "acme-fine" },
        { "株式会社メルカリ", "" },
        { "Яндекс", "" },
        { "  --  ", "" },
        { "\x01Tab\tand\nline", "tab-and-line" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(slugify(c.text), c.slug) << c.text;
}

TEST(Dedup, CapShortensWithAHashOfTheWholeSlug)
{
    // This slug has 59 + 4 = 63 characters, and its first 60 end in the hyphen. The result must
    // not double that hyphen, and the hash comes on top of the limit: 59 + 1 + 6 = 66 characters.
    std::string fifty_nine(59, 'a');
    auto capped = cap(fifty_nine + "-bcd", 60);
    EXPECT_EQ(capped, fifty_nine + "-" + sha1_short(fifty_nine + "-bcd"));
    std::string sixty(60, 'a');
    EXPECT_EQ(cap(sixty, 60), sixty);
    // Both share their first 60 characters, so the hash alone keeps them apart.
    EXPECT_NE(cap(sixty + "x", 60), cap(sixty + "y", 60));
    EXPECT_EQ(sha1_short("abc"), "a9993e");
}

TEST(Dedup, LostLetters)
{
    struct Case {
        std::string_view text;
        bool lost;
    };
    // Text counts as losing letters when its script has no ASCII form; "ß" doesn't count although
    // slugify drops it, nor do digits and punctuation.
    Case const cases[] = {
        { "Zürich", false },
        { "Straße", false },
        { "Яндекс", true },
        { "Αθήνα", true },
        { "北京", true },
        { "メルカリ", true },
        { "123 - 456 !", false },
        { "", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(lost_letters(c.text), c.lost) << c.text;
}

TEST(Dedup, JobKey)
{
    // When company and title survive as slugs, the link plays no part, so the same job on two
    // sites gets one key.
    EXPECT_EQ(job_key("Acme Corp.", "Senior Data Engineer (Remote)", "https://example.org/x"),
        "acme-corp_senior-data-engineer-remote");
    EXPECT_EQ(job_key("Acme Corp.", "Senior Data Engineer (Remote)", "https://other.example/1234567"),
        "acme-corp_senior-data-engineer-remote");

    struct Case {
        std::string_view company;
        std::string_view title;
        std::string_view link;
        std::string_view pattern;
    };
    // A title that lost letters takes a long number from the link: 4567890 serves, but 45678 is
    // too short and a hash is used. An empty title falls back to the slug of the link.
    Case const cases[] = {
        { " \t ", "Engineer", "https://x.example/1", "unknown-company_engineer" },
        { "株式会社メルカリ", "Engineer", "https://x.example/1", "company-[0-9a-f]{6}_engineer" },
        { "Acme Яндекс", "Engineer", "https://x.example/1", "acme-[0-9a-f]{6}_engineer" },
        { "Acme", "バックエンドエンジニア", "https://x.example/jobs/4567890", "acme_4567890" },
        { "Acme", "バックエンドエンジニア", "https://x.example/jobs/45678", "acme_untitled-[0-9a-f]{6}" },
        { "Acme", "バックエンドエンジニア", "https://x.example/12345/9876543", "acme_9876543" },
        { "Acme", "Backend Разработчик", "https://x.example/1234567", "acme_backend-1234567" },
        { "Acme", "Backend Разработчик", "https://x.example/a", "acme_backend-[0-9a-f]{6}" },
        { "Acme", "", "https://x.example/a", "acme_https-x-example-a" },
    };
    for (auto const& c : cases) {
        auto key = job_key(c.company, c.title, c.link);
        EXPECT_TRUE(looks_like(key, c.pattern)) << c.company << " / " << c.title << ": " << key;
    }
    // Two companies that differ only in their Cyrillic words get different keys.
    EXPECT_NE(job_key("Acme Яндекс", "Engineer", ""), job_key("Acme Мир", "Engineer", ""));
}

TEST(Dedup, CanonicalUrl)
{
    struct Case {
        std::string_view link;
        std::string_view canonical;
    };
    // The slash at the end of the path goes when no query is left, but stays in "/Jobs/123/?id=7".
    // Tracking parameters are matched by whole name without regard to case, so "Ref" goes and
    // "refs" stays. The host is lower-cased while the path keeps its case, and text that is no web
    // link is just trimmed.
    Case const cases[] = {
        { "  https://WWW.Example.COM:443/Jobs/123/?utm_source=x&gh_src=y&id=7#apply ",
            "https://example.com/Jobs/123/?id=7" },
        { "https://example.com/jobs/42/?utm_campaign=a", "https://example.com/jobs/42" },
        { "https://example.com/", "https://example.com" },
        { "https://example.com/?Ref=a&refs=b", "https://example.com/?refs=b" },
        { "https://example.com/?flag", "https://example.com/?flag=" },
        { "https://example.com/?q=a%20b", "https://example.com/?q=a+b" },
        { "https://example.com/?q=a/b=c", "https://example.com/?q=a%2Fb%3Dc" },
        { "https://example.com/?=x&lever-source=y", "https://example.com/?=x" },
        { "https://example.com./a", "https://example.com/a" },
        { "https://www.www.example.com/a", "https://example.com/a" },
        { "https://jobs.www.example.com/a", "https://jobs.www.example.com/a" },
        { "/jobs/123", "/jobs/123" },
        { "  a few words ", "a few words" },
        { "manual://42", "manual://42" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(canonical_url(c.link), c.canonical) << c.link;
}
