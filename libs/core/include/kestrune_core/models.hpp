/*
 * Value structs without behaviour of their own, followed by the field tables through which the
 * JSON kit walks eight of them. Writing a value goes from `json::write` through its `Record`
 * table, which names each key and points at the member behind it, and nested records such as
 * `Salary` inside `Job` go through their own table in turn. JobDraft, FollowUpJob, StoredResume
 * and StoredCoverLetter have no table here, so they stay C++ values. A table must be visible
 * before its struct is first encoded or decoded, which is why both stand in one header.
 */
#pragma once

// The plain records that carry postings, boards, pipeline counts, follow-up touches and stored AI
// results between the store, the command handlers and the page. Their JSON forms are one-way: most are
// only written (command results), `JobFilter` is only read (a command argument), and the rest never
// leave the process.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <kestrune_core/json.hpp>
#include <kestrune_core/status.hpp>
#include <kestrune_core/timestamp.hpp>

namespace kestrune_core::models {

using status::Status;

// Each part can be absent by itself, so a salary may have a lower bound without an upper one or
// amounts without a currency. Test each part before using it.
struct Salary {
    std::optional<double> min;
    std::optional<double> max;
    std::optional<std::string> currency;
    // "hour", "month" or "year" where the adapter recognised the source's word, else that word.
    std::optional<std::string> period;

    // JobDraft's defaulted comparison relies on this one: without it, that operator would be
    // deleted. Amounts compare exactly, and two absent parts count as equal.
    bool operator==(Salary const&) const = default;
};

struct Job {
    std::int64_t id = 0;
    std::string dedup_key;
    std::string url;
    std::string source;
    std::optional<std::string> board;
    std::string company;
    std::string title;
    std::string location;
    bool remote = false;
    std::optional<std::string> employment_type;
    std::optional<std::string> department;
    std::string description;
    std::optional<Salary> salary;
    std::optional<Timestamp> posted_at;
    Timestamp first_seen_at;
    Timestamp last_seen_at;
    std::string liveness;
    Status status;
    Timestamp status_at;
    bool starred = false;
    std::string notes;
    // Absent means no score, which differs from a score of 0. `score` and `band` are separate
    // optionals, so the type allows one without the other.
    std::optional<double> score;
    std::optional<std::string> band;
};

// A subset of Job's members under the same names and types. It leaves out the long texts,
// `description` and `notes`, among others, so a list of these stays small.
struct JobSummary {
    std::int64_t id = 0;
    std::string company;
    std::string title;
    std::string location;
    bool remote = false;
    std::string source;
    std::string url;
    std::optional<Salary> salary;
    std::optional<Timestamp> posted_at;
    Timestamp first_seen_at;
    Status status;
    bool starred = false;
    std::optional<double> score;
    std::optional<std::string> band;
};

// A posting as a board adapter delivers it, before the store merges it into a `Job`.
struct JobDraft {
    std::string url;
    std::string source;
    std::optional<std::string> board;
    // Job has no member for this value, so whatever needs it must take it from the draft.
    std::optional<std::string> external_id;
    std::string company;
    std::string title;
    std::string location;
    bool remote = false;
    std::optional<std::string> employment_type;
    std::optional<std::string> department;
    std::string description;
    std::optional<Salary> salary;
    std::optional<Timestamp> posted_at;

    // Compares member by member, the optional salary included, so drafts that differ only in
    // `description` or `posted_at` are unequal.
    bool operator==(JobDraft const&) const = default;
};

struct Board {
    std::int64_t id = 0;
    std::string provider;
    std::string slug;
    std::string company;
    bool enabled = true;
    std::optional<Timestamp> last_run_at;
    std::optional<std::string> last_error;
    // Absent and 0 are different states, written as `null` and `0`.
    std::optional<std::int64_t> last_count;
};

// One value holds a single status and its count, so several statuses take several values.
struct PipelineCounts {
    Status status;
    std::int64_t count = 0;
};

struct Touch {
    std::int64_t id = 0;
    std::int64_t job_id = 0;
    std::string kind;
    std::string channel;
    std::string note;
    Timestamp at;
};

struct FollowUpJob {
    std::int64_t id = 0;
    std::string company;
    std::string title;
    std::string location;
    std::string url;
    Status status;
    Timestamp status_at;
    // Empty when there are no touches. The type promises no order, so check how the list was
    // filled before taking its first or last entry as the latest.
    std::vector<Timestamp> touch_times;
    // This and `follow_up_notified` are whole days, while `status_at` and the touches are points
    // in time, so comparing them needs a conversion first.
    std::optional<Day> follow_up_snooze;
    bool follow_up_off = false;
    std::optional<Day> follow_up_notified;
};

struct StoredEvaluation {
    std::int64_t id = 0;
    std::int64_t job_id = 0;
    std::optional<double> score;
    std::string band;
    // `json::Json` keeps object keys sorted, not in the order of the text they came from.
    json::Json payload;
    std::string model;
    std::int64_t input_tokens = 0;
    std::int64_t output_tokens = 0;
    Timestamp created_at;
};

struct StoredResume {
    std::int64_t id = 0;
    // Unlike in StoredEvaluation, the job may be absent here, so test it before looking one up.
    std::optional<std::int64_t> job_id;
    std::string template_name;
    json::Json data;
    std::optional<std::string> file_path;
    Timestamp created_at;
};

struct StoredCoverLetter {
    std::int64_t id = 0;
    std::optional<std::int64_t> job_id;
    std::string template_name;
    json::Json data;
    std::optional<json::Json> notes;
    std::optional<std::string> file_path;
    Timestamp created_at;
};

struct JobFilter {
    // Absent and an empty list stay distinct after reading: `null` or no key gives no value, `[]`
    // gives a list with no statuses.
    std::optional<std::vector<Status>> statuses;
    std::optional<std::string> query;
    bool remote_only = false;
    bool starred_only = false;
    std::optional<double> min_score;
    std::optional<std::int64_t> limit;

