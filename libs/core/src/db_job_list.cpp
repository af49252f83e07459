// The job list: the jobs a filter keeps, ranked, as the views show them.
//
// The ranking is the newest evaluation's score from the highest down, the jobs without a score after the
// scored ones, and within each score the most recent posting or sighting first. Each job row carries its
// newest evaluation (the triggers on the evaluation table keep it), so an index can hold the whole
// ranking with every column the list filters on (job_list_idx).
//
// A filter becomes a plan: the conditions every listed job meets, with the values they bind, the order of
// rows that tie and the limit. Where the jobs the filter keeps are few, the list reads just those and
// ranks them whole: the jobs of statuses other than new (most jobs stay new), which lie side by side in
// an index of the status first (job_status_list_idx), or the jobs the text index finds for the text,
// each found by id (job_pick_idx). Otherwise the list walks the ranking index from the top and stops
// after `limit` rows, which come soon when many jobs pass. Either way only the rows returned are read
// from the job table, with their descriptions.
//
// Rows with equal sort keys come in a fixed order, so the list read again shows them as before: with a
// status filter by status word and then id, otherwise with a minimum score by the newest evaluation's id,
// otherwise by id. Every statement is assembled from fixed pieces only; every value of the filter is
// bound.

#include <kestrune_core/db.hpp>

#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sqlite3.h>

#include <kestrune_core/unicode.hpp>

#include "db_internal.hpp"

namespace kestrune_core::db {

using namespace detail;
using models::JobFilter;
using models::JobSummary;

namespace {

// The job columns a list row reads.
constexpr std::string_view summary_columns
    = "j.id, j.company, j.title, j.location, j.remote, j.source, j.url, j.salary_min, j.salary_max, "
      "j.salary_currency, j.salary_period, j.posted_at, j.first_seen_at, j.status, j.starred, "
      "j.newest_score AS score, j.newest_band AS band";

// A value a list statement binds.
using Value = std::variant<std::string, std::int64_t, double>;

// How the jobs that hold a text are looked up.
enum class TextLookup {
    // The text index, through a match expression of the text's sequences of three characters.
    sequences,
    // The text index, through its terms that start with the text: a text of one or two characters.
    terms,
    // None: every job's fields are read (the index cannot be told the text).
    none,
};

// The order of rows with equal sort keys.
enum class Tie { status_then_id, evaluation, id };

struct Plan {
    // The conditions a listed job meets, each " AND ..." over the job (alias j), and their values.
    std::string conditions;
    std::vector<Value> values;
    // The filter's statuses, each once, and whether none of them is new.
    std::vector<std::string_view> statuses;
    bool few_statuses = false;
    // The text, trimmed, and how the jobs that hold it are looked up.
    std::optional<std::string> text;
    TextLookup lookup = TextLookup::none;
    Tie tie = Tie::id;
    // SQLite's meaning: a negative limit lists every job.
    std::int64_t limit = JobFilter::default_limit;
};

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

// The starts of the characters of valid UTF-8 text, and its end.
std::vector<std::size_t> character_starts(std::string_view text)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    }
    starts.push_back(text.size());
    return starts;
}

// Whether the text index can be told the query: SQLite's match ends at a NUL and reads invalid UTF-8
// its own way, so such queries are left to reading every job.
bool index_can_read(std::string_view query)
{
    return query.find('\0') == std::string_view::npos && unicode::is_valid_utf8(query);
}

// The query in double quotes, in which every character is literal and a double quote is written twice.
void append_quoted(std::string& expression, std::string_view text)
{
    expression += '"';
    for (char c : text) {
        expression += c;
        if (c == '"')
            expression += '"';
    }
    expression += '"';
}

