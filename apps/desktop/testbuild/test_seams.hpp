#pragma once

// The test build's answers for the file dialogs and its movable follow-up clock, both read from files
// that a running end-to-end test rewrites.

#include "kestrune_desktop_lib/commands/followup_cmds.hpp"
#include "kestrune_desktop_lib/shell/dialog_answers.hpp"

#include <filesystem>
#include <memory>

namespace kestrune_testbuild {

// Answers each dialog with the "open" or "save" member of the JSON object in `file`, read at that
// moment (a missing member, or an unreadable file, cancels the dialog), and appends
// {"kind": "open"|"save", "options": {...}} to "<file>.asked" first.
kestrune_desktop_lib::dialogs::Answerer dialog_answers_from(std::filesystem::path file);

// The system clock and time zone, run ahead by the whole number of seconds `file` holds when it is read
// (none while the file is missing or holds no number).
std::shared_ptr<kestrune_desktop_lib::followup_cmds::Clock const> clock_ahead_by(std::filesystem::path file);

} // namespace kestrune_testbuild
