#include "kestrune_docs/pdf.hpp"

#include "child_process.hpp"
#include "pdf_engine.hpp"

#include <kestrune_core/installation.hpp>
#include <kestrune_core/json.hpp>
#include <kestrune_core/sanitizers.hpp>
#include <kestrune_core/unicode.hpp>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <fmt/format.h>
#include <memory>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace kestrune_docs::pdf {

namespace {

namespace unicode = kestrune_core::unicode;

// How the reader program ends besides answering: arguments it cannot read, and an allocation refused by
// its memory limit.
constexpr int reader_usage = 2;
constexpr int reader_out_of_memory = 3;

// The reader's answer is the pages' text as JSON; even a text within the character limit can carry
// much white space, so the answer has a bound of its own, far above any real one.
constexpr std::size_t max_answer_bytes = 64 * 1024 * 1024;

// Why a reading stopped, as the reader program reports it: the display text is made from this on the
// program's side, so the reader answers only words and numbers.
struct Refusal {
    Failure failure;
    // The file's page count, for too many pages.
    std::size_t pages = 0;
    // Why the PDF engine could not be loaded, for a reading that could not start.
    std::string reason = {};
};

constexpr std::pair<Failure, std::string_view> failure_words[] = {
    { Failure::damaged, "damaged" },
    { Failure::locked, "locked" },
    { Failure::too_many_pages, "too_many_pages" },
    { Failure::too_long, "too_long" },
};

tl::unexpected<ReadError> refused(Failure failure, std::string message)
{
    return tl::unexpected(ReadError { failure, std::move(message) });
}

tl::unexpected<ReadError> refused(Refusal const& refusal, Limits const& limits)
{
    switch (refusal.failure) {
    case Failure::locked:
        return refused(refusal.failure, "the file is protected by a password");
    case Failure::too_many_pages:
        return refused(
            refusal.failure, fmt::format("it has {} pages, more than {}", refusal.pages, limits.max_pages));
    case Failure::too_long:
        return refused(
            refusal.failure, fmt::format("its text is longer than {} characters", limits.max_characters));
    case Failure::not_started:
        return refused(refusal.failure, fmt::format("couldn't read the PDF: {}", refusal.reason));
    default:
        return refused(Failure::damaged, "the file is damaged or is not a PDF");
    }
}

// The length in code points of a text given piece by piece, without the white space at its ends. Each
// piece can only lengthen it, so the text is known to pass a limit as soon as this length does.
class TrimmedLength {
public:
    void add(std::string_view piece)
    {
        unicode::for_each_code_point(piece, [this](char32_t code_point) {
            if (unicode::is_white_space(code_point)) {
                m_white_after += m_length > 0 ? 1 : 0;
            } else {
                m_length += (m_length > 0 ? m_white_after : 0) + 1;
                m_white_after = 0;
            }
        });
    }
    std::size_t length() const { return m_length; }

private:
    std::size_t m_length = 0;
    std::size_t m_white_after = 0;
};

tl::expected<std::vector<std::string>, Refusal> read_pages(std::string_view bytes, Limits const& limits)
{
    auto engine = pdf_engine::engine();
    if (!engine)
        return tl::unexpected(Refusal { Failure::not_started, 0, std::move(engine).error().message });
    auto document = (*engine)->open(bytes);
    if (!document)
        return tl::unexpected(Refusal { Failure::damaged });
    if (document->locked())
        return tl::unexpected(Refusal { Failure::locked });
    auto const count = static_cast<std::size_t>(document->pages());
    if (count > limits.max_pages)
        return tl::unexpected(Refusal { Failure::too_many_pages, count });
    std::vector<std::string> pages;
    TrimmedLength length;
    for (std::size_t index = 0; index < count; ++index) {
        pages.push_back(unicode::lossy_utf8(document->page_text(static_cast<int>(index))));
        // Pages are joined by line feeds when their text is used as one.
        length.add(index > 0 ? "\n" : "");
        length.add(pages.back());
        if (length.length() > limits.max_characters)
            return tl::unexpected(Refusal { Failure::too_long });
    }
    return pages;
}

class MemoryFile {
public:
    MemoryFile()
        : m_file(::memfd_create("kestrune-pdf", MFD_CLOEXEC))
    { }

    int fd() const { return m_file.get(); }

