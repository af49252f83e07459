/*
 * Checks how text is turned into a board, or refused, without a request being sent. validate
 * judges a slug or query by its provider, detect reads provider and slug out of a careers link,
 * and the Workday and Adzuna parsers take their own forms apart. The tests are mostly tables of
 * inputs with the expected outcome. An empty optional means acceptance in the Validate table, but
 * no match or a refusal in the others.
 */
#include <kestrune_sources/boards.hpp>

#include <gtest/gtest.h>

#include <kestrune_sources/adzuna.hpp>
#include <kestrune_sources/workday.hpp>
#include <kestrune_sources_testing/fake_transport.hpp>

using namespace kestrune_sources;
namespace json = kestrune_core::json;

TEST(Validate, AppliesTheAdaptersOwnCheck)
{
    struct Case {
        std::string_view provider;
        std::string_view value;
        // None means that the value is accepted.
        std::optional<SourceError> error;
    };
    // The provider decides which rule applies: "udvikler @ Aarhus" is a valid query for jobnet and
    // a bad slug for greenhouse. Single dots pass for greenhouse but double ones do not. Provider
    // names are matched by case, so "Greenhouse" is unknown. The error carries the refused text as
    // given, even when it is two spaces.
    Case const cases[] = {
        { "greenhouse", "acme", std::nullopt },
        { "greenhouse", "acme..main", SourceError::invalid_slug("acme..main") },
        { "greenhouse", "acme.main", std::nullopt },
        { "jobnet", "udvikler @ Aarhus", std::nullopt },
        { "greenhouse", "udvikler @ Aarhus", SourceError::invalid_slug("udvikler @ Aarhus") },
        { "remotive", "  ", SourceError::invalid_slug("  ") },
        { "workday", "nvidia.wd5.NVIDIAExternalCareerSite", std::nullopt },
        { "workday", "nvidia.wd5", SourceError::invalid_slug("nvidia.wd5") },
        { "workday", "nvidia.xd5.Site", SourceError::invalid_slug("nvidia.xd5.Site") },
        { "adzuna", "in:backend engineer @ Bengaluru", std::nullopt },
        { "adzuna", "uk:backend", SourceError::invalid_slug("uk:backend") },
        { "adzuna", "backend engineer", SourceError::invalid_slug("backend engineer") },
        { "adzuna", "  ", SourceError::invalid_slug("  ") },
        // The slug is a host label for these three: a dot would fail every scan, so it fails here.
        { "recruitee", "bunq", std::nullopt },
        { "recruitee", "bunq.nl", SourceError::invalid_slug("bunq.nl") },
        { "personio", "acme.gmbh", SourceError::invalid_slug("acme.gmbh") },
        { "teamtailor", "lunar.bank", SourceError::invalid_slug("lunar.bank") },
        { "Greenhouse", "acme", SourceError::unknown_provider("Greenhouse") },
        { "nowhere", "acme", SourceError::unknown_provider("nowhere") },
        { "", "acme", SourceError::unknown_provider("") },
    };
    for (auto const& c : cases) {
        auto result = validate(c.provider, c.value);
        if (c.error)
            EXPECT_EQ(result.error(), *c.error) << c.provider << " " << c.value;
        else
            EXPECT_TRUE(result) << c.provider << " " << c.value << ": " << result.error().message();
    }
}