// The query of three or more characters as a match expression of the job text index, which can find
// every job the query matches. The index knows, case folded, which sequences of three characters each
// job holds; a field that holds the query holds each of the query's sequences of three, so the jobs
// that hold a set of them covering the query (one at every third character, and the last three) include
// every job the query matches.
std::string sequences_expression(std::string_view query)
{
    auto starts = character_starts(query);
    auto const count = starts.size() - 1;
    std::string expression;
    auto add = [&](std::size_t first) {
        if (!expression.empty())
            expression += " AND ";
        append_quoted(expression, query.substr(starts[first], starts[first + 3] - starts[first]));
    };
    for (std::size_t first = 0; first + 3 <= count; first += 3)
        add(first);
    if (count % 3 != 0)
        add(count - 3);
    return expression;
}

Plan plan_for(JobFilter const& filter)
{
    Plan plan;
    plan.limit = filter.limit.value_or(JobFilter::default_limit);
    // Repeating a status changes nothing, so each is bound once; that also bounds the number of
    // distinct statements the connections cache.
    if (filter.statuses) {
        for (auto status : *filter.statuses) {
            if (std::find(plan.statuses.begin(), plan.statuses.end(), status.as_str()) == plan.statuses.end())
                plan.statuses.push_back(status.as_str());
        }
    }
    // Every posting starts as new and most stay so; the other statuses hold the few the user moved on.
    plan.few_statuses = !plan.statuses.empty()
        && std::find(
               plan.statuses.begin(), plan.statuses.end(), status::Status { status::Status::New }.as_str())
            == plan.statuses.end();
    if (!plan.statuses.empty()) {
        plan.conditions += " AND j.status IN (";
        for (std::size_t i = 0; i < plan.statuses.size(); ++i) {
            plan.conditions += i == 0 ? "?" : ", ?";
            plan.values.emplace_back(std::string { plan.statuses[i] });
        }
        plan.conditions += ")";
    }
    if (filter.remote_only)
        plan.conditions += " AND j.remote = 1";
    if (filter.starred_only)
        plan.conditions += " AND j.starred = 1";
    if (filter.min_score) {
        // Scored jobs only: the first column of the ranking index, so the walk ends where the scores
        // fall below the minimum.
        plan.conditions += " AND (j.newest_score IS NULL) = 0 AND j.newest_score >= ?";
        plan.values.emplace_back(*filter.min_score);
    }
    // The text last: SQLite tests the conditions in the order they are written, and the cheap ones first
    // leave fewer jobs for the three LIKEs.
    if (filter.query) {
        auto query = unicode::trim(*filter.query);
        if (!query.empty()) {
            plan.text = std::string { query };
            plan.conditions
                += " AND (j.title LIKE ? ESCAPE '\\' OR j.company LIKE ? ESCAPE '\\' OR j.location "
                   "LIKE ? ESCAPE '\\')";
            auto const pattern = contains_pattern(query);
            for (int i = 0; i < 3; ++i)
                plan.values.emplace_back(pattern);
            if (index_can_read(query))
                plan.lookup
                    = character_starts(query).size() - 1 >= 3 ? TextLookup::sequences : TextLookup::terms;
        }
    }
    plan.tie = !plan.statuses.empty() ? Tie::status_then_id : filter.min_score ? Tie::evaluation : Tie::id;
    return plan;
}

// The most jobs of a set the list ranks whole; a set larger than that is common enough that walking the
// ranking index until `limit` rows have passed is cheaper. Ranking costs about the same for each job of
// the set, a seek in id order; the walk meets a job of the set once in every (jobs / set) rows, and
// reads a row of the index for a fraction of a seek's cost (`walk_cost`, measured at 200,000 jobs).
// The two are even when set * set = walk_cost * limit * jobs.
constexpr double walk_cost = 0.05;

std::int64_t most_ranked(std::int64_t limit, std::int64_t jobs)
{
    return static_cast<std::int64_t>(std::sqrt(
        walk_cost * static_cast<double>(limit) * static_cast<double>(std::max<std::int64_t>(jobs, 1))));
}

