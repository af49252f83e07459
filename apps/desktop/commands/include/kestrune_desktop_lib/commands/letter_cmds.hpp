#pragma once

// The cover-letter editor's commands: load a job's letter (or a blank one headed from the matching
// resume), render it for the live preview with the letter check's findings, save and export it, and
// have the AI write one in three announced steps: a draft, an independent review, a revision.
//
// A letter always belongs to a job. Every save and export adds a version carrying over the notes of the
// job's newest version, so the account of how the AI wrote a letter stays with it through later edits.
// What both editors' exports share is exports.hpp.

#include "kestrune_ai/cover.hpp"
#include "kestrune_ai/llm.hpp"
#include "kestrune_core/json.hpp"
#include "kestrune_core/models.hpp"
#include "kestrune_core/profile.hpp"
#include "kestrune_core/result.hpp"
#include "kestrune_desktop_lib/commands/app.hpp"
#include "kestrune_desktop_lib/commands/display_error.hpp"
#include "kestrune_docs/factgate.hpp"
#include "kestrune_docs/letter.hpp"
#include "kestrune_docs/resume.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune_desktop_lib::letter_cmds {

template<class T> using Result = CommandResult<T>;
using kestrune_docs::factgate::Issue;
using kestrune_docs::letter::LetterDoc;
using kestrune_docs::resume::ResumeDoc;
using kestrune_docs::resume::Template;

inline constexpr std::string_view progress_event = "letter://progress";

// How the AI wrote a letter.
struct LetterNotes {
    std::vector<kestrune_ai::cover::Requirement> requirements;
    kestrune_ai::cover::Review review;
    std::vector<std::string> changes;
    // Review findings the revision did not apply because they would need facts the profile lacks.
    std::vector<std::string> declined;
    std::string written_at;
    // The model that answered the revision.
    std::string model;
};

struct LetterState {
    LetterDoc doc;
    Template look = Template::Clean;
    std::optional<LetterNotes> notes;
    std::optional<std::string> saved_at;
    std::optional<std::string> exported_to;
    std::optional<std::string> fit_warning;
    // The name and contact line the profile gives now, which a stored letter may no longer match;
    // none when the profile cannot be read.
    std::optional<kestrune_docs::resume::ResumeHeader> profile_header;
    // Those the profile gave when the stored letter was saved, so the editor tells a header the
    // profile has changed since from one the user edited; none when no profile stood then.
    std::optional<kestrune_docs::resume::ResumeHeader> profile_header_at_save;
};

struct Rendered {
    std::vector<std::string> pages;
    std::vector<Issue> issues;
    std::size_t words = 0;
    // Beside the pages, the address of each page as a PNG image, as for the resume.
    std::vector<std::string> images {};
};

struct ExportRequest {
    std::int64_t job_id = 0;
    LetterDoc doc;
    Template look = Template::Clean;
    std::string path;
};

// The payload of "letter://progress".
struct Progress {
    std::int64_t job_id = 0;
    // "drafting", "reviewing" or "revising".
    std::string stage;
};

Result<LetterState> letter_load(AppState const& state, std::int64_t job_id);
Result<LetterState> letter_write(AppHandle app, AppState const& state, std::int64_t job_id);
Result<Rendered> letter_render(AppState const& state, std::int64_t job_id, LetterDoc doc, Template look);
Result<std::int64_t> letter_save(AppState const& state, std::int64_t job_id, LetterDoc doc, Template look);
Result<std::string> letter_export(AppState const& state, ExportRequest req);

// The warning shown when the job's newest evaluation scored the experience match below 50.
std::optional<std::string> fit_warning(AppState const& state, std::int64_t job_id);
// The resume whose header a letter takes: the job's newest readable version, else the base resume's,
// else the one built from the profile (with the clean template).
std::pair<ResumeDoc, Template> matching_resume(
    AppState const& state, kestrune_core::profile::Profile const& profile, std::int64_t job_id);
// A new letter to the job's hiring team, headed from the resume.
LetterDoc blank(ResumeDoc const& resume, kestrune_core::models::Job const& job);
// The letter check's findings on a letter for the job.
Result<std::vector<Issue>> issues_for(AppState const& state, std::int64_t job_id, LetterDoc const& doc);
// The notes of the job's newest letter as stored, unread; none when there are none or they cannot be read.
std::optional<kestrune_core::json::Json> latest_notes(AppState const& state, std::int64_t job_id);

} // namespace kestrune_desktop_lib::letter_cmds

namespace kestrune_core::json {

template<> struct Record<kestrune_desktop_lib::letter_cmds::LetterNotes> {
    using Notes = kestrune_desktop_lib::letter_cmds::LetterNotes;
    static constexpr std::string_view name = "LetterNotes";
    static constexpr auto fields
        = std::tuple { field("requirements", &Notes::requirements), field("review", &Notes::review),
              field("changes", &Notes::changes), field("declined", &Notes::declined),
              field("written_at", &Notes::written_at), field("model", &Notes::model) };
};

template<> struct Record<kestrune_desktop_lib::letter_cmds::LetterState> {
    using State = kestrune_desktop_lib::letter_cmds::LetterState;
    static constexpr std::string_view name = "LetterState";
    static constexpr auto fields = std::tuple { field("doc", &State::doc), field("template", &State::look),
        field("notes", &State::notes), field("saved_at", &State::saved_at),
        field("exported_to", &State::exported_to), field("fit_warning", &State::fit_warning),
        field("profile_header", &State::profile_header),
        field("profile_header_at_save", &State::profile_header_at_save) };
};

// Written by hand for the machine-word count.
template<> struct Encode<kestrune_desktop_lib::letter_cmds::Rendered> {
    static OrderedJson encode(kestrune_desktop_lib::letter_cmds::Rendered const& rendered);
};

template<> struct Record<kestrune_desktop_lib::letter_cmds::ExportRequest> {
    using Request = kestrune_desktop_lib::letter_cmds::ExportRequest;
    static constexpr std::string_view name = "ExportRequest";
    static constexpr auto fields = std::tuple { field("job_id", &Request::job_id),
        field("doc", &Request::doc), field("template", &Request::look), field("path", &Request::path) };
};

template<> struct Record<kestrune_desktop_lib::letter_cmds::Progress> {
    using Progress = kestrune_desktop_lib::letter_cmds::Progress;
    static constexpr std::string_view name = "Progress";
    static constexpr auto fields
        = std::tuple { field("job_id", &Progress::job_id), field("stage", &Progress::stage) };
};

} // namespace kestrune_core::json
