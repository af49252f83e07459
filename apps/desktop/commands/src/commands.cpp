// The job, board and profile commands: loading one posting (with the description fetch), the filtered
// list, the status, star and notes edits, the pipeline counts and the manual entry of a posting; the
// followed boards and saved searches, the provider table, the suggested boards and link recognition;
// the profile and the AI usage. Each reads or writes the store, or only the sources' tables.

#include "kestrune_desktop_lib/commands/commands.hpp"

#include "kestrune_desktop_lib/commands/display_error.hpp"

#include "kestrune_core/unicode.hpp"
#include "kestrune_sources/fetch.hpp"
#include "kestrune_sources/text.hpp"

#include <chrono>
#include <spdlog/spdlog.h>

namespace kestrune_desktop_lib::commands {

using kestrune_core::models::Job;

namespace {

// The sources whose job lists carry no description text; their postings get one on first load.
bool has_detail_fetch(std::string_view source)
{
    return source == "smartrecruiters" || source == "workday";
}

} // namespace

Result<Job> load_job(AppState const& state, std::int64_t id)
{
    auto job = TRY(state.db.get_job(id));
    if (!kestrune_core::unicode::is_blank(job.description) || !has_detail_fetch(job.source) || !job.board)
        return job;

    auto fetched = kestrune_sources::fetch_description(
        state.http, job.source, std::optional<std::string_view>(*job.board), job.url);
    if (!fetched) {
        // The posting is still useful without its description; the next load tries again.
        spdlog::warn("couldn't fetch description for job {}: {}", id, fetched.error().message());
        return job;
    }
    if (!*fetched)
        return job;

    // The store fills the description only while it is exactly empty, so a text another load stored
    // in the meantime is kept; this load still answers the text it fetched.
    TRY(state.db.set_description(id, **fetched));
    job.description = std::move(**fetched);
    return job;
}

Result<Job> get_job(AppState const& state, std::int64_t id)
{
    return load_job(state, id);
}

Result<std::vector<kestrune_core::models::JobSummary>> list_jobs(
    AppState const& state, kestrune_core::models::JobFilter filter)
{
    return state.db.list_jobs(filter);
}

Result<void> set_status(AppState const& state, std::int64_t id, kestrune_core::status::Status status,
    std::optional<std::string> note)
{
    TRY(state.db.set_status(id, status, note.value_or("")));
    return {};
}

Result<void> set_starred(AppState const& state, std::int64_t id, bool starred)
{
    TRY(state.db.set_starred(id, starred));
    return {};
}

Result<void> set_notes(AppState const& state, std::int64_t id, std::string notes)
{
    TRY(state.db.set_notes(id, notes));
    return {};
}

Result<std::vector<kestrune_core::models::PipelineCounts>> pipeline_counts(AppState const& state)
{
    return state.db.pipeline_counts();
}

Result<std::int64_t> add_job_manual(AppState const& state, ManualJob job)
{
    using kestrune_core::unicode::trim;
    auto title = std::string(trim(job.title));
    auto company = std::string(trim(job.company));
    if (title.empty() || company.empty())
        return kestrune_core::fail("A job needs at least a title and a company.");

    auto link = std::string(trim(job.url));
    if (link.empty()) {
        auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        link = "manual://" + std::to_string(millis.count());
    }

    kestrune_core::models::JobDraft draft;
    draft.url = std::move(link);
    draft.source = "manual";
    draft.company = std::move(company);
    draft.title = std::move(title);
    draft.remote = kestrune_sources::text::looks_remote(job.location);
    draft.location = std::string(trim(job.location));
    draft.description = std::string(trim(job.description));

    TRY(state.db.upsert_jobs({ draft }));
    // The posting is found again by the identities the merge itself matched it by, so a posting that
    // was refreshed rather than inserted (same employer and title, or the same link behind tracking
    // parameters) is the one moved to saved, whatever link or list position it has.
    auto id = TRY(state.db.find_job(draft));
    if (!id)
        return kestrune_core::fail("saved job not found");
    TRY(state.db.set_status(*id, kestrune_core::status::Status::Saved, "added manually"));
    return *id;
}

// Boards.

Result<std::vector<kestrune_core::models::Board>> list_boards(AppState const& state)
{
    return state.db.list_boards();
}

Result<std::int64_t> add_board(
    AppState const& state, std::string provider, std::string slug, std::string company)
{
    auto value = std::string(kestrune_core::unicode::trim(slug));
    // The provider id is checked exactly as received, so a stray blank or capital is named back to the
    // user rather than silently mended.
    auto valid = kestrune_sources::validate(provider, value);
    if (!valid) {
        if (valid.error().kind == kestrune_sources::http::SourceError::Kind::UnknownProvider)
            return kestrune_core::fail("Unknown source " + kestrune_core::unicode::quoted(provider));
        return kestrune_core::fail(
            "That doesn't look like a valid board or search. Check the link or keywords and try again.");
    }
    auto name = std::string(kestrune_core::unicode::trim(company));
    if (name.empty())
        name = value;
    return state.db.add_board(provider, value, name);
}

Result<void> remove_board(AppState const& state, std::int64_t id)
{
    TRY(state.db.remove_board(id));
    return {};
}

Result<void> set_board_enabled(AppState const& state, std::int64_t id, bool enabled)
{
    TRY(state.db.set_board_enabled(id, enabled));
    return {};
}

std::vector<kestrune_sources::ProviderInfo> providers()
{
    return { kestrune_sources::PROVIDERS.begin(), kestrune_sources::PROVIDERS.end() };
}

std::vector<SeedBoard> seed_boards()
{
    std::vector<SeedBoard> boards;
    for (auto& board : kestrune_sources::seed_boards())
        boards.push_back({ std::move(board.provider), std::move(board.slug), std::move(board.company) });
    return boards;
}

std::optional<kestrune_sources::DetectedBoard> detect_board(std::string url)
{
    return kestrune_sources::detect(url);
}

// The profile and the AI usage.

Result<kestrune_core::profile::Profile> get_profile(AppState const& state)
{
    auto current = TRY(state.db.current_profile());
    return std::move(current.profile);
}

Result<std::int64_t> save_profile(AppState const& state, kestrune_core::profile::Profile profile)
{
    return state.db.save_profile(profile);
}

Result<std::vector<UsageRow>> token_usage(AppState const& state)
{
    auto usage = TRY(state.db.token_usage());
    std::vector<UsageRow> rows;
    rows.reserve(usage.size());
    for (auto& model : usage)
        rows.push_back({ std::move(model.model), model.calls, model.input_tokens, model.output_tokens });
    return rows;
}

} // namespace kestrune_desktop_lib::commands
