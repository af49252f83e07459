// The resume editor's commands: load, render, save, ATS check, export and tailoring.

#include "kestrune_desktop_lib/commands/resume_cmds.hpp"

#include "kestrune_ai/prompts.hpp"
#include "kestrune_core/unicode.hpp"
#include "kestrune_desktop_lib/commands/blocking.hpp"
#include "kestrune_desktop_lib/commands/commands.hpp"
#include "kestrune_desktop_lib/commands/display_error.hpp"
#include "kestrune_desktop_lib/commands/exports.hpp"
#include "kestrune_docs/pdf.hpp"
#include "kestrune_docs/render.hpp"

#include <fmt/format.h>
#include <memory>

namespace kestrune_desktop_lib::resume_cmds {

namespace {

namespace json = kestrune_core::json;
namespace error_kind = commands::error_kind;
namespace render = kestrune_docs::render;
using kestrune_docs::resume::ResumeHeader;
using kestrune_docs::resume::stored_template;
using kestrune_docs::resume::template_word;

constexpr std::string_view no_experience
    = "Add your experience to your profile first. Tailoring only rearranges what's there.";
// Returned without an error kind, whereas no_experience carries profile_needed.
constexpr std::string_view no_description = "This posting has no description to tailor against.";

struct Pdf {
    std::string bytes;
    std::uint64_t pages = 0;
};

// The resume laid out as PDF on the blocking pool, from a copy of the document.
Result<Pdf> pdf_job(ResumeDoc doc, Template look)
{
    return blocking::run<Pdf>([doc = std::move(doc), look]() -> Result<Pdf> {
        auto output = TRY(render::compile(doc, look, render::Format::Pdf));
        // The engine answers a PDF as bytes alone, so its page tree is where the count of the laid-out
        // pages is read.
        auto pages = kestrune_docs::pdf::page_count(output.pdf);
        // The bytes are moved out only after the page count has been read from them.
        return Pdf { std::move(output.pdf), pages };
    });
}

} // namespace

// Reads the keywords of the job's latest evaluation and never fails: no job, no evaluation, a
// store error or a payload of another shape gives an empty list. The ATS check, the export and
// tailoring then simply run without keywords.
std::vector<std::string> job_keywords(AppState const& state, std::optional<std::int64_t> job_id)
{
    std::vector<std::string> keywords;
    if (!job_id)
        return keywords;
    auto evaluation = state.db.latest_evaluation(*job_id);
    if (!evaluation || !*evaluation)
        return keywords;
    auto const& payload = (*evaluation)->payload;
    if (!payload.is_object() || !payload.contains("keywords") || !payload["keywords"].is_array())
        return keywords;
    for (auto const& item : payload["keywords"]) {
        // Items that aren't strings are skipped, so ["SQL", 3, "C++"] gives "SQL" and "C++".
        if (item.is_string())
            keywords.push_back(item.get<std::string>());
    }
    return keywords;
}

// Looks for the job's own version, then the base resume, then builds from the profile. Only one
// stored version is considered: if the job's own doesn't read, the profile is used and the base
// resume isn't tried, unlike in letter_cmds::matching_resume.
Result<ResumeState> resume_load(AppState const& state, std::optional<std::int64_t> job_id)
{
    auto stored = TRY(state.db.latest_resume(job_id));
    // Without a job the first lookup already asked for the base resume, so there is nothing to
    // fall back to.
    if (!stored && job_id)
        stored = TRY(state.db.latest_resume(std::nullopt));
    if (stored && (!stored->job_id || stored->job_id == job_id)) {
        if (auto doc = ResumeDoc::from_json(stored->data)) {
            ResumeState result { std::move(*doc), stored_template(stored->template_name), {}, {}, {}, {} };
            // A job's editor that opens the base resume starts a new version of its own: the base
            // version's time and export belong to the base resume.
            if (stored->job_id == job_id) {
                // When job 7 opens the base resume, its empty job_id differs from 7 and both
                // fields stay unset. When the base resume itself is opened, two empty ids compare
                // equal and both are filled.
                result.saved_at = stored->created_at.to_store_text();
                result.exported_to = stored->file_path;
            }
            auto headers = profile_headers(state, stored->created_at);
            result.profile_header = std::move(headers.now);
            result.profile_header_at_save = std::move(headers.at_save);
            return result;
        }
    }
    // Nothing stored, or a stored document that no longer reads: start from the profile.
    auto current = TRY(state.db.current_profile());
    // The same header serves as current and as saved, so comparing the two shows no change for a
    // fresh document.
    auto header = ResumeHeader::from_profile(current.profile);
    return ResumeState { ResumeDoc::from_profile(current.profile), Template::Clean, {}, {}, header, header };
}

// Pairs the header of today's profile with that of the profile in force at saved_at. The lookups
// are independent, and one that fails leaves its field unset without failing the load. letter_load
// uses this too.
ProfileHeaders profile_headers(AppState const& state, kestrune_core::Timestamp const& saved_at)
{
    ProfileHeaders headers;
    if (auto current = state.db.current_profile())
        headers.now = ResumeHeader::from_profile(current->profile);
    if (auto then = state.db.profile_as_of(saved_at); then && *then)
        headers.at_save = ResumeHeader::from_profile((*then)->profile);
    return headers;
}

Result<Rendered> resume_render(AppState const& state, ResumeDoc doc, Template look)
{
    TRY(exports::refuse_empty(doc));
    auto current = TRY(state.db.current_profile());
    // Checked before doc is moved into the closure. The issues are returned with the preview and
    // don't stop it.
    auto issues = kestrune_docs::factgate::check(doc, current.profile);
    auto output = TRY(blocking::run<render::Output>(
        [doc = std::move(doc), look, &state] { return render::preview(doc, look, state.resume_preview); }));
    return Rendered { std::move(output.svg_pages), std::move(issues),
        state.page_images.keep("resume", std::move(output.page_images)) };
}

// Stores the document as it stands, without the empty and fact checks that resume_export makes. No
// job id means the base resume, and the empty last argument means no exported file.
Result<std::int64_t> resume_save(
    AppState const& state, std::optional<std::int64_t> job_id, ResumeDoc doc, Template look)
{
    return state.db.save_resume(job_id, template_word(look), doc.to_json(), std::nullopt);
}

Result<kestrune_docs::ats::AtsReport> resume_ats(
    AppState const& state, std::optional<std::int64_t> job_id, ResumeDoc doc, Template look)
{
    auto keywords = job_keywords(state, job_id);
    // Passes a copy, since the check below compares the PDF with the document it was made from.
    auto pdf = TRY(pdf_job(doc, look));
    return kestrune_docs::ats::check_pdf(pdf.bytes, pdf.pages, doc, keywords);
}

// The refusals come before the layout, and the file is written before the version is stored with
// its path. A failed save therefore leaves the written file in place, but a failed write stores
// nothing.
Result<ExportResult> resume_export(AppState const& state, ExportRequest req)
{
    TRY(exports::refuse_empty(req.doc));
    auto current = TRY(state.db.current_profile());
    TRY(exports::refuse_blocked(kestrune_docs::factgate::check(req.doc, current.profile)));
    auto pdf = TRY(pdf_job(req.doc, req.look));
    TRY(exports::write_export(req.path, pdf.bytes));
    auto keywords = job_keywords(state, req.job_id);
    // Checks the very bytes that were written, so the report describes the exported file and not a
    // second layout.
    auto report = kestrune_docs::ats::check_pdf(pdf.bytes, pdf.pages, req.doc, keywords);
    TRY(state.db.save_resume(
        req.job_id, template_word(req.look), req.doc.to_json(), std::string_view(req.path)));
    // The path can be moved only here, after the save has read it through a view.
    return ExportResult { std::move(req.path), std::move(report) };
}

// Asks the model for a plan and applies it to the base resume as a proposal. Nothing is stored
// here; the caller gets the proposal back.
Result<kestrune_docs::tailor::Proposal> resume_tailor(AppState const& state, std::int64_t job_id)
{
    auto current = TRY(state.db.current_profile());
    auto const& profile = current.profile;
    if (profile.experience.empty())
        return kestrune_core::fail(std::string { no_experience }, error_kind::profile_needed);
    auto job = TRY(commands::load_job(state, job_id));
    // The trimmed length is counted in bytes, and a description below the minimum is refused
    // before the AI is asked.
    if (kestrune_core::unicode::trim(job.description).size() < commands::min_description_bytes)
        return kestrune_core::fail(std::string { no_description });
    auto keywords = job_keywords(state, job_id);
    auto prompt = kestrune_ai::prompts::tailor_prompt(profile, job, keywords);
    auto response = TRY(commands::ask_ai(state,
        { { std::move(prompt.system), std::move(prompt.user), "resume_tailoring",
              kestrune_ai::prompts::tailor_schema(), commands::max_output_tokens },
            "tailor", job_id }));
    // A plan that doesn't read ends the command before the base resume is looked up.
    auto plan
        = TRY(commands::answer_as("tailoring", kestrune_docs::tailor::TailorPlan::from_json(response.value)));

    // Tailoring starts from the base resume only: a version made for this or another job is itself a
    // tailoring and would compound.
    auto base = TRY(state.db.latest_resume(std::nullopt));
    // Stays empty when there is no base resume or it doesn't read; either way the profile supplies
    // the document. A store error is returned instead.
    std::optional<ResumeDoc> doc;
    if (base) {
        if (auto read = ResumeDoc::from_json(base->data))
            doc = std::move(*read);
    }
    if (!doc)
        doc = ResumeDoc::from_profile(profile);
    return kestrune_docs::tailor::propose(profile, plan, *doc);
}

} // namespace kestrune_desktop_lib::resume_cmds
