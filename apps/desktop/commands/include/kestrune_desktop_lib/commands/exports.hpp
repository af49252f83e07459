#pragma once

// What the resume's and the letter's exports share: the refusal of a document with nothing to show or
// with blocking findings, and the file written where the save dialog said, whole or not at all.

#include "kestrune_desktop_lib/commands/display_error.hpp"
#include "kestrune_docs/factgate.hpp"
#include "kestrune_docs/letter.hpp"
#include "kestrune_docs/resume.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kestrune_desktop_lib::exports {

using kestrune_docs::factgate::Issue;

// The messages of the blocking findings, in order.
std::vector<std::string> block_messages(std::vector<Issue> const& issues);
// "Fix these before exporting: {}" when any finding blocks the export.
CommandResult<void> refuse_blocked(std::vector<Issue> const& issues);
// A document with nothing to show is refused before it is rendered or exported, with a text that says
// what to add and where: a resume without a name, a letter with no opening, highlight or paragraph.
// The page's preview shows the same text in place of an empty page.
CommandResult<void> refuse_empty(kestrune_docs::resume::ResumeDoc const& doc);
CommandResult<void> refuse_empty(kestrune_docs::letter::LetterDoc const& doc);
// Writes the bytes to the absolute path whole or not at all (kestrune_core/files.hpp), with the mode
// the user's umask gives any document they save; an interrupted export's leftovers in that folder go
// first. Fails with "Couldn't write {}: {}" (the path and the reason).
CommandResult<void> write_export(std::string const& path, std::string_view bytes);

} // namespace kestrune_desktop_lib::exports
