// Rendering with the real compiler and the built-in templates, read back with a PDF text extractor, and
// the way the compiler is run, checked with a stand-in that reports what it was given.

#include "render_support.hpp"
#include "samples.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>
#include <signal.h>

#include <kestrune_docs/render.hpp>

using namespace kestrune_docs;
using namespace kestrune_docs::render;
using kestrune_docs::testing::markup_characters;
using kestrune_docs::testing::options_in;
using kestrune_docs::testing::rich_letter;
using kestrune_docs::testing::rich_resume;
using kestrune_docs::testing::ScratchDirectory;
namespace fs = std::filesystem;

namespace {

// A compacted page keeps no indentation and no one-path glyph symbol, and every glyph it draws names
// an element the page defines.
void expect_compact_and_whole(std::string const& page)
{
    // A line break right after a tag is allowed only as the page's last two characters, the final
    // newline that compact_svg keeps. The message's substr runs only when the check fails, so
    // indented is a real position there; with npos it would throw.
    auto indented = page.find(">\n");
    EXPECT_TRUE(indented == std::string::npos || indented + 2 == page.size()) << page.substr(indented, 80);
    // compact_svg leaves a symbol it can't turn into one path as it is, so a symbol left here
    // means the compiler now writes glyphs in a form that the compaction doesn't recognise.
    EXPECT_EQ(page.find("<symbol"), std::string::npos) << "the compiler's glyphs changed shape";
    std::size_t uses = 0;
    for (auto at = page.find("xlink:href=\"#"); at != std::string::npos;
         at = page.find("xlink:href=\"#", at + 1)) {
        // 13 is the length of the searched text, from xlink up to and including the #. From
        // xlink:href="#g1" the id cut out is g1, and the page must then hold id="g1" somewhere.
        auto id_start = at + 13;
        auto id = page.substr(id_start, page.find('"', id_start) - id_start);
        EXPECT_NE(page.find("id=\"" + id + "\""), std::string::npos) << id;
        ++uses;
    }
    // Without a lower bound the loop would pass on a page that draws no glyph at all, having
    // checked nothing.
    EXPECT_GT(uses, 20u);
}

// What read_pdf gets out of a file. A file that can't be opened leaves every field at its default,
// so the tests notice it by the missing page sizes. all_fonts_embedded also stays true when there
// are no fonts, so it means something only beside a check that certain fonts are present.
struct Pdf {
    std::string title;
    std::string author;
    std::vector<std::pair<double, double>> page_sizes; // points
    std::vector<std::string> fonts; // names without the subset prefix
    bool all_fonts_embedded = true;
    std::string text; // every page's text, in page order
    std::vector<std::string> pages; // each page's text
};

std::string utf8(poppler::ustring const& text)
{
    // The bytes come as a vector of char without a terminating zero, so the string is built from
    // the range and not from a pointer.
    auto bytes = text.to_utf8();
    return { bytes.begin(), bytes.end() };
}

Pdf read_pdf(std::string const& bytes)
{
    // poppler doesn't copy the raw data but reads from it for as long as the document lives. The
    // vector is therefore declared before the document, so that it is destroyed after it.
    std::vector<char> data(bytes.begin(), bytes.end());
    std::unique_ptr<poppler::document> document { poppler::document::load_from_raw_data(
        data.data(), static_cast<int>(data.size())) };
    Pdf pdf;
    if (!document)
        return pdf;
    pdf.title = utf8(document->info_key("Title"));
    pdf.author = utf8(document->info_key("Author"));
    for (auto const& font : document->fonts()) {
        auto name = font.name();
        // An embedded subset is named with a tag and a plus sign: ABCDEF+Inter-Regular becomes
        // Inter-Regular. The tag differs from font to font, so names could not be compared with it
        // on.
        if (auto plus = name.find('+'); plus != std::string::npos)
            name = name.substr(plus + 1);
        // The encoding may be appended to the name; "-Identity-H" is 11 characters long, so
        // Inter-Regular-Identity-H is cut back to Inter-Regular.
        if (name.ends_with("-Identity-H"))
            name.resize(name.size() - 11);
        pdf.fonts.push_back(name);
        // One font that isn't embedded turns this false for the rest of the document.
        pdf.all_fonts_embedded = pdf.all_fonts_embedded && font.is_embedded();
    }
    for (int index = 0; index < document->pages(); ++index) {
        // create_page hands over ownership of the page, hence the unique_ptr.
        std::unique_ptr<poppler::page> page { document->create_page(index) };
        auto box = page->page_rect();
        pdf.page_sizes.emplace_back(box.width(), box.height());
        pdf.pages.push_back(utf8(page->text()));
        // The newline keeps the last word of a page apart from the first word of the next.
        // page_sizes and pages grow together, so an index means the same page in both.
        pdf.text += pdf.pages.back() + "\n";
    }
    return pdf;
}

bool is_a4(std::pair<double, double> size)
{
    // A4 is 210 by 297 mm, and 210 / 25.4 * 72 gives 595.28 points. Half a point of slack takes up
    // rounding in the file. Only the upright format matches, as width and height aren't
    // interchangeable here.
    return std::abs(size.first - 595.28) < 0.5 && std::abs(size.second - 841.89) < 0.5;
}

bool is_us_letter(std::pair<double, double> size)
{
    // 8.5 by 11 inches at 72 points each. The widths of the two formats differ by almost 17
    // points, so with half a point of slack no page can pass for both.
    return std::abs(size.first - 612) < 0.5 && std::abs(size.second - 792) < 0.5;
}

// The extractor may break lines anywhere and spread words with blanks; compare with all white space
// taken out.
std::string squeezed(std::string_view text)
{
    // Only the four ASCII blanks go. Bytes of a multi-byte UTF-8 character never equal them, so
    // dashes and middle dots stay whole: "C++ · Rust" becomes "C++·Rust".
    std::string out;
    for (char c : text) {
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
            out += c;
    }
    return out;
}

// The texts appear in the PDF's text in this order.
void expect_in_order(std::string const& text, std::vector<std::string> const& parts)
{
    auto const haystack = squeezed(text);
    // The search for each part begins after the end of the one before, so a text listed twice has
    // to appear twice. The ASSERT leaves only this helper at the first part not found; the calling
    // test goes on.
    std::size_t from = 0;
    for (auto const& part : parts) {
        auto found = haystack.find(squeezed(part), from);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << part << "\nin: " << text;
        from = found + squeezed(part).size();
    }
}

std::string svg_height(std::string const& svg)
{
    // Takes the first height in the markup, which is the page's own when the svg element comes
    // first. The 8 added below is the length of height=" so that height="100" gives 100.
    auto at = svg.find("height=\"");
    if (at == std::string::npos)
        return {};
    at += 8;
    return svg.substr(at, svg.find('"', at) - at);
}

// A template with the word that names it in failure messages. The tests that loop over looks run
// once for each entry, so an entry added to the table is put through all of them.
struct Look {
    Template look;
    char const* word;
};
constexpr Look looks[] = { { Template::Clean, "clean" }, { Template::Modern, "modern" } };

} // namespace

