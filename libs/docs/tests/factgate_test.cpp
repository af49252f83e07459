/*
 * Checks the gate that compares a resume with the profile it should be based on. The first tests
 * cover the parts: numbers picks number tokens out of a text, norm and norm_number level spelling,
 * and corpus and known_numbers gather what the profile can back. The later ones run check, which
 * returns a list of issues, each with a severity, a path into the resume and a message. Roles,
 * numbers and skills without backing block, while unknown terms only warn. Lists are compared
 * whole, so the order of the issues counts as well.
 */
#include <kestrune_docs/factgate.hpp>

#include <string>
#include <thread>
#include <vector>

#include "print.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace kestrune_docs::factgate;
using kestrune_core::profile::Education;
using kestrune_core::profile::Experience;
using kestrune_core::profile::Profile;
using kestrune_docs::resume::ResumeDoc;
using kestrune_docs::resume::ResumeRole;

namespace {

// Expected issue for a statement that contradicts the profile or has no backing in it.
Issue block(std::string path, std::string message)
{
    return { Severity::Block, std::move(path), std::move(message) };
}

// Expected issue for a term the profile doesn't mention, which the user may still keep.
Issue warn(std::string path, std::string message)
{
    return { Severity::Warn, std::move(path), std::move(message) };
}

// Takes the token in its normalised form: "$2.5M" in the resume is named as 2.5m.
std::string unknown_number(std::string_view token)
{
    return "\u201c" + std::string(token) + "\u201d doesn't appear anywhere in your profile.";
}

// Takes the term as it was matched in the resume, with its capitals, unlike the normalised number.
std::string unknown_term(std::string_view term)
{
    return "\u201c" + std::string(term)
        + "\u201d isn't mentioned in your profile. Keep it only if it's true.";
}

// A profile with one role at Acme and the texts most cases need.
Profile acme_profile()
{
    // The cases count on the numbers in here: 40, 35%, 120 and 1.2m are known. The years in the
    // date fields are not, and the double blank in "Distributed  Systems" serves the test of
    // spacing in skills.
    Profile profile;
    profile.name = "Ada Example";
    profile.headline = "Platform engineer";
    profile.summary = "Builds Kubernetes platforms for a team of 40.";
    profile.location = "Berlin";
    profile.skills = { "Go", "PostgreSQL", "Distributed  Systems" };
    profile.experience = { Experience { "Acme Cloud", "Staff Engineer", "Berlin", "Jan 2020", "Present",
        { "Cut deploy time by 35% across 120 services", "Raised $1.2M in savings" } } };
    profile.education = { Education { "TU Berlin", "MSc Informatics", "2012", "2014" } };
    return profile;
}

// Agrees with the profile's role in company, title and dates, so findings under it can come only
// from the bullets.
ResumeRole acme_role(std::vector<std::string> bullets = {})
{
    return { "Acme Cloud", "Staff Engineer", "Berlin", "Jan 2020", "Present", std::move(bullets) };
}

} // namespace

