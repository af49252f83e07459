// The cover-letter commands and the three-step letter writer.

#include "kestrune_desktop_lib/commands/letter_cmds.hpp"

#include "kestrune_core/timestamp.hpp"
#include "kestrune_core/unicode.hpp"
#include "kestrune_desktop_lib/commands/blocking.hpp"
#include "kestrune_desktop_lib/commands/commands.hpp"
#include "kestrune_desktop_lib/commands/display_error.hpp"
#include "kestrune_desktop_lib/commands/exports.hpp"
#include "kestrune_desktop_lib/commands/resume_cmds.hpp"
#include "kestrune_docs/letter_check.hpp"
#include "kestrune_docs/render.hpp"

#include <fmt/format.h>

namespace kestrune_desktop_lib::letter_cmds {

namespace {

namespace json = kestrune_core::json;
namespace error_kind = commands::error_kind;
namespace render = kestrune_docs::render;
using kestrune_docs::resume::ResumeHeader;
using kestrune_docs::resume::stored_template;
using kestrune_docs::resume::template_word;

constexpr std::string_view no_experience
    = "Add your experience to your profile first. The letter is built only from what's there.";
// Returned without an error kind, unlike no_experience, which letter_write tags as profile_needed.
constexpr std::string_view no_description = "This posting has no description to write a letter for.";

// What the letter check compares the letter with: the posting's fields, one line each.
std::string posting_text(kestrune_core::models::Job const& job)
{
    // An empty field still leaves its line, so the description starts on the fourth line whatever
    // the others hold.
    return fmt::format("{}\n{}\n{}\n{}", job.title, job.company, job.location, job.description);
}

// The notes as stored, read as notes; none when they do not read.
std::optional<LetterNotes> read_notes(std::optional<json::Json> const& stored)
{
    // Missing notes and unreadable notes end the same way, so damaged notes never keep a letter
    // from loading.
    if (!stored)
        return std::nullopt;
    auto notes = json::read_value<LetterNotes>(*stored);
    if (!notes)
        return std::nullopt;
    return std::move(*notes);
}

} // namespace

// Gives a warning only when the latest evaluation holds a numeric experience score below 50: 42
// yields "scored 42", while 50 yields nothing. A failed store read, a missing evaluation and a
// payload of another shape all mean no warning, so callers need no error path for it.
std::optional<std::string> fit_warning(AppState const& state, std::int64_t job_id)
{
    auto evaluation = state.db.latest_evaluation(job_id);
    if (!evaluation || !*evaluation)
        return std::nullopt;
    // Walks payload["dimensions"]["experience"]["score"] one key at a time. The pointer reaches
    // into evaluation, which has to stay alive until the score is read.
    json::Json const* value = &(*evaluation)->payload;
    for (auto const* key : { "dimensions", "experience", "score" }) {
        // Tested before the lookup because value is const: indexing can't create a missing key, so
        // the key has to exist.
        if (!value->is_object() || !value->contains(key))
            return std::nullopt;
        value = &(*value)[key];
    }
    if (!value->is_number())
        return std::nullopt;
    auto score = value->get<double>();
    // Written as a negated comparison so that a NaN, which compares false with everything, also
    // ends without a warning.
    if (!(score < 50))
        return std::nullopt;
    return fmt::format("Your experience match for this role scored {:.0f}. The letter will have to bridge a "
                       "lot, so check that it's worth applying.",
        score);
}

// Picks the resume a letter takes its header and look from, and always has an answer. The job's
// own version is tried first, then the base resume (stored under no job), then a document built
// from the profile with the Clean template. For job 7 with an unreadable version of its own, the
// base resume is used.
std::pair<ResumeDoc, Template> matching_resume(
    AppState const& state, kestrune_core::profile::Profile const& profile, std::int64_t job_id)
{
    for (auto key : { std::optional<std::int64_t>(job_id), std::optional<std::int64_t>() }) {
        // A version that cannot be read, or a store that cannot be asked, passes on to the next candidate.
        auto stored = state.db.latest_resume(key);
        if (!stored || !*stored)
            continue;
        auto doc = ResumeDoc::from_json((*stored)->data);
        if (!doc)
            continue;
        return { std::move(*doc), stored_template((*stored)->template_name) };
    }
    return { ResumeDoc::from_profile(profile), Template::Clean };
}

// Builds the starting letter without any AI call. With company "A" and a blank location the
// recipient lines are "Hiring team" and "A", and the salutation is "Dear A hiring team,".
// letter_write also borrows the recipient lines from here.
LetterDoc blank(ResumeDoc const& resume, kestrune_core::models::Job const& job)
{
    auto letter = LetterDoc::with_header(resume, "en");
    letter.recipient.push_back("Hiring team");
    for (auto const* line : { &job.company, &job.location }) {
        // Trimming only decides whether the line is kept; the text goes in as the posting has it.
        if (!kestrune_core::unicode::trim(*line).empty())
            letter.recipient.push_back(*line);
    }
    letter.salutation = fmt::format("Dear {} hiring team,", job.company);
    letter.closing = "Kind regards,";
    return letter;
}

// Shared by letter_render and letter_export, so the preview and the export are judged by the same
// check. It compares with the profile as it is now, not as it was when the letter was saved.
Result<std::vector<Issue>> issues_for(AppState const& state, std::int64_t job_id, LetterDoc const& doc)
{
    auto current = TRY(state.db.current_profile());
    auto job = TRY(state.db.get_job(job_id));
    return kestrune_docs::letter::check(doc, current.profile, posting_text(job), job.company);
}

// Gives back the raw JSON of the notes so that a save can carry them forward without parsing. A
// store failure, no letter and a letter without notes all come out as none.
std::optional<json::Json> latest_notes(AppState const& state, std::int64_t job_id)
{
    auto stored = state.db.latest_cover_letter(job_id);
    if (!stored || !*stored)
        return std::nullopt;
    return (*stored)->notes;
}

// Opens the stored letter if it reads, otherwise a blank one. The two failures differ: a store
// that can't be asked is returned as an error, while a stored document that doesn't read falls
// through to the blank letter.
Result<LetterState> letter_load(AppState const& state, std::int64_t job_id)
{
    // Worked out first because both returns below need it.
    auto warning = fit_warning(state, job_id);
    auto stored = TRY(state.db.latest_cover_letter(job_id));
    if (stored) {
        if (auto doc = LetterDoc::from_json(stored->data)) {
            auto headers = resume_cmds::profile_headers(state, stored->created_at);
            return LetterState { std::move(*doc), stored_template(stored->template_name),
                read_notes(stored->notes), stored->created_at.to_store_text(), stored->file_path,
                std::move(warning), std::move(headers.now), std::move(headers.at_save) };
        }
    }
    // No letter yet, or one that no longer reads: a blank letter, stored only once the user saves it.
    auto current = TRY(state.db.current_profile());
    auto job = TRY(state.db.get_job(job_id));
    auto [resume, look] = matching_resume(state, current.profile, job_id);
    // The blank letter's header is the matching resume's, which may be older than the profile: it is
    // compared with the profile's alone.
    return LetterState { blank(resume, job), look, std::nullopt, std::nullopt, std::nullopt,
        std::move(warning), ResumeHeader::from_profile(current.profile), std::nullopt };
}

// Lays out a preview and reports issues beside it. Only an empty document is refused here;
// blocking issues are shown to the user and stop just the export.
Result<Rendered> letter_render(AppState const& state, std::int64_t job_id, LetterDoc doc, Template look)
{
    TRY(exports::refuse_empty(doc));
    // The issues and the word count have to be taken before doc is moved into the closure below.
    auto issues = TRY(issues_for(state, job_id, doc));
    auto words = doc.body_words();
    // The closure refers to state for its preview member, so state has to outlive the run.
    auto output = TRY(blocking::run<render::Output>([doc = std::move(doc), look, &state] {
        return render::preview_letter(doc, look, state.letter_preview);
    }));
    // The length is known only once the pages are laid out: two pages add "It runs to 2 pages",
    // one adds nothing. letter_export doesn't add this issue, so length never blocks an export.
    if (auto const pages = output.svg_pages.size(); pages >= 2) {
        issues.push_back({ kestrune_docs::factgate::Severity::Warn, "length",
            fmt::format("It runs to {} pages. A cover letter should fit on one.", pages) });
    }
    // Stored under the name "letter", apart from the resume editor's images, so that renders in
    // one editor don't push out the other's.
    return Rendered { std::move(output.svg_pages), std::move(issues), words,
        state.page_images.keep("letter", std::move(output.page_images)) };
}

Result<std::int64_t> letter_save(AppState const& state, std::int64_t job_id, LetterDoc doc, Template look)
{
    // The editor sends only the document, so the writer's notes are copied from the latest letter;
    // without this the saved letter would have none.
    auto notes = latest_notes(state, job_id);
    return state.db.save_cover_letter(job_id, template_word(look), doc.to_json(), notes, std::nullopt);
}

// Refuses, compiles, writes the file and only then records it, so a stored path belongs to a file
// that was written. If the last save fails, the exported file stays on disk.
Result<std::string> letter_export(AppState const& state, ExportRequest req)
{
    TRY(exports::refuse_empty(req.doc));
    auto issues = TRY(issues_for(state, req.job_id, req.doc));
    TRY(exports::refuse_blocked(issues));
    // The document and template are copied, not moved, because the save below still needs them.
    auto output = TRY(blocking::run<render::Output>(
        [doc = req.doc, look = req.look] { return render::compile_letter(doc, look, render::Format::Pdf); }));
    TRY(exports::write_export(req.path, output.pdf));
    auto notes = latest_notes(state, req.job_id);
    TRY(state.db.save_cover_letter(
        req.job_id, template_word(req.look), req.doc.to_json(), notes, std::string_view(req.path)));
    // Moved only now: the save above reads the path through a view.
    return std::move(req.path);
}

// Runs three AI calls in a row, draft, review and revision, each prompt built from the answers
// before it. A failure at any stage returns before the save, so a half-finished run stores nothing
// and an earlier letter stays the latest.
Result<LetterState> letter_write(AppHandle app, AppState const& state, std::int64_t job_id)
{
    namespace cover = kestrune_ai::cover;

    auto current = TRY(state.db.current_profile());
    auto const& profile = current.profile;
    if (profile.experience.empty())
        return kestrune_core::fail(std::string { no_experience }, error_kind::profile_needed);
    auto job = TRY(commands::load_job(state, job_id));
    // Measures the trimmed description in bytes, so a posting with only a few words is refused
    // like an empty one, before any AI call is made.
    if (kestrune_core::unicode::trim(job.description).size() < commands::min_description_bytes)
        return kestrune_core::fail(std::string { no_description });
    // Unlike in fit_warning, a failed read ends the command here. An evaluation that doesn't exist
    // is fine: the prompts then get a null payload.
    auto evaluation = TRY(state.db.latest_evaluation(job_id));
    // Points into evaluation, which has to live until the revision prompt is built.
    json::Json const* payload = evaluation ? &evaluation->payload : nullptr;

    // Each stage is announced before its prompts are built, so the page shows it while its call runs. A
    // page that misses an announcement still gets the answer.
    auto announce = [&](std::string stage) {
        (void)app.emit(progress_event, json::write(Progress { job_id, std::move(stage) }));
    };

    announce("drafting");
    auto prompt = cover::draft_prompt(profile, job, payload);
    auto response = TRY(commands::ask_ai(state,
        { { std::move(prompt.system), std::move(prompt.user), "cover_letter", cover::draft_schema(),
              commands::max_output_tokens },
            "cover_draft", job_id }));
    auto draft = TRY(commands::answer_as("draft", json::read_value<cover::Draft>(response.value)));

    announce("reviewing");
    // The earlier prompt's strings were moved into the request, so the variable is assigned anew
    // before its next use.
    prompt = cover::review_prompt(profile, job, draft);
    response = TRY(commands::ask_ai(state,
        { { std::move(prompt.system), std::move(prompt.user), "cover_letter_review", cover::review_schema(),
              commands::max_output_tokens },
            "cover_review", job_id }));
    auto review = TRY(commands::answer_as("review", json::read_value<cover::Review>(response.value)));

    // The revision follows every review, a "ready" verdict included: the review may still hold findings.
    announce("revising");
    prompt = cover::revise_prompt(profile, job, payload, draft, review);
    response = TRY(commands::ask_ai(state,
        { { std::move(prompt.system), std::move(prompt.user), "cover_letter_revision",
              cover::revision_schema(), commands::max_output_tokens },
            "cover_revise", job_id }));
    // Taken from the last response, so the notes name the model that gave the revision, whichever
    // answered the earlier calls.
    auto model = response.model;
    auto revision = TRY(commands::answer_as("revision", json::read_value<cover::Draft>(response.value)));

    auto [resume, resume_look] = matching_resume(state, profile, job_id);
    // A template the user already chose for this job's letter wins over the resume's.
    auto stored = TRY(state.db.latest_cover_letter(job_id));
    // With a stored letter in one template and the resume in another, the new letter keeps the
    // stored letter's.
    auto look = stored ? stored_template(stored->template_name) : resume_look;

    // The header comes from the resume, not from the model; the revision supplies the language and
    // the text.
    auto letter = LetterDoc::with_header(resume, revision.language);
    // An answer without recipient lines falls back to those of the blank letter, and a blank
    // closing below gets its default in the same way.
    letter.recipient = revision.recipient.empty() ? blank(resume, job).recipient : revision.recipient;
    letter.subject = revision.subject;
    letter.salutation = revision.salutation;
    letter.opening = revision.opening;
    letter.highlights = revision.highlights;
    letter.body = revision.body;
    letter.closing
        = kestrune_core::unicode::trim(revision.closing).empty() ? "Kind regards," : revision.closing;

    // The requirements fall back to the draft's when the revision lists none, so the notes don't
    // lose them.
    LetterNotes notes { revision.requirements.empty() ? draft.requirements : revision.requirements, review,
        revision.changes, revision.declined, kestrune_core::Timestamp::now().to_store_text(), model };

    // Saved before the state is returned, with no file path because nothing has been exported yet.
    TRY(state.db.save_cover_letter(
        job_id, template_word(look), letter.to_json(), json::Json(json::write(notes)), std::nullopt));
    auto warning = fit_warning(state, job_id);
    return LetterState { std::move(letter), look, std::move(notes),
        kestrune_core::Timestamp::now().to_store_text(), std::nullopt, std::move(warning),
        ResumeHeader::from_profile(profile), std::nullopt };
}

} // namespace kestrune_desktop_lib::letter_cmds

namespace kestrune_core::json {

OrderedJson Encode<kestrune_desktop_lib::letter_cmds::Rendered>::encode(
    kestrune_desktop_lib::letter_cmds::Rendered const& rendered)
{
    auto object = OrderedJson::object();
    object["pages"] = write(rendered.pages);
    object["issues"] = write(rendered.issues);
    // The cast gives the count a fixed unsigned width in the JSON, whatever type words has.
    object["words"] = static_cast<std::uint64_t>(rendered.words);
    object["images"] = write(rendered.images);
    return object;
}

} // namespace kestrune_core::json
