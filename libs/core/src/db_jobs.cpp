// Job queries: merging postings without duplicates, one job with its newest evaluation, the status
// change with its history row, and the small per-job updates. The filtered and ranked list is in
// db_job_list.cpp.

#include <kestrune_core/db.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <kestrune_core/dedup.hpp>
#include <kestrune_core/unicode.hpp>

#include "db_internal.hpp"

namespace kestrune_core::db {

using namespace detail;
using models::Job;
using models::JobDraft;

namespace {

// Joins each job (alias j) with its newest evaluation (alias ev): the greatest created_at, ties going
// to the greatest id, found by one seek of the newest-evaluation index. A job without evaluations joins
// to a null score and band.
constexpr std::string_view latest_eval
    = "LEFT JOIN evaluation ev ON ev.id = (SELECT id FROM evaluation WHERE job_id = j.id ORDER BY "
      "created_at DESC, id DESC LIMIT 1)";

// Both upsert_jobs and find_job use this query, so they agree on what counts as a known job. The
// schema makes dedup_key unique but only indexes canonical_url, so LIMIT 1 settles the case where
// several rows match.
constexpr char const* lookup_sql = "SELECT id FROM job WHERE dedup_key = ? OR canonical_url = ? LIMIT 1";

// Location and remote are overwritten, even by an empty location. An empty description leaves the
// stored one. COALESCE runs in two directions: a new salary value wins over the stored one, but a
// stored posted_at wins over the new one. With salary_min stored as 50000, a null keeps 50000 and
// 60000 replaces it. Status, stars and notes stay as they are.
constexpr char const* refresh_sql
    = "UPDATE job SET last_seen_at = ?, liveness = 'active', location = ?, remote = ?, "
      "description = CASE WHEN ? <> '' THEN ? ELSE description END, "
      "salary_min = COALESCE(?, salary_min), salary_max = COALESCE(?, salary_max), "
      "salary_currency = COALESCE(?, salary_currency), salary_period = COALESCE(?, salary_period), "
      "posted_at = COALESCE(posted_at, ?) WHERE id = ?";

// There are 22 columns but 21 parameters, because status is the literal 'new'; status_at is
// therefore parameter 21. Liveness, starred and notes take the schema's defaults: 'active', 0 and
// an empty text.
constexpr char const* insert_sql
    = "INSERT INTO job (dedup_key, url, canonical_url, source, board, external_id, company, title, location, "
      "remote, employment_type, department, description, salary_min, salary_max, salary_currency, "
      "salary_period, "
      "posted_at, first_seen_at, last_seen_at, status, status_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'new', ?)";

// A null from_status marks the job's creation; the rows move_status writes carry the previous
// status there.
constexpr char const* first_event_sql
    = "INSERT INTO status_event (job_id, from_status, to_status, at) VALUES (?, NULL, 'new', ?)";

// A draft ready to merge: its two identities and its posting date in the store's form, computed
// before the write lock is taken.
struct Keyed {
    // Points into the vector upsert_jobs owns, which must not be resized or destroyed while the
    // entry is in use.
    JobDraft const* draft;
    std::string key;
    std::string canonical;
    std::optional<std::string> posted_at;
    // The bounded copy of a description too long to store as delivered; the draft's own otherwise.
    std::optional<std::string> cut_description;

