#pragma once

// The job, board and settings commands: postings, boards and the scan, the profile and the AI usage,
// the keys, the AI settings, evaluation and resume import. Each handler is a plain function of the
// shared state and its decoded arguments; the command table (command_table.cpp) names the command, its
// thread and its argument keys, and every failure reaches the page as its display text
// (display_error.hpp). The handlers are declared here and defined by topic, each section naming its
// source file, whose tests carry the same name with "_test" (commands_scan.cpp, commands_scan_test.cpp).

#include "kestrune_ai/config.hpp"
#include "kestrune_ai/prompts.hpp"
#include "kestrune_core/db.hpp"
#include "kestrune_core/json.hpp"
#include "kestrune_core/models.hpp"
#include "kestrune_core/profile.hpp"
#include "kestrune_core/result.hpp"
#include "kestrune_core/status.hpp"
#include "kestrune_core/timestamp.hpp"
#include "kestrune_desktop_lib/commands/app.hpp"
#include "kestrune_desktop_lib/commands/display_error.hpp"
#include "kestrune_desktop_lib/commands/secrets.hpp"
#include "kestrune_sources/boards.hpp"
#include "kestrune_sources/fetch.hpp"
#include "kestrune_sources/http.hpp"
#include "kestrune_sources/providers.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune_desktop_lib::commands {

// A command's result: its value, or the text the page shows (display_error.hpp).
template<class T> using Result = CommandResult<T>;

// The job commands: loading one posting (with the description fetch of the sources whose lists carry
// none), the filtered list, the status, star and notes edits, the pipeline counts and the manual entry
// of a posting. `load_job` is the one way every command module obtains a stored posting.
// Defined in commands.cpp.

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

// The board commands: the followed boards and saved searches in the store (list, add, remove, switch
// on and off), and the provider table, the suggested boards and link recognition, which touch neither
// the store nor the network. A board is added only once its provider knows it and its value reads as
// a board or search of that provider.
// Defined in commands.cpp.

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

// The profile commands and the AI token usage: reads and writes of the store, nothing more. The newest
// stored version is the profile; saving one that differs from it adds the next version.
// Defined in commands.cpp.

Result<kestrune_core::profile::Profile> get_profile(AppState const& state);
Result<std::int64_t> save_profile(AppState const& state, kestrune_core::profile::Profile profile);

// The calls and tokens of one model, summed over its recorded AI calls; `token_usage` answers every
// model with calls, most calls first.
struct UsageRow {
    std::string model;
    std::int64_t calls = 0;
    std::int64_t input_tokens = 0;
    std::int64_t output_tokens = 0;
};

Result<std::vector<UsageRow>> token_usage(AppState const& state);

// The keychain commands of the settings screens: whether the job sources' keys are stored, saving and
// deleting Adzuna's, and deleting an AI provider's key (the AI settings below store one).
//
// The keys live in the keychain alone (secrets.hpp), and the page learns only whether one is stored.
// Reading them never fails, so a scan goes on without a keychain.
// Defined in commands_keys.cpp.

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

// The AI commands of the job and settings screens: the AI settings and their keys, and evaluating a
// posting against the profile. What every AI call of every command module shares is here too: the
// stored settings and key (`ai_config_and_key`), the answer limit, and the shortest posting worth a
// call.
// Defined in commands_ai.cpp.

// The settings row holding the AI settings as compact `LlmConfig` JSON.
inline constexpr std::string_view ai_config_setting = "ai_config";

inline constexpr std::string_view no_ai_settings = "Choose an AI provider in Settings first.";

// Fewer bytes than this after trimming is no posting worth an AI call: evaluating, tailoring a resume
// and writing a letter each refuse it with a text of their own.
inline constexpr std::size_t min_description_bytes = 80;
// The answer limit of every structured AI call the commands make.
inline constexpr std::uint32_t max_output_tokens = 16000;

// What every AI call needs first: the stored AI settings and the API key of their provider (none for
// Ollama, whose keychain entry is never read, and none when the keychain holds no entry). A stored
// key is passed on as it is, even when blank: the LLM client decides what counts as a key. Fails with
// `no_ai_settings` when the row is missing or unreadable, else with the store's or the keychain's text.
Result<std::pair<kestrune_ai::LlmConfig, std::optional<std::string>>> ai_config_and_key(
    kestrune_core::db::Db const& db);

// One paid AI call of a command: the request, and what the usage counts it as (the kind of call, and
// the posting it was made for, if any).
struct AiCall {
    kestrune_ai::JsonRequest request;
    std::string_view kind;
    std::optional<std::int64_t> job_id;
};

// The one way a command calls the AI: reads the stored settings and key (`ai_config_and_key`), sends
// the request, and records the call's usage row before the answer is read, so a paid answer that
// turns out unusable still shows in the usage; a failure to record is not the user's concern. Fails
// with `ai_config_and_key`'s texts before anything is sent, or with the AI client's text.
Result<kestrune_ai::JsonResponse> ask_ai(AppState const& state, AiCall call);
// The same call, its usage left to the caller: evaluating a posting stores the call's tokens with the
// evaluation, and records a usage row (`record_ai_call`) only when it stores none.
Result<kestrune_ai::JsonResponse> ask_ai_unrecorded(AppState const& state, kestrune_ai::JsonRequest request);
void record_ai_call(AppState const& state, std::string_view kind, std::optional<std::int64_t> job_id,
    kestrune_ai::JsonResponse const& response);

