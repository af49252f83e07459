#pragma once

// The job, board, scan, source-key, profile and usage commands, and the helpers every command module
// shares: the display text of each error type (`err`) and the one way a command obtains a stored
// posting (`load_job`).
//
// A handler is a plain function of the shared state and its decoded arguments; the command table
// names the command, its thread and its argument keys. Failures are display texts: a store error shows
// its outermost message, an AI error its fixed message, a JSON error its message (with its position
// when it came from text).

#include "kestrune_ai/error.hpp"
#include "kestrune_core/db.hpp"
#include "kestrune_core/json.hpp"
#include "kestrune_core/models.hpp"
#include "kestrune_core/profile.hpp"
#include "kestrune_core/result.hpp"
#include "kestrune_desktop_lib/commands/app.hpp"
#include "kestrune_desktop_lib/commands/secrets.hpp"
#include "kestrune_sources/boards.hpp"
#include "kestrune_sources/fetch.hpp"
#include "kestrune_sources/providers.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrune_desktop_lib::commands {

using kestrune_core::Result;

// The display text of an error, as the page receives it.
kestrune_core::Error err(kestrune_core::db::DbError error);
kestrune_core::Error err(kestrune_core::Error error);
kestrune_core::Error err(kestrune_ai::LlmError error);
kestrune_core::Error err(kestrune_sources::http::SourceError error);

// A result of any of those error types as a command result.
template<class T, class E> Result<T> with_text(tl::expected<T, E> result)
{
    if (!result)
        return tl::unexpected(err(std::move(result).error()));
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

// Jobs.

// The stored posting with the score and band of its newest evaluation. When its description is blank
// and its source lists postings without one (SmartRecruiters, Workday), the posting's detail is fetched
// once through the shared client and stored into the still-empty description. A failed fetch is
// logged as a warning and the job comes back as stored; only the store's failures fail the load.
Result<kestrune_core::models::Job> load_job(AppState const& state, std::int64_t id);
Result<kestrune_core::models::Job> get_job(AppState const& state, std::int64_t id);

Result<std::vector<kestrune_core::models::JobSummary>> list_jobs(
    AppState const& state, kestrune_core::models::JobFilter filter);
Result<void> set_status(AppState const& state, std::int64_t id, kestrune_core::status::Status status,
    std::optional<std::string> note);
Result<void> set_starred(AppState const& state, std::int64_t id, bool starred);
Result<void> set_notes(AppState const& state, std::int64_t id, std::string notes);
Result<std::vector<kestrune_core::models::PipelineCounts>> pipeline_counts(AppState const& state);

// A posting typed in by the user. Read from an object with the required keys "url", "company",
// "title" and the optional "location" and "description", or from an array of the three required
// strings in that order.
struct ManualJob {
    std::string url;
    std::string company;
    std::string title;
    std::string location;
    std::string description;
};

Result<std::int64_t> add_job_manual(AppState const& state, ManualJob job);

// Boards.

struct SeedBoard {
    std::string provider;
    std::string slug;
    std::string company;
};

Result<std::vector<kestrune_core::models::Board>> list_boards(AppState const& state);
Result<std::int64_t> add_board(
    AppState const& state, std::string provider, std::string slug, std::string company);
Result<void> remove_board(AppState const& state, std::int64_t id);
Result<void> set_board_enabled(AppState const& state, std::int64_t id, bool enabled);
std::vector<kestrune_sources::ProviderInfo> providers();
std::vector<SeedBoard> seed_boards();
std::optional<kestrune_sources::DetectedBoard> detect_board(std::string url);

// The scan.

struct ScanProgress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::string company;
    std::uint64_t found = 0;
    std::optional<std::string> error;

    bool operator==(ScanProgress const&) const = default;
};

struct ScanSummary {
    std::uint64_t boards = 0;
    std::uint64_t fetched = 0;
    std::uint64_t new_jobs = 0;
    std::uint64_t errors = 0;

    bool operator==(ScanSummary const&) const = default;
};

inline constexpr std::string_view scan_progress_event = "scan://progress";

// How a scan reaches the outside world; tests replace any of these.
struct ScanSeams {
    using Fetch = std::function<kestrune_sources::http::Result<std::vector<kestrune_core::models::JobDraft>>(
        kestrune_sources::http::Http const&, kestrune_core::models::Board const&,
        kestrune_sources::Keys const&)>;
    // The job-source dispatcher by default.
    Fetch fetch;
    // The keychain's job-source keys by default.
    std::function<kestrune_sources::Keys()> keys;
    // The current UTC time by default.
    std::function<kestrune_core::Timestamp()> now;
    // At most this many board fetches in flight.
    std::size_t in_flight = 6;
};

Result<ScanSummary> scan_all_with(AppState const& state, AppHandle const& app, ScanSeams seams);
Result<ScanSummary> scan_all(AppHandle app, AppState const& state);

