/*
 * Runs the letter check on small letters and compares the whole list of findings, so severity,
 * path, wording and order all count. The tests share one posting and one profile, and which of
 * them holds a number or term largely decides its finding. The first test puts texts through each
 * rule, the second shows which fields are read and in what order, and the third moves the word
 * count across its bounds.
 */
#include <kestrune_docs/letter_check.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "print.hpp"

using kestrune_core::profile::Experience;
using kestrune_core::profile::Profile;
using kestrune_docs::factgate::Issue;
using kestrune_docs::factgate::Severity;
using kestrune_docs::letter::check;
using kestrune_docs::letter::LetterDoc;

namespace {

// Backs the numbers 40 and $180,000. Terraform and AWS stand here and not in the profile, which
// the cases on claims rely on: added to the profile, they would be backed.
std::string const posting = "We run on Terraform and AWS. The team of 40 earns up to $180,000.";

Profile letter_profile()
{
    Profile profile;
    profile.name = "Ada Example";
    profile.summary = "Platform engineer working in Kubernetes and Go.";
    // The 12 is the last word of its highlight, so a field boundary follows it directly and the
    // number must still be found. Kubernetes in the summary backs the shorter Kube, since a
    // substring is enough.
    profile.experience = { Experience { "Globex", "Staff Engineer", "Berlin", "2019", "2024",
        { "Grew a team of 12", "Built Kafka pipelines" } } };
    return profile;
}

// Enough plain words to keep a letter inside the aimed length, so cases only see the findings they test.
std::string filler(std::size_t words)
{
    // filler(0) is the empty string. The word is lower case and has no digit, so it can't be taken
    // for a term or a number.
    std::string text;
    for (std::size_t i = 0; i < words; ++i)
        text += i == 0 ? "word" : " word";
    return text;
}

Issue block(std::string path, std::string message)
{
    return { Severity::Block, std::move(path), std::move(message) };
}

Issue warn(std::string path, std::string message)
{
    return { Severity::Warn, std::move(path), std::move(message) };
}

// The caller passes the token as the check normalises it, not as the letter writes it: $25M is
// quoted as 25m.
std::string unknown_number(std::string_view token)
{
    return "\u201c" + std::string(token) + "\u201d isn't in your profile or the posting.";
}

std::string unknown_term(std::string_view term)
{
    return "\u201c" + std::string(term)
        + "\u201d isn't in your profile or the posting. Keep it only if it's true.";
}

// For a term the posting has and the profile lacks. It is expected only where the letter claims
// the skill, while a term in neither source needs no claim to be reported.
std::string posting_term(std::string_view term)
{
    return "\u201c" + std::string(term)
        + "\u201d comes from the posting, not your profile. Keep it only if you've really used it.";
}

std::string const dash = "Swap the dash for a comma or a full stop. Dashes read as machine-written.";

std::string stock(std::string_view phrase)
{
    return "\u201c" + std::string(phrase) + "\u201d is a stock phrase. Show it with an example instead.";
}

} // namespace