// The answer read as what the call asked for, or "Unexpected {shape} shape: {}" with the reader's message
// (of the kind `error_kind::ai_answer`).
template<class T, class E> Result<T> answer_as(std::string_view shape, tl::expected<T, E> read)
{
    if (!read)
        return kestrune_core::fail(
            "Unexpected " + std::string(shape) + " shape: " + read.error().message, error_kind::ai_answer);
    return std::move(*read);
}

// The settings row holding what the last AI call said of the settings it was made with: those
// settings as compact `LlmConfig` JSON and the outcome's word, as {"config": ..., "outcome": ...}.
inline constexpr std::string_view ai_check_setting = "ai_check";

// What an AI call's answer says of the settings it was made with: the provider answered, refused the
// key, or could not be reached. Other failures (a limit, a refusal of the request, an answer cut short
// or of the wrong shape) say nothing of the settings. `ask_ai_unrecorded` notes it at every call.
enum class AiCheck { working, key_refused, unreachable };

std::string_view ai_check_word(AiCheck check);

// Whether the keychain holds a key for one provider that needs one.
struct ProviderKey {
    kestrune_ai::Provider provider = kestrune_ai::Provider::Anthropic;
    bool stored = false;

    bool operator==(ProviderKey const&) const = default;
};

struct AiSettings {
    // None when no settings are stored or the stored text is not readable as settings.
    std::optional<kestrune_ai::LlmConfig> config;
    // Anthropic, OpenAI and OpenRouter, in this order.
    std::vector<ProviderKey> keys;
    // What the last AI call said of the stored settings; none before the first call made with them
    // (saving settings starts them unchecked).
    std::optional<AiCheck> check;
};

Result<AiSettings> get_ai_settings(AppState const& state);
// Stores a key given with the settings first (trimmed, and only when not blank), then the settings
// exactly as received. A key that cannot be stored stops the command before the settings are written.
Result<void> save_ai_settings(
    AppState const& state, kestrune_ai::LlmConfig config, std::optional<std::string> api_key);

// A stored evaluation as the page reads it: the row, and its payload read again as an evaluation
// (none when the payload does not read as one).
struct EvaluationView {
    kestrune_core::models::StoredEvaluation stored;
    std::optional<kestrune_ai::prompts::Evaluation> evaluation;
};

EvaluationView evaluation_view(kestrune_core::models::StoredEvaluation stored);

Result<std::optional<EvaluationView>> latest_evaluation(AppState const& state, std::int64_t job_id);
// Evaluates the posting against the current profile, stores the evaluation and moves a job that is
// still new or saved to evaluated; answers the job's newest evaluation.
Result<EvaluationView> evaluate_job(AppState const& state, std::int64_t job_id);

// Resume import: a resume's text from a file or from pasted text, one AI call that turns it into a
// profile, and the stored preferences put back into the result. A file of the wrong kind, too large or
// too long, and a text too short or too long, is refused with a text that says so before any AI call.
// Defined in commands_import.cpp.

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
Result<std::string> read_resume_text(std::string const& path);

// A profile drafted by the AI from a resume file (`path`, which wins when given) or pasted text,
// carrying the stored profile's preferences. Stores nothing but the call's usage row.
Result<kestrune_core::profile::Profile> import_resume(
    AppState const& state, std::optional<std::string> path, std::optional<std::string> text);

// The scan of every enabled board: each board's postings fetched through the job-source dispatcher,
// at most a few boards in flight, merged into the store one board at a time in the order they finish,
// with "scan://progress" pushed to the page after each and one scan-run row at the end. A board that
// fails counts as an error of the summary and the scan goes on; only the store's failures end it.
// Defined in commands_scan.cpp.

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

} // namespace kestrune_desktop_lib::commands

namespace kestrune_core::json {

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

template<> struct Record<kestrune_desktop_lib::commands::UsageRow> {
    static constexpr std::string_view name = "UsageRow";
    static constexpr auto fields
        = std::tuple { field("model", &kestrune_desktop_lib::commands::UsageRow::model),
              field("calls", &kestrune_desktop_lib::commands::UsageRow::calls),
              field("input_tokens", &kestrune_desktop_lib::commands::UsageRow::input_tokens),
              field("output_tokens", &kestrune_desktop_lib::commands::UsageRow::output_tokens) };
};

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

// A two-element array: the provider's word and whether its key is stored.
template<> struct Encode<kestrune_desktop_lib::commands::ProviderKey> {
    static OrderedJson encode(kestrune_desktop_lib::commands::ProviderKey const& key)
    {
        return OrderedJson::array(
            { std::string { kestrune_ai::provider_word(key.provider) }, OrderedJson(key.stored) });
    }
};

// The outcome's word: "working", "key_refused" or "unreachable".
template<> struct Encode<kestrune_desktop_lib::commands::AiCheck> {
    static OrderedJson encode(kestrune_desktop_lib::commands::AiCheck check)
    {
        return std::string { kestrune_desktop_lib::commands::ai_check_word(check) };
    }
};

template<> struct Record<kestrune_desktop_lib::commands::AiSettings> {
    static constexpr std::string_view name = "AiSettings";
    static constexpr auto fields
        = std::tuple { field("config", &kestrune_desktop_lib::commands::AiSettings::config),
              field("keys", &kestrune_desktop_lib::commands::AiSettings::keys),
              field("check", &kestrune_desktop_lib::commands::AiSettings::check) };
};

template<> struct Record<kestrune_desktop_lib::commands::EvaluationView> {
    static constexpr std::string_view name = "EvaluationView";
    static constexpr auto fields
        = std::tuple { field("stored", &kestrune_desktop_lib::commands::EvaluationView::stored),
              field("evaluation", &kestrune_desktop_lib::commands::EvaluationView::evaluation) };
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

} // namespace kestrune_core::json