// Tokens come out normalised, in text order and with repeats. A number needs at least two digits
// or a unit, and one blank may stand before the unit, which is how "12 months" turns into 12m. A
// year counts only when something other than a closing bracket follows it, so "1999 to 2020" gives
// 1999 alone.
TEST(FactGate, NumbersFollowTheUnitAndYearRules)
{
    struct Case {
        std::string text;
        std::vector<std::string> tokens;
    };
    Case const cases[] = {
        { "saved $1,200 a month", { "1200" } },
        { "1.2M, $1.2M and 1.2 million", { "1.2m", "1.2m", "1.2m" } },
        { "a $30 million round", { "30m" } }, // the unit m wins over million, space included
        { "40 % and 40%", { "40%", "40%" } },
        { "25bn and 20 billion", { "25b", "20b" } }, // bn before b, b before billion
        { "15mm", { "15m" } }, // m wins over mm
        { "12 months", { "12m" } }, // a following word's first letter reads as a unit
        { "3 teams, 12 teams", { "12" } }, // a single digit is never a number
        { "€85,000 or £70,000 or ₹5,00,000", { "85000", "70000", "500000" } },
        { "10x faster, 50+ engineers, 99.9% uptime, 1.5k users", { "10x", "50+", "99.9%", "1.5k" } },
        { "12 and 12 again", { "12", "12" } },
        { "2019", {} }, // a bare year
        { "(2019)", {} }, // a year in brackets
        { "in 2019", {} }, // a year at the very end of the text
        { "since 2019 we", { "2019" } }, // the year takes its following space
        { "in 2019. Then", { "2019" } },
        { "2019, then", { "2019" } },
        { "1999 to 2020", { "1999" } },
        { "3019", { "3019" } }, // only 19xx and 20xx are years
        { "v2 and 7", {} },
        { "1.", {} },
        { "12.", { "12" } }, // trailing dots are dropped
        { "", {} },
    };
    for (auto const& c : cases)
        EXPECT_EQ(numbers(c.text), c.tokens) << c.text;
}

// norm lowers letters, also beyond ASCII, trims the ends and turns runs of white space into one
// blank. norm_number drops currency signs, commas, blanks and trailing dots and shortens the unit.
TEST(FactGate, NormalisesTextsAndTokens)
{
    struct Case {
        std::string input;
        std::string text;
    };
    Case const texts[] = {
        { "  ACME   Cloud ", "acme cloud" },
        { "Present", "present" },
        { "Straße\t\nZÜRICH", "straße zürich" },
        { "", "" },
        { " \n ", "" },
    };
    for (auto const& c : texts)
        EXPECT_EQ(norm(c.input), c.text) << c.input;

    // Here "€5" is kept although numbers skips a lone digit: norm_number rewrites the token it is
    // given and doesn't judge whether it counts as a number.
    Case const tokens[] = {
        { "$1,200", "1200" }, { "1.2M", "1.2m" }, { "$30 m", "30m" }, { "40 %", "40%" }, { "25bn", "25b" },
        { "3 million", "3m" }, { "4 billion", "4b" }, { "15mm", "15m" }, { "12...", "12" }, { "€5", "5" },
        { "12\u00a0k", "12\u00a0k" }, // only U+0020 is removed; other white space stays
    };
    for (auto const& c : tokens)
        EXPECT_EQ(norm_number(c.input), c.text) << c.input;
}

// Each field gets its own value, so the expected text shows what is left out as well: email,
// links, languages and the dates of roles and education back no statement.
TEST(FactGate, CorpusHoldsTheBackingFieldsInOrder)
{
    Profile profile;
    profile.name = "Ada";
    profile.email = "ADA@EXAMPLE.ORG";
    profile.headline = "Engineer";
    profile.summary = "Summary";
    profile.location = "Berlin";
    profile.links = { "https://LINK.example" };
    profile.skills = { "Go", "Rust" };
    profile.experience = { Experience { "Acme", "Lead", "Paris", "2001", "2002", { "H1", "H2" } } };
    profile.education = { Education { "TU", "MSc", "2003", "2004" } };
    profile.languages = { { "German", "native" } };
    EXPECT_EQ(
        corpus(profile), "ada\nengineer\nsummary\nberlin\ngo\nrust\nacme\nlead\nparis\nh1\nh2\ntu\nmsc");
    // Name, headline, summary and location are joined even when empty, which gives three line
    // feeds between four fields. Empty lists add nothing.
    EXPECT_EQ(corpus(Profile {}), "\n\n\n");
}

