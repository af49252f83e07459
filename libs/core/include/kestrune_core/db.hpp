#pragma once

// The local store: one SQLite file that is the single source of truth of everything the user keeps
// (postings and their status history, evaluations, boards and scan runs, profile versions, settings,
// resume and cover-letter versions, AI usage, follow-up touches).
//
// What the store promises:
// - `Db::open` creates the file's directory and the file, runs the migrations in order and
//   refuses a file whose applied migrations were changed or are unknown to this build.
// - Every method is a blocking call that is safe to run from any thread at once. Each call checks out
//   one connection of a pool of at most four and returns it; multi-statement writes run in one
//   transaction that takes the write lock up front, so two writers wait for each other instead of
//   failing. Every value is bound; no text from outside ever becomes part of a statement.
// - Every time stamp the store writes comes from `Timestamp::to_store_text`, so comparing two stored
//   stamps as text orders them in time; the ordering of lists and "newest" reads rely on that.
// - Reads are tolerant: unreadable stored JSON, unknown status words and unparsable time stamps map to
//   defined values (see the row helpers at the end) instead of failing a whole list.
// - A write answers success only once it is in the file: a write that fails, at any statement or at its
//   commit, answers the error that ended it and leaves nothing of itself behind.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <kestrune_core/json.hpp>
#include <kestrune_core/models.hpp>
#include <kestrune_core/profile.hpp>
#include <kestrune_core/result.hpp>
#include <kestrune_core/timestamp.hpp>

namespace SQLite {
class Statement;
}

namespace kestrune_core::db {

// The store's error: a message over an optional cause. The display text is the outermost message
// alone; the cause stays attached for diagnostics. A failure SQLite reported carries SQLite's extended
// result code beside its text (SQLITE_FULL, SQLITE_BUSY, SQLITE_READONLY, ...), so a reader can tell a
// full disk from a locked file without reading the words; it is 0 for the store's own failures.
struct DbError {
    std::string message;
    std::shared_ptr<DbError const> cause;
    int code = 0;

    DbError() = default;
    explicit DbError(std::string text, int sqlite_code = 0)
        : message(std::move(text))
        , code(sqlite_code)
    { }
    DbError(std::string context, DbError inner)
        : message(std::move(context))
        , cause(std::make_shared<DbError const>(std::move(inner)))
    { }

    std::string const& display() const { return message; }

    // The failures of the file itself that the user can mend, told by the code of the first failure in
    // the chain that SQLite reported: a full disk, a lock another process holds for longer than a
    // statement waits, a file or folder that cannot be written. Any other failure is `other`.
    enum class Failure { other, disk_full, locked, read_only };
    Failure failure() const;
};

template<class T> using DbResult = tl::expected<T, DbError>;

// The most text of a description the store keeps: far beyond any real posting (the longest run to a few
// tens of kilobytes), and small enough that reading, sending and drawing one stays quick. A longer one is
// cut at the last whole character that leaves room for `description_cut_mark`, which then ends it.
inline constexpr std::size_t max_description_bytes = std::size_t { 1 } << 20;
inline constexpr std::string_view description_cut_mark
    = "\n\n[\u2026 The description was cut here: it ran past 1 MB.]";

// The description as the store keeps it: unchanged up to `max_description_bytes`, otherwise cut and
// marked. Every write of a description goes through it.
std::string bounded_description(std::string_view description);

// One forward-only step of the schema. The checksum is the SHA-384 digest (48 raw bytes) of the
// script's exact bytes, so any edit of a shipped script, even of a comment, is detected.
struct Migration {
    std::int64_t version = 0;
    std::string description;
    std::string sql;
    std::string checksum;
};

// The store's migration set, in ascending version, built into the program.
struct Migrator {
    std::vector<Migration> migrations;
};

// The migration set, made on first use.
Migrator const& migrator();

// The table in which a database file records the migrations applied to it.
inline constexpr std::string_view migration_table = "schema_migration";

struct UpsertCounts {
    std::uint64_t inserted = 0;
    std::uint64_t updated = 0;

