/*
 * Checks how check_pdf reads a resume PDF back and compares its text with the document behind it.
 * The Ats tests mostly feed it small PDFs that make_pdf builds from plain lines, so a rule can be
 * tried alone; the AtsOnRenderedResumes tests compile documents with render::compile and read
 * those back. Many cases start from resume_lines and resume_doc, which agree with each other, and
 * change one or both so that a problem appears or stays away. Problems are compared as whole
 * ordered lists, so both the wording and the order are part of what is pinned down.
 */
#include <kestrune_docs/ats.hpp>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kestrune_docs/pdf.hpp>
#include <kestrune_docs/render.hpp>
#include <kestrune_docs_testing/pdf_fixture.hpp>

namespace json = kestrune_core::json;
using namespace kestrune_docs::ats;
using kestrune_docs::resume::ResumeDoc;
using kestrune_docs::resume::ResumeRole;
using kestrune_docs::testing::make_pdf;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// The expected messages are spelled out here, so a changed wording in the library fails these
// tests even when the rule behind it still holds.
std::string const almost_no_text
    = "Almost no text could be read from the PDF, so most tracking systems would see a blank resume.";
std::string const no_name = "Your name couldn't be read from the PDF.";
std::string const out_of_order
    = "Your roles don't read back in order, which can scramble your work history in tracking systems.";

// Builds the message check_pdf gives for a heading it can't find, with the heading between curly
// quotes.
std::string heading_missing(std::string_view heading)
{
    return "The \u201c" + std::string(heading) + "\u201d heading couldn't be read.";
}

// A resume page with every heading, two employers in order and enough words to read as text.
std::vector<std::string> resume_lines()
{
    // Tests depend on this layout. The name is split over two lines and partly in capitals, the
    // headings stand alone on their lines so that one can be erased by exact match, and
    // ReadsEveryPage cuts the list after the fifth line, between the two employers.
    return {
        "ADA",
        "Example",
        "Experience",
        "Acme Cloud - Staff Engineer",
        "Cut deploy time across one hundred and twenty services",
        "Globex - Engineer",
        "Wrote Go and Kafka services for payments and reporting",
        "Education",
        "TU Berlin - MSc Informatics",
        "Skills",
        "Go, Kafka, Kubernetes, C++, PostgreSQL",
    };
}

ResumeDoc resume_doc()
{
    ResumeDoc doc;
    // The two blanks are deliberate test data: the PDF has "ADA" and "Example" on separate lines,
    // so the name is found only if case and runs of white space, line breaks included, are
    // levelled on both sides.
    doc.name = "Ada  Example";
    // Only the company of a role is filled in, as the first of its six fields. Acme stands before
    // Globex, as in resume_lines; cases below reach the two by index.
    doc.experience
        = { ResumeRole { "Acme Cloud", "", "", "", "", {} }, ResumeRole { "Globex", "", "", "", "", {} } };
    doc.education = { { "TU Berlin", "MSc", "", "" } };
    doc.skills = { "Go" };
    return doc;
}

// The text of a PDF's first page, as the check reads it, for a failure's message.
std::string page_text(std::string_view pdf)
{
    // Reading can fail or give no pages. Both end in "nothing", so building a failure message
    // never dereferences a missing result.
    auto pages = kestrune_docs::pdf::page_texts(pdf);
    return pages && !pages->empty() ? (*pages)[0] : "nothing";
}