TEST(RenderTemplates, ResumesRenderRichAndEmptyDocumentsToPdfAndSvg)
{
    for (auto const& [look, word] : looks) {
        SCOPED_TRACE(word);
        // One filled document goes through both formats, and then a default-constructed one does
        // the same. The filled one shows that everything appears in order, the empty one that a
        // template copes with no data and prints no headings for it.
        auto doc = rich_resume();
        auto pdf_output = compile(doc, look, Format::Pdf);
        ASSERT_TRUE(pdf_output) << pdf_output.error().message;
        auto pdf = read_pdf(pdf_output->pdf);
        EXPECT_EQ(pdf.title, "Kari Nordmann — Resume");
        EXPECT_EQ(pdf.author, "Kari Nordmann");
        // Has to be an ASSERT: the next line indexes the first page, and a file that couldn't be
        // read has none.
        ASSERT_EQ(pdf.page_sizes.size(), 1u);
        EXPECT_TRUE(is_a4(pdf.page_sizes[0]));
        EXPECT_TRUE(pdf.all_fonts_embedded);
        EXPECT_NE(std::find(pdf.fonts.begin(), pdf.fonts.end(), "Inter-Regular"), pdf.fonts.end())
            << ::testing::PrintToString(pdf.fonts);
        EXPECT_NE(std::find(pdf.fonts.begin(), pdf.fonts.end(), "Inter-SemiBold"), pdf.fonts.end())
            << ::testing::PrintToString(pdf.fonts);
        // Only Modern is required to use the bold and medium weights; the two weights checked
        // above are expected of both looks.
        if (look == Template::Modern) {
            EXPECT_NE(std::find(pdf.fonts.begin(), pdf.fonts.end(), "Inter-Bold"), pdf.fonts.end())
                << ::testing::PrintToString(pdf.fonts);
            EXPECT_NE(std::find(pdf.fonts.begin(), pdf.fonts.end(), "Inter-Medium"), pdf.fonts.end())
                << ::testing::PrintToString(pdf.fonts);
        }
        // The Modern header sets the contact lines beside the name, so only their own order is fixed.
        expect_in_order(pdf.text, { "Kari Nordmann", "Senior platform engineer" });
        expect_in_order(pdf.text, { "kari@example.org", "Oslo, Norway", "github.com/kari" });
        // The whole resume in reading order. It starts with the headline and the last contact
        // line, which keep this order in both looks, whereas the name and the first contact lines
        // needn't. markup_characters has to come out unchanged, white space aside, between the
        // Summary and Experience titles.
        expect_in_order(pdf.text,
            { "Senior platform engineer", "github.com/kari", "Summary", markup_characters, "Experience",
                "Lead engineer", "Acme AS", "2020 – present", "Built the event pipeline",
                "Cut cloud spend by 40%", "Freelance developer", "Developer", "Globex",
                "Wrote the billing service in C++", "Skills", "C++", "Rust", "PostgreSQL", "Education",
                "MSc Computer Science", "NTNU", "2009 – 2014", "Languages", "Norwegian (native)",
                "English (fluent)" });
        if (look == Template::Clean) {
            // One line; the extractor writes the wide gaps around the bars as single blanks.
            EXPECT_NE(pdf.text.find("kari@example.org | Oslo, Norway | github.com/kari"), std::string::npos)
                << pdf.text;
        } else {
            // One contact line per line, right-aligned beside the name and the headline.
            EXPECT_NE(pdf.text.find("kari@example.org\n"), std::string::npos) << pdf.text;
            EXPECT_NE(pdf.text.find("Oslo, Norway\n"), std::string::npos) << pdf.text;
        }
        // Clean separates skills with commas, Modern with middle dots. The Modern text is compared
        // squeezed because the extractor may put any number of blanks around the dots.
        if (look == Template::Clean)
            EXPECT_NE(pdf.text.find("C++, Rust, PostgreSQL"), std::string::npos) << pdf.text;
        else
            EXPECT_NE(squeezed(pdf.text).find("C++·Rust·PostgreSQL"), std::string::npos) << pdf.text;

        auto svg = compile(doc, look, Format::Svg);
        ASSERT_TRUE(svg) << svg.error().message;
        // The single page is indexed below, so a wrong count must end the test here.
        ASSERT_EQ(svg->svg_pages.size(), 1u);
        EXPECT_TRUE(svg->svg_pages[0].find("<svg") != std::string::npos);
        expect_compact_and_whole(svg->svg_pages[0]);

        resume::ResumeDoc empty;
        auto empty_pdf = compile(empty, look, Format::Pdf);
        ASSERT_TRUE(empty_pdf) << empty_pdf.error().message;
        auto read_back = read_pdf(empty_pdf->pdf);
        EXPECT_EQ(read_back.page_sizes.size(), 1u);
        // With no name the title keeps its fixed part, including the blank before the dash.
        EXPECT_EQ(read_back.title, " — Resume");
        // No section title appears without its data.
        for (auto const* title : { "Summary", "Experience", "Skills", "Education", "Languages" })
            EXPECT_EQ(read_back.text.find(title), std::string::npos) << title;
        auto empty_svg = compile(empty, look, Format::Svg);
        ASSERT_TRUE(empty_svg) << empty_svg.error().message;
        EXPECT_EQ(empty_svg->svg_pages.size(), 1u);
    }
}