    bool operator==(UpsertCounts const&) const = default;
};

struct CurrentProfile {
    std::int64_t version = 0;
    profile::Profile profile;
};

// AI token usage of one model, summed over evaluations and every other AI call.
struct ModelUsage {
    std::string model;
    std::int64_t calls = 0;
    std::int64_t input_tokens = 0;
    std::int64_t output_tokens = 0;

    bool operator==(ModelUsage const&) const = default;
};

namespace detail {
class Pool;
}

// A turn of the store's own kind held while this lives (`Db::take_turn`).
class StoreTurn {
public:
    explicit StoreTurn(int descriptor)
        : m_descriptor(descriptor)
    { }
    StoreTurn(StoreTurn&& other) noexcept
        : m_descriptor(std::exchange(other.m_descriptor, -1))
    { }
    StoreTurn& operator=(StoreTurn&&) = delete;
    StoreTurn(StoreTurn const&) = delete;
    ~StoreTurn();

private:
    int m_descriptor;
};

class Db {
public:
    // Creates the parent directory of `path` if needed, opens (creating) the database file and brings
    // its schema up to date. Failures: "creating {}" over the file-system error, SQLite's own error
    // when the file cannot be opened or is no database, "running migrations" over the migration error.
    static DbResult<Db> open(std::filesystem::path const& path);

    // Jobs.
    DbResult<UpsertCounts> upsert_jobs(std::vector<models::JobDraft> drafts) const;
    // The id of the stored job that `upsert_jobs` merges the draft into (same dedup key or canonical
    // link), or none.
    DbResult<std::optional<std::int64_t>> find_job(models::JobDraft const& draft) const;
    DbResult<std::vector<models::JobSummary>> list_jobs(models::JobFilter const& filter) const;
    DbResult<models::Job> get_job(std::int64_t id) const;
    DbResult<void> set_status(std::int64_t id, status::Status status, std::string_view note) const;
    // The same change, made only when the status the job has inside the write transaction is one of
    // `from`; answers whether the job moved. A job moved elsewhere meanwhile is left where it is.
    DbResult<bool> set_status_if(std::int64_t id, std::span<status::Status const> from, status::Status status,
        std::string_view note) const;
    DbResult<void> set_starred(std::int64_t id, bool starred) const;
    // Writes over an exactly empty description only; a long one is bounded (`bounded_description`).
    DbResult<void> set_description(std::int64_t id, std::string_view description) const;
    DbResult<void> set_notes(std::int64_t id, std::string_view notes) const;
    DbResult<std::vector<models::PipelineCounts>> pipeline_counts() const;

    // Boards and scan runs.
    DbResult<std::int64_t> add_board(
        std::string_view provider, std::string_view slug, std::string_view company) const;
    DbResult<std::vector<models::Board>> list_boards() const;
    DbResult<void> set_board_enabled(std::int64_t id, bool enabled) const;
    DbResult<void> remove_board(std::int64_t id) const;
    DbResult<void> record_board_run(
        std::int64_t id, std::optional<std::int64_t> count, std::optional<std::string_view> error) const;
    DbResult<void> record_scan_run(Timestamp started_at, std::int64_t boards, std::int64_t fetched,
        std::int64_t new_jobs, std::int64_t errors) const;