    // Returns a reference to whichever text applies, without a copy, so it is valid only while
    // both this entry and its draft live.
    std::string const& description() const { return cut_description ? *cut_description : draft->description; }
};

// The text a statement binds, or SQL NULL when there is none.
std::optional<std::string_view> text_or_null(std::optional<std::string> const& text)
{
    if (!text)
        return std::nullopt;
    // The view borrows the argument's characters, so the argument must outlive the use of the
    // result. A text that is present but empty stays an empty string and does not become NULL.
    return std::string_view { *text };
}

// Columns are found by name, so the query must select every job column plus the evaluation's score
// and band, and must already stand on a row.
Job read_job(SQLite::Statement const& row)
{
    Job job;
    job.id = int_column(row, "id");
    job.dedup_key = text_column(row, "dedup_key");
    job.url = text_column(row, "url");
    job.source = text_column(row, "source");
    job.board = optional_text_column(row, "board");
    job.company = text_column(row, "company");
    job.title = text_column(row, "title");
    job.location = text_column(row, "location");
    job.remote = flag_column(row, "remote");
    job.employment_type = optional_text_column(row, "employment_type");
    job.department = optional_text_column(row, "department");
    job.description = text_column(row, "description");
    job.salary = salary_from(row);
    // posted_at is the one time read here that the schema lets be null; the other three are NOT
    // NULL and go through ts_req.
    job.posted_at = ts(text_view_column(row, "posted_at"));
    job.first_seen_at = ts_req(text_view_column(row, "first_seen_at"));
    job.last_seen_at = ts_req(text_view_column(row, "last_seen_at"));
    job.liveness = text_column(row, "liveness");
    job.status = status_from(row);
    job.status_at = ts_req(text_view_column(row, "status_at"));
    job.starred = flag_column(row, "starred");
    job.notes = text_column(row, "notes");
    // A null score has two causes: the job has no evaluation, or its newest one was stored without
    // a score. The evaluation table requires a band, so a null band means there is no evaluation.
    job.score = optional_real_column(row, "score");
    job.band = optional_text_column(row, "band");
    return job;
}

DbError not_found(std::int64_t id)
{
    return DbError { fmt::format("job {} not found", id) };
}

} // namespace

// The result, mark included, never exceeds max_description_bytes, and a text of exactly that size
// is returned whole. With a limit of 100 and a mark of 3 bytes, a text of 101 bytes keeps at most
// its first 97.
std::string bounded_description(std::string_view description)
{
    if (description.size() <= max_description_bytes)
        return std::string { description };
    // Back up over continuation bytes so that the cut falls between two characters.
    auto end = max_description_bytes - description_cut_mark.size();
    // UTF-8 continuation bytes have the form 10xxxxxx. If the cut falls on the second byte of "é"
    // (C3 A9), A9 & C0 gives 80 and the loop steps back to C3, where it stops, so the whole
    // character is left out. Reading description[end] stays in range because the text is longer
    // than the limit.
    while (end > 0 && (static_cast<unsigned char>(description[end]) & 0xC0) == 0x80)
        --end;
    std::string bounded;
    bounded.reserve(end + description_cut_mark.size());
    bounded.append(description.substr(0, end));
    bounded.append(description_cut_mark);
    return bounded;
}

// Prepares every draft first, then looks up and writes them one by one in a single write
// transaction. Two drafts of the same job in one call give one insert and one update, since the
// second lookup sees the first one's row.
DbResult<UpsertCounts> Db::upsert_jobs(std::vector<JobDraft> drafts) const
{
    // One time serves the whole batch, so a new job's first_seen_at, last_seen_at, status_at and
    // first history row all agree.
    auto const now = Timestamp::now().to_store_text();

    std::vector<Keyed> keyed;
    keyed.reserve(drafts.size());
    for (auto const& draft : drafts) {
        // A draft with a blank URL or title is dropped silently and appears in neither count.
        if (unicode::is_blank(draft.url) || unicode::is_blank(draft.title))
            continue;
        std::optional<std::string> posted_at;
        if (draft.posted_at)
            posted_at = draft.posted_at->to_store_text();
        std::optional<std::string> cut_description;
        // The size is tested here as well as in bounded_description so that a description within
        // the limit is not copied.
        if (draft.description.size() > max_description_bytes)
            cut_description = bounded_description(draft.description);
        keyed.push_back({ &draft, dedup::job_key(draft.company, draft.title, draft.url),
            dedup::canonical_url(draft.url), std::move(posted_at), std::move(cut_description) });
    }

    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<UpsertCounts> {
        UpsertCounts counts;
        WriteTransaction transaction { connection };
        for (auto const& entry : keyed) {
            auto const* draft = entry.draft;
            auto const& key = entry.key;
            auto const& canonical = entry.canonical;
            auto const& posted_at = entry.posted_at;
            auto const& description = entry.description();
            std::optional<std::int64_t> found;
            {
                auto lookup = connection.prepare(lookup_sql);
                lookup.bind_text_in_place(1, key);
                lookup.bind_text_in_place(2, canonical);
                if (lookup->executeStep())
                    found = lookup->getColumn(0).getInt64();
            }

            auto const& salary = draft->salary;
            // Without a salary all four values are null, which a refresh takes as "keep what is
            // stored" and an insert stores as NULL. The two texts are views into the draft, which
            // outlives the statements.
            auto salary_min = salary ? salary->min : std::nullopt;
            auto salary_max = salary ? salary->max : std::nullopt;
            auto salary_currency = salary ? text_or_null(salary->currency) : std::nullopt;
            auto salary_period = salary ? text_or_null(salary->period) : std::nullopt;

            if (found) {
                auto refresh = connection.prepare(refresh_sql);
                refresh.bind_text_in_place(1, now);
                refresh.bind_text_in_place(2, draft->location);
                refresh.bind_flag(3, draft->remote);
                // The description is bound twice because refresh_sql names it twice: parameter 4
                // is tested for being empty, parameter 5 is the value stored.
                refresh.bind_text_in_place(4, description);
                refresh.bind_text_in_place(5, description);
                refresh.bind_real(6, salary_min);
                refresh.bind_real(7, salary_max);
                refresh.bind_text(8, salary_currency);
                refresh.bind_text(9, salary_period);
                refresh.bind_text(10, text_or_null(posted_at));
                refresh.bind_int(11, *found);
                refresh->exec();
                ++counts.updated;
                // A job seen again gets no history row, since its status does not change.
                continue;
            }

            // The new id is the connection's last inserted row id. A RETURNING clause would give the
            // same, but SQLite buffers each returned row in a temporary table, which made a new draft's
            // merge cost twice as much.
            std::int64_t id = 0;
            {
                auto insert = connection.prepare(insert_sql);
                insert.bind_text_in_place(1, key);
                insert.bind_text_in_place(2, draft->url);
                insert.bind_text_in_place(3, canonical);
                insert.bind_text_in_place(4, draft->source);
                insert.bind_text(5, text_or_null(draft->board));
                insert.bind_text(6, text_or_null(draft->external_id));
                insert.bind_text_in_place(7, draft->company);
                insert.bind_text_in_place(8, draft->title);
                insert.bind_text_in_place(9, draft->location);
                insert.bind_flag(10, draft->remote);
                insert.bind_text(11, text_or_null(draft->employment_type));
                insert.bind_text(12, text_or_null(draft->department));
                insert.bind_text_in_place(13, description);
                insert.bind_real(14, salary_min);
                insert.bind_real(15, salary_max);
                insert.bind_text(16, salary_currency);
                insert.bind_text(17, salary_period);
                insert.bind_text(18, text_or_null(posted_at));
                insert.bind_text_in_place(19, now);
                insert.bind_text_in_place(20, now);
                insert.bind_text_in_place(21, now);
                insert->exec();
                // The id must be read before the status_event insert below, which would replace
                // the connection's last inserted row id with its own.
                id = connection.database().getLastInsertRowid();
            }
            {
                auto event = connection.prepare(first_event_sql);
                event.bind_int(1, id);
                event.bind_text_in_place(2, now);
                event->exec();
            }
            ++counts.inserted;
        }
        // The only commit comes after the last draft, so the batch becomes visible to other
        // connections as a whole.
        transaction.commit();
        return counts;
    });
}