// Outer spaces and the case of the host do not matter, but the scheme must be https. A slug taken
// from the path keeps its case, as in "BoschGroup", while one taken from the host is lowered:
// "Lunar" gives "lunar".
TEST(Detect, RecognisesCareersPageLinks)
{
    struct Case {
        std::string_view link;
        std::optional<DetectedBoard> board;
    };
    // For greenhouse, `for` in the query names the board when the path is empty or is
    // embed/job_board, and it is percent-decoded: "ac%2Dme" gives "ac-me". An escaped path segment
    // such as "caf%C3%A9" gives no board. Path words like "j" and "api" on workable are not slugs.
    // A recruitee host needs exactly one label before the domain, and "www" does not count as one.
    Case const cases[] = {
        { "https://jobs.lever.co/acme/1234-5678", DetectedBoard { "lever", "acme" } },
        { "  https://JOBS.LEVER.CO/acme  ", DetectedBoard { "lever", "acme" } },
        { "http://jobs.lever.co/acme", std::nullopt },
        { "https://jobs.eu.lever.co/acme", DetectedBoard { "lever_eu", "acme" } },
        { "https://jobs.ashbyhq.com/Acme/jobs", DetectedBoard { "ashby", "Acme" } },
        { "https://boards.greenhouse.io/acme/jobs/123", DetectedBoard { "greenhouse", "acme" } },
        { "https://job-boards.eu.greenhouse.io/acme", DetectedBoard { "greenhouse", "acme" } },
        { "https://boards.greenhouse.io/embed/job_board?for=acme", DetectedBoard { "greenhouse", "acme" } },
        { "https://boards.greenhouse.io/embed/job_board?x=1&for=ac%2Dme",
            DetectedBoard { "greenhouse", "ac-me" } },
        { "https://boards.greenhouse.io/embed/job_board", std::nullopt },
        { "https://boards.greenhouse.io/?for=acme", DetectedBoard { "greenhouse", "acme" } },
        { "https://boards.greenhouse.io", std::nullopt },
        { "https://boards.greenhouse.io/a%20b?for=acme", std::nullopt }, // a first segment wins, valid or not
        { "https://boards-api.greenhouse.io/v1/boards/acme/jobs", DetectedBoard { "greenhouse", "acme" } },
        { "https://boards-api.greenhouse.io/v1/boards", std::nullopt },
        { "https://boards-api.greenhouse.io/v1/boards/", std::nullopt },
        { "https://jobs.smartrecruiters.com/BoschGroup/123",
            DetectedBoard { "smartrecruiters", "BoschGroup" } },
        { "https://careers.smartrecruiters.com/Wise", DetectedBoard { "smartrecruiters", "Wise" } },
        { "https://apply.workable.com/huggingface/j/ABC", DetectedBoard { "workable", "huggingface" } },
        { "https://apply.workable.com/j/ABC", std::nullopt },
        { "https://apply.workable.com/api/v1", std::nullopt },
        { "https://bunq.recruitee.com/o/engineer", DetectedBoard { "recruitee", "bunq" } },
        { "https://www.recruitee.com", std::nullopt },
        { "https://a.b.recruitee.com", std::nullopt },
        { "https://recruitee.com", std::nullopt },
        { "https://acme.jobs.personio.de/job/1", DetectedBoard { "personio", "acme" } },
        { "https://acme.jobs.personio.com", DetectedBoard { "personio", "acme" } },
        { "https://Lunar.Teamtailor.com/jobs", DetectedBoard { "teamtailor", "lunar" } },
        { "https://acme.wd5.myworkdayjobs.com/en-US/External/job/x",
            DetectedBoard { "workday", "acme.wd5.External" } },
        { "https://acme.wd5.myworkdayjobs.com", std::nullopt },
        { "https://jobs.lever.co/caf%C3%A9", std::nullopt },
        { "https://jobs.lever.co", std::nullopt },
        { "https://example.com/acme", std::nullopt },
        { "not a link", std::nullopt },
        { "", std::nullopt },
    };
    // EXPECT_ keeps the loop going, so one wrong link does not hide the others, and the streamed
    // link tells which case failed.
    for (auto const& c : cases)
        EXPECT_EQ(detect(c.link), c.board) << c.link;
}

TEST(Detect, WritesItsJsonForm)
{
    // Compares the exact text, so the names of the members and their order are both fixed.
    EXPECT_EQ(json::to_text(DetectedBoard { "lever", "acme" }), R"({"provider":"lever","slug":"acme"})");
}

TEST(WorkdaySite, ParsesTheThreePartSlug)
{
    struct Case {
        std::string_view slug;
        bool ok;
    };
    // A slug needs exactly three parts, none of them empty, split at dots. The middle one must
    // begin with "wd", but what follows is free: "wd" alone and "wdx" pass, while "w5" fails. A
    // space inside a part is refused.
    Case const cases[] = {
        { "acme.wd5.External", true },
        { "acme.wd.x", true },
        { "acme.wdx.External", true },
        { "acme.wd5", false },
        { "acme.wd5.External.x", false },
        { "acme.w5.External", false },
        { ".wd5.External", false },
        { "acme.wd5.", false },
        { "acme..External", false },
        { "acme.wd5.Ext ernal", false },
    };
    for (auto const& c : cases) {
        auto site = workday::Site::parse(c.slug);
        EXPECT_EQ(site.has_value(), c.ok) << c.slug;
        // The error names the whole slug, not the part that was wrong.
        if (!site) {
            EXPECT_EQ(site.error(), SourceError::invalid_slug(c.slug));
        }
    }
    // The first two parts build the host. The cxs address then repeats "acme" in its path before
    // the site, so that part is used twice.
    auto site = *workday::Site::parse("acme.wd5.External");
    EXPECT_EQ(site, (workday::Site { "acme", "wd5", "External" }));
    EXPECT_EQ(site.origin(), "https://acme.wd5.myworkdayjobs.com");
    EXPECT_EQ(site.cxs(), "https://acme.wd5.myworkdayjobs.com/wday/cxs/acme/External");
}