// Words joined by blanks to exactly `total_bytes`, spread over lines of five words.
std::vector<std::string> words_of_length(std::size_t total_bytes, std::string_view first_word = "")
{
    std::vector<std::string> words;
    std::size_t used = 0;
    if (!first_word.empty()) {
        // The size is counted in bytes, so "café" takes up five although it has four characters.
        words.emplace_back(first_word);
        used = first_word.size();
    }
    while (true) {
        auto blank = words.empty() ? 0 : 1;
        // Stops once a blank and one more byte no longer fit. That the total is then met exactly
        // rests on the shortened word below.
        if (used + blank >= total_bytes)
            break;
        auto room = total_bytes - used - blank;
        // For 200 bytes, 19 words of nine use 19 * 9 + 18 = 189, which leaves room for 10 after
        // the next blank. A word of nine would strand one byte, so it gets eight (198 used), and a
        // last blank and one-letter word reach 200.
        auto length = std::min<std::size_t>(9, room);
        // One byte left over could not take a blank and a word, so this word leaves room for both.
        if (room - length == 1 && length > 1)
            --length;
        words.push_back(std::string(length, 'w'));
        used += blank + length;
    }
    std::vector<std::string> lines;
    // A line break counts as one blank once the text is normalised, so splitting into lines keeps
    // the byte total. The 21 words for 200 bytes make four full lines and one with a single word;
    // std::min keeps that last line inside the list.
    for (std::size_t i = 0; i < words.size(); i += 5) {
        std::string line;
        for (std::size_t j = i; j < std::min(words.size(), i + 5); ++j)
            line += (j == i ? "" : " ") + words[j];
        lines.push_back(line);
    }
    return lines;
}

} // namespace

// An occurrence counts when the characters just before and after it are neither letters nor
// numbers. The word is lowered first, while the text must already be lower case.
TEST(Ats, FindsWholeWordsOnly)
{
    struct Case {
        std::string text;
        std::string word;
        bool found;
    };
    // The neighbours are looked at outside the whole match, blanks included. In "know go" the
    // match for " go" begins right after the letter w and is rejected; in "know, go" it follows a
    // comma and counts. For the same reason "C++" can end in a sign.
    Case const cases[] = {
        { "rustacean and rust", "rust", true }, // the first occurrence is part of a longer word
        { "rustacean", "rust", false }, { "c++ and go", "C++", true }, // capitals in the word are lowered
        { "i know Go", "go", false }, // the text is not lowered
        { "", "go", false }, { "go", "", false }, { "go", "go", true },
        { "aaa", "aa", false }, // an occurrence overlapping a rejected one is not considered
        { "machine learning", "machine  learning", false }, { "know go", " go", false },
        { "know, go", " go", true }, { "zürich office", "ZÜRICH", true },
        { "éjava", "java", false }, // non-ASCII letters are letters
        { "java\u00e9", "java", false }, { "日本java", "java", false },
        { "java\u0663", "java", false }, // a digit of another script
        { "java\u00b2", "java", false }, // a superscript is a number
        { "2java", "java", false }, { "\u00abjava\u00bb", "java", true }, { "java\u2014go", "go", true },
        { "java_go", "go", true }, // the underscore is no letter or number
    };
    for (auto const& c : cases)
        EXPECT_EQ(contains_word(c.text, c.word), c.found) << c.text << " / " << c.word;
}

// The plain good case: the lines and the document agree, so no problem may be reported.
TEST(Ats, ReadsAWellFormedResumeBack)
{
    auto pdf = make_pdf({ resume_lines() });
    auto report = check_pdf(pdf, 1, resume_doc(), { "Kafka", "kubernetes", "C++", "Terraform" });
    EXPECT_EQ(report.pages, 1u);
    EXPECT_TRUE(report.name_found);
    EXPECT_THAT(report.missing_sections, IsEmpty());
    EXPECT_TRUE(report.companies_in_order);
    // Hits keep the order and spelling of the keywords passed in, whether found or not, although
    // "kubernetes" is matched against "Kubernetes" in the PDF.
    EXPECT_THAT(report.keywords,
        ElementsAre(KeywordHit { "Kafka", true }, KeywordHit { "kubernetes", true },
            KeywordHit { "C++", true }, KeywordHit { "Terraform", false }));
    // Three of the four keywords are found: 3 / 4 = 0.75.
    EXPECT_DOUBLE_EQ(report.coverage, 0.75);
    EXPECT_THAT(report.problems, IsEmpty());
    EXPECT_GE(report.extracted_chars, 200u);
}