    // Writes the bytes and rewinds, so a reader of the file starts at the first byte.
    bool fill(std::string_view bytes) const
    {
        while (!bytes.empty()) {
            auto written = ::write(fd(), bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return ::lseek(fd(), 0, SEEK_SET) == 0;
    }

private:
    child_process::Descriptor m_file;
};

using child_process::system_message;

// The reader's answer: {"pages": [text, ...]}, or {"failure": word} with "pages", the file's count,
// for too many pages. Anything else, or more than the limits allow, is a reader that went wrong on the
// file.
ReadResult<std::vector<std::string>> read_answer(std::string_view answer, Limits const& limits)
{
    auto parsed = kestrune_core::json::parse(answer);
    if (!parsed || !parsed->is_object())
        return refused(Refusal { Failure::damaged }, limits);
    auto pages = parsed->find("pages");
    if (auto failure = parsed->find("failure"); failure != parsed->end()) {
        for (auto const& [kind, word] : failure_words) {
            if (*failure != word)
                continue;
            if (kind != Failure::too_many_pages)
                return refused(Refusal { kind }, limits);
            auto count = kestrune_core::json::read_value<std::uint64_t>(
                pages != parsed->end() ? *pages : kestrune_core::json::Json {});
            if (count && *count > limits.max_pages)
                return refused(Refusal { kind, static_cast<std::size_t>(*count) }, limits);
        }
        return refused(Refusal { Failure::damaged }, limits);
    }
    if (pages == parsed->end() || !pages->is_array() || pages->size() > limits.max_pages)
        return refused(Refusal { Failure::damaged }, limits);
    std::vector<std::string> texts;
    TrimmedLength length;
    for (auto const& page : *pages) {
        if (!page.is_string())
            return refused(Refusal { Failure::damaged }, limits);
        texts.push_back(unicode::lossy_utf8(page.get_ref<std::string const&>()));
        length.add(texts.size() > 1 ? "\n" : "");
        length.add(texts.back());
    }
    if (length.length() > limits.max_characters)
        return refused(Refusal { Failure::too_long }, limits);
    return texts;
}

} // namespace

ReadResult<std::vector<std::string>> page_texts(std::string_view bytes, Limits const& limits)
{
    auto pages = read_pages(bytes, limits);
    if (!pages)
        return refused(pages.error(), limits);
    return std::move(*pages);
}

Isolation built_in_isolation()
{
    // The reader is where an installation puts it, above the executable's folder, and the build tree
    // links it the same way.
    auto const prefix = kestrune_core::installation::prefix();
    if (prefix.empty())
        return { {} };
    return { prefix / KESTRUNE_PDF_READER_PATH };
}

ReadResult<std::vector<std::string>> page_texts_apart(
    std::string_view bytes, Limits const& limits, Isolation const& isolation)
{
    if (isolation.reader.empty())
        return refused(Failure::not_started,
            "couldn't start the PDF reader: the program couldn't find its own location to look beside");
    MemoryFile input;
    if (input.fd() < 0 || !input.fill(bytes))
        return refused(
            Failure::not_started, fmt::format("couldn't start the PDF reader: {}", system_message(errno)));
    auto const seconds = std::chrono::duration<double>(isolation.deadline).count();
    // The processor limit backs the deadline up should this process end before it could kill the reader.
    auto const processor_seconds = static_cast<std::uint64_t>(std::ceil(seconds)) + 1;
    // Under a sanitizer that reserves its shadow memory up front the reader runs without the limit.
    auto const memory = kestrune_core::sanitizers::reserves_address_space() ? 0 : isolation.memory_bytes;
    auto finished = child_process::run({
        { isolation.reader.string(), std::to_string(limits.max_pages), std::to_string(limits.max_characters),
            std::to_string(memory), std::to_string(processor_seconds) },
        input.fd(),
        isolation.deadline,
        max_answer_bytes,
    });
    if (!finished) {
        switch (finished.error().failure) {
        case child_process::Failure::deadline_passed:
            return refused(
                Failure::too_slow, fmt::format("reading its text took longer than {:g} seconds", seconds));
        case child_process::Failure::output_too_long:
            return refused(Refusal { Failure::damaged }, limits);
        case child_process::Failure::not_started:
        case child_process::Failure::wait_failed:
            break;
        }
        return refused(Failure::not_started,
            fmt::format(
                "couldn't start the PDF reader {}: {}", isolation.reader.string(), finished.error().reason));
    }
    auto const status = finished->status;
    if (WIFEXITED(status) && WEXITSTATUS(status) == reader_out_of_memory)
        return refused(Failure::out_of_memory,
            fmt::format("reading its text needed more than {} MB of memory", isolation.memory_bytes >> 20));
    // A reader that crashed on the file, or was killed for its processor time, read no text.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return refused(Refusal { Failure::damaged }, limits);
    return read_answer(finished->output, limits);
}

int reader_main(int argc, char** argv)
{
    std::uint64_t numbers[4] {};
    if (argc != 5)
        return reader_usage;
    for (int index = 0; index < 4; ++index) {
        std::string_view argument = argv[index + 1];
        auto [end, error]
            = std::from_chars(argument.data(), argument.data() + argument.size(), numbers[index]);
        if (error != std::errc {} || end != argument.data() + argument.size())
            return reader_usage;
    }
    Limits const limits { numbers[0], numbers[1] };
    // The limits come first, before a byte of the file is read.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (numbers[2] > 0) {
        rlimit memory { numbers[2], numbers[2] };
        ::setrlimit(RLIMIT_AS, &memory);
    }
    rlimit processor { numbers[3], numbers[3] + 1 };
    ::setrlimit(RLIMIT_CPU, &processor);

    try {
        std::string bytes;
        char buffer[65536];
        while (true) {
            auto got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        kestrune_core::json::Json answer;
        if (auto pages = read_pages(bytes, limits)) {
            answer["pages"] = std::move(*pages);
        } else {
            for (auto const& [kind, word] : failure_words) {
                if (kind == pages.error().failure)
                    answer["failure"] = word;
            }
            if (pages.error().failure == Failure::too_many_pages)
                answer["pages"] = pages.error().pages;
        }
        auto const text = kestrune_core::json::dump(answer);
        std::string_view rest = text;
        while (!rest.empty()) {
            auto written = ::write(STDOUT_FILENO, rest.data(), rest.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return 1;
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        return 0;
    } catch (std::bad_alloc const&) {
        return reader_out_of_memory;
    }
}

std::uint64_t page_count(std::string_view bytes)
{
    auto engine = pdf_engine::engine();
    auto document = engine ? (*engine)->open(bytes) : nullptr;
    return document ? static_cast<std::uint64_t>(document->pages()) : 0;
}

} // namespace kestrune_docs::pdf