TEST(RenderTemplates, LettersRenderRichAndEmptyDocumentsToPdfAndSvg)
{
    for (auto const& [look, word] : looks) {
        SCOPED_TRACE(word);
        auto pdf_output = compile_letter(rich_letter(), look, Format::Pdf);
        ASSERT_TRUE(pdf_output) << pdf_output.error().message;
        auto pdf = read_pdf(pdf_output->pdf);
        EXPECT_EQ(pdf.title, "Kari Nordmann — Cover letter");
        EXPECT_EQ(pdf.author, "Kari Nordmann");
        ASSERT_EQ(pdf.page_sizes.size(), 1u);
        EXPECT_TRUE(is_a4(pdf.page_sizes[0]));
        EXPECT_TRUE(pdf.all_fonts_embedded);
        EXPECT_NE(std::find(pdf.fonts.begin(), pdf.fonts.end(), "Inter-Regular"), pdf.fonts.end())
            << ::testing::PrintToString(pdf.fonts);
        // The contact lines are checked apart from the rest, because a header may set them beside
        // the name and the extractor then decides which comes first.
        expect_in_order(pdf.text, { "kari@example.org", "Oslo, Norway" });
        // The name stands first and last in the list. Since the search only moves forward, the
        // second one can't be met by the header and has to be the signature after the closing.
        expect_in_order(pdf.text,
            { "Kari Nordmann", "Hiring team", "5 March 2026", "Acme AS", "0155 Oslo",
                "Application: Senior platform engineer", "Dear hiring team,", "I am writing to apply",
                "Built an event pipeline", "Cut cloud spend by 40%", markup_characters,
                "Thank you for your time.", "Kind regards,", "Kari Nordmann" });

        auto svg = compile_letter(rich_letter(), look, Format::Svg);
        ASSERT_TRUE(svg) << svg.error().message;
        EXPECT_EQ(svg->svg_pages.size(), 1u);

        // The empty letter needs a language to be laid out; everything else may be empty.
        letter::LetterDoc empty;
        empty.lang = "en";
        auto empty_pdf = compile_letter(empty, look, Format::Pdf);
        ASSERT_TRUE(empty_pdf) << empty_pdf.error().message;
        EXPECT_EQ(read_pdf(empty_pdf->pdf).page_sizes.size(), 1u);
        auto empty_svg = compile_letter(empty, look, Format::Svg);
        ASSERT_TRUE(empty_svg) << empty_svg.error().message;
        EXPECT_EQ(empty_svg->svg_pages.size(), 1u);
    }
}

// A contact line too long for one line wraps between its items, never inside one: every link reads
// back whole from the PDF's text, on one line of it. Links with hyphens and dots are where a line
// breaker would otherwise cut.
TEST(RenderTemplates, AContactLineThatWrapsKeepsEveryItemWhole)
{
    std::vector<std::string> const contact
        = { "kari.nordmann-hansen@example.org", "+47 912 34 567", "www.linkedin.com/in/kari-nordmann-hansen",
              "github.com/kari-nordmann", "kari-nordmann.example.org/work", "Oslo, Norway" };
    // Searches the text as extracted, not squeezed: squeezing would remove a line break inside an
    // item and so hide the very fault this test looks for.
    auto expect_whole = [&](std::string const& text) {
        for (auto const& item : contact)
            EXPECT_NE(text.find(item), std::string::npos) << item << "\nin: " << text;
    };
    for (auto const& [look, word] : looks) {
        SCOPED_TRACE(word);
        // A lambda that returns a value can't use ASSERT, so a failed layout is reported with
        // EXPECT and gives an empty text. The checks on that text then fail as well instead of
        // reading a missing result.
        auto text_of = [](auto const& output) {
            EXPECT_TRUE(output) << output.error().message;
            return output ? read_pdf(output->pdf).text : std::string {};
        };
        auto resume = rich_resume();
        resume.contact = contact;
        auto resume_text = text_of(compile(resume, look, Format::Pdf));
        auto letter = rich_letter();
        letter.contact = contact;
        auto letter_text = text_of(compile_letter(letter, look, Format::Pdf));
        expect_whole(resume_text);
        expect_whole(letter_text);

        // The Clean header puts the items on one line while they fit: these do not, so the line wraps.
        if (look == Template::Clean) {
            for (auto const& text : { resume_text, letter_text }) {
                // An item that isn't found has been reported by expect_whole already. The
                // comparison below also makes sure that first is a real position, since npos is
                // less than nothing, and substr can then be called with it.
                auto first = text.find(contact.front());
                auto last = text.find(contact.back());
                ASSERT_LT(first, last);
                // A line break between the first and the last item shows that the line did wrap.
                // Without this check the test would also pass with items short enough to fit,
                // where nothing is tried.
                EXPECT_NE(text.substr(first, last - first).find('\n'), std::string::npos) << text;
            }
        }
    }
}