// Answers which job upsert_jobs would refresh for this draft, without writing. No match is an
// empty optional, not an error. Blank URLs and titles are not filtered out here.
DbResult<std::optional<std::int64_t>> Db::find_job(JobDraft const& draft) const
{
    // The key and the canonical URL must be computed exactly as in upsert_jobs, or the lookup
    // would miss jobs stored there.
    auto const key = dedup::job_key(draft.company, draft.title, draft.url);
    auto const canonical = dedup::canonical_url(draft.url);
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<std::optional<std::int64_t>> {
        auto lookup = connection.prepare(lookup_sql);
        lookup.bind_text_in_place(1, key);
        lookup.bind_text_in_place(2, canonical);
        if (!lookup->executeStep())
            return std::optional<std::int64_t> {};
        return std::optional<std::int64_t> { lookup->getColumn(0).getInt64() };
    });
}

DbResult<Job> Db::get_job(std::int64_t id) const
{
    // Built once, on the first call, and shared by later ones; C++ makes this initialization safe
    // across threads.
    static std::string const sql
        = fmt::format("SELECT j.*, ev.score, ev.band FROM job j {} WHERE j.id = ?", latest_eval);
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<Job> {
        auto query = connection.prepare(sql);
        query.bind_int(1, id);
        // The evaluation is left-joined, so no row can only mean that the job itself is missing.
        if (!query->executeStep())
            return tl::unexpected(not_found(id));
        return read_job(*query);
    });
}