// Pins the limit for too little text from both sides: 199 bytes give the problem, 200 do not.
TEST(Ats, CountsTheNormalisedTextInBytes)
{
    struct Case {
        char const* name;
        std::vector<std::string> lines;
        std::uint64_t chars;
    };
    // The last case tells bytes from characters: its 199 characters make 200 bytes, so a count of
    // characters would wrongly report a short text.
    Case const cases[] = {
        { "200 bytes", words_of_length(200), 200 },
        { "199 bytes", words_of_length(199), 199 },
        { "199 characters, one of them two bytes long", words_of_length(200, "caf\u00e9"), 200 },
    };
    for (auto const& c : cases) {
        auto report = check_pdf(make_pdf({ c.lines }), 1, ResumeDoc {}, {});
        EXPECT_EQ(report.extracted_chars, c.chars) << c.name;
        // The empty document adds other problems, such as the name that isn't found, so the list
        // is not compared whole. The message about short text comes first when it is there;
        // emptiness is tested before the index is used.
        bool short_text = !report.problems.empty() && report.problems[0] == almost_no_text;
        EXPECT_EQ(short_text, c.chars < 200) << c.name;
    }
}

// Runs changed copies of the good resume through the check. Each row gives the missing headings,
// the employer order and the full list of problems expected.
TEST(Ats, ReportsEachProblemInStepOrder)
{
    auto lines = resume_lines();
    struct Case {
        char const* name;
        std::vector<std::string> lines;
        std::uint64_t pages;
        ResumeDoc doc;
        std::vector<std::string> missing;
        bool in_order;
        std::vector<std::string> problems;
    };
    // Hands the change a fresh copy of resume_doc, so no case sees another case's edits.
    auto doc_with = [](auto change) {
        auto doc = resume_doc();
        change(doc);
        return doc;
    };
    // Copies the lines before erasing, since the other cases still use them. Only an element equal
    // to the whole string goes, so taking out "Experience" leaves longer lines alone.
    auto without = [&](std::string_view line) {
        auto kept = lines;
        std::erase(kept, std::string(line));
        return kept;
    };
    // A name is matched as a plain substring ("exam" in "Example"), unlike keywords. Employers
    // must not go backwards in the text: Globex twice may share one place, while an empty employer
    // behaves as if it stood at the very start, so it passes in front of Acme but fails after
    // Globex.
    Case const cases[] = {
        { "two pages are fine", lines, 2, resume_doc(), {}, true, {} },
        { "three pages are too many", lines, 3, resume_doc(), {}, true,
            { "The resume runs to 3 pages. Most recruiters expect one or two." } },
        { "a blank name is never found", lines, 1, doc_with([](ResumeDoc& d) { d.name = " \n"; }), {}, true,
            { no_name } },
        { "a name inside a longer word is found", lines, 1, doc_with([](ResumeDoc& d) { d.name = "exam"; }),
            {}, true, {} },
        { "a name the PDF lacks", lines, 1, doc_with([](ResumeDoc& d) { d.name = "Grace Hopper"; }), {}, true,
            { no_name } },
        { "a missing heading, in heading order", without("Education"), 1, resume_doc(), { "Education" }, true,
            { heading_missing("Education") } },
        { "headings are sought only for sections the resume has", without("Skills"), 1,
            doc_with([](ResumeDoc& d) {
                // Education is cleared too, though its heading stays in the PDF: a heading without
                // a section in the document is no problem, just as the absent Skills heading is
                // none here.
                d.skills.clear();
                d.education.clear();
            }),
            {}, true, {} },
        { "a heading word anywhere counts", without("Experience"), 1, doc_with([](ResumeDoc& d) {
             // The word is sought in the PDF's text, not in the document. This employer contains
             // "experience" but isn't printed in the PDF, so the heading stays missing and the
             // employer itself breaks the order.
             d.experience.push_back({ "Five years experience", "", "", "", "", {} });
         }),
            { "Experience" }, false, { heading_missing("Experience"), out_of_order } },
        { "employers out of order", lines, 1,
            doc_with([](ResumeDoc& d) { std::swap(d.experience[0], d.experience[1]); }), {}, false,
            { out_of_order } },
        { "the same employer twice is in order", lines, 1,
            doc_with([](ResumeDoc& d) { d.experience.push_back(d.experience[1]); }), {}, true, {} },
        { "an empty employer after a later one is out of order", lines, 1,
            doc_with([](ResumeDoc& d) { d.experience.push_back({}); }), {}, false, { out_of_order } },
        { "an empty employer first is in order", lines, 1,
            doc_with([](ResumeDoc& d) { d.experience.insert(d.experience.begin(), ResumeRole {}); }), {},
            true, {} },
        { "an employer the PDF lacks", lines, 1, doc_with([](ResumeDoc& d) {
             // An employer that can't be found at all is reported in the same way as one in the
             // wrong place.
             d.experience.push_back({ "Initech", "", "", "", "", {} });
         }),
            {}, false, { out_of_order } },
    };
    for (auto const& c : cases) {
        // The page count is passed in and not taken from the PDF. Here make_pdf gets one page of
        // lines even where the case says 3 pages, and the report follows the argument.
        auto report = check_pdf(make_pdf({ c.lines }), c.pages, c.doc, {});
        EXPECT_EQ(report.missing_sections, c.missing) << c.name;
        EXPECT_EQ(report.companies_in_order, c.in_order) << c.name;
        EXPECT_EQ(report.problems, c.problems) << c.name;
    }
}