// A letter that runs onto a second US Letter page takes at least two lines of its body there with the
// closing and the signature, wherever the page break falls: the letter grows by a sentence (less than
// a line) at a time across the stretch where its last paragraph and the sign-off meet the page's end.
TEST(RenderTemplates, ALongLetterKeepsItsClosingWithTheBody)
{
    // The blank at the end keeps repeated sentences apart, so that lines can break between them.
    auto const sentence
        = std::string { "Ran the nightly pipelines for the analytics team and kept them on time. " };
    for (auto const& [look, word] : looks) {
        // Count the letters on each side of the page break, to prove at the end that the range of
        // lengths still reaches across it. A change to a template's spacing may shift the break
        // out of the range, and the range then needs moving.
        int one_page = 0;
        int second_pages = 0;
        for (int sentences = 21; sentences <= 29; ++sentences) {
            SCOPED_TRACE(std::string { word } + " " + std::to_string(sentences));
            auto letter = rich_letter();
            letter.paper = "us-letter";
            letter.body.clear();
            // Paragraphs of three sentences (about two lines) each, then a last one of about three lines.
            for (int at = 0; at < sentences; at += 3) {
                std::string paragraph;
                // The last of these paragraphs takes what is left over. For 22 sentences the outer
                // loop makes seven paragraphs of three and an eighth of one, as min(3, 22 - 21) is
                // 1.
                for (int count = 0; count < std::min(3, sentences - at); ++count)
                    paragraph += sentence;
                letter.body.push_back(paragraph);
            }
            letter.body.push_back(sentence + sentence + sentence + "Thank you for your time.");
            auto pdf_output = compile_letter(letter, look, Format::Pdf);
            ASSERT_TRUE(pdf_output) << pdf_output.error().message;
            auto pdf = read_pdf(pdf_output->pdf);
            ASSERT_TRUE(is_us_letter(pdf.page_sizes.at(0)));
            // A letter on one page has no break to check; it only counts towards the sweep.
            if (pdf.page_sizes.size() < 2) {
                ++one_page;
                continue;
            }
            ++second_pages;
            // The text of the last page, line by line, up to the closing.
            auto const& last_page = pdf.pages.back();
            // Looked for on the last page alone. A closing left behind on an earlier page isn't
            // found and fails the test, which also keeps npos out of the substr below.
            auto closing = last_page.find("Kind regards,");
            ASSERT_NE(closing, std::string::npos) << pdf.text;
            int body_lines = 0;
            std::size_t start = 0;
            auto before = last_page.substr(0, closing);
            // Counts the lines before the closing that hold more than white space. "Ran
            // the\n\nThank you\n" counts 2, as the empty line in the middle is passed over. A last
            // piece without a newline ends at the text's size, and the step past it ends the loop.
            while (start < before.size()) {
                auto end = before.find('\n', start);
                if (end == std::string::npos)
                    end = before.size();
                if (squeezed(before.substr(start, end - start)).size() > 0)
                    ++body_lines;
                start = end + 1;
            }
            EXPECT_GE(body_lines, 2) << last_page;
        }
        // The sweep crosses the page's end: it has letters of one page and of two.
        EXPECT_GT(one_page, 0) << word;
        EXPECT_GT(second_pages, 0) << word;
    }
}

TEST(RenderTemplates, ALetterWithoutItsOpeningLinesBeginsWithItsText)
{
    for (auto const& [look, word] : looks) {
        SCOPED_TRACE(word);
        // Everything between the recipient's address and the body is emptied, so the address must
        // be followed directly by the first paragraph. A label or separator that a template prints
        // for an empty field would come between them.
        auto letter = rich_letter();
        letter.subject.clear();
        letter.salutation.clear();
        letter.opening.clear();
        letter.highlights.clear();
        letter.body = { "First paragraph.", "Second paragraph." };
        auto pdf = compile_letter(letter, look, Format::Pdf);
        ASSERT_TRUE(pdf) << pdf.error().message;
        // Squeezed, because the search text runs across several lines and paragraphs whose breaks
        // depend on the look.
        auto text = squeezed(read_pdf(pdf->pdf).text);
        EXPECT_NE(
            text.find("0155OsloFirstparagraph.Secondparagraph.Kindregards,KariNordmann"), std::string::npos)
            << text;
    }
}

TEST(RenderTemplates, OnlyTheExactPaperWordGivesUsLetter)
{
    struct Case {
        std::string paper;
        bool us_letter;
    };
    // Case and a leading blank count, and whatever isn't exactly the word falls back to A4, the
    // empty string included. No value is an error.
    Case const cases[] = { { "us-letter", true }, { "a4", false }, { "", false }, { "US-LETTER", false },
        { "letter", false }, { " us-letter", false } };
    for (auto const& [look, word] : looks) {
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string { word } + " " + c.paper);
            resume::ResumeDoc doc;
            doc.name = "Kari";
            doc.paper = c.paper;
            auto pdf = compile(doc, look, Format::Pdf);
            ASSERT_TRUE(pdf) << pdf.error().message;
            // auto copies the pair of numbers, so size stays valid after the temporary Pdf it came
            // from is gone.
            auto size = read_pdf(pdf->pdf).page_sizes.at(0);
            EXPECT_TRUE(c.us_letter ? is_us_letter(size) : is_a4(size));

            letter::LetterDoc letter;
            // The letter fails to lay out with an empty language, so it is set here to leave the
            // paper as the one thing under test.
            letter.lang = "en";
            letter.paper = c.paper;
            auto letter_pdf = compile_letter(letter, look, Format::Pdf);
            ASSERT_TRUE(letter_pdf) << letter_pdf.error().message;
            auto letter_size = read_pdf(letter_pdf->pdf).page_sizes.at(0);
            EXPECT_TRUE(c.us_letter ? is_us_letter(letter_size) : is_a4(letter_size));
        }
    }
}

