// Job queries: merging postings without duplicates, the filtered and ranked list, one job with its
// newest evaluation, the status change with its history row, and the small per-job updates.

#include <kestrune_core/db.hpp>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <kestrune_core/dedup.hpp>
#include <kestrune_core/unicode.hpp>

#include "db_internal.hpp"

namespace kestrune_core::db {

using namespace detail;
using models::Job;
using models::JobDraft;
using models::JobFilter;
using models::JobSummary;

namespace {

// Joins each job (alias j) with its newest evaluation (alias ev): the greatest created_at, ties going
// to the greatest id, found by one seek of the newest-evaluation index. A job without evaluations joins
// to a null score and band.
constexpr std::string_view latest_eval
    = "LEFT JOIN evaluation ev ON ev.id = (SELECT id FROM evaluation WHERE job_id = j.id ORDER BY "
      "created_at DESC, id DESC LIMIT 1)";

// The job columns a list row reads.
constexpr std::string_view summary_columns
    = "j.id, j.company, j.title, j.location, j.remote, j.source, j.url, j.salary_min, j.salary_max, "
      "j.salary_currency, j.salary_period, j.posted_at, j.first_seen_at, j.status, j.starred";

constexpr char const* lookup_sql = "SELECT id FROM job WHERE dedup_key = ? OR canonical_url = ? LIMIT 1";

constexpr char const* refresh_sql
    = "UPDATE job SET last_seen_at = ?, liveness = 'active', location = ?, remote = ?, "
      "description = CASE WHEN ? <> '' THEN ? ELSE description END, "
      "salary_min = COALESCE(?, salary_min), salary_max = COALESCE(?, salary_max), "
      "salary_currency = COALESCE(?, salary_currency), salary_period = COALESCE(?, salary_period), "
      "posted_at = COALESCE(posted_at, ?) WHERE id = ?";

constexpr char const* insert_sql
    = "INSERT INTO job (dedup_key, url, canonical_url, source, board, external_id, company, title, location, "
      "remote, employment_type, department, description, salary_min, salary_max, salary_currency, "
      "salary_period, "
      "posted_at, first_seen_at, last_seen_at, status, status_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'new', ?)";

constexpr char const* first_event_sql
    = "INSERT INTO status_event (job_id, from_status, to_status, at) VALUES (?, NULL, 'new', ?)";

// A draft ready to merge: its two identities and its posting date in the store's form, computed
// before the write lock is taken.
struct Keyed {
    JobDraft const* draft;
    std::string key;
    std::string canonical;
    std::optional<std::string> posted_at;
    // The bounded copy of a description too long to store as delivered; the draft's own otherwise.
    std::optional<std::string> cut_description;

