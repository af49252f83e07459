#pragma once

// Reading PDFs back: the text layer of each page and the page count. Resume import, the tracking-system
// check and the export commands all read PDFs through here.
//
// A PDF from outside is read in a child process of its own (`page_texts_apart`): a file of a few
// megabytes can hold a hundred thousand pages, or a page whose content inflates to gigabytes, and the
// extractor has no way to be stopped partway through a page. The child has a deadline and a memory
// limit and is killed when it passes either, so such a file costs seconds, not minutes, and a file that
// crashes the extractor takes only the child with it. The program's own renders are read in the
// process.

#include "kestrune_core/result.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune_docs::pdf {

// How much of a PDF a reading takes in before it gives up.
struct Limits {
    // A file of more pages than this is refused before any page is read.
    std::size_t max_pages = std::numeric_limits<std::size_t>::max();
    // Reading stops as soon as the text has more characters (code points) than this: the text of the
    // pages joined by line feeds, without the white space at its ends.
    std::size_t max_characters = std::numeric_limits<std::size_t>::max();
};

enum class Failure { damaged, locked, too_many_pages, too_long, too_slow, out_of_memory, not_started };

// Why a PDF was not read, with the display text.
struct ReadError {
    Failure failure;
    std::string message;

    bool operator==(ReadError const&) const = default;
};

template<class T> using ReadResult = tl::expected<T, ReadError>;

// The text of every page in page order, as poppler extracts it, in UTF-8 (what is not valid UTF-8
// becomes U+FFFD). Fails with "the file is damaged or is not a PDF", "the file is protected by a
// password", "it has {} pages, more than {}" or "its text is longer than {} characters".
ReadResult<std::vector<std::string>> page_texts(std::string_view bytes, Limits const& limits = {});

// How the reader program runs.
struct Isolation {
    // The reader program, which reads a PDF on its standard input with `page_texts`.
    std::filesystem::path reader;
    // Past this the reader is killed: "reading its text took longer than {} seconds".
    std::chrono::milliseconds deadline { std::chrono::seconds(20) };
    // The reader's address space; an allocation past it ends the reading with "reading its text needed
    // more than {} MB of memory", or as a crash where the extractor's own C code asked. Zero for none;
    // the builds under AddressSanitizer or ThreadSanitizer, which reserve their shadow memory as address
    // space, run the reader without it.
    std::uint64_t memory_bytes = 1024ull * 1024 * 1024;
};

// The program's own reader, found beside its executable (lib/kestrune/kestrune_pdf_reader of the folder
// above the executable's), with the default deadline and memory limit.
Isolation built_in_isolation();

// `page_texts` in a child process of its own; besides its failures: the deadline and memory failures
// above, "couldn't start the PDF reader: {}", and "the file is damaged or is not a PDF" for a reader
// that crashed on the file.
ReadResult<std::vector<std::string>> page_texts_apart(
    std::string_view bytes, Limits const& limits, Isolation const& isolation = built_in_isolation());

// The body of the reader program: reads a PDF on standard input and answers `page_texts` of it on
// standard output, in its own words, with limits on its address space and processor time. Its arguments
// are the page and character limits, the memory limit in bytes (0 for none) and the processor seconds.
int reader_main(int argc, char** argv);

// The number of pages, or 0 when the bytes are not a PDF that opens.
std::uint64_t page_count(std::string_view bytes);

} // namespace kestrune_docs::pdf
