#pragma once

// The resume editor's commands: load a resume for a job or the base resume, render it for the live
// preview with the fact gate's findings, save it as a new version, check how an applicant tracking
// system reads its PDF, export it to a file, and ask the AI for a tailoring proposal.
//
// Every save and export adds a version; nothing is updated or deleted. A job's editor falls back to the
// base resume (the one saved without a job) and then to the resume built from the profile. Layout runs
// on the blocking pool while the command waits.

#include "kestrune_core/result.hpp"
#include "kestrune_core/timestamp.hpp"
#include "kestrune_desktop_lib/commands/app.hpp"
#include "kestrune_desktop_lib/commands/display_error.hpp"
#include "kestrune_docs/ats.hpp"
#include "kestrune_docs/factgate.hpp"
#include "kestrune_docs/resume.hpp"
#include "kestrune_docs/tailor.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune_desktop_lib::resume_cmds {

template<class T> using Result = CommandResult<T>;
using kestrune_docs::resume::ResumeDoc;
using kestrune_docs::resume::Template;

struct ResumeState {
    ResumeDoc doc;
    Template look = Template::Clean;
    // The loaded version's creation time and export path; none when the document does not come from a
    // version of the requested job.
    std::optional<std::string> saved_at;
    std::optional<std::string> exported_to;
    // The name and contact line the profile gives now, which a stored version may no longer match;
    // none when the profile cannot be read.
    std::optional<kestrune_docs::resume::ResumeHeader> profile_header;
    // Those the profile gave when the stored version was saved, so the editor tells a header the
    // profile has changed since from one the user edited; none when no profile stood then.
    std::optional<kestrune_docs::resume::ResumeHeader> profile_header_at_save;
};

struct Rendered {
    // One complete SVG document per page.
    std::vector<std::string> pages;
    std::vector<kestrune_docs::factgate::Issue> issues;
    // Beside the pages, the address of each page as a PNG image, which the preview draws far sooner
    // than the page's SVG; empty when the images could not be made.
    std::vector<std::string> images {};
};

struct ExportRequest {
    // None for the base resume.
    std::optional<std::int64_t> job_id;
    ResumeDoc doc;
    Template look = Template::Clean;
    // The file to write, as the user chose it in the save dialog.
    std::string path;
};

struct ExportResult {
    std::string path;
    kestrune_docs::ats::AtsReport ats;
};

Result<ResumeState> resume_load(AppState const& state, std::optional<std::int64_t> job_id);
Result<Rendered> resume_render(AppState const& state, ResumeDoc doc, Template look);
Result<kestrune_docs::tailor::Proposal> resume_tailor(AppState const& state, std::int64_t job_id);
Result<std::int64_t> resume_save(
    AppState const& state, std::optional<std::int64_t> job_id, ResumeDoc doc, Template look);
// Refuses a document the fact gate blocks; writes the PDF so that the path holds either its earlier
// content or the whole new file, never a part of it; then stores the version with the path.
Result<ExportResult> resume_export(AppState const& state, ExportRequest req);
Result<kestrune_docs::ats::AtsReport> resume_ats(
    AppState const& state, std::optional<std::int64_t> job_id, ResumeDoc doc, Template look);

// The string items of the "keywords" array of the job's newest evaluation, in order and unchanged;
// empty without a job, an evaluation or such an array, and when the store cannot be read.
std::vector<std::string> job_keywords(AppState const& state, std::optional<std::int64_t> job_id);

// The header the profile gives now and the one it gave when a stored document was saved at
// `saved_at`, for the editors to compare with the document's own. Reading them is only ever beside a
// document: a profile that cannot be read leaves both none and the document as it is.
struct ProfileHeaders {
    std::optional<kestrune_docs::resume::ResumeHeader> now;
    std::optional<kestrune_docs::resume::ResumeHeader> at_save;
};
ProfileHeaders profile_headers(AppState const& state, kestrune_core::Timestamp const& saved_at);

} // namespace kestrune_desktop_lib::resume_cmds

namespace kestrune_core::json {

template<> struct Record<kestrune_desktop_lib::resume_cmds::ResumeState> {
    using State = kestrune_desktop_lib::resume_cmds::ResumeState;
    static constexpr std::string_view name = "ResumeState";
    static constexpr auto fields = std::tuple { field("doc", &State::doc), field("template", &State::look),
        field("saved_at", &State::saved_at), field("exported_to", &State::exported_to),
        field("profile_header", &State::profile_header),
        field("profile_header_at_save", &State::profile_header_at_save) };
};

template<> struct Record<kestrune_desktop_lib::resume_cmds::Rendered> {
    using Rendered = kestrune_desktop_lib::resume_cmds::Rendered;
    static constexpr std::string_view name = "Rendered";
    static constexpr auto fields = std::tuple { field("pages", &Rendered::pages),
        field("issues", &Rendered::issues), field("images", &Rendered::images) };
};

template<> struct Record<kestrune_desktop_lib::resume_cmds::ExportRequest> {
    using Request = kestrune_desktop_lib::resume_cmds::ExportRequest;
    static constexpr std::string_view name = "ExportRequest";
    static constexpr auto fields = std::tuple { field("job_id", &Request::job_id),
        field("doc", &Request::doc), field("template", &Request::look), field("path", &Request::path) };
};

template<> struct Record<kestrune_desktop_lib::resume_cmds::ExportResult> {
    using Result = kestrune_desktop_lib::resume_cmds::ExportResult;
    static constexpr std::string_view name = "ExportResult";
    static constexpr auto fields = std::tuple { field("path", &Result::path), field("ats", &Result::ats) };
};

} // namespace kestrune_core::json