// The first `characters` characters of `text` as the text index holds them: folded by the index's own
// tokenizer, which folds the case of the letters of every script as it did the jobs' fields. Nothing
// when the tokenizer cannot be reached.
std::optional<std::string> folded_as_indexed(
    Connection& connection, std::string_view text, std::size_t characters)
{
    auto* const handle = connection.database().getHandle();
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK)
        return std::nullopt;
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (!api || api->iVersion < 2)
        return std::nullopt;
    void* context = nullptr;
    fts5_tokenizer tokenizer;
    if (api->xFindTokenizer(api, "trigram", &context, &tokenizer) != SQLITE_OK)
        return std::nullopt;
    Fts5Tokenizer* instance = nullptr;
    if (tokenizer.xCreate(context, nullptr, 0, &instance) != SQLITE_OK)
        return std::nullopt;
    // The index holds each field with two spaces after it (see the migrations), so that every character
    // of a field starts a sequence of three; so does the text here.
    std::string const padded = std::string { text } + "  ";
    std::optional<std::string> first;
    auto keep_first = [](void* out, int, char const* token, int bytes, int, int) -> int {
        auto& kept = *static_cast<std::optional<std::string>*>(out);
        if (!kept)
            kept = std::string { token, static_cast<std::size_t>(bytes) };
        return SQLITE_OK;
    };
    int const tokenized = tokenizer.xTokenize(
        instance, &first, FTS5_TOKENIZE_QUERY, padded.data(), static_cast<int>(padded.size()), keep_first);
    tokenizer.xDelete(instance);
    if (tokenized != SQLITE_OK || !first)
        return std::nullopt;
    auto const starts = character_starts(*first);
    if (starts.size() - 1 < characters)
        return std::nullopt;
    first->resize(starts[characters]);
    return first;
}

// A set of jobs the list may rank whole: their ids, or nothing when the set is not known to be small.
using Candidates = std::optional<std::vector<std::int64_t>>;

std::vector<std::int64_t> read_ids(Query& query)
{
    std::vector<std::int64_t> ids;
    while (query->executeStep())
        ids.push_back(query->getColumn(0).getInt64());
    return ids;
}

// At most `most` jobs that may hold the plan's text, found by the text index.
Candidates text_candidates(Connection& connection, Plan const& plan, std::optional<std::int64_t> most)
{
    if (!plan.text || plan.lookup == TextLookup::none)
        return std::nullopt;
    std::string expression;
    if (plan.lookup == TextLookup::sequences) {
        expression = sequences_expression(*plan.text);
    } else {
        // A text of one or two characters starts a sequence of three wherever it is held: the jobs that
        // hold any term of the index that starts with it. Their document counts add up to at least the
        // number of such jobs, which tells a text too common to rank whole without reading a job.
        auto const characters = character_starts(*plan.text).size() - 1;
        auto prefix = folded_as_indexed(connection, *plan.text, characters);
        if (!prefix)
            return std::nullopt;
        auto after = *prefix;
        after.back() = static_cast<char>(static_cast<unsigned char>(after.back()) + 1);
        auto terms
            = connection.prepare("SELECT term, doc FROM job_search_terms WHERE term >= ? AND term < ?");
        terms.bind_text_in_place(1, *prefix);
        terms.bind_text_in_place(2, after);
        std::int64_t documents = 0;
        while (terms->executeStep()) {
            documents += terms->getColumn(1).getInt64();
            // Counting the jobs of each term reads its list of jobs: the count stops as soon as it tells.
            if (most && documents > *most)
                return std::nullopt;
            if (!expression.empty())
                expression += " OR ";
            append_quoted(expression, terms->getColumn(0).getString());
        }
        if (expression.empty())
            return std::vector<std::int64_t> {};
    }
    auto probe = connection.prepare("SELECT rowid FROM job_search WHERE job_search MATCH ? LIMIT ?");
    probe.bind_text_in_place(1, expression);
    probe.bind_int(2, most ? *most + 1 : -1);
    auto ids = read_ids(probe);
    if (most && static_cast<std::int64_t>(ids.size()) > *most)
        return std::nullopt;
    return ids;
}