    std::string const& description() const { return cut_description ? *cut_description : draft->description; }
};

// The text a statement binds, or SQL NULL when there is none.
std::optional<std::string_view> text_or_null(std::optional<std::string> const& text)
{
    if (!text)
        return std::nullopt;
    return std::string_view { *text };
}

// The query as a LIKE pattern that matches it literally anywhere: the escape character and both
// wildcards are escaped with a backslash.
std::string contains_pattern(std::string_view query)
{
    std::string pattern = "%";
    for (char c : query) {
        if (c == '\\' || c == '%' || c == '_')
            pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

// The query as a match expression of the job text index, when the index can find every job the query
// matches. The index knows, case folded, which sequences of three characters each job holds; a field
// that holds the query holds each of the query's sequences of three, so the jobs that hold a set of
// them covering the query (one at every third character, and the last three) include every job the
// query matches. A query of fewer than three characters has no such sequence. SQLite's match ends at
// a NUL and reads invalid UTF-8 its own way: such queries, too, are left to the exact scan.
std::optional<std::string> search_expression(std::string_view query)
{
    if (query.find('\0') != std::string_view::npos || !unicode::is_valid_utf8(query))
        return std::nullopt;
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < query.size(); ++i) {
        if ((static_cast<unsigned char>(query[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    }
    auto const count = starts.size();
    if (count < 3)
        return std::nullopt;
    starts.push_back(query.size());
    std::string expression;
    auto add = [&](std::size_t first) {
        if (!expression.empty())
            expression += " AND ";
        // Inside double quotes every character is literal, a double quote written twice.
        expression += '"';
        for (char c : query.substr(starts[first], starts[first + 3] - starts[first])) {
            expression += c;
            if (c == '"')
                expression += '"';
        }
        expression += '"';
    };
    for (std::size_t first = 0; first + 3 <= count; first += 3)
        add(first);
    if (count % 3 != 0)
        add(count - 3);
    return expression;
}

// The most jobs found by the text index that the list ranks whole; a query found in more is common
// enough that walking the ranked indexes until the query's match has kept `limit` rows is cheaper.
// Ranking costs about the same for each found job. The walk meets a kept row once in every
// (jobs / found) rows and costs about four times as much per row it reads, for a reason of locality:
// it reads jobs in rank order, the ranking in id order. The two are even when
// found * found = 4 * limit * jobs.
std::int64_t most_ranked(std::int64_t limit, std::int64_t jobs)
{
    return static_cast<std::int64_t>(
        std::sqrt(4.0 * static_cast<double>(limit) * static_cast<double>(std::max<std::int64_t>(jobs, 1))));
}

JobSummary read_summary(SQLite::Statement const& row)
{
    JobSummary job;
    job.id = int_column(row, "id");
    job.company = text_column(row, "company");
    job.title = text_column(row, "title");
    job.location = text_column(row, "location");
    job.remote = flag_column(row, "remote");
    job.source = text_column(row, "source");
    job.url = text_column(row, "url");
    job.salary = salary_from(row);
    job.posted_at = ts(text_view_column(row, "posted_at"));
    job.first_seen_at = ts_req(text_view_column(row, "first_seen_at"));
    job.status = status_from(row);
    job.starred = flag_column(row, "starred");
    job.score = optional_real_column(row, "score");
    job.band = optional_text_column(row, "band");
    return job;
}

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
    job.posted_at = ts(text_view_column(row, "posted_at"));
    job.first_seen_at = ts_req(text_view_column(row, "first_seen_at"));
    job.last_seen_at = ts_req(text_view_column(row, "last_seen_at"));
    job.liveness = text_column(row, "liveness");
    job.status = status_from(row);
    job.status_at = ts_req(text_view_column(row, "status_at"));
    job.starred = flag_column(row, "starred");
    job.notes = text_column(row, "notes");
    job.score = optional_real_column(row, "score");
    job.band = optional_text_column(row, "band");
    return job;
}

DbError not_found(std::int64_t id)
{
    return DbError { fmt::format("job {} not found", id) };
}

} // namespace

std::string bounded_description(std::string_view description)
{
    if (description.size() <= max_description_bytes)
        return std::string { description };
    // Back up over continuation bytes so that the cut falls between two characters.
    auto end = max_description_bytes - description_cut_mark.size();
    while (end > 0 && (static_cast<unsigned char>(description[end]) & 0xC0) == 0x80)
        --end;
    std::string bounded;
    bounded.reserve(end + description_cut_mark.size());
    bounded.append(description.substr(0, end));
    bounded.append(description_cut_mark);
    return bounded;
}

DbResult<UpsertCounts> Db::upsert_jobs(std::vector<JobDraft> drafts) const
{
    auto const now = Timestamp::now().to_store_text();

    std::vector<Keyed> keyed;
    keyed.reserve(drafts.size());
    for (auto const& draft : drafts) {
        if (unicode::is_blank(draft.url) || unicode::is_blank(draft.title))
            continue;
        std::optional<std::string> posted_at;
        if (draft.posted_at)
            posted_at = draft.posted_at->to_store_text();
        std::optional<std::string> cut_description;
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
            auto salary_min = salary ? salary->min : std::nullopt;
            auto salary_max = salary ? salary->max : std::nullopt;
            auto salary_currency = salary ? text_or_null(salary->currency) : std::nullopt;
            auto salary_period = salary ? text_or_null(salary->period) : std::nullopt;

            if (found) {
                auto refresh = connection.prepare(refresh_sql);
                refresh.bind_text_in_place(1, now);
                refresh.bind_text_in_place(2, draft->location);
                refresh.bind_flag(3, draft->remote);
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
        transaction.commit();
        return counts;
    });
}

DbResult<std::optional<std::int64_t>> Db::find_job(JobDraft const& draft) const
{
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

DbResult<std::vector<JobSummary>> Db::list_jobs(JobFilter const& filter) const
{
    // The list is the scored jobs, highest score first, then the unscored ones. Each half is read by
    // its own statement along an index that already holds that half's order (evaluations by score,
    // jobs by date), so either stops after the rows it returns instead of ranking every job, and
    // only the rows returned are read from the job table with their descriptions. Both statements
    // share one read snapshot.
    //
    // A text query first looks up the jobs that hold the text, through the job text index or, for a
    // text too short for it, by reading the three fields of every job. When they are few, they are
    // ranked whole; a text common enough takes the walk along the ranked indexes, which meets the
    // rows it returns soon.
    //
    // Rows with equal sort keys come in a fixed order, so the list read again shows them as before:
    // with a status filter by status word and then id, otherwise with a minimum score by the newest
    // evaluation's id, otherwise by id.
    //
    // Every statement is assembled from fixed pieces only; every value of the filter is bound.

    // Repeating a status changes nothing, so each is bound once; that also bounds the number of
    // distinct statements the connections cache.
    std::vector<std::string_view> statuses;
    if (filter.statuses) {
        for (auto status : *filter.statuses) {
            if (std::find(statuses.begin(), statuses.end(), status.as_str()) == statuses.end())
                statuses.push_back(status.as_str());
        }
    }
    std::optional<std::string> pattern;
    std::optional<std::string> search;
    if (filter.query) {
        auto query = unicode::trim(*filter.query);
        if (!query.empty()) {
            pattern = contains_pattern(query);
            search = search_expression(query);
        }
    }

    std::string conditions;
    if (!statuses.empty()) {
        conditions += " AND j.status IN (";
        for (std::size_t i = 0; i < statuses.size(); ++i)
            conditions += i == 0 ? "?" : ", ?";
        conditions += ")";
    }
    if (pattern)
        conditions += " AND (j.title LIKE ? ESCAPE '\\' OR j.company LIKE ? ESCAPE '\\' OR j.location LIKE ? "
                      "ESCAPE '\\')";
    if (filter.remote_only)
        conditions += " AND j.remote = 1";
    if (filter.starred_only)
        conditions += " AND j.starred = 1";

    // The tie-break within each half, over that half's ranked rows (alias r).
    char const* scored_tie = !statuses.empty() ? "status, id" : filter.min_score ? "eval_id" : "id";
    char const* unscored_tie = !statuses.empty() ? "status, id" : "id";
    auto outer = [](std::string_view tie) {
        return tie == "status, id" ? fmt::format("r.status, r.id") : fmt::format("r.{}", tie);
    };

    // The scored half: the evaluations from the highest score down, each kept only when it is its
    // job's newest and the job passes the filter.
    std::string const scored_sql = fmt::format(
        "SELECT {0}, r.score, r.band FROM (SELECT e.job_id AS id, e.id AS eval_id, e.score, e.band, "
        "j.status, COALESCE(j.posted_at, j.first_seen_at) AS seen FROM evaluation e INDEXED BY "
        "evaluation_score_idx CROSS JOIN job j INDEXED BY job_pick_idx ON j.id = e.job_id WHERE e.score IS "
        "NOT NULL{1}{2} AND e.id = (SELECT id FROM evaluation WHERE job_id = e.job_id ORDER BY created_at "
        "DESC, id DESC LIMIT 1) ORDER BY e.score DESC, seen DESC, {3} LIMIT ?) r CROSS JOIN job j ON j.id "
        "= r.id ORDER BY r.score DESC, r.seen DESC, {4}",
        summary_columns, filter.min_score ? " AND e.score >= ?" : "", conditions, scored_tie,
        outer(scored_tie));

    // The unscored half: jobs from the latest date down whose newest evaluation has no score or who
    // have none; the band is still the newest evaluation's.
    std::string const unscored_sql = fmt::format(
        "SELECT {0}, NULL AS score, (SELECT band FROM evaluation WHERE job_id = r.id ORDER BY created_at "
        "DESC, id DESC LIMIT 1) AS band FROM (SELECT j.id, j.status, COALESCE(j.posted_at, j.first_seen_at) "
        "AS seen FROM job j INDEXED BY job_rank_idx WHERE 1 = 1{1} AND (SELECT score FROM evaluation WHERE "
        "job_id = j.id ORDER BY created_at DESC, id DESC LIMIT 1) IS NULL ORDER BY seen DESC, {2} LIMIT ?) "
        "r CROSS JOIN job j ON j.id = r.id ORDER BY r.seen DESC, {3}",
        summary_columns, conditions, unscored_tie, outer(unscored_tie));

    // Every posting starts as new and most stay so; the other statuses hold the few the user moved on.
    // A filter on those reads its postings through the status index, which is cheaper than walking all
    // evaluations and dates for the handful that pass.
    bool const few_by_status = !statuses.empty()
        && std::find(statuses.begin(), statuses.end(), status::Status { status::Status::New }.as_str())
            == statuses.end();
    std::string const by_status_sql = fmt::format(
        "SELECT {}, ev.score, ev.band FROM job j INDEXED BY job_status_idx {} WHERE 1 = 1{}{} ORDER BY "
        "ev.score IS NULL, ev.score DESC, COALESCE(j.posted_at, j.first_seen_at) DESC, j.status, j.id LIMIT "
        "?",
        summary_columns, latest_eval, conditions, filter.min_score ? " AND ev.score >= ?" : "");

    // A text in few jobs: those jobs, given as a JSON array of their ids, are ranked whole. Each is read
    // from the index that holds what the list filters and ranks on, in id order, its newest evaluation
    // from the newest-evaluation index; only the rows returned are read from the job table.
    std::string const found_sql = fmt::format(
        "SELECT {0}, r.score, r.band FROM (SELECT j.id AS id, j.status AS status, COALESCE(j.posted_at, "
        "j.first_seen_at) AS seen, ev.id AS eval_id, ev.score AS score, ev.band AS band FROM json_each(?) f "
        "CROSS JOIN job j INDEXED BY job_pick_idx ON j.id = f.value LEFT JOIN evaluation ev INDEXED BY "
        "evaluation_newest_idx ON ev.job_id = j.id AND ev.id = (SELECT id FROM evaluation WHERE job_id = "
        "j.id ORDER BY created_at DESC, id DESC LIMIT 1) WHERE 1 = 1{1}{2} ORDER BY ev.score IS NULL, "
        "ev.score DESC, seen DESC, {3} LIMIT ?) r CROSS JOIN job j ON j.id = r.id ORDER BY r.score IS NULL, "
        "r.score DESC, r.seen DESC, {4}",
        summary_columns, conditions, filter.min_score ? " AND ev.score >= ?" : "", scored_tie,
        outer(scored_tie));

    // SQLite's meaning of the limit: zero gives no rows, a negative value every row.
    std::int64_t const limit = filter.limit.value_or(JobFilter::default_limit);
    if (limit == 0)
        return std::vector<JobSummary> {};

    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<std::vector<JobSummary>> {
        auto bind_conditions = [&](Query& query, int index) {
            for (auto status : statuses)
                query.bind_text(++index, status);
            if (pattern) {
                for (int i = 0; i < 3; ++i)
                    query.bind_text_in_place(++index, *pattern);
            }
            return index;
        };

        std::vector<JobSummary> jobs;
        // Runs a statement that ranks every job it reads: its conditions follow the first `index`
        // values, then the minimum score and the limit.
        auto rank = [&](Query& query, int index) {
            index = bind_conditions(query, index);
            if (filter.min_score)
                query.bind_real(++index, filter.min_score);
            query.bind_int(++index, limit);
            while (query->executeStep())
                jobs.push_back(read_summary(*query));
        };
        if (few_by_status) {
            auto query = connection.prepare(by_status_sql);
            rank(query, 0);
            return jobs;
        }
        ReadTransaction snapshot { connection };
        if (pattern) {
            // The jobs that hold the text, up to one more than the most the list ranks whole: through
            // the text index where it can tell, else by reading each job's three fields.
            std::optional<std::int64_t> most;
            if (limit >= 0) {
                // No job is ever deleted, so the greatest id is about their number.
                auto newest = connection.prepare("SELECT COALESCE(MAX(id), 0) FROM job");
                newest->executeStep();
                most = most_ranked(limit, newest->getColumn(0).getInt64());
            }
            std::vector<std::int64_t> found;
            {
                auto probe = connection.prepare(search
                        ? "SELECT rowid FROM job_search WHERE job_search MATCH ? LIMIT ?"
                        : "SELECT id FROM job INDEXED BY job_pick_idx WHERE title LIKE ? ESCAPE '\\' OR "
                          "company LIKE ? ESCAPE '\\' OR location LIKE ? ESCAPE '\\' LIMIT ?");
                int index = 0;
                if (search) {
                    probe.bind_text_in_place(++index, *search);
                } else {
                    for (int i = 0; i < 3; ++i)
                        probe.bind_text_in_place(++index, *pattern);
                }
                probe.bind_int(++index, most ? *most + 1 : -1);
                while (probe->executeStep())
                    found.push_back(probe->getColumn(0).getInt64());
            }
            if (!most || static_cast<std::int64_t>(found.size()) <= *most) {
                auto const ids = fmt::format("[{}]", fmt::join(found, ","));
                auto query = connection.prepare(found_sql);
                query.bind_text_in_place(1, ids);
                rank(query, 1);
                return jobs;
            }
        }
        {
            auto query = connection.prepare(scored_sql);
            int index = 0;
            if (filter.min_score)
                query.bind_real(++index, filter.min_score);
            index = bind_conditions(query, index);
            query.bind_int(++index, limit);
            while (query->executeStep())
                jobs.push_back(read_summary(*query));
        }
        // A minimum score leaves out every unscored job.
        auto const remaining = limit < 0 ? limit : limit - static_cast<std::int64_t>(jobs.size());
        if (filter.min_score || remaining == 0)
            return jobs;
        {
            auto query = connection.prepare(unscored_sql);
            int index = bind_conditions(query, 0);
            query.bind_int(++index, remaining);
            while (query->executeStep())
                jobs.push_back(read_summary(*query));
        }
        return jobs;
    });
}

DbResult<Job> Db::get_job(std::int64_t id) const
{
    static std::string const sql
        = fmt::format("SELECT j.*, ev.score, ev.band FROM job j {} WHERE j.id = ?", latest_eval);
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<Job> {
        auto query = connection.prepare(sql);
        query.bind_int(1, id);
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
        WriteTransaction transaction { connection };
        std::string stored;
        {
            auto query = connection.prepare("SELECT status FROM job WHERE id = ?");
            query.bind_int(1, id);
            if (!query->executeStep())
                return tl::unexpected(not_found(id));
            stored = text_column(*query, "status");
        }
        if (stored == status.as_str() || !allowed(stored))
            return false;
        {
            auto update = connection.prepare(
                "UPDATE job SET status = ?, status_at = ?, follow_up_snooze = NULL WHERE id = ?");
            update.bind_text(1, status.as_str());
            update.bind_text_in_place(2, now);
            update.bind_int(3, id);
            update->exec();
        }
        {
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

DbResult<void> Db::set_status(std::int64_t id, status::Status status, std::string_view note) const
{
    TRY(move_status(*m_pool, id, status, note, [](std::string const&) { return true; }));
    return {};
}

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

DbResult<void> Db::set_description(std::int64_t id, std::string_view description) const
{
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<void> {
        auto update = connection.prepare("UPDATE job SET description = ? WHERE id = ? AND description = ''");
        update.bind_text(1, bounded_description(description));
        update.bind_int(2, id);
        update->exec();
        return {};
    });
}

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
