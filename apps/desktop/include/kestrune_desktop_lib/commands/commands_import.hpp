#pragma once

// Resume import: a resume's text from a file or from pasted text, one AI call that turns it into a
// profile, and the stored preferences put back into the result. A file of the wrong kind, too large or
// too long, and a text too short or too long, is refused with a text that says so before any AI call.

#include "kestrune_core/profile.hpp"
#include "kestrune_core/result.hpp"
#include "kestrune_desktop_lib/commands/app.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrune_desktop_lib::commands {

// Resume files and texts are bounded before anything is read whole or sent to a model.
inline constexpr std::uint64_t max_resume_file_bytes = 20ull * 1024 * 1024;
inline constexpr std::size_t max_resume_characters = 200'000;
// A resume PDF of more pages is refused before its text is read: even a long academic record stays far
// below it, while a file can hold a hundred thousand pages in its 20 MB.
inline constexpr std::size_t max_resume_pages = 500;
// Fewer bytes than this after trimming is no resume worth sending.
inline constexpr std::size_t min_resume_bytes = 200;

// The text of a resume file, trimmed of white space: a PDF through its text layer, a .txt, .md or
// .markdown file as UTF-8 (invalid bytes replaced). The extension decides, in any letter case; any
// other file is refused without being opened.
kestrune_core::Result<std::string> read_resume_text(std::string const& path);

// A profile drafted by the AI from a resume file (`path`, which wins when given) or pasted text,
// carrying the stored profile's preferences. Stores nothing but the call's usage row.
kestrune_core::Result<kestrune_core::profile::Profile> import_resume(
    AppState const& state, std::optional<std::string> path, std::optional<std::string> text);

} // namespace kestrune_desktop_lib::commands