// The ranked rows of `jobs` (a FROM clause over the job as alias j) that meet the plan's conditions, at
// most the limit, each with its summary. The rows are ranked from index columns alone, and only those
// returned are read from the job table.
std::string ranked_sql(Plan const& plan, std::string_view jobs)
{
    auto const [inner_tie, outer_tie] = [&]() -> std::pair<std::string_view, std::string_view> {
        switch (plan.tie) {
        case Tie::status_then_id:
            return { "j.status, j.id", "r.status, r.id" };
        case Tie::evaluation:
            return { "j.newest_evaluation_id", "r.evaluation_id" };
        case Tie::id:
            break;
        }
        return { "j.id", "r.id" };
    }();
    return fmt::format(
        "SELECT {0} FROM (SELECT j.id AS id, j.newest_score AS score, COALESCE(j.posted_at, j.first_seen_at) "
        "AS "
        "seen, j.status AS status, j.newest_evaluation_id AS evaluation_id FROM {1} WHERE 1 = 1{2} ORDER BY "
        "j.newest_score IS NULL, j.newest_score DESC, COALESCE(j.posted_at, j.first_seen_at) DESC, {3} LIMIT "
        "?) r CROSS JOIN job j ON j.id = r.id ORDER BY r.score IS NULL, r.score DESC, r.seen DESC, {4}",
        summary_columns, jobs, plan.conditions, inner_tie, outer_tie);
}

// Every job, walked in rank order.
constexpr std::string_view walked_jobs = "job j INDEXED BY job_list_idx";
// The jobs of the plan's statuses, each status's side by side in rank order.
constexpr std::string_view jobs_of_statuses = "job j INDEXED BY job_status_list_idx";
// The jobs whose ids a JSON array holds, each found in id order.
constexpr std::string_view chosen_jobs
    = "json_each(?) f CROSS JOIN job j INDEXED BY job_pick_idx ON j.id = f.value";

// Binds the plan's values from `index` on, then the limit.
void bind_plan(Query& query, Plan const& plan, int index)
{
    for (auto const& value : plan.values) {
        ++index;
        if (auto const* text = std::get_if<std::string>(&value))
            query.bind_text_in_place(index, *text);
        else if (auto const* number = std::get_if<std::int64_t>(&value))
            query.bind_int(index, *number);
        else
            query.bind_real(index, std::get<double>(value));
    }
    query.bind_int(++index, plan.limit);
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

} // namespace

DbResult<std::vector<JobSummary>> Db::list_jobs(JobFilter const& filter) const
{
    auto const plan = plan_for(filter);
    if (plan.limit == 0)
        return std::vector<JobSummary> {};
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<std::vector<JobSummary>> {
        ReadTransaction snapshot { connection };
        std::optional<std::int64_t> most;
        if (plan.limit >= 0) {
            // No job is ever deleted, so the greatest id is about their number.
            auto newest = connection.prepare("SELECT COALESCE(MAX(id), 0) FROM job");
            newest->executeStep();
            most = most_ranked(plan.limit, newest->getColumn(0).getInt64());
        }
        // The jobs of statuses other than new are few, and their index holds them side by side.
        auto candidates = plan.few_statuses ? Candidates {} : text_candidates(connection, plan, most);
        std::vector<JobSummary> jobs;
        if (candidates && candidates->empty())
            return jobs;
        std::string ids;
        auto query = connection.prepare(ranked_sql(plan,
            plan.few_statuses ? jobs_of_statuses
                : candidates  ? chosen_jobs
                              : walked_jobs));
        int index = 0;
        if (candidates) {
            ids = fmt::format("[{}]", fmt::join(*candidates, ","));
            query.bind_text_in_place(++index, ids);
        }
        bind_plan(query, plan, index);
        while (query->executeStep())
            jobs.push_back(read_summary(*query));
        return jobs;
    });
}

} // namespace kestrune_core::db
