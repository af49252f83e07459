// How fast the store merges a scan and answers its reads, on realistic postings in real files.
//
// - upsert_jobs of 10,000 new drafts (3 KB descriptions) into a fresh file, then the same 10,000 again
//   (every one a match), each against a baseline run just before it that inserts the same rows with one
//   prepared INSERT in one transaction into a fresh file: the figure is the pair's ratio of rows per
//   second, on a file on disk and on a RAM disk (/dev/shm), so the disk's noise and the store's own cost
//   can be told apart.
// - A store as use leaves it, of the size asked for (a year of use is about 50,000 jobs): a fifth of
//   the jobs evaluated twice (evaluations with 2 KB payloads), AI calls for a tenth of them, up to 300
//   postings awaiting follow-up with their touches. Over it: list_jobs with each filter the views send,
//   texts from common to rare and of one and two characters included, against the aim of 25 ms, with
//   the single statement that ranks every matching job (on the schema it was written for) beside it,
//   get_job, the follow-up selects, token_usage, and finally a scan's merge of 10,000 drafts, half of
//   them already stored.
//
//     bench_store [jobs ...]     store sizes, such as 5k 50k 200k; 50k when none is given
//
// Every figure is printed with its aim beside it, as min / median / max. Runs are few and short: the
// machine is shared, so the ratios measured side by side in one run count more than absolute times.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <kestrune_core/db.hpp>
#include <kestrune_core/dedup.hpp>
#include <kestrune_core_testing/temp_dir.hpp>

#include "statistics.hpp"

using kestrune_bench::load_text;
using kestrune_bench::median;
using kestrune_bench::spread;
using kestrune_bench::Spread;
using kestrune_core_testing::TempDir;
using namespace kestrune_core;
using models::JobDraft;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t batch_size = 10'000;
constexpr int upsert_runs = 5;
constexpr int list_calls = 21;
// The single statement the list is compared with reads every matching job: a few calls tell its time.
constexpr int before_calls = 3;
// Every list query a view makes answers within this, at any store size up to 200,000 jobs (median).
constexpr double list_aim_ms = 25;
constexpr int point_reads = 200;

