// How fast the store merges a scan and answers the job list, on realistic postings in real files.
//
// - upsert_jobs of 10,000 new drafts (3 KB descriptions) into a fresh file, then the same 10,000 again
//   (every one a match), against a baseline that inserts the same rows with one prepared INSERT in
//   one transaction: the figure is upsert rows per second as a share of the baseline's.
// - list_jobs (limit 500) over 50,000 jobs of which 10,000 have evaluations: the default filter, a
//   text query and a minimum score, as the median of repeated calls.
//
// Every run writes to a fresh temporary directory, so figures include SQLite's commit to disk.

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

#include <kestrune_core/db.hpp>
#include <kestrune_core/dedup.hpp>

using namespace kestrune_core;
using models::JobDraft;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t batch_size = 10'000;
constexpr std::size_t listed_jobs = 50'000;
constexpr std::size_t evaluated_jobs = 10'000;
constexpr int upsert_runs = 7;
constexpr int list_calls = 60;

class TempDir {
public:
    TempDir()
    {
        auto pattern = (std::filesystem::temp_directory_path() / "kestrune-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    std::filesystem::path file() const { return m_path / "kestrune.db"; }

private:
    std::filesystem::path m_path;
};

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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values[std::min(
        values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

db::Db open_or_die(std::filesystem::path const& file)
{
    auto db = db::Db::open(file);
    if (!db) {
        std::fprintf(stderr, "open failed: %s\n", db.error().message.c_str());
        std::exit(1);
    }
    return std::move(*db);
}

// The floor: the same rows, keys computed beforehand, one prepared INSERT in one transaction on the
// same schema.
double baseline_rows_per_second(std::vector<JobDraft> const& drafts)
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

    TempDir dir;
    open_or_die(dir.file());
    SQLite::Database database { dir.file().string(), SQLite::OPEN_READWRITE, 5'000 };
    // The same connection settings as the store's own connections.
    database.exec("PRAGMA journal_mode = WAL");
    database.exec("PRAGMA foreign_keys = ON");
    auto const now = Timestamp::now().to_store_text();

    auto start = Clock::now();
    SQLite::Statement insert { database,
        "INSERT INTO job (dedup_key, url, canonical_url, source, board, external_id, company, title, "
        "location, "
        "remote, employment_type, department, description, salary_min, salary_max, salary_currency, "
        "salary_period, "
        "posted_at, first_seen_at, last_seen_at, status, status_at) "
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
    return static_cast<double>(drafts.size()) / seconds_since(start);
}

struct UpsertFigures {
    double new_rows_per_second;
    double matched_rows_per_second;
};

UpsertFigures upsert_rows_per_second(std::vector<JobDraft> const& drafts)
{
    TempDir dir;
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
    if (!first || !second || first->inserted != drafts.size() || second->updated != drafts.size()) {
        std::fprintf(stderr, "upsert did not merge as expected\n");
        std::exit(1);
    }
    return { static_cast<double>(drafts.size()) / first_seconds,
        static_cast<double>(drafts.size()) / second_seconds };
}

void bench_upserts()
{
    auto const drafts = realistic_drafts(batch_size, 0);
    std::vector<double> baseline, fresh, matched;
    for (int run = 0; run < upsert_runs; ++run) {
        baseline.push_back(baseline_rows_per_second(drafts));
        auto figures = upsert_rows_per_second(drafts);
        fresh.push_back(figures.new_rows_per_second);
        matched.push_back(figures.matched_rows_per_second);
    }
    auto base = median(baseline);
    fmt::print("upsert_jobs, {} drafts of 3 KB, median of {} runs on fresh files\n", batch_size, upsert_runs);
    fmt::print("  baseline (one prepared INSERT, one transaction): {:>9.0f} rows/s\n", base);
    fmt::print("  upsert_jobs, all new:                            {:>9.0f} rows/s  ratio {:.2f}\n",
        median(fresh), median(fresh) / base);
    fmt::print("  upsert_jobs, all matches:                        {:>9.0f} rows/s  ratio {:.2f}\n",
        median(matched), median(matched) / base);
}

void bench_list()
{
    TempDir dir;
    auto db = open_or_die(dir.file());
    for (std::size_t offset = 0; offset < listed_jobs; offset += batch_size) {
        if (!db.upsert_jobs(realistic_drafts(batch_size, offset))) {
            std::fprintf(stderr, "filling the store failed\n");
            std::exit(1);
        }
    }
    {
        // Evaluations are written directly in one transaction: the figure is about reading them.
        SQLite::Database database { dir.file().string(), SQLite::OPEN_READWRITE, 5'000 };
        database.exec("BEGIN");
        SQLite::Statement insert { database,
            "INSERT INTO evaluation (job_id, profile_version, score, band, payload, model, input_tokens, "
            "output_tokens, created_at) VALUES (?, 1, ?, ?, '{}', 'model', 1000, 200, ?)" };
        std::mt19937 random { 11 };
        for (std::size_t i = 0; i < evaluated_jobs; ++i) {
            auto job = static_cast<std::int64_t>(1 + (i * 5) % listed_jobs);
            bool gated = random() % 10 == 0;
            insert.bind(1, job);
            if (gated)
                insert.bind(2);
            else
                insert.bind(2, static_cast<double>(random() % 1000) / 10.0);
            insert.bind(3, gated ? "Ineligible" : "Good Fit");
            insert.bind(4,
                Timestamp::from_unix_seconds(1'767'225'600 + static_cast<std::int64_t>(i)).to_store_text());
            insert.exec();
            insert.reset();
        }
        database.exec("COMMIT");
    }

    struct Case {
        char const* name;
        models::JobFilter filter;
    };
    models::JobFilter text_query;
    text_query.query = "engineer";
    models::JobFilter min_score;
    min_score.min_score = 70.0;
    Case const cases[] = { { "default filter", {} }, { "text query \"engineer\"", text_query },
        { "min_score 70", min_score } };

    fmt::print("list_jobs (limit 500) over {} jobs, {} with evaluations, {} calls each\n", listed_jobs,
        evaluated_jobs, list_calls);
    for (auto const& c : cases) {
        std::vector<double> milliseconds;
        std::size_t rows = 0;
        for (int call = 0; call < list_calls; ++call) {
            auto start = Clock::now();
            auto jobs = db.list_jobs(c.filter);
            milliseconds.push_back(seconds_since(start) * 1'000.0);
            if (!jobs) {
                std::fprintf(stderr, "list_jobs failed: %s\n", jobs.error().message.c_str());
                std::exit(1);
            }
            rows = jobs->size();
        }
        fmt::print("  {:<24} median {:>7.2f} ms  p90 {:>7.2f} ms  ({} rows)\n", c.name, median(milliseconds),
            percentile(milliseconds, 0.9), rows);
    }
}

} // namespace

int main()
{
    bench_upserts();
    bench_list();
}