// The corpus joins fields with a line feed, and the number pattern's optional white space and unit
// could take that line feed and the next field's first letter: "12" then "Built" must still back 12.
TEST(FactGate, KnownNumbersNeverReachAcrossTwoFields)
{
    Profile profile;
    profile.experience
        = { Experience { "Acme", "Lead", "", "", "", { "Grew a team of 12", "Built a 40k user app" } } };
    // The summary comes right before the location in the corpus, so this gives "25", a line feed
    // and "munich", where the m could pass for a unit.
    profile.summary = "Ran 25";
    profile.location = "Munich";

    // Makes sure the corpus really has the two highlights side by side; otherwise the checks below
    // would prove nothing.
    EXPECT_NE(corpus(profile).find("12\nbuilt"), std::string::npos);
    auto known = known_numbers(profile);
    EXPECT_TRUE(known.contains("12"));
    EXPECT_TRUE(known.contains("40k"));
    EXPECT_TRUE(known.contains("25"));
    EXPECT_FALSE(known.contains("12\nb"));
    EXPECT_FALSE(known.contains("25\nm"));

    // The same rule seen from check: if the profile's 12 had been stored together with the next
    // field's b, the plain 12 in this bullet would be reported as unknown.
    ResumeDoc doc;
    doc.experience = { { "Acme", "Lead", "", "", "", { "Grew a team of 12 and ran 25 pipelines" } } };
    EXPECT_THAT(check(doc, profile), testing::IsEmpty());
}