// Bytes that can't be read as a PDF still give a full report, as if the text were empty, and not
// an error.
TEST(Ats, AnUnreadablePdfReadsAsNoText)
{
    std::string const garbage = "%PDF-1.4 this is not a document";
    auto report = check_pdf(garbage, 1, resume_doc(), { "Go", "Rust" });
    // The whole JSON text is compared, which fixes the key order and the order of problems: short
    // text, name, headings, employers. Headings go Experience, Skills, Education, and the curly
    // quotes are written as they are, without escapes.
    EXPECT_EQ(json::to_text(report),
        R"({"pages":1,"extracted_chars":0,"name_found":false,"missing_sections":["Experience","Skills","Education"],)"
        R"("companies_in_order":false,"keywords":[{"keyword":"Go","found":false},{"keyword":"Rust","found":false}],)"
        R"("coverage":0.0,"problems":[")"
            + almost_no_text + R"(",")" + no_name + R"(","The “Experience” heading couldn't be read.",)"
            + R"("The “Skills” heading couldn't be read.","The “Education” heading couldn't be read.",")"
            + out_of_order + R"("]})");

    // With nothing to look for, the lists are empty, the employers count as in order and coverage
    // is 1.0. The short text and the name are still reported, because a blank name is never found.
    auto empty = check_pdf({}, 0, ResumeDoc {}, {});
    EXPECT_EQ(json::to_text(empty),
        R"({"pages":0,"extracted_chars":0,"name_found":false,"missing_sections":[],"companies_in_order":true,)"
        R"("keywords":[],"coverage":1.0,"problems":[")"
            + almost_no_text + R"(",")" + no_name + R"("]})");
}

TEST(Ats, CoverageIsTheShareOfKeywordsFound)
{
    auto pdf = make_pdf({ resume_lines() });
    // No keywords means full coverage, which also avoids dividing zero by zero.
    EXPECT_DOUBLE_EQ(check_pdf(pdf, 1, resume_doc(), {}).coverage, 1.0);
    EXPECT_DOUBLE_EQ(check_pdf(pdf, 1, resume_doc(), { "go", "rust" }).coverage, 0.5);
    EXPECT_DOUBLE_EQ(check_pdf(pdf, 1, resume_doc(), { "rust" }).coverage, 0.0);
}

// The second employer and the Education and Skills headings sit on page two, so a check that read
// just the first page would report problems here.
TEST(Ats, ReadsEveryPage)
{
    auto lines = resume_lines();
    std::vector<std::string> first(lines.begin(), lines.begin() + 5);
    std::vector<std::string> second(lines.begin() + 5, lines.end());
    auto report = check_pdf(make_pdf({ first, second }), 2, resume_doc(), { "PostgreSQL" });
    EXPECT_THAT(report.problems, IsEmpty());
    EXPECT_TRUE(report.keywords[0].found);
}