// Source keys.

// The Adzuna credentials as the keychain holds them: compact JSON {"app_id": ..., "app_key": ...}.
using AdzunaSecret = kestrune_sources::KeyPair;

// Reads a stored value: an object with both keys as strings (other keys ignored, a repeated key
// refused) or an array of the two strings, id first; anything else is unreadable.
std::optional<AdzunaSecret> read_adzuna_secret(std::string const& text);
std::string write_adzuna_secret(AdzunaSecret const& secret);

using SourceKeys = kestrune_sources::Keys;

// The job-source keys from the keychain. Never fails: a keychain failure or an unreadable entry
// counts as no key.
SourceKeys source_keys();

struct SourceKeyStatus {
    bool adzuna { false };
};

SourceKeyStatus source_key_status();
Result<void> save_adzuna_key(std::string app_id, std::string app_key);
Result<void> delete_adzuna_key();
Result<void> delete_api_key(secrets::Provider provider);

// Profile and usage.

Result<kestrune_core::profile::Profile> get_profile(AppState const& state);
Result<std::int64_t> save_profile(AppState const& state, kestrune_core::profile::Profile profile);

struct UsageRow {
    std::string model;
    std::int64_t calls = 0;
    std::int64_t input_tokens = 0;
    std::int64_t output_tokens = 0;
};

Result<std::vector<UsageRow>> token_usage(AppState const& state);

} // namespace kestrune_desktop_lib::commands

namespace kestrune_core::json {

template<> struct Record<kestrune_sources::KeyPair> {
    static constexpr std::string_view name = "AdzunaSecret";
    static constexpr auto fields = std::tuple { field("app_id", &kestrune_sources::KeyPair::app_id),
        field("app_key", &kestrune_sources::KeyPair::app_key) };
};

template<> struct Record<kestrune_desktop_lib::commands::SourceKeyStatus> {
    static constexpr std::string_view name = "SourceKeyStatus";
    static constexpr auto fields
        = std::tuple { field("adzuna", &kestrune_desktop_lib::commands::SourceKeyStatus::adzuna) };
};

template<> struct Record<kestrune_desktop_lib::commands::ManualJob> {
    static constexpr std::string_view name = "ManualJob";
    static constexpr auto fields = std::tuple { field("url", &kestrune_desktop_lib::commands::ManualJob::url),
        field("company", &kestrune_desktop_lib::commands::ManualJob::company),
        field("title", &kestrune_desktop_lib::commands::ManualJob::title),
        defaulted_field("location", &kestrune_desktop_lib::commands::ManualJob::location),
        defaulted_field("description", &kestrune_desktop_lib::commands::ManualJob::description) };
};

template<> struct Record<kestrune_desktop_lib::commands::SeedBoard> {
    static constexpr std::string_view name = "SeedBoard";
    static constexpr auto fields
        = std::tuple { field("provider", &kestrune_desktop_lib::commands::SeedBoard::provider),
              field("slug", &kestrune_desktop_lib::commands::SeedBoard::slug),
              field("company", &kestrune_desktop_lib::commands::SeedBoard::company) };
};

template<> struct Record<kestrune_desktop_lib::commands::ScanProgress> {
    static constexpr std::string_view name = "ScanProgress";
    static constexpr auto fields
        = std::tuple { field("done", &kestrune_desktop_lib::commands::ScanProgress::done),
              field("total", &kestrune_desktop_lib::commands::ScanProgress::total),
              field("company", &kestrune_desktop_lib::commands::ScanProgress::company),
              field("found", &kestrune_desktop_lib::commands::ScanProgress::found),
              field("error", &kestrune_desktop_lib::commands::ScanProgress::error) };
};

template<> struct Record<kestrune_desktop_lib::commands::ScanSummary> {
    static constexpr std::string_view name = "ScanSummary";
    static constexpr auto fields
        = std::tuple { field("boards", &kestrune_desktop_lib::commands::ScanSummary::boards),
              field("fetched", &kestrune_desktop_lib::commands::ScanSummary::fetched),
              field("new_jobs", &kestrune_desktop_lib::commands::ScanSummary::new_jobs),
              field("errors", &kestrune_desktop_lib::commands::ScanSummary::errors) };
};

template<> struct Record<kestrune_desktop_lib::commands::UsageRow> {
    static constexpr std::string_view name = "UsageRow";
    static constexpr auto fields
        = std::tuple { field("model", &kestrune_desktop_lib::commands::UsageRow::model),
              field("calls", &kestrune_desktop_lib::commands::UsageRow::calls),
              field("input_tokens", &kestrune_desktop_lib::commands::UsageRow::input_tokens),
              field("output_tokens", &kestrune_desktop_lib::commands::UsageRow::output_tokens) };
};

} // namespace kestrune_core::json