// Postings shaped like what the sources deliver: varied companies and titles, links with tracking
// parameters, salaries and posting dates on some, descriptions of about 3 KB of prose.
std::vector<JobDraft> realistic_drafts(std::size_t count, std::size_t offset)
{
    static char const* const companies[] = { "Acme Corp.", "Globex", "Initech GmbH", "Zürich Analytics AG",
        "Société Générale", "Straße & Partner", "Umbrella Health", "Łódź Tech", "Stark Industries",
        "Wayne Enterprises", "Hooli", "Pied Piper", "Massive Dynamic", "Soylent", "Cyberdyne Systems",
        "Tyrell Corporation" };
    static char const* const titles[]
        = { "Senior Data Engineer (Remote)", "Staff Software Engineer, Payments", "Product Manager - Growth",
              "Frontend Developer (React/TypeScript)", "Site Reliability Engineer II",
              "Ingénieur logiciel backend", "Head of Customer Success, EMEA", "Machine Learning Engineer",
              "DevOps Engineer – Kubernetes", "Sales / B2B Lead", "Technical Writer", "Security Analyst" };
    static char const* const locations[] = { "Berlin, Germany", "Remote", "London, UK", "Lisbon",
        "New York, NY", "Copenhagen", "Stockholm", "Remote (EU)", "Paris, France", "" };
    static char const* const link_shapes[] = {
        "https://boards.greenhouse.io/{0}/jobs/{1}?gh_src=abc123&utm_source=linkedin",
        "https://jobs.lever.co/{0}/{2}-{1}/?lever-source=LinkedIn",
        "https://WWW.{0}.com/careers/jobs/{1}/#apply",
        "https://{0}.wd5.myworkdayjobs.com/en-US/External/job/Berlin/Engineer_R{1}?source=Careers",
        "https://jobs.ashbyhq.com/{0}/{2}-8d3f-4c1b-{1}",
    };
    static char const* const words[] = { "we", "build", "reliable", "systems", "for", "customers", "across",
        "Europe", "and", "the", "team", "owns", "services", "data", "pipelines", "with", "care", "you",
        "will", "design", "review", "ship", "features", "in", "close", "collaboration", "product",
        "experience", "required", "years", "of", "Python", "Go", "Kubernetes", "PostgreSQL", "benefits",
        "include", "flexible", "hours", "learning" };

    std::mt19937 random { static_cast<unsigned>(offset + 7) };
    std::vector<JobDraft> drafts;
    drafts.reserve(count);
    for (std::size_t n = 0; n < count; ++n) {
        auto i = offset + n;
        JobDraft draft;
        auto slug = fmt::format("company{}", i % 211);
        draft.url = fmt::format(
            fmt::runtime(link_shapes[i % std::size(link_shapes)]), slug, 4'000'000 + i * 13, "a1b2c3");
        draft.source = "greenhouse";
        draft.board = slug;
        draft.external_id = std::to_string(4'000'000 + i * 13);
        draft.company = fmt::format("{} {}", companies[i % std::size(companies)], i % 211);
        draft.title = fmt::format("{} #{}", titles[(i * 7) % std::size(titles)], i);
        draft.location = locations[i % std::size(locations)];
        draft.remote = i % 3 == 0;
        if (i % 4 == 0)
            draft.employment_type = "Full-time";
        if (i % 5 == 0)
            draft.department = "Engineering";
        while (draft.description.size() < 3'000) {
            draft.description += words[random() % std::size(words)];
            draft.description += random() % 12 == 0 ? ". " : " ";
        }
        if (i % 2 == 0)
            draft.salary = models::Salary { 50'000.0 + static_cast<double>(i % 50) * 1'000.0, 90'000.0, "EUR",
                "year" };
        if (i % 3 != 2)
            draft.posted_at = Timestamp::from_unix_seconds(1'767'225'600 + static_cast<std::int64_t>(i) * 37);
        drafts.push_back(std::move(draft));
    }
    return drafts;
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double milliseconds_since(Clock::time_point start)
{
    return seconds_since(start) * 1'000.0;
}

[[noreturn]] void die(std::string const& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

db::Db open_or_die(std::filesystem::path const& file)
{
    auto db = db::Db::open(file);
    if (!db)
        die("open failed: " + db.error().message);
    return std::move(*db);
}

template<class T> T or_die(db::DbResult<T> result, char const* what)
{
    if (!result)
        die(fmt::format("{} failed: {}", what, result.error().message));
    return std::move(*result);
}

// A connection of its own to the store's file, with the store's own connection settings, for the
// statements measured beside the store.
std::unique_ptr<SQLite::Database> raw_connection(std::filesystem::path const& file)
{
    auto database = std::make_unique<SQLite::Database>(file.string(), SQLite::OPEN_READWRITE, 5'000);
    database->exec("PRAGMA journal_mode = WAL");
    database->exec("PRAGMA foreign_keys = ON");
    return database;
}

// The floor: the same rows, keys computed beforehand, one prepared INSERT in one transaction on the
// store's schema, its triggers included, through `database`; with `roll_back` the rows are taken out
// again afterwards, so the store stays as it was.
double insert_rows_per_second(
    SQLite::Database& database, std::vector<JobDraft> const& drafts, bool roll_back = false)
{
    struct Row {
        std::string key;
        std::string canonical;
        std::optional<std::string> posted_at;
    };
    std::vector<Row> rows;
    for (auto const& draft : drafts)
        rows.push_back(
            { dedup::job_key(draft.company, draft.title, draft.url), dedup::canonical_url(draft.url),
                draft.posted_at ? std::optional { draft.posted_at->to_store_text() } : std::nullopt });

    auto const now = Timestamp::now().to_store_text();

    auto start = Clock::now();
    SQLite::Statement insert { database,
        "INSERT INTO job (dedup_key, url, canonical_url, source, board, external_id, company, title, "
        "location, remote, employment_type, department, description, salary_min, salary_max, "
        "salary_currency, salary_period, posted_at, first_seen_at, last_seen_at, status, status_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'new', ?)" };
    database.exec("BEGIN IMMEDIATE");
    auto bind_optional = [&](int index, std::optional<std::string> const& text) {
        if (text)
            insert.bindNoCopy(index, *text);
        else
            insert.bind(index);
    };
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        auto const& draft = drafts[i];
        insert.bindNoCopy(1, rows[i].key);
        insert.bindNoCopy(2, draft.url);
        insert.bindNoCopy(3, rows[i].canonical);
        insert.bindNoCopy(4, draft.source);
        bind_optional(5, draft.board);
        bind_optional(6, draft.external_id);
        insert.bindNoCopy(7, draft.company);
        insert.bindNoCopy(8, draft.title);
        insert.bindNoCopy(9, draft.location);
        insert.bind(10, draft.remote ? 1 : 0);
        bind_optional(11, draft.employment_type);
        bind_optional(12, draft.department);
        insert.bindNoCopy(13, draft.description);
        if (draft.salary) {
            insert.bind(14, *draft.salary->min);
            insert.bind(15, *draft.salary->max);
            bind_optional(16, draft.salary->currency);
            bind_optional(17, draft.salary->period);
        } else {
            for (int index = 14; index <= 17; ++index)
                insert.bind(index);
        }
        bind_optional(18, rows[i].posted_at);
        insert.bindNoCopy(19, now);
        insert.bindNoCopy(20, now);
        insert.bindNoCopy(21, now);
        insert.exec();
        insert.reset();
    }
    database.exec("COMMIT");
    auto const rate = static_cast<double>(drafts.size()) / seconds_since(start);
    if (roll_back) {
        SQLite::Statement remove { database, "DELETE FROM job WHERE dedup_key = ?" };
        database.exec("BEGIN IMMEDIATE");
        for (auto const& row : rows) {
            remove.bindNoCopy(1, row.key);
            remove.exec();
            remove.reset();
        }
        database.exec("COMMIT");
    }
    return rate;
}

// The same floor into a fresh file.
double baseline_rows_per_second(std::vector<JobDraft> const& drafts, std::filesystem::path const& root)
{
    TempDir dir { "kestrune-bench", root };
    open_or_die(dir.file());
    auto database = raw_connection(dir.file());
    return insert_rows_per_second(*database, drafts);
}

struct UpsertFigures {
    double new_rows_per_second;
    double matched_rows_per_second;
};

UpsertFigures upsert_rows_per_second(std::vector<JobDraft> const& drafts, std::filesystem::path const& root)
{
    TempDir dir { "kestrune-bench", root };
    auto db = open_or_die(dir.file());
    // A scan hands its drafts over; the copies are made before the clock starts.
    auto first_batch = drafts;
    auto second_batch = drafts;
    auto start = Clock::now();
    auto first = db.upsert_jobs(std::move(first_batch));
    auto first_seconds = seconds_since(start);
    start = Clock::now();
    auto second = db.upsert_jobs(std::move(second_batch));
    auto second_seconds = seconds_since(start);
    if (!first || !second || first->inserted != drafts.size() || second->updated != drafts.size())
        die("upsert did not merge as expected");
    return { static_cast<double>(drafts.size()) / first_seconds,
        static_cast<double>(drafts.size()) / second_seconds };
}

constexpr double upsert_aim = 0.8;

// Returns the median baseline rows per second on disk, the yardstick of the merge into a full store.
double bench_upserts()
{
    auto const drafts = realistic_drafts(batch_size, 0);
    fmt::print("upsert_jobs, {} drafts of 3 KB; each upsert's ratio to the plain insert run just before "
               "it, min / median / max of {} pairs\n",
        batch_size, upsert_runs);
    double disk_baseline = 0;
    struct Place {
        char const* name;
        std::filesystem::path root;
    };
    std::vector<Place> places = { { "file on disk", std::filesystem::temp_directory_path() } };
    if (std::filesystem::is_directory("/dev/shm"))
        places.push_back({ "RAM disk /dev/shm", "/dev/shm" });
    for (auto const& place : places) {
        std::vector<double> baselines, fresh, matched;
        for (int run = 0; run < upsert_runs; ++run) {
            auto baseline = baseline_rows_per_second(drafts, place.root);
            auto figures = upsert_rows_per_second(drafts, place.root);
            baselines.push_back(baseline);
            fresh.push_back(figures.new_rows_per_second / baseline);
            matched.push_back(figures.matched_rows_per_second / baseline);
        }
        auto base = spread(baselines);
        auto all_new = spread(fresh);
        auto all_matches = spread(matched);
        if (disk_baseline == 0)
            disk_baseline = base.median;
        fmt::print(
            "  {}: baseline {:.0f} / {:.0f} / {:.0f} rows/s\n", place.name, base.min, base.median, base.max);
        fmt::print("    all new      ratio {:.2f} / {:.2f} / {:.2f}   aim: median >= {:.2f}   {}\n",
            all_new.min, all_new.median, all_new.max, upsert_aim, load_text());
        fmt::print("    all matches  ratio {:.2f} / {:.2f} / {:.2f}   aim: median >= {:.2f}   {}\n",
            all_matches.min, all_matches.median, all_matches.max, upsert_aim, load_text());
    }
    return disk_baseline;
}

// What a store of a given size holds besides its jobs.
struct StoreShape {
    std::size_t jobs;
    std::size_t evaluated_jobs;
    std::size_t ai_calls;
    std::size_t follow_up_jobs;

    explicit StoreShape(std::size_t size)
        : jobs(size)
        , evaluated_jobs(size / 5)
        , ai_calls(size / 10)
        , follow_up_jobs(std::min<std::size_t>(300, size / 10))
    { }
};

// Fills a store the way use leaves it (see the top of the file).
void fill_store(db::Db const& db, std::filesystem::path const& file, StoreShape const& shape)
{
    auto const listed_jobs = shape.jobs;
    for (std::size_t offset = 0; offset < listed_jobs; offset += batch_size)
        or_die(db.upsert_jobs(realistic_drafts(std::min(batch_size, listed_jobs - offset), offset)),
            "filling the store");

    auto database = raw_connection(file);
    database->exec("BEGIN");
    // An evaluation's payload is the AI's structured answer: about 2 KB of JSON.
    std::string payload = R"({"gates":{"eligibility":{"verdict":"PASS","note":"ok"}},"dimensions":{)";
    while (payload.size() < 2'000)
        payload
            += R"("technical":{"score":71.0,"rationale":"Solid match on the core stack and then some."},)";
    payload += R"("end":true}})";
    SQLite::Statement evaluation { *database,
        "INSERT INTO evaluation (job_id, profile_version, score, band, payload, model, input_tokens, "
        "output_tokens, created_at) VALUES (?, 1, ?, ?, ?, ?, 3000, 600, ?)" };
    char const* const models[] = { "claude-sonnet", "gpt-4o", "llama3" };
    std::mt19937 random { 11 };
    // Each evaluated job twice: a first look, and a newer one after a profile change, which decides.
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < shape.evaluated_jobs; ++i) {
            auto job = static_cast<std::int64_t>(1 + (i * 5) % listed_jobs);
            bool gated = random() % 10 == 0;
            evaluation.bind(1, job);
            if (gated)
                evaluation.bind(2);
            else
                evaluation.bind(2, static_cast<double>(random() % 1000) / 10.0);
            evaluation.bind(3, gated ? "Ineligible" : "Good Fit");
            evaluation.bindNoCopy(4, payload);
            evaluation.bind(5, models[i % std::size(models)]);
            evaluation.bind(6,
                Timestamp::from_unix_seconds(
                    1'767'225'600 + static_cast<std::int64_t>(round * shape.evaluated_jobs + i) * 60)
                    .to_store_text());
            evaluation.exec();
            evaluation.reset();
        }
    }
    SQLite::Statement call { *database,
        "INSERT INTO ai_call (kind, job_id, model, input_tokens, output_tokens, created_at) VALUES (?, ?, ?, "
        "2500, 900, ?)" };
    for (std::size_t i = 0; i < shape.ai_calls; ++i) {
        call.bind(1, i % 2 == 0 ? "cover_letter" : "tailor");
        call.bind(2, static_cast<std::int64_t>(1 + (i * 5) % listed_jobs));
        call.bind(3, models[i % std::size(models)]);
        call.bind(
            4, Timestamp::from_unix_seconds(1'767'225'600 + static_cast<std::int64_t>(i)).to_store_text());
        call.exec();
        call.reset();
    }
    // Some postings moved on; a few hundred await a follow-up, most with a touch or two.
    char const* const waiting[] = { "applied", "responded", "assessment", "interview" };
    SQLite::Statement move { *database, "UPDATE job SET status = ?, status_at = ? WHERE id = ?" };
    SQLite::Statement touch { *database,
        "INSERT INTO follow_up (job_id, kind, channel, note, at) VALUES (?, 'follow_up', 'email', 'sent a "
        "note', ?)" };
    for (std::size_t i = 0; i < shape.follow_up_jobs; ++i) {
        auto job = static_cast<std::int64_t>(1 + (i * 35) % listed_jobs);
        auto at = Timestamp::from_unix_seconds(1'767'225'600 + static_cast<std::int64_t>(i) * 3'600)
                      .to_store_text();
        move.bind(1, waiting[i % std::size(waiting)]);
        move.bind(2, at);
        move.bind(3, job);
        move.exec();
        move.reset();
        for (std::size_t n = 0; n < i % 3; ++n) {
            touch.bind(1, job);
            touch.bind(2, at);
            touch.exec();
            touch.reset();
        }
    }
    database->exec("UPDATE job SET status = 'saved' WHERE id % 40 = 3 AND status = 'new'");
    database->exec("UPDATE job SET status = 'rejected' WHERE id % 40 = 7 AND status = 'new'");
    database->exec("COMMIT");
}

// The statements as they ran before the list's own indexes: the list as one statement with the newest
// evaluation worked out per row, and the usage totals over the union of all rows.
constexpr char const* single_list_statement
    = "SELECT j.id, j.company, j.title, j.location, j.remote, j.source, j.url, j.salary_min, j.salary_max, "
      "j.salary_currency, j.salary_period, j.posted_at, j.first_seen_at, j.status, j.starred, ev.score, "
      "ev.band FROM job j LEFT JOIN (SELECT e.job_id, e.score, e.band FROM evaluation e WHERE e.id = "
      "(SELECT id FROM evaluation WHERE job_id = e.job_id ORDER BY created_at DESC, id DESC LIMIT 1)) ev ON "
      "ev.job_id = j.id WHERE 1 = 1{} ORDER BY ev.score IS NULL, ev.score DESC, COALESCE(j.posted_at, "
      "j.first_seen_at) DESC LIMIT {}";
constexpr char const* usage_statement
    = "SELECT model, COUNT(*) AS n, SUM(input_tokens) AS i, SUM(output_tokens) AS o FROM (\n"
      "SELECT model, input_tokens, output_tokens FROM evaluation\n"
      "UNION ALL SELECT model, input_tokens, output_tokens FROM ai_call\n"
      ") GROUP BY model ORDER BY n DESC";

std::size_t run_all(SQLite::Statement& statement)
{
    std::size_t rows = 0;
    while (statement.executeStep())
        ++rows;
    statement.reset();
    return rows;
}

std::string aim_text(std::optional<double> aim_ms)
{
    return aim_ms ? fmt::format("aim: median < {:g} ms", *aim_ms) : std::string { "no aim of its own" };
}

std::string spread_text(std::vector<double> const& values, char const* format = "{:.2f}")
{
    auto [low, middle, high] = spread(values);
    return fmt::format("{} / {} / {}", fmt::format(fmt::runtime(format), low),
        fmt::format(fmt::runtime(format), middle), fmt::format(fmt::runtime(format), high));
}

void bench_store_of(std::size_t size, double disk_baseline)
{
    StoreShape const shape { size };
    TempDir dir;
    auto db = open_or_die(dir.file());
    auto const filling = Clock::now();
    fill_store(db, dir.file(), shape);
    auto const filled_seconds = seconds_since(filling);

    // The earlier statements run on a connection of their own inside a transaction that drops the
    // indexes added since, so they meet the schema they were written for; it is rolled back at the end.
    auto earlier = raw_connection(dir.file());
    earlier->exec("BEGIN");
    earlier->exec("DROP INDEX evaluation_newest_idx; DROP INDEX evaluation_usage_idx; DROP INDEX "
                  "ai_call_usage_idx; DROP INDEX job_list_idx; DROP INDEX job_pick_idx; DROP INDEX "
                  "job_status_list_idx");

    // The list queries the views make, each with the filter a view sends: Discover's three tabs (new
    // postings, the shortlist of saved and evaluated ones, all), with and without a text and remote only,
    // 400 rows; the command menu's text query, 8 rows, from two characters on; whether there are any jobs
    // at all; the pipeline board's statuses, 2,000 rows; the documents' job picker, 300 rows.
    //
    // The texts go from common to rare: "engineer" is in 5 of the 12 titles, "Zürich" in one company of
    // 16, "Initech GmbH 1" in 111 of its 211 numbered offices, "Initech GmbH 42" in one (about one job in
    // 3,400), "#1234" in about a dozen titles, and the number of one job in the middle of the store in
    // that job's title alone at any store size (the numbers ten times as large are past the store's end);
    // "e" is one character in nearly every job, "Zü" two in the Zürich company's, and "xq" two in none.
    using status::Status;
    struct Case {
        std::string name;
        models::JobFilter filter;
    };
    std::vector<Case> cases;
    auto const rare_number = fmt::format("#{}", shape.jobs / 2 + 7);
    std::vector<std::string> const texts = { "", "engineer", "Zürich", "Initech GmbH 1", "Initech GmbH 42",
        "#1234", rare_number, "e", "Zü", "xq" };
    struct Tab {
        char const* name;
        std::optional<std::vector<Status>> statuses;
    };
    std::vector<Tab> const tabs = { { "Discover, new", std::vector<Status> { Status::New } },
        { "Discover, shortlist", std::vector<Status> { Status::Saved, Status::Evaluated } },
        { "Discover, all", std::nullopt } };
    for (auto const& tab : tabs) {
        for (auto const& text : texts) {
            for (bool remote : { false, true }) {
                models::JobFilter filter;
                filter.statuses = tab.statuses;
                if (!text.empty())
                    filter.query = text;
                filter.remote_only = remote;
                filter.limit = 400;
                cases.push_back(
                    { fmt::format("{}{}{}", tab.name, text.empty() ? "" : fmt::format(" \"{}\"", text),
                          remote ? ", remote" : ""),
                        filter });
            }
        }
    }
    for (auto const& text : texts) {
        if (text.empty() || text == "e")
            continue;
        models::JobFilter filter;
        filter.query = text;
        filter.limit = 8;
        cases.push_back({ fmt::format("command menu \"{}\"", text), filter });
    }
    {
        models::JobFilter filter;
        filter.limit = 1;
        cases.push_back({ "any jobs at all", filter });
    }
    {
        models::JobFilter filter;
        filter.statuses = std::vector<Status> { Status::Saved, Status::Evaluated, Status::Applied,
            Status::Responded, Status::Assessment, Status::Interview, Status::Offer, Status::Hired,
            Status::Rejected, Status::Discarded, Status::Skip };
        filter.limit = 2000;
        cases.push_back({ "pipeline board", filter });
    }
    {
        models::JobFilter filter;
        filter.statuses = std::vector<Status> { Status::Saved, Status::Evaluated, Status::Applied,
            Status::Responded, Status::Assessment, Status::Interview, Status::Offer };
        filter.limit = 300;
        cases.push_back({ "documents' job picker", filter });
    }
    // The same filter as a condition of the single statement.
    auto condition_of = [](models::JobFilter const& filter) {
        std::string condition;
        if (filter.statuses && !filter.statuses->empty()) {
            std::vector<std::string> words;
            for (auto status : *filter.statuses)
                words.push_back(fmt::format("'{}'", status.as_str()));
            condition += fmt::format(" AND j.status IN ({})", fmt::join(words, ", "));
        }
        if (filter.query)
            condition
                += fmt::format(" AND (j.title LIKE '%{0}%' ESCAPE '\\' OR j.company LIKE '%{0}%' ESCAPE "
                               "'\\' OR j.location LIKE '%{0}%' ESCAPE '\\')",
                    *filter.query);
        if (filter.remote_only)
            condition += " AND j.remote = 1";
        return condition;
    };

    fmt::print("\nA store of {} jobs ({:.0f} s to fill): {} evaluations of {} jobs, {} AI calls, {} awaiting "
               "follow-up\n",
        shape.jobs, filled_seconds, 2 * shape.evaluated_jobs, shape.evaluated_jobs, shape.ai_calls,
        shape.follow_up_jobs);
    fmt::print("list_jobs with the filters the views send, min / median / max ms of {} calls; the single "
               "statement that ranks every matching job, on the schema it was written for, median of {} "
               "calls, with its rows (the same rows in the same order: \"same\")\n",
        list_calls, before_calls);
    std::size_t over_aim = 0;
    for (auto const& c : cases) {
        SQLite::Statement before { *earlier,
            fmt::format(fmt::runtime(single_list_statement), condition_of(c.filter), *c.filter.limit) };
        std::vector<double> now_ms, before_ms;
        std::vector<std::int64_t> ids, ids_before;
        for (int call = 0; call < list_calls; ++call) {
            auto start = Clock::now();
            auto jobs = or_die(db.list_jobs(c.filter), "list_jobs");
            now_ms.push_back(milliseconds_since(start));
            ids.clear();
            for (auto const& job : jobs)
                ids.push_back(job.id);
            if (call < before_calls) {
                start = Clock::now();
                ids_before.clear();
                while (before.executeStep())
                    ids_before.push_back(before.getColumn(0).getInt64());
                before.reset();
                before_ms.push_back(milliseconds_since(start));
            }
        }
        auto const now = spread(now_ms);
        over_aim += now.median > list_aim_ms ? 1 : 0;
        fmt::print(
            "  {:<44} {:>24} ms ({:>4} rows)   before {:>8.2f} ms {:<9} {:>6.1f}x   aim: median <= {:g} "
            "ms{}   {}\n",
            c.name, spread_text(now_ms), ids.size(), median(before_ms),
            ids == ids_before ? "(same)" : "(DIFFERS)", median(before_ms) / now.median, list_aim_ms,
            now.median > list_aim_ms ? " MISSED" : "", load_text());
    }
    fmt::print("  {} of {} list queries over the aim of {:g} ms\n", over_aim, cases.size(), list_aim_ms);

    // Single reads a view makes on every visit.
    std::mt19937 random { 3 };
    std::vector<std::int64_t> ids;
    for (int i = 0; i < point_reads; ++i)
        ids.push_back(static_cast<std::int64_t>(1 + random() % shape.jobs));
    {
        // One job with its newest evaluation, through the store as a view asks for it: the row is
        // read whole (the description included) and decoded.
        std::vector<double> now_ms;
        for (auto id : ids) {
            auto start = Clock::now();
            or_die(db.get_job(id), "get_job");
            now_ms.push_back(milliseconds_since(start));
        }
        fmt::print("  {:<32} {:>24} ms{:>48}{}   {}\n", "get_job", spread_text(now_ms, "{:.3f}"), "",
            aim_text(1.0), load_text());
    }
    {
        std::vector<double> jobs_ms, touches_ms, usage_ms, usage_before_ms;
        std::size_t waiting = 0;
        SQLite::Statement usage_before { *earlier, usage_statement };
        for (int call = 0; call < list_calls; ++call) {
            auto start = Clock::now();
            waiting = or_die(db.follow_up_jobs(), "follow_up_jobs").size();
            jobs_ms.push_back(milliseconds_since(start));
            start = Clock::now();
            or_die(db.touches(ids[static_cast<std::size_t>(call)]), "touches");
            touches_ms.push_back(milliseconds_since(start));
            start = Clock::now();
            or_die(db.token_usage(), "token_usage");
            usage_ms.push_back(milliseconds_since(start));
            start = Clock::now();
            run_all(usage_before);
            usage_before_ms.push_back(milliseconds_since(start));
        }
        fmt::print("  {:<32} {:>24} ms ({:>3} jobs){:>38}{}   {}\n", "follow_up_jobs", spread_text(jobs_ms),
            waiting, "", aim_text(5.0), load_text());
        fmt::print("  {:<32} {:>24} ms{:>48}{}   {}\n", "touches", spread_text(touches_ms, "{:.3f}"), "",
            aim_text(1.0), load_text());
        fmt::print("  {:<32} {:>24} ms              before {:>8.2f} ms {:>16.1f}x   {}   {}\n", "token_usage",
            spread_text(usage_ms, "{:.3f}"), median(usage_before_ms),
            median(usage_before_ms) / median(usage_ms), aim_text(5.0), load_text());
    }
    earlier->exec("ROLLBACK");
    earlier.reset();

    // New postings merged into the full store, every trigger in place (the text index's among them),
    // each merge beside the plain insert of the same rows into the same store run just before it and
    // taken out again: the pair's ratio of rows per second.
    {
        auto database = raw_connection(dir.file());
        std::vector<double> ratios;
        for (int run = 0; run < upsert_runs; ++run) {
            auto const offset = shape.jobs + batch_size * (1 + static_cast<std::size_t>(run));
            auto drafts = realistic_drafts(batch_size, offset);
            auto const baseline = insert_rows_per_second(*database, drafts, true);
            auto start = Clock::now();
            auto merged = or_die(db.upsert_jobs(std::move(drafts)), "merging new drafts into the full store");
            auto const rate = static_cast<double>(batch_size) / seconds_since(start);
            if (merged.inserted != batch_size)
                die("upsert did not merge as expected");
            ratios.push_back(rate / baseline);
        }
        auto ratios_spread = spread(ratios);
        fmt::print("upsert_jobs of {} new drafts into {} jobs, ratio to the plain insert into the same store "
                   "just before it, min / median / max of {} pairs: {:.2f} / {:.2f} / {:.2f}   aim: median "
                   ">= {:.2f}   {}\n",
            batch_size, shape.jobs, upsert_runs, ratios_spread.min, ratios_spread.median, ratios_spread.max,
            upsert_aim, load_text());
    }

    // A scan's merge into the full store: half the drafts are postings seen before, half are new.
    auto drafts = realistic_drafts(batch_size / 2, 0);
    auto fresh = realistic_drafts(batch_size / 2, shape.jobs);
    std::move(fresh.begin(), fresh.end(), std::back_inserter(drafts));
    auto start = Clock::now();
    auto counts = or_die(db.upsert_jobs(std::move(drafts)), "merging into the full store");
    auto seconds = seconds_since(start);
    auto rate = static_cast<double>(batch_size) / seconds;
    fmt::print(
        "merge of {} drafts ({} new, {} seen) into {} jobs: {:.2f} s, {:.0f} rows/s, ratio {:.2f} to the "
        "fresh-file insert baseline   aim: ratio >= 0.5   {}\n",
        batch_size, counts.inserted, counts.updated, shape.jobs, seconds, rate, rate / disk_baseline,
        load_text());
}

// A store size as given on the command line: a count, with "k" for thousands.
std::size_t parse_size(std::string_view text)
{
    std::size_t scale = 1;
    if (!text.empty() && (text.back() == 'k' || text.back() == 'K')) {
        scale = 1'000;
        text.remove_suffix(1);
    }
    std::size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            die(fmt::format("not a store size: {}", text));
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    if (value * scale < 100)
        die(fmt::format("a store of at least 100 jobs, not {}", text));
    return value * scale;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::size_t> sizes;
    for (int index = 1; index < argc; ++index)
        sizes.push_back(parse_size(argv[index]));
    if (sizes.empty())
        sizes.push_back(50'000);
    auto disk_baseline = bench_upserts();
    for (auto size : sizes)
        bench_store_of(size, disk_baseline);
}
