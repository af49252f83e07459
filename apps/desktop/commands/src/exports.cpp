#include "kestrune_desktop_lib/commands/exports.hpp"

#include "kestrune_core/files.hpp"
#include "kestrune_core/private_files.hpp"
#include "kestrune_core/unicode.hpp"

#include <filesystem>
#include <fmt/format.h>

namespace kestrune_desktop_lib::exports {

namespace {

// What an empty document lacks and where the user adds it; the page says the same before it opens the
// save dialog.
constexpr std::string_view empty_resume
    = "Your resume needs your name. Add it under About you in your profile.";
constexpr std::string_view empty_letter = "This letter has nothing written yet. Add an opening or a "
                                          "paragraph on the left, or choose Write again.";

} // namespace

std::vector<std::string> block_messages(std::vector<Issue> const& issues)
{
    std::vector<std::string> messages;
    for (auto const& issue : issues) {
        if (issue.severity == kestrune_docs::factgate::Severity::Block)
            messages.push_back(issue.message);
    }
    return messages;
}

CommandResult<void> refuse_blocked(std::vector<Issue> const& issues)
{
    auto messages = block_messages(issues);
    if (messages.empty())
        return {};
    return kestrune_core::fail(fmt::format("Fix these before exporting: {}", fmt::join(messages, " ")));
}

CommandResult<void> refuse_empty(kestrune_docs::resume::ResumeDoc const& doc)
{
    if (!kestrune_core::unicode::trim(doc.name).empty())
        return {};
    return kestrune_core::fail(std::string { empty_resume }, commands::error_kind::profile_needed);
}

CommandResult<void> refuse_empty(kestrune_docs::letter::LetterDoc const& doc)
{
    if (doc.body_words() > 0)
        return {};
    return kestrune_core::fail(std::string { empty_letter });
}

CommandResult<void> write_export(std::string const& path, std::string_view bytes)
{
    auto failure = [&](std::string_view reason) {
        return kestrune_core::fail(
            fmt::format("Couldn't write {}: {}", path, reason), commands::error_kind::export_folder);
    };
    // A relative path would land wherever the program happens to run; the save dialog always gives a
    // full one.
    if (!std::filesystem::path(path).is_absolute())
        return failure("the path is not absolute");
    // The export is a document for the user, with the mode of any file they save: their umask's.
    auto written = kestrune_core::files::write_whole(path, bytes, kestrune_core::document_mode());
    if (!written)
        return failure(written.error().message);
    return {};
}

} // namespace kestrune_desktop_lib::exports