TEST(RenderTemplates, TemplatesToleratePaperAndLanguageLeftOut)
{
    // The keys are erased from the JSON itself, and the result goes to the template through
    // compile_source. This tries a key that is absent, which is a different case for a template
    // than a key holding an empty string.
    auto resume_data = nlohmann::json::parse(rich_resume().to_json_text());
    resume_data.erase("paper");
    auto letter_data = nlohmann::json::parse(rich_letter().to_json_text());
    letter_data.erase("paper");
    // An absent language has to work, although an empty one is refused, as the test after this
    // shows.
    letter_data.erase("lang");
    for (auto const& [look, word] : looks) {
        SCOPED_TRACE(word);
        auto resume_pdf = compile_source(resume_template(look), resume_data.dump(), Format::Pdf);
        ASSERT_TRUE(resume_pdf) << resume_pdf.error().message;
        EXPECT_TRUE(is_a4(read_pdf(resume_pdf->pdf).page_sizes.at(0)));
        auto letter_pdf = compile_source(letter_template(look), letter_data.dump(), Format::Pdf);
        ASSERT_TRUE(letter_pdf) << letter_pdf.error().message;
        EXPECT_TRUE(is_a4(read_pdf(letter_pdf->pdf).page_sizes.at(0)));
    }
}

TEST(RenderTemplates, ALetterWithoutALanguageCodeCannotBeLaidOut)
{
    // None, one and seven letters: each is outside the two or three that the message asks for. The
    // language reaches the engine unchanged, and its complaint comes back behind the fixed prefix.
    for (std::string lang : { "", "x", "english" }) {
        auto letter = rich_letter();
        letter.lang = lang;
        auto pdf = compile_letter(letter, Template::Clean, Format::Pdf);
        ASSERT_FALSE(pdf) << lang;
        EXPECT_EQ(pdf.error().message,
            "couldn't lay out the document: expected two or three letter language code (ISO 639-1/2/3)");
    }
}

TEST(RenderTemplates, ModernRolesAlwaysShowAtAndTheDash)
{
    resume::ResumeDoc doc;
    doc.name = "Kari";
    // Only the second field is filled, which leaves the words and dashes that a template puts
    // between fields with nothing on one or both sides.
    doc.experience = { { "", "Consultant", "", "", "", {} } };
    doc.education = { { "", "Course", "", "" } };
    auto modern = compile(doc, Template::Modern, Format::Pdf);
    ASSERT_TRUE(modern) << modern.error().message;
    // Modern prints its joining word and dashes even around empty fields. The two marks listed
    // alone are en dashes, the one after Course is an em dash, so they can't be mistaken for each
    // other.
    expect_in_order(read_pdf(modern->pdf).text, { "Consultant at", "–", "Course —", "–" });

    auto clean = compile(doc, Template::Clean, Format::Pdf);
    ASSERT_TRUE(clean) << clean.error().message;
    auto text = read_pdf(clean->pdf).text;
    // Clean leaves its separators out when a side is empty. Searching the whole text for a dash or
    // a comma works because the data above contains neither.
    EXPECT_EQ(text.find("–"), std::string::npos) << text;
    EXPECT_EQ(text.find(","), std::string::npos) << text;
}

TEST(RenderEngine, JoinsTheMessagesOfSeveralErrors)
{
    // Two references to labels that don't exist make the compiler report two errors in one run,
    // and both have to reach the caller, in order and joined by "; ".
    auto output = compile_source("@first and @second", "{}", Format::Pdf);
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().message,
        "couldn't lay out the document: label `<first>` does not exist in the document; "
        "label `<second>` does not exist in the document");
}

TEST(RenderEngine, SvgPagesComeInPageOrder)
{
    // Each page gets a height of its own, so the heights read back tell which page stands at which
    // position.
    auto output
        = compile_source("#set page(height: 100pt)\none\n#pagebreak()\n#set page(height: 200pt)\ntwo\n"
                         "#pagebreak()\n#set page(height: 300pt)\nthree",
            "{}", Format::Svg);
    ASSERT_TRUE(output) << output.error().message;
    ASSERT_EQ(output->svg_pages.size(), 3u);
    EXPECT_EQ(svg_height(output->svg_pages[0]), "100");
    EXPECT_EQ(svg_height(output->svg_pages[1]), "200");
    EXPECT_EQ(svg_height(output->svg_pages[2]), "300");
}

TEST(RenderEngine, SeesOnlyTheDataFileAndTheBuiltInFonts)
{
    ScratchDirectory scratch;
    TypstCli engine { options_in(scratch.path()) };

    // Files outside the layout's own directory cannot be read.
    auto outside = engine.compile("#read(\"/etc/hostname\")", "{}", Format::Pdf);
    // Typst takes a path with a leading slash from the directory given as --root. The path
    // therefore means etc/hostname inside the layout's own directory, where there is no such file.
    ASSERT_FALSE(outside);
    EXPECT_TRUE(outside.error().message.starts_with("couldn't lay out the document: file not found"))
        << outside.error().message;

    // A system font asked for by name is not found; the text falls back to the engine's own faces.
    auto system_font = engine.compile("#set text(font: \"DejaVu Sans\")\nHello", "{}", Format::Pdf);
    // An unknown font family is no error for Typst, so the layout must succeed and the check has
    // to look at the fonts used.
    ASSERT_TRUE(system_font) << system_font.error().message;
    // DejaVu Sans Mono is one of the faces built into the engine, and its name contains DejaVuSans
    // too, hence the exception for Mono. The temporary Pdf lives until the loop ends, because the
    // range refers to its member.
    for (auto const& font : read_pdf(system_font->pdf).fonts)
        EXPECT_TRUE(font.find("DejaVuSans") == std::string::npos || font.find("Mono") != std::string::npos)
            << font;
    // Holds after one failed and one successful layout: both have removed their directory.
    EXPECT_TRUE(scratch.empty());
}

