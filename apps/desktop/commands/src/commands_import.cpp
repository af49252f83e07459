// Resume import: the resume's text from a file or from pasted text, one AI call that turns it into a
// profile, and the stored preferences put back into the result.

#include "kestrune_desktop_lib/commands/commands.hpp"

#include "kestrune_desktop_lib/commands/display_error.hpp"

#include "kestrune_ai/llm.hpp"
#include "kestrune_ai/prompts.hpp"
#include "kestrune_core/files.hpp"
#include "kestrune_core/unicode.hpp"
#include "kestrune_docs/pdf.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune_desktop_lib::commands {

namespace {

constexpr std::string_view wrong_type = "Use a PDF, .txt or .md resume.";
constexpr std::string_view no_text
    = "That file has almost no extractable text. If it's a scanned PDF, export a "
      "text PDF or paste your resume instead.";
constexpr std::string_view too_little_pasted = "Paste at least a few paragraphs of your resume.";
constexpr std::string_view file_too_large
    = "That file is larger than 20 MB. Use a smaller resume file or paste your resume instead.";
constexpr std::string_view not_a_file = "Not a regular file (a pipe, a device or a socket)";
constexpr std::string_view text_too_long
    = "That resume is longer than 200,000 characters. Shorten it or paste only the resume itself.";

enum class Kind { pdf, text, other };

// The extension of the path's last component: what follows its last dot, unless that dot is the
// name's first character (".md" is a name, not an extension).
Kind kind_of(std::string_view path)
{
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    auto name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return Kind::other;
    auto extension = name.substr(dot + 1);
    if (!kestrune_core::unicode::is_valid_utf8(extension))
        return Kind::other;
    auto lower = kestrune_core::unicode::ascii_lower(extension);
    if (lower == "pdf")
        return Kind::pdf;
    if (lower == "txt" || lower == "md" || lower == "markdown")
        return Kind::text;
    return Kind::other;
}

// The whole file, refused when it is not a regular file or holds more than the resume bound.
//
// Opening waits for nothing: a named pipe or a device opened the usual way can block until something
// writes to it, and the task thread with it, for good. What opens is then refused unless it is a regular
// file, before a byte is read; a regular file reads alike with or without the flag, which is cleared so
// no read can answer "try again". The size is checked before the read and the read itself stops one
// byte past the bound, so a file that grows meanwhile is caught too.
Result<std::string> read_bounded(std::string const& path)
{
    kestrune_core::files::Descriptor file { ::open(
        path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY) };
    if (!file.valid())
        return kestrune_core::fail(std::strerror(errno));
    struct stat info { };
    if (::fstat(file.get(), &info) != 0)
        return kestrune_core::fail(std::strerror(errno));
    if (S_ISDIR(info.st_mode))
        return kestrune_core::fail(std::strerror(EISDIR));
    if (!S_ISREG(info.st_mode))
        return kestrune_core::fail(std::string { not_a_file });
    if (auto flags = ::fcntl(file.get(), F_GETFL);
        flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) < 0)
        return kestrune_core::fail(std::strerror(errno));
    if (static_cast<std::uint64_t>(info.st_size) > max_resume_file_bytes)
        return kestrune_core::fail(std::string { file_too_large });
    std::string bytes;
    char buffer[65536];
    while (true) {
        auto got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return kestrune_core::fail(std::strerror(errno));
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > max_resume_file_bytes)
            return kestrune_core::fail(std::string { file_too_large });
    }
    return bytes;
}

// The text layer of every page, pages separated by a line feed. The file comes from outside, so it is
// read apart from the program, within the resume's bounds: reading stops at the first page past the
// character bound, a file of too many pages is refused unread, and no file is read for longer than the
// reader's deadline.
Result<std::string> pdf_text(std::string const& bytes)
{
    auto pages = kestrune_docs::pdf::page_texts_apart(bytes, { max_resume_pages, max_resume_characters });
    if (!pages && pages.error().failure == kestrune_docs::pdf::Failure::too_long)
        return kestrune_core::fail(std::string { text_too_long });
    if (!pages)
        return kestrune_core::fail(fmt::format("Couldn't read that PDF: {}", pages.error().message));
    std::string text;
    for (std::size_t index = 0; index < pages->size(); ++index) {
        if (index > 0)
            text += '\n';
        text += (*pages)[index];
    }
    return text;
}

Result<std::string> file_text(std::string const& path, Kind kind)
{
    if (kind == Kind::pdf) {
        auto bytes = read_bounded(path);
        if (!bytes) {
            if (bytes.error().message == file_too_large)
                return tl::unexpected(bytes.error());
            return kestrune_core::fail(fmt::format("Couldn't read that PDF: {}", bytes.error().message));
        }
        return pdf_text(*bytes);
    }
    auto bytes = TRY(read_bounded(path));
    auto text = kestrune_core::unicode::lossy_utf8(bytes);
    // A byte-order mark is no part of the text.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.erase(0, 3);
    return text;
}

bool too_long(std::string_view text)
{
    return kestrune_core::unicode::code_point_count(text) > max_resume_characters;
}

} // namespace

Result<std::string> read_resume_text(std::string const& path)
{
    auto kind = kind_of(path);
    if (kind == Kind::other)
        return kestrune_core::fail(std::string { wrong_type });
    auto text = TRY(file_text(path, kind));
    auto trimmed = kestrune_core::unicode::trim(text);
    if (trimmed.size() < min_resume_bytes)
        return kestrune_core::fail(std::string { no_text });
    if (too_long(trimmed))
        return kestrune_core::fail(std::string { text_too_long });
    return std::string { trimmed };
}

Result<kestrune_core::profile::Profile> import_resume(
    AppState const& state, std::optional<std::string> path, std::optional<std::string> text)
{
    std::string resume;
    if (path) {
        resume = TRY(read_resume_text(*path));
    } else if (text && kestrune_core::unicode::trim(*text).size() >= min_resume_bytes) {
        if (too_long(kestrune_core::unicode::trim(*text)))
            return kestrune_core::fail(std::string { text_too_long });
        // Pasted text is sent as the user gave it, surrounding white space included.
        resume = std::move(*text);
    } else {
        return kestrune_core::fail(std::string { too_little_pasted });
    }

    auto prompt = kestrune_ai::prompts::profile_prompt(resume);
    auto response = TRY(ask_ai(state,
        { { std::move(prompt.system), std::move(prompt.user), "candidate_profile",
              kestrune_ai::prompts::profile_schema(), max_output_tokens },
            "profile_import", std::nullopt }));
    auto profile
        = TRY(answer_as("profile", kestrune_core::profile::Profile::from_json(std::move(response.value))));

    // Preferences are the user's own and never come from a resume: read after the call, so a profile
    // saved meanwhile gives its preferences.
    auto current = TRY(state.db.current_profile());
    profile.preferences = std::move(current.profile.preferences);
    return profile;
}

} // namespace kestrune_desktop_lib::commands