// Each row pairs a profile and a resume with the full list of issues. They come as role findings
// first, then the summary, the bullets and the skills; within one text, numbers go before terms.
TEST(FactGate, ListsEveryUnbackedStatementInFieldOrder)
{
    struct Case {
        char const* name;
        Profile profile;
        ResumeDoc doc;
        std::vector<Issue> issues;
    };
    // Starts from an empty resume, so a case's issues come only from the fields it sets.
    auto doc_with = [](auto change) {
        ResumeDoc doc;
        change(doc);
        return doc;
    };
    // Starts from acme_profile, so a case has to state just what differs from it.
    auto profile_with = [](auto change) {
        auto profile = acme_profile();
        change(profile);
        return profile;
    };
    // In "shipping since 2020 and (2014) and 2012" only 2020 is a token, as the others stand in
    // brackets or at the very end. It blocks although the role begins in Jan 2020, because dates
    // are not part of the corpus.
    Case const cases[] = {
        { "an empty resume is backed", acme_profile(), ResumeDoc {}, {} },
        { "the profile's own role is backed", acme_profile(), doc_with([](ResumeDoc& d) {
             d.experience = { acme_role({ "Cut deploy time by 35% across 120 services" }) };
             d.summary = "Builds Kubernetes platforms.";
             d.skills = { "Go", "postgresql" };
         }),
            {} },
        { "name, headline, contact, education and languages are not examined", acme_profile(),
            doc_with([](ResumeDoc& d) {
                // None of these values or numbers is in the profile, so a single examined field
                // among them would give an issue.
                d.name = "Zed 99";
                d.headline = "Quantum Wizard 77";
                d.contact = { "Zurich 55" };
                d.education = { { "Oxford", "PhD 42", "1990", "1999" } };
                d.languages = { "Klingon" };
            }),
            {} },
        { "no experience in the profile: every role is unknown, nothing else about it",
            profile_with([](Profile& p) { p.experience.clear(); }), doc_with([](ResumeDoc& d) {
                // Without a profile entry for the company there is nothing to compare with, so the
                // title CTO and the dates x and y add no further issues.
                d.experience = { acme_role(), { "Initech", "CTO", "", "x", "y", {} } };
            }),
            { block("experience.0", "\u201cAcme Cloud\u201d isn't a company in your profile."),
                block("experience.1", "\u201cInitech\u201d isn't a company in your profile.") } },
        { "company, title and dates compare after normalising", acme_profile(), doc_with([](ResumeDoc& d) {
             // The place differs as well, "Elsewhere" against "Berlin", and gives no issue: a
             // role's location is not compared.
             d.experience
                 = { { "  ACME  CLOUD ", "staff   engineer", "Elsewhere", "JAN 2020", " present", {} } };
         }),
            {} },
        { "title and dates differ: the title finding first, with the texts as written", acme_profile(),
            doc_with([](ResumeDoc& d) {
                // The company is matched after normalising, but the messages show it as the
                // profile writes it. The index in the path is the role's place in the resume.
                d.experience = { { "acme cloud", "CTO", "", "January 2020", "Present", {} } };
            }),
            { block("experience.0.title",
                  "Your title at Acme Cloud is \u201cStaff Engineer\u201d in your profile, not "
                  "\u201cCTO\u201d."),
                block("experience.0.dates",
                    "Dates at Acme Cloud differ from your profile (Jan 2020 \u2013 Present).") } },
        { "an end date alone differs", acme_profile(), doc_with([](ResumeDoc& d) {
             // Start and end share one issue, which quotes both dates from the profile.
             d.experience = { { "Acme Cloud", "Staff Engineer", "", "Jan 2020", "2023", {} } };
         }),
            { block("experience.0.dates",
                "Dates at Acme Cloud differ from your profile (Jan 2020 \u2013 Present).") } },
        { "of two entries at one company only the first is compared", profile_with([](Profile& p) {
             p.experience.push_back({ "Acme Cloud", "Intern", "", "2015", "2016", {} });
         }),
            doc_with([](ResumeDoc& d) {
                d.experience = { { "Acme Cloud", "Intern", "", "2015", "2016", {} } };
            }),
            { block("experience.0.title",
                  "Your title at Acme Cloud is \u201cStaff Engineer\u201d in your profile, not "
                  "\u201cIntern\u201d."),
                block("experience.0.dates",
                    "Dates at Acme Cloud differ from your profile (Jan 2020 \u2013 Present).") } },
        { "numbers: currency and units normalise before the lookup", acme_profile(),
            doc_with([](ResumeDoc& d) { d.summary = "Cut 1.2m, then 1.2 million, then $1.2M; 35 % of 120"; }),
            {} },
        { "numbers: an unknown one is named normalised, twice when written twice", acme_profile(),
            doc_with([](ResumeDoc& d) { d.summary = "Raised $2.5M and $2.5M again for 3 teams"; }),
            { block("summary", unknown_number("2.5m")), block("summary", unknown_number("2.5m")) } },
        { "numbers: 12 teams needs 12 in the profile", acme_profile(),
            doc_with([](ResumeDoc& d) { d.summary = "Led 12 teams"; }),
            { block("summary", unknown_number("12")) } },
        { "numbers: dates of profile entries back nothing", acme_profile(),
            doc_with([](ResumeDoc& d) { d.summary = "shipping since 2020 and (2014) and 2012"; }),
            { block("summary", unknown_number("2020")) } },
        { "terms: stop terms never, LED and Leds are not stop terms", acme_profile(),
            doc_with([](ResumeDoc& d) { d.summary = "Led Senior Data LED Leds"; }),
            { warn("summary", unknown_term("LED")), warn("summary", unknown_term("Leds")) } },
        { "terms: once per text, as matched; backed by a substring of the corpus", acme_profile(),
            doc_with([](ResumeDoc& d) {
                // "Kube" passes because the corpus contains "kubernetes". Terraform is written
                // twice and warned about once, whereas a repeated number gives an issue each time.
                d.summary = "Terraform and Terraform on Kube with GraphQL, React.js and ASP.NET";
            }),
            { warn("summary", unknown_term("Terraform")), warn("summary", unknown_term("GraphQL")),
                warn("summary", unknown_term("React.js")), warn("summary", unknown_term("ASP")) } },
        { "numbers of a text come before its terms", acme_profile(),
            doc_with([](ResumeDoc& d) { d.summary = "Terraform saved 77%"; }),
            { block("summary", unknown_number("77%")), warn("summary", unknown_term("Terraform")) } },
        { "bullets are checked role by role, also under an unknown employer", acme_profile(),
            doc_with([](ResumeDoc& d) {
                // Once per text means per bullet, so the same term in two bullets warns twice. The
                // empty bullet of the second role yields nothing but still counts, which puts "cut
                // 88 hours" at index 1.
                d.experience = { { "Initech", "CTO", "", "", "", { "used Terraform", "used Terraform" } },
                    acme_role({ "", "cut 88 hours" }) };
            }),
            { block("experience.0", "\u201cInitech\u201d isn't a company in your profile."),
                warn("experience.0.bullets.0", unknown_term("Terraform")),
                warn("experience.0.bullets.1", unknown_term("Terraform")),
                block("experience.1.bullets.1", unknown_number("88")) } },
        { "skills: equal up to case and spacing, or a substring of the corpus", acme_profile(),
            doc_with([](ResumeDoc& d) {
                // "kube" and "Berl" are parts of "kubernetes" and "berlin" in the corpus. The
                // blank skill normalises to an empty text and gives no issue, but it keeps its
                // place in the list, as the others do.
                d.skills = { "distributed systems", "GO", "kube", "Berl", "Rust", "  " };
            }),
            { block("skills.4", "\u201cRust\u201d isn't one of your skills.") } },
        { "the whole order: roles, summary, bullets, skills", acme_profile(), doc_with([](ResumeDoc& d) {
             // The fields are set in another order than the issues come in. All roles are compared
             // before any text is read, so the second role's issue precedes the one in the first
             // role's bullet.
             d.skills = { "Rust" };
             d.experience = { acme_role({ "cut 99 hours" }), { "Initech", "", "", "", "", {} } };
             d.summary = "Terraform";
         }),
            { block("experience.1", "\u201cInitech\u201d isn't a company in your profile."),
                warn("summary", unknown_term("Terraform")),
                block("experience.0.bullets.0", unknown_number("99")),
                block("skills.0", "\u201cRust\u201d isn't one of your skills.") } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(check(c.doc, c.profile), c.issues) << c.name;
}

// Fixes the JSON that readers of the issues get: severity in lower case, then path, then message,
// with curly quotes written unescaped.
TEST(FactGate, IssuesWriteTheirKeysInOrder)
{
    EXPECT_EQ(kestrune_core::json::to_text(block("skills.0", "\u201cRust\u201d isn't one of your skills.")),
        R"({"severity":"block","path":"skills.0","message":"“Rust” isn't one of your skills."})");
    EXPECT_EQ(kestrune_core::json::to_text(warn("summary", "x")),
        R"({"severity":"warn","path":"summary","message":"x"})");
}

// Previews and exports run the gate on several workers at once; the shared patterns must give every
// thread the same findings.
TEST(FactGate, GivesTheSameFindingsOnManyThreadsAtOnce)
{
    auto const profile = acme_profile();
    // Mixes all kinds of text finding. The summary gives 77%, 2.5m and Terraform, the bullets 88
    // and GraphQL, then 12 and React.js, and the skills Rust: 3 + 2 + 2 + 1 = 8.
    ResumeDoc doc;
    doc.summary = "Terraform saved 77% and $2.5M";
    doc.experience = { acme_role({ "cut 88 hours with GraphQL", "used React.js for 12 teams" }) };
    doc.skills = { "Rust" };
    auto const expected = check(doc, profile);
    // Guards against a comparison of empty lists, which would succeed on every thread without
    // showing anything.
    ASSERT_EQ(expected.size(), 8u);

    std::vector<std::thread> threads;
    // Sized before the threads start and not resized after, so the elements stay where they are.
    // Each thread writes to its own element, which needs no lock.
    std::vector<int> mismatches(6, 0);
    for (std::size_t t = 0; t < mismatches.size(); ++t)
        threads.emplace_back([&, t] {
            // Counts differences and leaves the assertion to the main thread. The index t is
            // captured by value, because the outer loop goes on changing its variable while the
            // threads run.
            for (int i = 0; i < 200; ++i)
                mismatches[t] += check(doc, profile) == expected ? 0 : 1;
        });
    // The counts may be read only after all threads have ended, and destroying a std::thread that
    // was not joined would terminate the program.
    for (auto& thread : threads)
        thread.join();
    EXPECT_THAT(mismatches, testing::Each(0));
}