// The check reads what the project's own renderer writes, for both resume looks.
TEST(AtsOnRenderedResumes, ReadsBothTemplatesBack)
{
    namespace render = kestrune_docs::render;
    // Holds something in every section the check looks at, and enough text to pass the 200-byte
    // minimum, so an empty problem list is meaningful.
    ResumeDoc doc;
    doc.name = "Kari Nordmann";
    doc.headline = "Senior platform engineer";
    doc.contact = { "kari@example.org", "Oslo, Norway" };
    doc.summary = "Engineer who builds reliable distributed systems on Kubernetes for Zürich and Oslo teams.";
    doc.experience = {
        { "Acme AS", "Lead engineer", "Oslo", "2020", "present",
            { "Built the event pipeline handling 2M events a day",
                "Cut cloud spend by 40% with Terraform" } },
        { "Globex Corporation", "Developer", "Bergen", "2014", "2020",
            { "Wrote the billing service in C++" } },
    };
    doc.education = { { "NTNU", "MSc Computer Science", "2009", "2014" } };
    doc.skills = { "C++", "Rust", "PostgreSQL", "Kubernetes" };
    doc.languages = { "Norwegian (native)" };
    doc.paper = "a4";
    // "Go" appears nowhere in the document as a word of its own and is the one expected miss.
    // "zürich" must match "Zürich" in the summary, which needs lowering beyond ASCII.
    std::vector<std::string> const keywords = { "Kubernetes", "Terraform", "C++", "Go", "zürich" };

    for (auto look : { render::Template::Clean, render::Template::Modern }) {
        auto const word = std::string(kestrune_docs::resume::template_word(look));
        auto pdf = render::compile(doc, look, render::Format::Pdf);
        ASSERT_TRUE(pdf) << word << ": " << pdf.error().message;
        // The SVG is compiled just for its page count, which check_pdf needs as an argument;
        // document and look must be the same as for the PDF.
        auto svg = render::compile(doc, look, render::Format::Svg);
        ASSERT_TRUE(svg) << word << ": " << svg.error().message;
        auto pages = svg->svg_pages.size();

        auto report = check_pdf(pdf->pdf, pages, doc, keywords);
        EXPECT_EQ(report.pages, 1u) << word;
        EXPECT_GE(report.extracted_chars, 200u) << word;
        EXPECT_TRUE(report.name_found) << word;
        EXPECT_THAT(report.missing_sections, IsEmpty()) << word;
        EXPECT_TRUE(report.companies_in_order) << word;
        EXPECT_THAT(report.keywords,
            ElementsAre(KeywordHit { "Kubernetes", true }, KeywordHit { "Terraform", true },
                KeywordHit { "C++", true }, KeywordHit { "Go", false }, KeywordHit { "zürich", true }))
            << word;
        // Four of the five keywords are found: 4 / 5 = 0.8.
        EXPECT_DOUBLE_EQ(report.coverage, 0.8) << word;
        EXPECT_THAT(report.problems, IsEmpty()) << word;

        // The same PDF checked against a document whose roles run the other way round.
        auto reversed = doc;
        // Only the document is swapped, not the PDF. The order is therefore judged against the
        // document's list of roles, whatever their dates say.
        std::swap(reversed.experience[0], reversed.experience[1]);
        EXPECT_THAT(check_pdf(pdf->pdf, pages, reversed, {}).problems, ElementsAre(out_of_order)) << word;
    }

    auto const long_doc = [&] {
        auto copy = doc;
        // The numbers rise with the position, so the first place where "Company 1" can be read is
        // its own entry; "Company 10", which contains it, comes later.
        for (int i = 0; i < 40; ++i)
            copy.experience.push_back({ "Company " + std::to_string(i), "Engineer", "Oslo", "2001", "2002",
                { "Delivered a measurable improvement to a system that many people rely on every day",
                    "Kept it running through two migrations and a change of cloud provider" } });
        return copy;
    }();
    auto pdf = render::compile(long_doc, render::Template::Clean, render::Format::Pdf);
    auto svg = render::compile(long_doc, render::Template::Clean, render::Format::Svg);
    ASSERT_TRUE(pdf && svg);
    // With two pages or fewer the page problem expected below would not arise, so the test stops
    // here if the layout ever becomes that compact.
    ASSERT_GT(svg->svg_pages.size(), 2u);
    auto report = check_pdf(pdf->pdf, svg->svg_pages.size(), long_doc, {});
    EXPECT_TRUE(report.companies_in_order);
    EXPECT_THAT(report.problems,
        ElementsAre("The resume runs to " + std::to_string(svg->svg_pages.size())
            + " pages. Most recruiters expect one or two."));
}