    // Reading does not apply this: an absent `limit` stays empty, and the code that uses the
    // filter has to fall back to 500 itself.
    static constexpr std::int64_t default_limit = 500;
};

} // namespace kestrune_core::models

namespace kestrune_core::json {

// An absent part is still written. A salary with only `min` 50000 gives
// {"min":50000.0,"max":null,"currency":null,"period":null}.
template<> struct Record<models::Salary> {
    static constexpr std::string_view name = "Salary";
    static constexpr auto fields
        = std::tuple { field("min", &models::Salary::min), field("max", &models::Salary::max),
              field("currency", &models::Salary::currency), field("period", &models::Salary::period) };
};

// The table's order is the order of the keys in the output. Nothing ties it to the struct: a
// member added there but not here compiles and is silently missing from the JSON. The key strings
// are separate from the member names too, so renaming a member leaves the output unchanged.
template<> struct Record<models::Job> {
    static constexpr std::string_view name = "Job";
    static constexpr auto fields
        = std::tuple { field("id", &models::Job::id), field("dedup_key", &models::Job::dedup_key),
              field("url", &models::Job::url), field("source", &models::Job::source),
              field("board", &models::Job::board), field("company", &models::Job::company),
              field("title", &models::Job::title), field("location", &models::Job::location),
              field("remote", &models::Job::remote), field("employment_type", &models::Job::employment_type),
              field("department", &models::Job::department), field("description", &models::Job::description),
              field("salary", &models::Job::salary), field("posted_at", &models::Job::posted_at),
              field("first_seen_at", &models::Job::first_seen_at),
              field("last_seen_at", &models::Job::last_seen_at), field("liveness", &models::Job::liveness),
              field("status", &models::Job::status), field("status_at", &models::Job::status_at),
              field("starred", &models::Job::starred), field("notes", &models::Job::notes),
              field("score", &models::Job::score), field("band", &models::Job::band) };
};

template<> struct Record<models::JobSummary> {
    static constexpr std::string_view name = "JobSummary";
    static constexpr auto fields = std::tuple { field("id", &models::JobSummary::id),
        field("company", &models::JobSummary::company), field("title", &models::JobSummary::title),
        field("location", &models::JobSummary::location), field("remote", &models::JobSummary::remote),
        field("source", &models::JobSummary::source), field("url", &models::JobSummary::url),
        field("salary", &models::JobSummary::salary), field("posted_at", &models::JobSummary::posted_at),
        field("first_seen_at", &models::JobSummary::first_seen_at),
        field("status", &models::JobSummary::status), field("starred", &models::JobSummary::starred),
        field("score", &models::JobSummary::score), field("band", &models::JobSummary::band) };
};

template<> struct Record<models::Board> {
    static constexpr std::string_view name = "Board";
    static constexpr auto fields = std::tuple { field("id", &models::Board::id),
        field("provider", &models::Board::provider), field("slug", &models::Board::slug),
        field("company", &models::Board::company), field("enabled", &models::Board::enabled),
        field("last_run_at", &models::Board::last_run_at), field("last_error", &models::Board::last_error),
        field("last_count", &models::Board::last_count) };
};

template<> struct Record<models::PipelineCounts> {
    static constexpr std::string_view name = "PipelineCounts";
    static constexpr auto fields = std::tuple { field("status", &models::PipelineCounts::status),
        field("count", &models::PipelineCounts::count) };
};

template<> struct Record<models::Touch> {
    static constexpr std::string_view name = "Touch";
    static constexpr auto fields
        = std::tuple { field("id", &models::Touch::id), field("job_id", &models::Touch::job_id),
              field("kind", &models::Touch::kind), field("channel", &models::Touch::channel),
              field("note", &models::Touch::note), field("at", &models::Touch::at) };
};

// `payload` is nested as JSON in the output, not as a string holding JSON text.
template<> struct Record<models::StoredEvaluation> {
    static constexpr std::string_view name = "StoredEvaluation";
    static constexpr auto fields = std::tuple { field("id", &models::StoredEvaluation::id),
        field("job_id", &models::StoredEvaluation::job_id), field("score", &models::StoredEvaluation::score),
        field("band", &models::StoredEvaluation::band), field("payload", &models::StoredEvaluation::payload),
        field("model", &models::StoredEvaluation::model),
        field("input_tokens", &models::StoredEvaluation::input_tokens),
        field("output_tokens", &models::StoredEvaluation::output_tokens),
        field("created_at", &models::StoredEvaluation::created_at) };
};

// With no `defaults` here, the two flags are required despite their `false` initialisers, while
// the optional fields may be left out. So {"remote_only":true,"starred_only":false} reads, and {}
// fails with "missing field `remote_only`". In the array form even the optional places must be
// filled, with `null` if need be: fewer than six elements fail.
template<> struct Record<models::JobFilter> {
    // Appears in failures, as in "expected struct JobFilter" when the argument is neither an
    // object nor an array.
    static constexpr std::string_view name = "JobFilter";
    static constexpr auto fields = std::tuple { field("statuses", &models::JobFilter::statuses),
        field("query", &models::JobFilter::query), field("remote_only", &models::JobFilter::remote_only),
        field("starred_only", &models::JobFilter::starred_only),
        field("min_score", &models::JobFilter::min_score), field("limit", &models::JobFilter::limit) };
};

} // namespace kestrune_core::json