    // Profile, settings, evaluations and usage.
    DbResult<CurrentProfile> current_profile() const;
    // The profile as it stood at `at`: the newest version saved then or before; none when no profile
    // had been saved yet.
    DbResult<std::optional<CurrentProfile>> profile_as_of(Timestamp const& at) const;
    DbResult<std::int64_t> save_profile(profile::Profile const& profile) const;
    DbResult<std::optional<std::string>> get_setting(std::string_view key) const;
    DbResult<void> set_setting(std::string_view key, std::string_view value) const;
    DbResult<std::int64_t> save_evaluation(std::int64_t job_id, std::int64_t profile_version,
        std::optional<double> score, std::string_view band, json::Json const& payload, std::string_view model,
        std::int64_t input_tokens, std::int64_t output_tokens) const;
    DbResult<std::optional<models::StoredEvaluation>> latest_evaluation(std::int64_t job_id) const;
    DbResult<void> record_ai_call(std::string_view kind, std::optional<std::int64_t> job_id,
        std::string_view model, std::int64_t input_tokens, std::int64_t output_tokens) const;
    DbResult<std::vector<ModelUsage>> token_usage() const;

    // Resume and cover-letter versions.
    DbResult<std::int64_t> save_resume(std::optional<std::int64_t> job_id, std::string_view template_name,
        json::Json const& data, std::optional<std::string_view> file_path) const;
    DbResult<std::optional<models::StoredResume>> latest_resume(std::optional<std::int64_t> job_id) const;
    DbResult<std::int64_t> save_cover_letter(std::optional<std::int64_t> job_id,
        std::string_view template_name, json::Json const& data, std::optional<json::Json> const& notes,
        std::optional<std::string_view> file_path) const;
    DbResult<std::optional<models::StoredCoverLetter>> latest_cover_letter(std::int64_t job_id) const;

    // Follow-ups.
    DbResult<std::vector<models::FollowUpJob>> follow_up_jobs() const;
    DbResult<std::int64_t> log_touch(
        std::int64_t job_id, std::string_view kind, std::string_view channel, std::string_view note) const;
    DbResult<void> delete_touch(std::int64_t id) const;
    DbResult<std::vector<models::Touch>> touches(std::int64_t job_id) const;
    DbResult<void> set_follow_up_snooze(std::int64_t job_id, std::optional<Day> until) const;
    DbResult<void> set_follow_up_off(std::int64_t job_id, bool off) const;
    DbResult<void> mark_follow_up_notified(std::int64_t job_id, Day day) const;

    // Work that must not run twice at once on one store, by any program that has it open (a second
    // window, a second instance): the turn named `name` is one at a time, across processes and across
    // `Db` values alike, until the returned value ends. It waits while another holds the turn, at most
    // `wait`, then fails with "timed out after {} s waiting for the {} turn". The turn is a lock on a
    // file beside the store ("{file}-{name}.lock", the owner's alone), which the system releases when
    // its holder ends however it ends; it does not touch the store's own locks, so no read or write of
    // the store waits for it.
    DbResult<StoreTurn> take_turn(std::string_view name, std::chrono::milliseconds wait) const;
    // Ends this process's use of the store, as the program ends: waits at most `grace` for the
    // connections in use to come back, so a write in progress finishes, then checkpoints the write-ahead
    // log into the file and closes the connections. Every later call, by any holder, answers "the store
    // is closed". Answers whether every connection came back in time; one that did not is left open for
    // the process's end, and SQLite's journal keeps its transaction whole either way.
    bool close(std::chrono::milliseconds grace) const;

private:
    explicit Db(std::shared_ptr<detail::Pool> pool)
        : m_pool(std::move(pool))
    { }

    static DbResult<Db> connect(std::string const& file);

    std::shared_ptr<detail::Pool> m_pool;
};

// Row helpers: how every reader turns columns into model values, the same way everywhere.

// The salary columns of a row: none when salary_min and salary_max are both NULL.
std::optional<models::Salary> salary_from(SQLite::Statement const& row);
// The status column through the lenient parser; a word it does not know reads as new.
status::Status status_from(SQLite::Statement const& row);
// A nullable time-stamp column: NULL or unparsable text reads as none.
std::optional<Timestamp> ts(std::optional<std::string_view> text);
// A required time-stamp column: NULL or unparsable text reads as the current time.
Timestamp ts_req(std::optional<std::string_view> text);

} // namespace kestrune_core::db