namespace {

// Moves the job to `status` in one write transaction when `allowed` accepts the status it has inside
// that transaction; answers whether it moved. Setting the status a job already has writes nothing,
// not even a history row.
template<class Allowed>
DbResult<bool> move_status(
    Pool& pool, std::int64_t id, status::Status status, std::string_view note, Allowed const& allowed)
{
    auto const now = Timestamp::now().to_store_text();
    return with_connection(pool, [&](Connection& connection) -> DbResult<bool> {
        // The write transaction starts before the status is read, so no other writer can change
        // the status between the check and the update.
        WriteTransaction transaction { connection };
        std::string stored;
        {
            auto query = connection.prepare("SELECT status FROM job WHERE id = ?");
            query.bind_int(1, id);
            if (!query->executeStep())
                return tl::unexpected(not_found(id));
            // The word is copied out because it is needed after this query ends, for the check and
            // as the history row's from_status.
            stored = text_column(*query, "status");
        }
        // Equality is tested first, so a job already in the target status answers false even if
        // `allowed` would accept it. The comparison uses the raw stored word: one that no status
        // spells passes this test and is left to `allowed`.
        if (stored == status.as_str() || !allowed(stored))
            return false;
        {
            // A status change also ends any follow-up snooze, while follow_up_off and
            // follow_up_notified keep their values.
            auto update = connection.prepare(
                "UPDATE job SET status = ?, status_at = ?, follow_up_snooze = NULL WHERE id = ?");
            update.bind_text(1, status.as_str());
            update.bind_text_in_place(2, now);
            update.bind_int(3, id);
            update->exec();
        }
        {
            // The history row takes the same time as status_at and records the previous status
            // exactly as stored, even if it is an unknown word.
            auto event = connection.prepare(
                "INSERT INTO status_event (job_id, from_status, to_status, at, note) VALUES (?, ?, ?, ?, ?)");
            event.bind_int(1, id);
            event.bind_text_in_place(2, stored);
            event.bind_text(3, status.as_str());
            event.bind_text_in_place(4, now);
            event.bind_text(5, note);
            event->exec();
        }
        transaction.commit();
        return true;
    });
}

} // namespace

// Accepts any current status. The moved-or-not answer is dropped, so setting the status a job
// already has succeeds; a missing job is still an error.
DbResult<void> Db::set_status(std::int64_t id, status::Status status, std::string_view note) const
{
    TRY(move_status(*m_pool, id, status, note, [](std::string const&) { return true; }));
    return {};
}

// False means either that the job already has the status or that its current one is not in `from`;
// an empty `from` therefore never moves a job. A missing job is an error, not false.
DbResult<bool> Db::set_status_if(
    std::int64_t id, std::span<status::Status const> from, status::Status status, std::string_view note) const
{
    return move_status(*m_pool, id, status, note, [&](std::string const& stored) {
        // The stored word is compared as the lenient reader would read it, so an unknown word counts
        // as new, as everywhere else.
        auto current = status::Status::parse(stored).value_or(status::Status::New);
        return std::find(from.begin(), from.end(), current) != from.end();
    });
}

// An id without a job updates no row and still succeeds, unlike set_status.
DbResult<void> Db::set_starred(std::int64_t id, bool starred) const
{
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<void> {
        auto update = connection.prepare("UPDATE job SET starred = ? WHERE id = ?");
        update.bind_flag(1, starred);
        update.bind_int(2, id);
        update->exec();
        return {};
    });
}

// Fills in a description only where none is stored. The test is part of the UPDATE, so a text
// stored in the meantime is not overwritten. Success does not tell whether a row changed.
DbResult<void> Db::set_description(std::int64_t id, std::string_view description) const
{
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<void> {
        auto update = connection.prepare("UPDATE job SET description = ? WHERE id = ? AND description = ''");
        // Applies the same size limit as upsert_jobs, so neither path stores a longer description.
        update.bind_text(1, bounded_description(description));
        update.bind_int(2, id);
        update->exec();
        return {};
    });
}

// Replaces the notes as a whole, so an empty text clears them. No size limit is applied here, and
// a missing id is not reported.
DbResult<void> Db::set_notes(std::int64_t id, std::string_view notes) const
{
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<void> {
        auto update = connection.prepare("UPDATE job SET notes = ? WHERE id = ?");
        update.bind_text(1, notes);
        update.bind_int(2, id);
        update->exec();
        return {};
    });
}

// A status that no job has is absent from the result rather than listed with zero, and an empty
// store gives an empty vector. The query sets no order.
DbResult<std::vector<models::PipelineCounts>> Db::pipeline_counts() const
{
    return with_connection(
        *m_pool, [&](Connection& connection) -> DbResult<std::vector<models::PipelineCounts>> {
            auto query = connection.prepare("SELECT status, COUNT(*) AS n FROM job GROUP BY status");
            std::vector<models::PipelineCounts> counts;
            while (query->executeStep())
                counts.push_back({ status_from(*query), int_column(*query, "n") });
            return counts;
        });
}

} // namespace kestrune_core::db