// The name reads back from the text as each template lays it out: on one line or wrapped over several,
// beside the contact column or above it, with hyphens, accents and right-to-left scripts.
TEST(AtsOnRenderedResumes, ReadsTheNameBackAsEachTemplateLaysItOut)
{
    namespace render = kestrune_docs::render;
    std::string const long_name
        = "Maximiliana Alexandrina Konstantinopoulou Wolfeschlegelsteinhausenbergerdorff "
          "von Hohenzollern-Sigmaringen und Schwarzenberg Lichtens";
    // Stops the test if an edit changes the length of the name, on which its wrapping in the
    // layouts depends.
    ASSERT_EQ(long_name.size(), 133u);
    struct Case {
        char const* what;
        std::string name;
    };
    // Wrapping, hyphens and changes of writing direction can each alter how the text of a name
    // comes out of a PDF. The name must be found in all these forms, under both looks.
    Case const cases[] = {
        { "a short name", "Li Na" },
        { "a long name that wraps", long_name },
        { "a hyphenated name", "Anne-Marie Saint-Exupéry" },
        { "a long hyphenated name that wraps at its hyphens",
            "Anne-Marie-Louise-Henriette-Charlotte-Élisabeth-Joséphine-Marguerite-Antoinette-Victoire-"
            "Adélaïde-Séraphine" },
        { "an accented name", "Zoë Bjørnstad-Łukasiewicz Núñez" },
        { "an accented name written with combining marks", "Zoe\u0308 Nu\u0301n\u0303ez" },
        { "a Hebrew name", "דנה כהן" },
        { "a hyphenated Hebrew name", "ליאור בן-דוד" },
        { "a Hebrew name of three parts, one hyphenated", "אבי בן-דוד כהן" },
        { "a hyphenated Arabic name", "عبد-الله الفارسي" },
        { "an Arabic name", "ليلى عبد الله" },
        { "a name of two scripts", "Dana דנה Cohen" },
        { "a right-to-left name with a Latin part", "דנה Cohen" },
    };
    for (auto look : { render::Template::Clean, render::Template::Modern }) {
        auto const word = std::string(kestrune_docs::resume::template_word(look));
        for (auto const& c : cases) {
            ResumeDoc doc;
            doc.name = c.name;
            doc.headline = "Senior platform engineer";
            // The long contact entries and the bullet below bring the text over the 200-byte
            // minimum even with a name as short as "Li Na". Without them the empty problem list
            // would fail for a reason that has nothing to do with the name.
            doc.contact = { "someone.with.a.long.address@example.org", "Oslo, Norway", "github.com/someone",
                "linkedin.com/in/someone" };
            doc.experience = { { "Acme AS", "Lead engineer", "Oslo", "2020", "present",
                { "Built the event pipeline that handles two million events a day for the whole "
                  "company" } } };
            doc.skills = { "C++", "Rust" };
            doc.paper = "a4";
            auto pdf = render::compile(doc, look, render::Format::Pdf);
            ASSERT_TRUE(pdf) << word << ", " << c.what << ": " << pdf.error().message;
            // The page count is fixed at 1 because only the reading of the name matters here; the
            // layout's real number of pages is not looked at.
            auto report = check_pdf(pdf->pdf, 1, doc, {});
            EXPECT_TRUE(report.name_found)
                << word << ", " << c.what << ": the text read " << page_text(pdf->pdf);
            EXPECT_THAT(report.problems, IsEmpty()) << word << ", " << c.what;
        }
    }
}