TEST(RenderProcess, RunsTheCompilerWithFixedArgumentsAndACleanEnvironment)
{
    ScratchDirectory scratch;
    TypstCli engine { options_in(scratch.path(), KESTRUNE_FAKE_TYPESETTER) };
    // Text that would act as an option or a shell command if it ever got into the command line.
    // The loop over the arguments near the end looks for a piece of it.
    std::string const secret_data = R"({"name":"--root /etc $(touch /tmp/x) ; rm -rf ~"})";
    // A descriptor this process holds open without close-on-exec, as a library might.
    int const held = ::open("/dev/null", O_RDONLY);
    auto report = engine.compile("report", secret_data, Format::Svg);
    ::close(held);
    ASSERT_FALSE(report);
    auto const& message = report.error().message;

    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string cwd;
    std::string root_mode;
    std::vector<std::string> descriptors;
    std::string_view rest = message;
    ASSERT_TRUE(rest.starts_with("couldn't lay out the document: ")) << message;
    rest.remove_prefix(std::string_view { "couldn't lay out the document: " }.size());
    while (!rest.empty()) {
        auto end = rest.find("; ");
        // For the last item end is npos, and substr then takes all that remains; the next line
        // empties rest, which ends the loop.
        auto item = std::string { rest.substr(0, end) };
        rest = end == std::string_view::npos ? std::string_view {} : rest.substr(end + 2);
        if (item.starts_with("arg="))
            arguments.push_back(item.substr(4));
        else if (item.starts_with("env="))
            environment.push_back(item.substr(4));
        else if (item.starts_with("cwd="))
            cwd = item.substr(4);
        else if (item.starts_with("root-mode="))
            root_mode = item.substr(10);
        else if (item.starts_with("fd="))
            descriptors.push_back(item.substr(3));
    }
    // Must come before arguments[3] is read. That is the value after --root, the directory made
    // for this layout, whose name can't be known beforehand; the other paths are checked against
    // it.
    ASSERT_EQ(arguments.size(), 12u) << message;
    fs::path const root = arguments[3];
    EXPECT_EQ(root.parent_path(), scratch.path());
    EXPECT_EQ(arguments,
        (std::vector<std::string> { KESTRUNE_FAKE_TYPESETTER, "compile", "--root", root.string(),
            "--font-path", KESTRUNE_FONT_DIR, "--diagnostic-format", "short", "--format", "svg",
            (root / "main.typ").string(), (root / "page-{n}.svg").string() }));
    // The full list in order, so a variable inherited from the test's own environment would fail
    // the comparison. Both values point into the layout's directory.
    EXPECT_EQ(environment,
        (std::vector<std::string> {
            "HOME=" + (root / "home").string(), "FONTCONFIG_FILE=" + (root / "home/fonts.conf").string() }));
    EXPECT_EQ(cwd, root.string());
    // Nobody but the owner may list or enter the directory that holds the document's data.
    EXPECT_EQ(root_mode, "700");
    std::sort(descriptors.begin(), descriptors.end());
    EXPECT_EQ(descriptors, (std::vector<std::string> { "0", "1", "2" }));
    for (auto const& argument : arguments)
        EXPECT_EQ(argument.find("touch"), std::string::npos) << argument;
    // The directory is gone once the layout has ended, failed or not.
    EXPECT_FALSE(fs::exists(root));
    EXPECT_TRUE(scratch.empty());
}

TEST(RenderProcess, KillsACompilerThatRunsPastItsDeadline)
{
    ScratchDirectory scratch;
    auto options = options_in(scratch.path(), KESTRUNE_FAKE_TYPESETTER);
    options.timeout = std::chrono::milliseconds { 300 };
    TypstCli engine { options };
    // Kept out of the scratch directory, which has to be empty at the end. The test's own process
    // id in the name keeps test programs that run at the same time from sharing the file.
    auto const pid_file = fs::temp_directory_path() / ("kestrune-docs-pid-" + std::to_string(::getpid()));
    auto const started = std::chrono::steady_clock::now();
    auto output = engine.compile("sleep " + pid_file.string(), "{}", Format::Pdf);
    auto const took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().message,
        "couldn't lay out the document: the typesetter did not finish within 300 ms and was stopped");
    EXPECT_LT(took, std::chrono::seconds { 10 });

    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    fs::remove(pid_file);
    // If the file is missing or empty, pid stays 0, and kill with 0 would address the test's own
    // process group. The signal 0 sent below only asks whether the process exists, and a zombie
    // would still answer yes.
    ASSERT_GT(pid, 0);
    // Killed and reaped: no such process is left, not even a zombie.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_TRUE(scratch.empty());
}

