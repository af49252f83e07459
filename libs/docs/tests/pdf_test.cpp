// Reading PDFs back: the text of each page within the limits a reading is given, in the process for the
// program's own files and in the reader program for files from outside, where no file costs more than
// the reader's deadline, whatever it holds.

#include <kestrune_docs/pdf.hpp>

#include <kestrune_core/sanitizers.hpp>
#include <kestrune_core/unicode.hpp>
#include <kestrune_docs_testing/pdf_fixture.hpp>

#include <gtest/gtest.h>

using namespace kestrune_docs;
using namespace kestrune_docs::testing;
using namespace std::chrono_literals;
using pdf::Failure;

namespace kestrune_docs::pdf {

void PrintTo(ReadError const& error, std::ostream* out)
{
    *out << "failure " << static_cast<int>(error.failure) << ": " << error.message;
}

void PrintTo(tl::unexpected<ReadError> const& error, std::ostream* out)
{
    PrintTo(error.value(), out);
}

void PrintTo(ReadResult<std::vector<std::string>> const& result, std::ostream* out)
{
    if (result)
        *out << result->size() << " pages";
    else
        PrintTo(result.error(), out);
}

} // namespace kestrune_docs::pdf

namespace {

// `pages` pages of `lines` lines of `width` letters each.
std::vector<Content> pages_of_text(std::size_t pages, std::size_t lines = 56, std::size_t width = 80)
{
    std::vector<Content> contents;
    for (std::size_t page = 0; page < pages; ++page) {
        std::vector<std::string> text;
        for (std::size_t line = 0; line < lines; ++line)
            text.push_back(std::string(width, static_cast<char>('a' + (page + line) % 26)));
        contents.push_back({ lines_content(text), {} });
    }
    return contents;
}

// A page whose content inflates from about a megabyte to a gibibyte of white space: it shows nothing,
// and takes the extractor half a minute or more to get through.
Content inflating_page()
{
    return { deflated_zeros(1ull << 30), "FlateDecode" };
}

// The text as the resume import uses it: the pages joined by line feeds, without white space at the ends.
std::size_t trimmed_length(std::vector<std::string> const& pages)
{
    std::string text;
    for (std::size_t index = 0; index < pages.size(); ++index)
        text += (index > 0 ? "\n" : "") + pages[index];
    return kestrune_core::unicode::code_point_count(kestrune_core::unicode::trim(text));
}

pdf::Isolation with_deadline(std::chrono::milliseconds deadline)
{
    auto isolation = pdf::built_in_isolation();
    isolation.deadline = deadline;
    return isolation;
}

} // namespace

// In the process and apart, a reading answers the same: every page, or the same refusal.
TEST(PdfText, ReadsEveryPageWithinItsLimits)
{
    auto const plain = make_pdf({ { "Ada Lovelace", "Analyst at Engines Ltd" }, { "Second page" } });
    auto const read = pdf::page_texts(plain);
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_EQ(read->size(), 2u);
    EXPECT_NE((*read)[0].find("Analyst at Engines Ltd"), std::string::npos) << (*read)[0];
    EXPECT_NE((*read)[1].find("Second page"), std::string::npos) << (*read)[1];
    auto const length = trimmed_length(*read);

    auto const ten_pages = make_pdf(std::vector<std::vector<std::string>>(10, { "x" }));
    struct Case {
        std::string name;
        std::string file;
        pdf::Limits limits;
        std::optional<pdf::ReadError> refusal;
    };
    Case const cases[] = {
        { "plain", plain, {}, std::nullopt },
        { "exactly the characters allowed", plain, { 2, length }, std::nullopt },
        { "one character more", plain, { 2, length - 1 },
            pdf::ReadError {
                Failure::too_long, fmt::format("its text is longer than {} characters", length - 1) } },
        { "exactly the pages allowed", ten_pages, { 10 }, std::nullopt },
        { "one page more", ten_pages, { 9 },
            pdf::ReadError { Failure::too_many_pages, "it has 10 pages, more than 9" } },
        { "no PDF", "%PDF-1.4\nnot really a document", {},
            pdf::ReadError { Failure::damaged, "the file is damaged or is not a PDF" } },
        { "nothing", "", {}, pdf::ReadError { Failure::damaged, "the file is damaged or is not a PDF" } },
    };
    for (auto const& c : cases) {
        auto in_process = pdf::page_texts(c.file, c.limits);
        auto apart = pdf::page_texts_apart(c.file, c.limits);
        if (c.refusal) {
            EXPECT_EQ(in_process, tl::unexpected(*c.refusal)) << c.name;
        } else {
            EXPECT_TRUE(in_process) << c.name << ": " << in_process.error().message;
        }
        EXPECT_EQ(apart, in_process) << c.name;
    }
}