TEST(LetterCheck, ReportsEachRuleOnItsText)
{
    struct Case {
        char const* name;
        std::string employer;
        std::string lang;
        std::string opening;
        std::vector<std::string> highlights;
        std::vector<Issue> issues;
    };
    Case const cases[] = {
        { "numbers: the posting backs one, the profile another, a single digit is none", "Acme Cloud", "en",
            "I joined a team of 12 and would join the team of 40 for $180,000 and $2M.", {}, {} },
        { "numbers: one in neither source blocks with its normalised token", "Acme Cloud", "en",
            "I managed $25M and $25M again.", {},
            { block("opening", unknown_number("25m")), block("opening", unknown_number("25m")) } },
        { "numbers: a profile number next to the line feed between two fields", "Acme Cloud", "en",
            "I grew a team of 12.", {}, {} },
        { "a language other than English gets no term findings", "Acme Cloud", "de",
            "Wir nutzen Zeppelin \u2014 seit 77 Tagen, mit synergy.", {},
            { block("opening", unknown_number("77")), warn("opening", dash),
                warn("opening", stock("synergy")) } },
        { "an empty language is English", "Acme Cloud", "", "We met at Zeppelin today.", {},
            { warn("opening", unknown_term("Zeppelin")) } },
        { "a term opening a sentence is skipped and not remembered", "Acme Cloud", "en",
            "Zeppelin is great. I like Zeppelin and ZEPPELIN.", {},
            { warn("opening", unknown_term("Zeppelin")) } },
        { "backed by the profile as a substring", "Acme Cloud", "en", "I know Kafka, Kube and Globex well.",
            {}, {} },
        { "words of the employer's name are skipped", "Acme Cloud", "en", "I admire Acme and Cloud alike.",
            {}, {} },
        { "employer words keep their punctuation", "Acme, Inc.", "en", "I admire Acme and Inc alike.", {},
            { warn("opening", unknown_term("Acme")), warn("opening", unknown_term("Inc")) } },
        { "a posting term in a first-person clause is a claim", "Acme Cloud", "en",
            "So I built Terraform modules.", {}, { warn("opening", posting_term("Terraform")) } },
        { "a posting term outside a claim is not reported", "Acme Cloud", "en",
            "Your platform runs on Terraform and AWS.", {}, {} },
        { "a comma bounds the clause before the term", "Acme Cloud", "en",
            "I enjoy hiking, and your platform runs on Terraform.", {}, {} },
        { "a semicolon and a colon bound it too", "Acme Cloud", "en",
            "I enjoy hiking; your stack runs Terraform. I enjoy hiking: your stack runs AWS.", {}, {} },
        { "an em dash bounds it and is a dash", "Acme Cloud", "en",
            "I enjoy hiking\u2014your stack runs Terraform.", {}, { warn("opening", dash) } },
        { "a bound after the term ends its clause", "Acme Cloud", "en", "So we use Terraform, I think.", {},
            {} },
        { "first-person words are exact", "Acme Cloud", "en", "So MY team and ME used Terraform.", {},
            { warn("opening", unknown_term("MY")), warn("opening", unknown_term("ME")) } },
        { "contractions are first-person words", "Acme Cloud", "en", "So I've used Terraform.", {},
            { warn("opening", posting_term("Terraform")) } },
        { "the first occurrence decides", "Acme Cloud", "en",
            "So your team uses Terraform, and I built Terraform tools.", {}, {} },
        { "in a highlight a posting term is always a claim", "Acme Cloud", "en", "",
            { "Shipped Terraform at scale", "Shipped Terraform again" },
            { warn("highlights.0", posting_term("Terraform")),
                warn("highlights.1", posting_term("Terraform")) } },
        { "letter stop terms", "Acme Cloud", "en",
            "To the Hiring Manager, with Kind Regards and Best wishes. Dear me, Thanks.", {}, {} },
        { "one dash finding for several dashes", "Acme Cloud", "en", "one \u2014 two -- three \u2013 four",
            {}, { warn("opening", dash) } },
        { "an en dash without spaces is no dash, nor are its years numbers", "Acme Cloud", "en",
            "from 2019\u20132021", {}, {} },
        { "an en dash with spaces is one", "Acme Cloud", "en", "a \u2013 b", {}, { warn("opening", dash) } },
        { "a double hyphen with spaces is one", "Acme Cloud", "en", "a -- b", {}, { warn("opening", dash) } },
        { "a double hyphen without spaces is none", "Acme Cloud", "en", "a--b", {}, {} },
        { "stock phrases ignore case and come in list order", "Acme Cloud", "en",
            "Excited to apply, i am passionate about synergy, synergies and being a team player.", {},
            { warn("opening", stock("i am passionate about")), warn("opening", stock("synergy")),
                warn("opening", stock("synergies")), warn("opening", stock("team player")),
                warn("opening", stock("excited to apply")) } },
        { "findings of one text: numbers, terms, dash, phrases", "Acme Cloud", "en",
            "I know Zeppelin \u2014 a great fit for 99 teams.", {},
            { block("opening", unknown_number("99")), warn("opening", unknown_term("Zeppelin")),
                warn("opening", dash), warn("opening", stock("great fit")) } },
    };
    for (auto const& c : cases) {
        LetterDoc doc;
        doc.lang = c.lang;
        doc.opening = c.opening;
        doc.highlights = c.highlights;
        // 200 words lie between the bounds of 150 and 380, and the few a case adds don't leave
        // that range, so no length finding joins the list.
        doc.body = { filler(200) };
        EXPECT_EQ(check(doc, letter_profile(), posting, c.employer), c.issues) << c.name;
    }
}

TEST(LetterCheck, ListsTextsInLetterOrderAndTheLengthLast)
{
    LetterDoc doc;
    doc.lang = "en";
    // The numbers 99 to 96 are in neither source, yet none is expected below: name, recipient,
    // closing and signature aren't checked, nor is the dash in the closing.
    doc.name = "Zeppelin 99";
    doc.recipient = { "Zeppelin 98" };
    doc.closing = "Zeppelin 97 \u2014";
    doc.signature = "Zeppelin 96";
    doc.subject = "About 11";
    doc.salutation = "Hi 22,";
    doc.opening = "I saw 33.";
    doc.highlights = { "x 44", "x 55" };
    doc.body = { "x 66", "x 77" };
    // The 11 words are 3 in the opening, 4 in the highlights and 4 in the body. The subject and
    // the salutation are checked for numbers but add nothing to the count.
    std::vector<Issue> const expected = {
        block("subject", unknown_number("11")),
        block("salutation", unknown_number("22")),
        block("opening", unknown_number("33")),
        block("highlights.0", unknown_number("44")),
        block("highlights.1", unknown_number("55")),
        block("body.0", unknown_number("66")),
        block("body.1", unknown_number("77")),
        warn("length", "11 words. A little more detail on what you'd do in this role would help."),
    };
    EXPECT_EQ(check(doc, letter_profile(), posting, "Acme"), expected);
}

TEST(LetterCheck, WarnsOutsideTheLengthBounds)
{
    struct Case {
        std::size_t words;
        std::vector<Issue> issues;
    };
    // Both bounds are inclusive: 150 and 380 pass, 149 and 381 don't. No words at all draw no
    // hint. The upper message advises 250 to 350, a narrower range than the one accepted.
    Case const cases[] = {
        { 0, {} },
        { 1, { warn("length", "1 words. A little more detail on what you'd do in this role would help.") } },
        { 149,
            { warn("length", "149 words. A little more detail on what you'd do in this role would help.") } },
        { 150, {} },
        { 380, {} },
        { 381, { warn("length", "381 words. Aim for 250 to 350 so it stays on one page and gets read.") } },
    };
    for (auto const& c : cases) {
        // The count spans the opening, the highlights and the body; the subject never counts.
        LetterDoc doc;
        // 500 is above the upper bound, so counting the subject would turn even the case of 0
        // words into a warning.
        doc.subject = filler(500);
        // Integer division drops a remainder, which the body takes up: 149 gives 49, 49 and 51.
        // For 1 the opening and the highlight are empty and must count as nothing.
        auto third = c.words / 3;
        doc.opening = filler(third);
        doc.highlights = { filler(third) };
        doc.body = { filler(c.words - 2 * third) };
        EXPECT_EQ(check(doc, letter_profile(), posting, "Acme"), c.issues) << c.words;
    }
}