TEST(RenderProcess, ReportsHowACompilerEndedWhenItSaysNothing)
{
    ScratchDirectory scratch;
    TypstCli engine { options_in(scratch.path(), KESTRUNE_FAKE_TYPESETTER) };
    struct Case {
        std::string markup;
        Format format;
        std::string message;
    };
    Case const cases[] = {
        { "fail", Format::Pdf, "couldn't lay out the document: the typesetter failed with exit status 3" },
        { "crash", Format::Pdf, "couldn't lay out the document: the typesetter stopped on signal 11" },
        { "succeed", Format::Pdf, "couldn't lay out the document: the typesetter wrote no PDF" },
        { "succeed", Format::Svg, "couldn't lay out the document: the typesetter wrote no pages" },
    };
    for (auto const& c : cases) {
        auto output = engine.compile(c.markup, "{}", c.format);
        ASSERT_FALSE(output) << c.markup;
        EXPECT_EQ(output.error().message, c.message);
    }
    EXPECT_TRUE(scratch.empty());

    auto missing = TypstCli { options_in(scratch.path(), scratch.path() / "no-such-compiler") }.compile(
        "x", "{}", Format::Pdf);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message,
        "couldn't start the typesetter: " + (scratch.path() / "no-such-compiler").string() + " is missing");
    EXPECT_TRUE(scratch.empty());

    // Uses the real compiler, so that the missing working directory is the only thing that can go
    // wrong.
    auto no_room = TypstCli { options_in(scratch.path() / "missing-dir") }.compile("x", "{}", Format::Pdf);
    ASSERT_FALSE(no_room);
    EXPECT_TRUE(no_room.error().message.starts_with("couldn't prepare the typesetter's working directory"))
        << no_room.error().message;
}

// The engine of a program is found from the program's own folder, as an installation lays it out. What
// is missing there fails the layout with the place it was looked for, before anything runs: without the
// fonts the compiler would otherwise set the document in faces of its own and report nothing.
TEST(RenderProcess, FindsTheEngineBesideTheProgramAndNamesWhatIsMissing)
{
    ScratchDirectory scratch;
    auto const prefix = scratch.path() / "prefix";
    auto const binary = prefix / "lib" / "kestrune" / "typst";
    auto const fonts = prefix / "share" / "kestrune" / "fonts";
    auto options = options_beside(prefix / "bin" / "kestrune");
    // Nothing exists under prefix yet, not even the program: the two paths are worked out from the
    // program's path alone, one level above its bin folder.
    EXPECT_EQ(options.binary, binary);
    EXPECT_EQ(options.font_dir, fonts);
    options.temp_root = scratch.path() / "work";
    // Lies outside prefix, so rebuilding the installation leaves it alone, and at the end it shows
    // whether any layout was started.
    fs::create_directory(options.temp_root);
    // Builds the installation anew, which undoes what the case before has spoiled.
    auto lay_out = [&] {
        fs::remove_all(prefix);
        fs::create_directories(binary.parent_path());
        fs::copy_file(KESTRUNE_FAKE_TYPESETTER, binary);
        fs::create_directories(fonts);
    };
    lay_out();
    // The fonts folder exists but is still empty, and the layout is expected to run. An empty
    // folder thus passes the check for fonts, whereas the broken link in the last case below
    // doesn't.
    auto found = TypstCli { options }.compile("pages 1", "{}", Format::Svg);
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(found->svg_pages.size(), 1u);

    struct Case {
        char const* what;
        // A plain function pointer, so the lambdas in the table can't capture anything and get
        // both paths as arguments.
        void (*spoil)(fs::path const& binary, fs::path const& fonts);
        std::string message;
    };
    std::string const missing = "couldn't start the typesetter: " + binary.string() + " is missing";
    std::string const not_executable
        = "couldn't start the typesetter: " + binary.string() + " is not an executable file";
    Case const cases[] = {
        { "no typesetter", [](fs::path const& b, fs::path const&) { fs::remove(b); }, missing },
        { "a typesetter that can't run",
            [](fs::path const& b, fs::path const&) {
                // Replaces the permissions as a whole, so the execute bits copied with the file
                // are gone.
                fs::permissions(b, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
            },
            not_executable },
        { "a folder in its place",
            [](fs::path const& b, fs::path const&) {
                fs::remove(b);
                // A directory normally has execute bits as well, so looking at the permissions
                // alone would let it through; it has to be a file too.
                fs::create_directory(b);
            },
            not_executable },
        { "no fonts", [](fs::path const&, fs::path const& f) { fs::remove_all(f); },
            "couldn't start the typesetter: the built-in fonts are missing from " + fonts.string() },
        { "faces linked to a system font package since removed",
            [](fs::path const&, fs::path const& f) {
                // The link itself exists, but its target lies in a folder that is never made. A
                // check that only looks at the names in the folder would count it as a font.
                fs::create_symlink(f / "../removed/Inter-Regular.otf", f / "Inter-Regular.otf");
            },
            "couldn't start the typesetter: the built-in fonts are missing from " + fonts.string() },
    };
    for (auto const& c : cases) {
        lay_out();
        c.spoil(binary, fonts);
        auto output = TypstCli { options }.compile("report", "{}", Format::Pdf);
        ASSERT_FALSE(output) << c.what;
        EXPECT_EQ(output.error().message, c.message) << c.what;
        // The live preview names it alike.
        auto shown = LivePreview { options }.render("report", "{}");
        ASSERT_FALSE(shown) << c.what;
        EXPECT_EQ(shown.error().message, c.message) << c.what;
    }
    EXPECT_TRUE(fs::is_empty(options.temp_root)) << "no layout started";

    // An empty path stands for a program whose location couldn't be found out. The message has to
    // say so rather than name a path made up from nothing.
    auto nowhere = TypstCli { options_beside({}) }.compile("report", "{}", Format::Pdf);
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().message,
        "couldn't start the typesetter: it is looked for beside the program, whose location is unknown");
}

TEST(RenderProcess, OrdersPagesByNumberNotByName)
{
    ScratchDirectory scratch;
    TypstCli engine { options_in(scratch.path(), KESTRUNE_FAKE_TYPESETTER) };
    // Twelve pages are enough to tell the orders apart: by name page-10.svg comes before
    // page-2.svg, by number after page-9.svg.
    auto output = engine.compile("pages 12", "{}", Format::Svg);
    ASSERT_TRUE(output) << output.error().message;
    ASSERT_EQ(output->svg_pages.size(), 12u);
    for (std::size_t page = 0; page < 12; ++page)
        EXPECT_EQ(output->svg_pages[page], "<svg>" + std::to_string(page + 1) + "</svg>");
}