// Hostile files from outside. Each is answered by what gave it away: a page count refused before any
// page is read, a text that passed the character limit before the page that would have taken minutes,
// and that page alone, stopped at the reader's deadline (shortened here to 2 seconds).
TEST(PdfText, AFileFromOutsideCostsNoMoreThanItsBudget)
{
    auto long_text = pages_of_text(50);
    long_text.push_back(inflating_page());
    struct Case {
        std::string name;
        std::string file;
        std::chrono::milliseconds deadline;
        pdf::ReadError refusal;
    };
    auto const deadline = pdf::built_in_isolation().deadline;
    Case const cases[] = {
        { "150,000 pages sharing one", make_pdf_of_shared_page(150'000, { "Ada Lovelace, analyst" }),
            deadline, { Failure::too_many_pages, "it has 150000 pages, more than 500" } },
        { "224,000 characters before an inflating page", make_pdf_of(long_text), deadline,
            { Failure::too_long, "its text is longer than 200000 characters" } },
        { "an inflating page", make_pdf_of({ inflating_page() }), 2s,
            { Failure::too_slow, "reading its text took longer than 2 seconds" } },
    };
    for (auto const& c : cases) {
        EXPECT_LT(c.file.size(), 20u * 1024 * 1024) << c.name;
        EXPECT_EQ(pdf::page_texts_apart(c.file, { 500, 200'000 }, with_deadline(c.deadline)),
            tl::unexpected(c.refusal))
            << c.name;
    }
}

// A reader that cannot start, or that runs out of memory, fails the reading with its reason; the
// program goes on.
TEST(PdfText, AReaderThatCannotStartFailsOnlyTheReading)
{
    // The child tells the parent why it could not start through the memory that vfork shares.
    if (kestrune_core::sanitizers::thread())
        GTEST_SKIP() << "ThreadSanitizer turns vfork into fork, so a reader that could not start ends as "
                        "one that failed on the file";
    auto const file = make_pdf_of(pages_of_text(3));
    auto missing = pdf::built_in_isolation();
    missing.reader = "/nonexistent/kestrune_pdf_reader";
    EXPECT_EQ(pdf::page_texts_apart(file, {}, missing),
        tl::unexpected(pdf::ReadError { Failure::not_started,
            "couldn't start the PDF reader /nonexistent/kestrune_pdf_reader: No such file or directory" }));
    EXPECT_TRUE(pdf::page_texts_apart(file, {}));
}

TEST(PdfText, AReaderOutOfMemoryFailsOnlyTheReading)
{
    if (kestrune_core::sanitizers::reserves_address_space())
        GTEST_SKIP() << "the reader's memory limit is off under AddressSanitizer and ThreadSanitizer, whose "
                        "shadow memory would not fit in it";
    auto const file = make_pdf_of(pages_of_text(3));
    auto starved = pdf::built_in_isolation();
    starved.memory_bytes = 8 * 1024 * 1024;
    // An allocation refused in the extractor's own C code ends the reader as a crash would.
    auto const read = pdf::page_texts_apart(file, {}, starved);
    pdf::ReadError const out_of_memory { Failure::out_of_memory,
        "reading its text needed more than 8 MB of memory" };
    pdf::ReadError const crashed { Failure::damaged, "the file is damaged or is not a PDF" };
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error() == out_of_memory || read.error() == crashed) << read.error().message;
    EXPECT_TRUE(pdf::page_texts_apart(file, {}));
}