TEST(WorkdayDetect, ChoosesTheSiteSegment)
{
    struct Case {
        std::string_view host;
        std::vector<std::string_view> segments;
        std::optional<std::string> slug;
    };
    // A leading locale is passed over, as is the prefix wday, cxs, acme: "en-US", "External",
    // "job" gives "External". That happens just when a segment follows, so a lone "en-US" is
    // itself the site, and wday, cxs, acme with nothing after it gives "wday". The host must have
    // exactly two labels before the domain; one fewer or one more gives none. The chosen segment
    // must still be valid, so "Ext%20ernal" gives none.
    Case const cases[] = {
        { "acme.wd5.myworkdayjobs.com", { "en-US", "External", "job", "x" }, "acme.wd5.External" },
        { "acme.wd5.myworkdayjobs.com", { "External" }, "acme.wd5.External" },
        { "acme.wd5.myworkdayjobs.com", { "wday", "cxs", "acme", "External", "jobs" }, "acme.wd5.External" },
        { "acme.wd5.myworkdayjobs.com", { "wday", "cxs", "acme" }, "acme.wd5.wday" },
        { "acme.wd5.myworkdayjobs.com", {}, std::nullopt },
        { "acme.wd5.myworkdayjobs.com", { "en-US" }, "acme.wd5.en-US" },
        { "acme.wd5.myworkdayjobs.com", { "External", "job" }, "acme.wd5.External" },
        { "acme.xd5.myworkdayjobs.com", { "External" }, std::nullopt },
        { "wd5.myworkdayjobs.com", { "External" }, std::nullopt },
        { "a.acme.wd5.myworkdayjobs.com", { "External" }, std::nullopt },
        { "acme.wd5.myworkdayjobs.com", { "Ext%20ernal" }, std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(workday::detect(c.host, c.segments), c.slug) << c.host;
    // The form is strict: swapped case and an underscore in place of the hyphen are both refused.
    EXPECT_TRUE(workday::is_locale("en-US"));
    EXPECT_FALSE(workday::is_locale("EN-us"));
    EXPECT_FALSE(workday::is_locale("en_US"));
}

TEST(AdzunaQuery, NeedsAKnownCountryPrefix)
{
    struct Case {
        std::string_view query;
        std::optional<adzuna::ParsedQuery> parsed;
    };
    // The text before the first colon picks the country and with it the currency. Both sides are
    // trimmed and the country is lowered: " GB : data " gives "gb", "GBP" and "data". Later colons
    // belong to the query, so "us:c++: senior" keeps "c++: senior". The query may be empty, as in
    // "de:", but the country may not. "gb" is known and "uk" is not.
    Case const cases[] = {
        { "in:backend engineer @ Bengaluru",
            adzuna::ParsedQuery { "in", "INR", "backend engineer @ Bengaluru" } },
        { " GB : data ", adzuna::ParsedQuery { "gb", "GBP", "data" } },
        { "de:", adzuna::ParsedQuery { "de", "EUR", "" } },
        { "us:c++: senior", adzuna::ParsedQuery { "us", "USD", "c++: senior" } },
        { "uk:data", std::nullopt },
        { "data engineer", std::nullopt },
        { ":data", std::nullopt },
    };
    for (auto const& c : cases) {
        auto parsed = adzuna::parse_query(c.query);
        // A refusal carries the query whole, prefix included, so "uk:data" is reported as
        // "uk:data" and not as "uk".
        if (c.parsed)
            EXPECT_EQ(parsed, *c.parsed) << c.query;
        else
            EXPECT_EQ(parsed.error(), SourceError::invalid_slug(c.query)) << c.query;
    }
}