TEST(RenderProcess, ParallelLayoutsEachGetTheirOwnDirectory)
{
    ScratchDirectory scratch;
    auto options = options_in(scratch.path());
    // Half the number of threads started below, so the layouts can also compete for a place.
    options.max_parallel = 2;
    TypstCli engine { options };
    // Sized before the threads start and never resized. Each thread writes only to its own
    // element, so no lock is needed.
    std::vector<Result<Output>> results(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // The index is captured by value, as the loop changes i while the threads run. The rest is
        // captured by reference and stays alive until the joins below.
        threads.emplace_back([&, i] {
            auto doc = rich_resume();
            doc.name = "Person " + std::to_string(i);
            results[i] = compile(doc, Template::Clean, Format::Pdf, engine);
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < results.size(); ++i) {
        ASSERT_TRUE(results[i]) << results[i].error().message;
        // Each document carries its own name, so two layouts that shared a directory could show up
        // as a wrong author.
        EXPECT_EQ(read_pdf(results[i]->pdf).author, "Person " + std::to_string(i));
    }
    EXPECT_TRUE(scratch.empty());
}

TEST(RenderDiagnostics, KeepsOnlyErrorMessages)
{
    // The first line has a place and an error, and its message is kept. The warning and the hint
    // are dropped. An error without any place is kept, but "a:b:" is neither a line and column nor
    // nothing, so that line is dropped. The last has a blank in its path, a second colon in its
    // message, which must not cut it short, and a carriage return, which must go.
    auto messages
        = diagnostic_messages("main.typ:3:12: error: expected expression\n"
                              "main.typ:1:1: warning: unused thing\n"
                              "  = hint: try something\n"
                              "error: failed to load file (access denied)\n"
                              "a:b: error: not a place\n"
                              "/tmp/x y/main.typ:10:2: error: label `<a>` does not exist: really\r\n");
    EXPECT_EQ(messages,
        (std::vector<std::string> { "expected expression", "failed to load file (access denied)",
            "label `<a>` does not exist: really" }));
    EXPECT_EQ(diagnostics(std::vector<std::string> { "first", "second" }).message,
        "couldn't lay out the document: first; second");
}

TEST(CompactSvg, DrawsGlyphsAsPlainPathsWithoutIndentation)
{
    struct Case {
        char const* name;
        std::string page;
        std::string compact;
    };
    // In the first case the id moves from the symbol to its path, so the use element still finds
    // g1, and the page's last newline stays. In the second, four symbols each break one condition:
    // a second child, a view box, which would scale the path, an id the path already has, and a
    // child that is no path. Where a text element occurs, even the blanks before it stay. In the
    // unfinished page the blanks before the symbol go, but the cut-off symbol itself is copied.
    std::vector<Case> const cases {
        { "a one-path glyph symbol becomes its path",
            "<svg>\n  <defs>\n    <symbol id=\"g1\" overflow=\"visible\">\n      <path d=\"M 0 0 L 1 1 "
            "Z\"/>\n"
            "    </symbol>\n  </defs>\n  <use xlink:href=\"#g1\" x=\"2\"/>\n</svg>\n",
            "<svg><defs><path id=\"g1\" d=\"M 0 0 L 1 1 Z\"/></defs><use xlink:href=\"#g1\" "
            "x=\"2\"/></svg>\n" },
        { "a symbol with two children, a view box or a path of its own id stays as it is",
            "<symbol id=\"a\" overflow=\"visible\"><path d=\"M 0 0\"/><path d=\"M 1 1\"/></symbol>"
            "<symbol id=\"b\" overflow=\"visible\" viewBox=\"0 0 1 1\"><path d=\"M 0 0\"/></symbol>"
            "<symbol id=\"c\" overflow=\"visible\"><path id=\"p\" d=\"M 0 0\"/></symbol>"
            "<symbol id=\"d\" overflow=\"visible\"><image href=\"data:image/png;base64,AA==\"/></symbol>",
            "<symbol id=\"a\" overflow=\"visible\"><path d=\"M 0 0\"/><path d=\"M 1 1\"/></symbol>"
            "<symbol id=\"b\" overflow=\"visible\" viewBox=\"0 0 1 1\"><path d=\"M 0 0\"/></symbol>"
            "<symbol id=\"c\" overflow=\"visible\"><path id=\"p\" d=\"M 0 0\"/></symbol>"
            "<symbol id=\"d\" overflow=\"visible\"><image href=\"data:image/png;base64,AA==\"/></symbol>" },
        { "a value holding \">\" and spaces is copied whole",
            "<g data-x=\"a >  <b\">  <path d=\"M 0 0\"/>\n</g>",
            "<g data-x=\"a >  <b\"><path d=\"M 0 0\"/></g>" },
        { "spaces stay where a text element could print them",
            "<svg>\n  <text>a <tspan>b</tspan> c</text>\n</svg>",
            "<svg>\n  <text>a <tspan>b</tspan> c</text>\n</svg>" },
        { "an unfinished tag or symbol is kept as it came",
            "<svg>\n <symbol id=\"g1\" overflow=\"visible\"><path d=\"M 0",
            "<svg><symbol id=\"g1\" overflow=\"visible\"><path d=\"M 0" },
        { "the empty page", "", "" },
    };
    // Compares whole pages, so a change to anything that should have been copied unchanged fails
    // as well.
    for (auto const& each : cases)
        EXPECT_EQ(compact_svg(each.page), each.compact) << each.name;
}
