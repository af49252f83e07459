/*
 * Tests how the store's file is opened, migrated, protected, shared between connections and
 * closed. Tests that need an older or damaged file build it with raw SQLite connections, then hand
 * the path to Db::open and look at the result both through the store and through a second raw
 * connection, so the store's own answers are not the sole evidence. The migrator's list is the
 * shared reference: its scripts, versions and checksums are replayed to build old files and
 * compared with what the migration table recorded. Order matters in these tests: setup connections
 * sit in inner blocks so that they close before the store opens, and threads are joined before
 * their results are read.
 */
#include <array>
#include <atomic>
#include <fstream>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <kestrune_core/hash.hpp>

#include "db_fixture.hpp"

using namespace kestrune_core;
using namespace kestrune_core::db;
using kestrune_test::StoreTest;
using kestrune_test::TempDir;

namespace {

// Takes the first column of the first row. A query that yields no row throws, so callers use
// aggregates or tables known to hold a row.
std::int64_t scalar(SQLite::Database& database, std::string const& sql)
{
    return database.execAndGet(sql).getInt64();
}

// The name is pasted into the SQL text, so it must not contain a quote. Filtering on the type
// keeps an index of the same name from counting as a table.
bool has_table(SQLite::Database& database, std::string const& name)
{
    return scalar(database,
               fmt::format("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = '{}'", name))
        == 1;
}

bool has_column(SQLite::Database& database, std::string const& table, std::string const& column)
{
    return scalar(database,
               fmt::format("SELECT COUNT(*) FROM pragma_table_info('{}') WHERE name = '{}'", table, column))
        == 1;
}

// Builds a file as an earlier build left it: the record table and the first `count` migrations.
void apply_first(std::filesystem::path const& file, std::size_t count)
{
    // SQLite creates the file but not its directory, so the parent of the path must exist already.
    SQLite::Database database { file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE };
    // The journal mode is stored in the file itself, so it outlasts this connection and the store
    // finds a WAL file when it opens it.
    database.exec("PRAGMA journal_mode = WAL");
    // The columns must agree with what the migrator reads back, since Db::open takes this table as
    // the record of what has been applied.
    database.exec(
        fmt::format("CREATE TABLE {} (version BIGINT PRIMARY KEY, description TEXT NOT NULL, "
                    "installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL, "
                    "checksum BLOB NOT NULL, execution_time BIGINT NOT NULL)",
            migration_table));
    // The count is not checked against the list, so it must not exceed the number of migrations in
    // the build. Migrations are taken by position: a count of 3 replays entries 0, 1 and 2.
    for (std::size_t i = 0; i < count; ++i) {
        auto const& migration = migrator().migrations[i];
        database.exec(migration.sql);
        // The execution time is the fixed value 1, which a later test uses to see that an old
        // record was left alone. The installation time comes from the column's default.
        SQLite::Statement insert { database,
            fmt::format("INSERT INTO {} (version, description, success, checksum, execution_time) "
                        "VALUES (?, ?, true, ?, 1)",
                migration_table) };
        insert.bind(1, static_cast<std::int64_t>(migration.version));
        insert.bind(2, migration.description);
        // Passing a pointer and a length binds a blob. The digest is raw bytes, which may include
        // zeros, so it cannot go in as text ended by a zero.
        insert.bind(3, migration.checksum.data(), static_cast<int>(migration.checksum.size()));
        insert.exec();
    }
}

// The outer error only names the step that failed, such as "running migrations"; the reason sits
// in the cause. The placeholder lets a comparison fail with readable text when there is no cause
// to dereference.
std::string cause_of(DbError const& error)
{
    return error.cause ? error.cause->message : std::string { "<none>" };
}

} // namespace

TEST(DbOpen, CreatesMissingDirectoriesAndTheWholeSchema)
{
    TempDir dir;
    // Neither "data" nor "app" exists yet, so the open has to create two levels of directories
    // before SQLite can create the file.
    auto file = dir.path() / "data" / "app" / "kestrune.db";
    auto db = Db::open(file);
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(std::filesystem::exists(file));

    // A separate read-only connection looks at the file while the store is still open, so the
    // checks see what was committed rather than the store's private state.
    SQLite::Database database { file.string(), SQLite::OPEN_READONLY };
    EXPECT_EQ(database.execAndGet("PRAGMA journal_mode").getString(), "wal");

    std::vector<std::string> tables;
    // The filter drops SQLite's own tables and the migration table, which leaves those made by the
    // migration scripts.
    SQLite::Statement table_names { database,
        fmt::format("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' AND "
                    "name <> '{}' "
                    "ORDER BY name",
            migration_table) };
    while (table_names.executeStep())
        tables.push_back(table_names.getColumn(0).getString());
    // The config, data and idx tables under job_search are ones FTS5 creates for its index, so
    // they appear without a statement of their own. The query sorts by name, so a table added by a
    // new migration must be entered here in sorted position.
    EXPECT_EQ(tables,
        (std::vector<std::string> { "ai_call", "board", "cover_letter", "evaluation", "follow_up", "job",
            "job_search", "job_search_config", "job_search_data", "job_search_idx", "job_search_terms",
            "profile", "resume_version", "scan_run", "setting", "status_event", "usage_total" }));

    std::vector<std::string> indexes;
    // Names starting with sqlite_autoindex belong to indexes SQLite makes for UNIQUE and PRIMARY
    // KEY constraints. Leaving them out keeps the list to indexes created by name.
    SQLite::Statement index_names { database,
        "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_autoindex%' ORDER BY "
        "name" };
    while (index_names.executeStep())
        indexes.push_back(index_names.getColumn(0).getString());
    EXPECT_EQ(indexes,
        (std::vector<std::string> { "ai_call_usage_idx", "cover_letter_job_idx", "evaluation_job_idx",
            "evaluation_newest_idx", "evaluation_usage_idx", "follow_up_job_idx", "job_canonical_url_idx",
            "job_company_idx", "job_list_idx", "job_pick_idx", "job_status_idx", "job_status_list_idx",
            "resume_version_job_idx", "status_event_job_idx" }));

    SQLite::Statement records { database,
        fmt::format("SELECT version, description, success, checksum, execution_time FROM {} ORDER BY version",
            migration_table) };
    std::vector<std::string> descriptions;
    std::size_t index = 0;
    while (records.executeStep()) {
        // Stops the test before the lookup below runs past the migration list if the file holds
        // more records than the build has migrations. Too few records show up in the comparison of
        // descriptions after the loop.
        ASSERT_LT(index, migrator().migrations.size());
        auto const& migration = migrator().migrations[index++];
        EXPECT_EQ(records.getColumn(0).getInt64(), migration.version);
        descriptions.push_back(records.getColumn(1).getString());
        EXPECT_EQ(records.getColumn(2).getInt(), 1);
        // The column's blob pointer is valid only until the statement moves on, so the bytes are
        // copied at once. The explicit length keeps zero bytes inside the digest.
        auto checksum = records.getColumn(3);
        std::string stored { static_cast<char const*>(checksum.getBlob()),
            static_cast<std::size_t>(checksum.getBytes()) };
        EXPECT_EQ(stored, migration.checksum);
        // The duration differs from run to run, so just its sign can be checked.
        EXPECT_GE(records.getColumn(4).getInt64(), 0);
    }
    EXPECT_EQ(descriptions,
        (std::vector<std::string> { "init", "resume", "cover letter", "follow up", "list indexes",
            "text search", "usage totals", "job list" }));
}

// Every file that applied a shipped migration keeps its digest and refuses to open when the build's
// script differs: an edit to a shipped script, even in spacing, must fail here first.
TEST(DbOpen, ShippedMigrationsKeepTheirDigests)
{
    // The position in this list stands for the version: entry 0 is version 1. A new migration adds
    // its digest at the end, and the entries before it stay as they are.
    std::vector<std::string> const shipped = {
        // version 1
        "749f81f7beb6b6bf0aa92ee29f2afa90bc6cb9e318b2846867155fc804d92951132a46ae4b6c4c089686ab13c888e4c3",
        // version 2
        "8c72f74b26f5c3f789ddaedce0fc5997176b4298701645609a0a71e58b35baea76602083760c1b019494c2a66dc9eff8",
        // version 3
        "36380bc29b1784fbb2d5001d15ebc4148bb25c8d1046ddcdd1be38cb99c45ce8713b911a47cb32073b24eee1b7fcd70c",
        // version 4
        "d9bd6d6d7f062b5ccf47be483c0590c425f0b6cc13ed0e3c7ac2498604481ce788c4b1e3b6ed26db2c62b2ca05aa58ca",
        // version 5 (indexes for the job list and the usage totals)
        "f713007e35dc81b0c10ba0cafe57ea0adc248c53d79445dccb3e70724aaf7ffa374040d7376b500ce106e9daf268a778",
        // version 6 (the job list's text index)
        "8e4b50ea9d503a0a430330d97a1e430258e9e3ded0b5ec9db223decb7f32b06e58aba45d83d417275ae7158820779608",
        // version 7 (the usage totals per model)
        "029641769d13e49e3c5a07ac388f068d28f69c4d58c744fe1cef4284747b1994e5340e3acf1ebc367fd811d937e76a5b",
        // version 8 (the job list's newest evaluations, its ranking index and its text index's terms)
        "7bd35709dae7bf12d5aea584ff70c2ad28fa5f3b32421fbf3b1762218c1f12dbaeb53e634c62980eda4137092a5d8961",
    };
    std::vector<std::string> built;
    for (auto const& migration : migrator().migrations) {
        // Ties the checksum the migrator carries to the script text itself. Without this, the
        // fixed list below would pin the checksums but not the SQL that runs.
        EXPECT_EQ(migration.checksum, hash::sha384(migration.sql)) << migration.version;
        std::string hex;
        // Each byte becomes two lower-case digits with a leading zero where needed, so 0x0a gives
        // "0a" and the 48 bytes of a SHA-384 digest give 96 characters.
        for (unsigned char byte : migration.checksum)
            hex += fmt::format("{:02x}", byte);
        built.push_back(hex);
    }
    EXPECT_EQ(built, shipped);
}

// Two instances started together on a new file both start: each applies a migration only if the other
// has not, decided under the write lock.
TEST(DbOpen, TwoInstancesOnANewFileBothStart)
{
    // How the two opens interleave is up to the scheduler, so the race is run eight times, each on
    // a new directory and file.
    for (int round = 0; round < 8; ++round) {
        TempDir dir;
        auto path = dir.path() / "new" / "kestrune.db";
        std::atomic<int> ready { 0 };
        // Each thread fills its own slot and touches no other, so the array needs no lock. The
        // optionals stay empty until then.
        std::array<std::optional<DbResult<Db>>, 2> opened;
        std::vector<std::thread> instances;
        for (auto& result : opened) {
            // The slot's address is captured by value because the loop's reference goes out of
            // scope after each pass, while the array element it names lives until the threads are
            // joined.
            instances.emplace_back([&ready, &path, slot = &result] {
                ++ready;
                // Holds each thread until both have counted themselves in, so the two opens begin
                // as close together as possible. Starting a thread takes long enough that the
                // first could otherwise finish before the second begins.
                while (ready < 2)
                    std::this_thread::yield();
                *slot = Db::open(path);
            });
        }
        for (auto& instance : instances)
            instance.join();
        // The first dereference opens the optional and the test is on the result inside it. The
        // streamed text is evaluated only when the assertion fails, so error() is not called on a
        // success.
        for (auto const& result : opened)
            ASSERT_TRUE(*result) << "round " << round << ": " << result->error().display() << ": "
                                 << (result->error().cause ? result->error().cause->message : "");
        SQLite::Database database { path.string() };
        // One record per migration shows that neither instance skipped a script because the other
        // was at work on it.
        EXPECT_EQ(scalar(database, fmt::format("SELECT COUNT(*) FROM {}", migration_table)),
            static_cast<std::int64_t>(migrator().migrations.size()));
    }
}

TEST(DbOpen, ReopeningAMigratedFileChangesNothing)
{
    TempDir dir;
    auto file = dir.path() / "kestrune.db";
    {
        // The first store lives in this block, so it is closed before the records are read and the
        // file is opened again.
        auto db = Db::open(file);
        ASSERT_TRUE(db) << db.error().message;
        ASSERT_TRUE(db->set_setting("ai_config", "{}"));
    }
    // Joins the version, installation time and duration of all records into one string, so a row
    // that was added, removed or rewritten by the second open shows as a difference.
    auto records = [&] {
        SQLite::Database database { file.string(), SQLite::OPEN_READONLY };
        SQLite::Statement query { database,
            fmt::format("SELECT group_concat(version || installed_on || execution_time, ';') FROM {}",
                migration_table) };
        query.executeStep();
        return query.getColumn(0).getString();
    };
    auto before = records();
    auto again = Db::open(file);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(records(), before);
    EXPECT_EQ(again->get_setting("ai_config").value(), "{}");
}

TEST(DbOpen, AFileOfAnEarlierVersionGainsOnlyTheMissingMigrations)
{
    TempDir dir;
    auto file = dir.path() / "kestrune.db";
    // With versions 1 to 3 recorded, the open has to start at version 4, the one that brings the
    // follow-up table and columns.
    apply_first(file, 3);
    {
        SQLite::Database database { file.string(), SQLite::OPEN_READWRITE };
        // The row goes in before the follow-up columns exist, so the checks below show what the
        // migration gives to rows already stored: 0 for follow_up_off and NULL for the other two.
        database.exec(
            "INSERT INTO job (dedup_key, url, canonical_url, source, company, title, first_seen_at, "
            "last_seen_at, status_at) VALUES ('k', 'u', 'u', 'manual', 'Acme', 'Dev', 't', 't', 't')");
    }
    auto db = Db::open(file);
    ASSERT_TRUE(db) << db.error().message;

    SQLite::Database database { file.string(), SQLite::OPEN_READONLY };
    EXPECT_TRUE(has_table(database, "follow_up"));
    EXPECT_EQ(scalar(database, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'follow_up_job_idx'"), 1);
    EXPECT_EQ(scalar(database, "SELECT follow_up_off FROM job"), 0);
    EXPECT_EQ(scalar(database,
                  "SELECT COUNT(*) FROM job WHERE follow_up_snooze IS NULL AND follow_up_notified IS NULL"),
        1);
    EXPECT_EQ(scalar(database, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'job_list_idx'"), 1);
    EXPECT_EQ(scalar(database, fmt::format("SELECT COUNT(*) FROM {}", migration_table)),
        static_cast<std::int64_t>(migrator().migrations.size()));
    // Migrations applied earlier keep their records.
    EXPECT_EQ(
        scalar(database, fmt::format("SELECT execution_time FROM {} WHERE version = 1", migration_table)), 1);
}

TEST(DbOpen, AStoreOfTheFirstFourVersionsGainsTheListIndexesAndKeepsItsRows)
{
    TempDir dir;
    auto file = dir.path() / "kestrune.db";
    apply_first(file, 4);
    {
        SQLite::Database database { file.string(), SQLite::OPEN_READWRITE };
        // The job is the first row of a new table and so gets id 1, which the evaluation refers
        // to. Both statements run in one exec call.
        database.exec(
            "INSERT INTO job (dedup_key, url, canonical_url, source, company, title, first_seen_at, "
            "last_seen_at, status_at) VALUES ('k', 'u', 'u', 'manual', 'Acme', 'Dev', 't', 't', 't');"
            "INSERT INTO evaluation (job_id, profile_version, score, band, payload, model, created_at) "
            "VALUES "
            "(1, 1, 80.0, 'Strong Fit', '{}', 'm', 't')");
    }
    auto db = Db::open(file);
    // Reports the cause because the outer error of a failed migration says no more than which step
    // it was.
    ASSERT_TRUE(db) << cause_of(db.error());
    auto jobs = db->list_jobs({}).value();
    ASSERT_EQ(jobs.size(), 1u);
    // The score is read through the list, which shows that the old evaluation is still joined to
    // its job after the later migrations changed how the list is served.
    EXPECT_EQ(jobs[0].score, 80.0);
    SQLite::Database database { file.string(), SQLite::OPEN_READONLY };
    EXPECT_EQ(scalar(database,
                  "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                  "('evaluation_newest_idx', 'evaluation_usage_idx', 'job_list_idx', 'job_pick_idx')"),
        4);
    EXPECT_EQ(scalar(database, fmt::format("SELECT MAX(version) FROM {}", migration_table)),
        migrator().migrations.back().version);
}

// A store of the first five versions gains the text index over the jobs it holds and the usage
// totals over the calls it recorded, and both answer as the full reads did.
TEST(DbOpen, AStoreOfTheFirstFiveVersionsGainsTheTextIndexAndTheUsageTotals)
{
    TempDir dir;
    auto file = dir.path() / "kestrune.db";
    apply_first(file, 5);
    {
        SQLite::Database database { file.string(), SQLite::OPEN_READWRITE };
        // SQLite sets foreign key enforcement per connection, and by default it is off. Turning it
        // on makes the rows below obey the references the store relies on.
        database.exec("PRAGMA foreign_keys = ON");
        char const* const titles[]
            = { "Data Engineer", "Ingénieur Zürich", "Analyst", "Senior DATA engineer" };
        // Ids start at 1, so index i becomes job i + 1. "Zürich" stands in the title of job 2 and
        // in the location of job 3, so one search can show that both columns are covered.
        for (int i = 0; i < 4; ++i) {
            kestrune_core_testing::JobRow row;
            row.title = titles[i];
            row.name = std::to_string(i);
            row.location = i == 2 ? "Zürich" : "Berlin";
            kestrune_core_testing::insert_job_row(database, row);
        }
        // Model "big" has one evaluation of 100 and 10 tokens and two calls of 1000 and 100, and
        // 2000 and 200. The totals expected below are therefore 3 uses, 3100 in and 310 out. The
        // call without a job counts too.
        database.exec(
            "INSERT INTO evaluation (job_id, profile_version, score, band, payload, model, input_tokens, "
            "output_tokens, created_at) VALUES (1, 1, 80.0, 'Strong Fit', '{}', 'big', 100, 10, 't'), "
            "(2, 1, NULL, 'Ineligible', '{}', 'small', 5, 6, 't');"
            "INSERT INTO ai_call (kind, job_id, model, input_tokens, output_tokens, created_at) VALUES "
            "('tailor', 1, 'big', 1000, 100, 't'), ('tailor', NULL, 'big', 2000, 200, 't')");
    }
    auto db = Db::open(file);
    ASSERT_TRUE(db) << cause_of(db.error());

    auto ids = [&](char const* query) {
        models::JobFilter filter;
        filter.query = query;
        auto const jobs = db->list_jobs(filter).value();
        std::vector<std::int64_t> found;
        for (auto const& job : jobs)
            found.push_back(job.id);
        // The list comes back in its ranking order, which is not under test here, so the ids are
        // sorted to compare as a set.
        std::sort(found.begin(), found.end());
        return found;
    };
    // Jobs 1 and 4 differ in case, "Data Engineer" and "DATA engineer", and both match: ASCII
    // letters are compared without regard to case.
    EXPECT_EQ(ids("data engineer"), (std::vector<std::int64_t> { 1, 4 }));
    EXPECT_EQ(ids("Zürich"), (std::vector<std::int64_t> { 2, 3 }));
    // The index folds letters outside ASCII as well; the list still matches them exactly.
    EXPECT_EQ(ids("ZÜRICH"), (std::vector<std::int64_t> {}));
    EXPECT_EQ(ids("zürich"), (std::vector<std::int64_t> { 2, 3 }));
    EXPECT_EQ(db->token_usage().value(),
        (std::vector<ModelUsage> { { "big", 3, 3100, 310 }, { "small", 1, 5, 6 } }));

    SQLite::Database database { file.string(), SQLite::OPEN_READWRITE };
    // The index holds the jobs stored before it.
    EXPECT_EQ(scalar(database, "SELECT COUNT(*) FROM job_search WHERE job_search MATCH '\"ANA\"'"), 1);
    // This insert is an FTS5 command and stores no row. It raises an error when the index is
    // inconsistent, and since it is written as an insert the connection has to be open for
    // writing.
    EXPECT_NO_THROW(database.exec("INSERT INTO job_search (job_search) VALUES ('integrity-check')"));
}

// A store of the first seven versions gains each job's newest evaluation for the list's ranking and a
// text index that finds texts of one and two characters too, over the jobs and evaluations it holds.
TEST(DbOpen, AStoreOfTheFirstSevenVersionsRanksByItsNewestEvaluationsAndFindsShortTexts)
{
    TempDir dir;
    auto file = dir.path() / "kestrune.db";
    apply_first(file, 7);
    {
        SQLite::Database database { file.string(), SQLite::OPEN_READWRITE };
        database.exec("PRAGMA foreign_keys = ON");
        char const* const titles[] = { "Data Engineer", "QA Lead", "Analyst", "Go developer" };
        for (int i = 0; i < 4; ++i) {
            kestrune_core_testing::JobRow row;
            row.title = titles[i];
            row.name = std::to_string(i);
            row.location = i == 2 ? "Zürich" : "Berlin";
            kestrune_core_testing::insert_job_row(database, row);
        }
        // Job 1's newest evaluation is its second; job 2's newest has no score; job 3's two tie on time
        // and the greater id decides.
        database.exec(
            "INSERT INTO evaluation (job_id, profile_version, score, band, payload, model, created_at) "
            "VALUES (1, 1, 40.0, 'Weak Fit', '{}', 'm', '2026-01-01'), "
            "(1, 1, 85.0, 'Strong Fit', '{}', 'm', '2026-01-02'), "
            "(2, 1, 90.0, 'Strong Fit', '{}', 'm', '2026-01-01'), "
            "(2, 1, NULL, 'Ineligible', '{}', 'm', '2026-01-03'), "
            "(3, 1, 20.0, 'Weak Fit', '{}', 'm', '2026-01-01'), "
            "(3, 1, 60.0, 'Good Fit', '{}', 'm', '2026-01-01')");
    }
    auto db = Db::open(file);
    ASSERT_TRUE(db) << cause_of(db.error());

    // The order is part of the check, so the rows are not sorted. Scores come first from high to
    // low: 85, then 60. Job 2 follows because its newest evaluation has no score, and its older 90
    // must not lift it. Job 4, never evaluated, comes last.
    auto const jobs = db->list_jobs({}).value();
    std::vector<std::string> rows;
    for (auto const& job : jobs)
        rows.push_back(fmt::format(
            "{} {} {}", job.id, job.score ? fmt::format("{}", *job.score) : "-", job.band.value_or("-")));
    EXPECT_EQ(
        rows, (std::vector<std::string> { "1 85 Strong Fit", "3 60 Good Fit", "2 - Ineligible", "4 - -" }));

    auto ids = [&](char const* query) {
        models::JobFilter filter;
        filter.query = query;
        auto const listed = db->list_jobs(filter).value();
        std::vector<std::int64_t> found;
        for (auto const& job : listed)
            found.push_back(job.id);
        std::sort(found.begin(), found.end());
        return found;
    };
    // Two characters are enough to find "QA Lead", and the case does not matter.
    EXPECT_EQ(ids("qa"), (std::vector<std::int64_t> { 2 }));
    EXPECT_EQ(ids("GO"), (std::vector<std::int64_t> { 4 }));
    // A single letter: among the titles and locations above, "h" occurs only in "Zürich", the
    // location of job 3.
    EXPECT_EQ(ids("h"), (std::vector<std::int64_t> { 3 }));
    EXPECT_EQ(ids("ü"), (std::vector<std::int64_t> { 3 }));
    EXPECT_EQ(ids("Ü"), (std::vector<std::int64_t> {}));
    // A text that occurs nowhere gives an empty list and not an error; value() would throw on an
    // error.
    EXPECT_EQ(ids("xq"), (std::vector<std::int64_t> {}));

    SQLite::Database database { file.string(), SQLite::OPEN_READWRITE };
    EXPECT_NO_THROW(database.exec("INSERT INTO job_search (job_search) VALUES ('integrity-check')"));
}

TEST(DbOpen, RefusesAFileWhoseRecordsDoNotMatchTheBuild)
{
    struct Case {
        char const* name;
        std::size_t applied;
        // A statement with a {} in place of the migration table's name, filled in when the case
        // runs.
        char const* tamper;
        char const* cause;
    };
    // Each case spoils one thing: a version the build does not know, a digest of two bytes where a
    // full one belongs, or a record marked as unsuccessful. The first starts with five versions
    // and the others with two, which decides the table check at the end.
    Case const cases[] = {
        { "unknown version", 5,
            "INSERT INTO {} (version, description, success, checksum, execution_time) VALUES (99, 'later', "
            "true, x'00', 1)",
            "migration 99 was previously applied but is missing in the resolved migrations" },
        { "changed script", 2, "UPDATE {} SET checksum = x'0102' WHERE version = 2",
            "migration 2 was previously applied but has been modified" },
        { "partial run", 2, "UPDATE {} SET success = false WHERE version = 2",
            "migration 2 is partially applied; fix it and remove its row from the schema_migration table" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto file = dir.path() / "kestrune.db";
        apply_first(file, c.applied);
        {
            SQLite::Database database { file.string(), SQLite::OPEN_READWRITE };
            // fmt checks format strings at compile time, and this one comes from a table at run
            // time, so it has to be wrapped in fmt::runtime.
            database.exec(fmt::format(fmt::runtime(c.tamper), migration_table));
        }
        auto db = Db::open(file);
        ASSERT_FALSE(db);
        EXPECT_EQ(db.error().display(), "running migrations");
        EXPECT_EQ(cause_of(db.error()), c.cause);

        // Nothing after the refusal is applied.
        SQLite::Database database { file.string(), SQLite::OPEN_READONLY };
        // The cover_letter table arrives with migration 3. It is there when five versions were
        // applied beforehand and must be missing when two were, as the refusal has to come before
        // any pending script runs.
        EXPECT_EQ(has_table(database, "cover_letter"), c.applied >= 3);
    }
}

TEST(DbOpen, AFailingMigrationLeavesNoTraceAndIsRetried)
{
    TempDir dir;
    auto file = dir.path() / "kestrune.db";
    apply_first(file, 3);
    {
        // The last statement of migration 4 meets a column that is already there.
        SQLite::Database database { file.string(), SQLite::OPEN_READWRITE };
        // Statements ahead of the clash succeed first, so there is real work to undo when the
        // script fails.
        database.exec("ALTER TABLE job ADD COLUMN follow_up_notified TEXT");
    }
    auto db = Db::open(file);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().display(), "running migrations");
    EXPECT_EQ(cause_of(db.error()), "while executing migration 4: duplicate column name: follow_up_notified");
    {
        SQLite::Database database { file.string(), SQLite::OPEN_READWRITE };
        // The table and the snooze column come from earlier statements of the same script. Their
        // absence shows that the script and its record share one transaction, which was rolled
        // back as a whole.
        EXPECT_FALSE(has_table(database, "follow_up"));
        EXPECT_FALSE(has_column(database, "job", "follow_up_snooze"));
        EXPECT_EQ(
            scalar(database, fmt::format("SELECT COUNT(*) FROM {} WHERE version = 4", migration_table)), 0);
        // Removes the obstacle so that the same script can run from its beginning. The block then
        // closes this connection before the retry.
        database.exec("ALTER TABLE job DROP COLUMN follow_up_notified");
    }
    auto retried = Db::open(file);
    ASSERT_TRUE(retried) << cause_of(retried.error());
    SQLite::Database database { file.string(), SQLite::OPEN_READONLY };
    // The column was dropped above, so finding it again means that migration 4 itself added it
    // this time.
    EXPECT_TRUE(has_column(database, "job", "follow_up_notified"));
}

TEST(DbOpen, FailsOnPathsThatCannotHoldTheStore)
{
    TempDir dir;
    auto not_a_directory = dir.path() / "plain-file";
    // The temporary stream creates the file, writes to it and closes it at the end of the
    // statement, so the content is on disk before the open.
    std::ofstream { not_a_directory } << "x";
    auto below_file = Db::open(not_a_directory / "kestrune.db");
    ASSERT_FALSE(below_file);
    // The error names the parent path, since the failure comes from making the directory and not
    // from opening the database. The system's own reason is kept as the cause.
    EXPECT_EQ(below_file.error().display(), fmt::format("creating {}", not_a_directory.string()));
    EXPECT_TRUE(below_file.error().cause);

    auto garbage = dir.path() / "garbage.db";
    // The content must not be empty, because SQLite takes a file of zero length for a new
    // database. These bytes lack the header a database starts with.
    std::ofstream { garbage } << std::string(8192, 'g');
    auto not_a_database = Db::open(garbage);
    ASSERT_FALSE(not_a_database);
    EXPECT_EQ(not_a_database.error().display(), "file is not a database");
    EXPECT_FALSE(not_a_database.error().cause);

    // The trailing slash leaves the path without a file name, so there is nothing that could be
    // opened as a database.
    auto directory = Db::open(dir.path() / "sub/");
    ASSERT_FALSE(directory);
    EXPECT_FALSE(directory.error().cause);
}

// Sets a permissive umask for the life of a test, so modes that come out private were made so.
class PermissiveUmask {
public:
    // umask returns the mask it replaces, which is kept for the destructor. The mask belongs to
    // the whole process, so other threads that create files meanwhile are affected too.
    PermissiveUmask()
        : m_previous(::umask(0))
    { }
    ~PermissiveUmask() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

// Keeps the permission bits with setuid, setgid and sticky, and drops the file type: 0100600
// becomes 0600. If stat fails, the expectation reports it and the zeroed struct makes the result
// 0.
mode_t mode_of(std::filesystem::path const& path)
{
    struct stat status { };
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Collects what the store logs while it lives.
class LogCapture {
public:
    // Swaps the process-wide default logger for one that writes into m_logged. The old logger is
    // saved first so that it can be put back.
    LogCapture()
        : m_previous(spdlog::default_logger())
    {
        spdlog::set_default_logger(std::make_shared<spdlog::logger>(
            "capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(m_logged)));
    }
    // Runs before the members are destroyed, so the default logger no longer writes to the stream
    // when the stream goes away. The sink holds a reference to it, not a copy.
    ~LogCapture() { spdlog::set_default_logger(m_previous); }
    std::string text() const { return m_logged.str(); }

private:
    std::shared_ptr<spdlog::logger> m_previous;
    std::ostringstream m_logged;
};

TEST(DbOpen, TheStoreIsTheOwnersAloneWhateverTheUmask)
{
    // Declared ahead of the directory and the store, so all the folders and files below are
    // created under the open mask.
    PermissiveUmask umask;
    TempDir dir;
    auto const folder = dir.path() / "data" / "app";
    auto const file = folder / "kestrune.db";
    {
        auto db = Db::open(file);
        ASSERT_TRUE(db) << db.error().message;
        // The write brings the log and its shared-memory file into being, so their modes can be
        // checked while the store is still open.
        ASSERT_TRUE(db->set_setting("k", "v"));
        EXPECT_EQ(mode_of(folder), 0700u);
        // The folders above the store's own keep the umask's modes.
        EXPECT_EQ(mode_of(dir.path() / "data"), 0777u);
        for (char const* suffix : { "", "-wal", "-shm" })
            EXPECT_EQ(mode_of(file.string() + suffix), 0600u) << suffix;
    }

    // A store an earlier build left readable by everyone: narrowed as it opens, its rows kept.
    for (char const* suffix : { "", "-wal", "-shm" }) {
        // Append mode creates a missing file and leaves an existing one as it is. SQLite may have
        // removed the log files when the store closed, and the database itself must keep its rows.
        std::ofstream { file.string() + suffix, std::ios::app };
        std::filesystem::permissions(file.string() + suffix, std::filesystem::perms(0666));
    }
    auto reopened = Db::open(file);
    ASSERT_TRUE(reopened) << reopened.error().message;
    EXPECT_EQ(reopened->get_setting("k").value(), "v");
    for (char const* suffix : { "", "-wal", "-shm" })
        EXPECT_EQ(mode_of(file.string() + suffix), 0600u) << suffix;
}

TEST(DbOpen, AStoreOfAnotherAccountIsReportedOnceAndLeftAsItIs)
{
    // Only root may hand a file to another account, so the test is skipped for others instead of
    // failing at chown.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another account needs root";
    PermissiveUmask umask;
    TempDir dir;
    auto const file = dir.path() / "kestrune.db";
    // The store is a temporary and closes at the end of this statement, which leaves a complete
    // file to change the owner of.
    ASSERT_TRUE(Db::open(file));
    std::filesystem::permissions(file, std::filesystem::perms(0644));
    ASSERT_EQ(::chown(file.c_str(), 4242, 4242), 0);

    // Capturing starts after the first open, so the text holds just what the second open logs.
    LogCapture log;
    auto db = Db::open(file);
    ASSERT_TRUE(db) << db.error().message;
    EXPECT_EQ(mode_of(file), 0644u);
    EXPECT_TRUE(std::filesystem::exists(file));
    auto const text = log.text();
    EXPECT_NE(text.find(fmt::format(
                  "{} belongs to another user (uid 4242); its mode 0644 is left as it is", file.string())),
        std::string::npos)
        << text;
    // The first and last newline are the same one, so there is a single line; the search above has
    // already shown that the message is in it.
    EXPECT_EQ(text.find('\n'), text.rfind('\n')) << text;
}

TEST(DbOpen, ANameThatLooksLikeAUriIsAPlainFile)
{
    TempDir dir;
    // The working directory belongs to the whole process. It is restored right after the open and
    // before any assertion that could leave the test early.
    auto const previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // The path has to be relative, as an absolute one would start with a slash and not with
    // "file:". Read as a URI it would ask for a database in memory, and no file would appear on
    // disk.
    auto db = Db::open("file:kestrune.db?mode=memory");
    std::filesystem::current_path(previous);
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(db->set_setting("k", "v"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "file:kestrune.db?mode=memory"));
}

using DbSchema = StoreTest;

TEST_F(DbSchema, EnforcesKeysAndUniqueness)
{
    struct Case {
        char const* sql;
        char const* error; // empty: accepted
    };
    // The cases run in order on one database, and the accepted ones set up the refusals after
    // them. The second board differs only in its company, which is not part of the key, and the
    // second job shares nothing but the key with the first on its unique columns.
    Case const cases[] = {
        { "INSERT INTO status_event (job_id, to_status, at) VALUES (99, 'new', 't')",
            "FOREIGN KEY constraint failed" },
        { "INSERT INTO evaluation (job_id, profile_version, band, payload, model, created_at) "
          "VALUES (99, 1, 'Good Fit', '{}', 'm', 't')",
            "FOREIGN KEY constraint failed" },
        { "INSERT INTO follow_up (job_id, kind, at) VALUES (99, 'reply', 't')",
            "FOREIGN KEY constraint failed" },
        { "INSERT INTO ai_call (kind, job_id, model, input_tokens, output_tokens, created_at) "
          "VALUES ('tailor', NULL, 'm', 1, 2, 't')",
            "" },
        { "INSERT INTO board (provider, slug, company) VALUES ('lever', 'acme', 'Acme')", "" },
        { "INSERT INTO board (provider, slug, company) VALUES ('lever', 'acme', 'Other')",
            "UNIQUE constraint failed: board.provider, board.slug" },
        { "INSERT INTO job (dedup_key, url, canonical_url, source, company, title, first_seen_at, "
          "last_seen_at, "
          "status_at) VALUES ('k', 'u', 'u', 'manual', 'A', 'T', 't', 't', 't')",
            "" },
        { "INSERT INTO job (dedup_key, url, canonical_url, source, company, title, first_seen_at, "
          "last_seen_at, "
          "status_at) VALUES ('k', 'v', 'v', 'manual', 'B', 'U', 't', 't', 't')",
            "UNIQUE constraint failed: job.dedup_key" },
    };
    auto database = raw();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sql);
        // Stays empty when the statement is accepted, so one comparison serves both accepted and
        // refused cases.
        std::string error;
        try {
            database.exec(c.sql);
        } catch (SQLite::Exception const& exception) {
            error = exception.what();
        }
        EXPECT_EQ(error, c.error);
    }
}

TEST(DbConcurrency, TwoHandlesOnOneFileWriteWithoutFailing)
{
    // Two handles stand for two pools (or two processes) on one file: their write transactions queue
    // on the lock instead of failing.
    TempDir dir;
    auto file = dir.path() / "kestrune.db";
    auto first = Db::open(file);
    auto second = Db::open(file);
    ASSERT_TRUE(first && second);

    constexpr int per_thread = 20;
    std::vector<std::thread> threads;
    // One list per thread, so failures are collected without a lock. Assertions wait until the
    // threads have been joined. The size must match the number of threads started below.
    std::vector<std::string> failures[8];
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Even threads use the first handle and odd ones the second, so four threads share
            // each handle while the two handles compete for the file.
            auto const& db = t % 2 == 0 ? *first : *second;
            for (int i = 0; i < per_thread; ++i) {
                profile::Profile profile;
                profile.name = fmt::format("writer {} save {}", t, i);
                if (auto saved = db.save_profile(profile); !saved)
                    failures[t].push_back(saved.error().message);
                if (auto set = db.set_setting(fmt::format("key {}", t), profile.name); !set)
                    failures[t].push_back(set.error().message);
                if (auto current = db.current_profile(); !current)
                    failures[t].push_back(current.error().message);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // The first message is read only if the expectation fails, which means that the list has an
    // entry.
    for (auto const& list : failures)
        EXPECT_TRUE(list.empty()) << list.front();

    SQLite::Database database { file.string(), SQLite::OPEN_READONLY };
    // Eight threads with 20 saves each make 160 rows. A highest version of 160 as well shows that
    // the saves numbered themselves one after the other, with no gap or repeat between handles.
    EXPECT_EQ(scalar(database, "SELECT COUNT(*) FROM profile"), 8 * per_thread);
    EXPECT_EQ(scalar(database, "SELECT MAX(version) FROM profile"), 8 * per_thread);
}

TEST(DbConcurrency, AWriterWaitsForALockHeldElsewhere)
{
    TempDir dir;
    auto file = dir.path() / "kestrune.db";
    auto db = Db::open(file);
    ASSERT_TRUE(db);

    // Another connection holds the write lock for a moment; the store's write waits on its busy
    // timeout and then goes through instead of failing with "database is locked".
    SQLite::Database other { file.string(), SQLite::OPEN_READWRITE };
    // Takes the write lock at once, where a plain BEGIN would wait until the first write.
    other.exec("BEGIN IMMEDIATE");
    other.exec("INSERT INTO setting (key, value) VALUES ('other', '1')");
    std::optional<DbResult<std::int64_t>> saved;
    std::thread writer { [&] { saved = db->save_profile(profile::Profile {}); } };
    // Gives the writer time to run into the lock. If it starts late, the write simply finds the
    // lock free and the checks below still hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    other.exec("COMMIT");
    writer.join();
    ASSERT_TRUE(*saved) << saved->error().message;
    // The outer dereference opens the result and the inner one the optional. The first saved
    // profile has version 1.
    EXPECT_EQ(**saved, 1);
    // The row of the other connection is there too, so the waiting write did not displace it.
    EXPECT_EQ(db->get_setting("other").value(), "1");
}

// The program's end closes the store: a write in progress finishes first, the log's pages go into the
// file, and any later call is refused instead of reopening a connection.
TEST(DbClose, AWriteInProgressFinishesAndLaterCallsAreRefused)
{
    TempDir dir;
    auto file = dir.path() / "kestrune.db";
    auto db = Db::open(file);
    ASSERT_TRUE(db);

    // The write waits on a lock held elsewhere while the store is asked to close.
    auto other = std::make_unique<SQLite::Database>(file.string(), SQLite::OPEN_READWRITE);
    other->exec("BEGIN IMMEDIATE");
    std::optional<DbResult<std::int64_t>> saved;
    std::thread writer { [&] { saved = db->save_profile(profile::Profile {}); } };
    // The write has to be under way before close is called, since a call that comes after the
    // close is refused.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::thread release { [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        other->exec("COMMIT");
        // Closing the connection matters as much as the commit: SQLite can fold the log into the
        // file and remove it when no other connection has the database open.
        other.reset();
    } };
    // The lock is released about 200 ms after the other thread starts, well within the 10 seconds
    // allowed, so close is expected to report that it finished in time.
    EXPECT_TRUE(db->close(std::chrono::seconds(10)));
    writer.join();
    release.join();
    ASSERT_TRUE(*saved) << saved->error().message;

    auto refused = db->list_boards();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "the store is closed");
    // With an error code, a missing log is reported here instead of thrown. Both outcomes are
    // accepted below: the log is gone, or it is there with no bytes.
    std::error_code error;
    auto const log_size = std::filesystem::file_size(file.string() + "-wal", error);
    EXPECT_TRUE(error || log_size == 0) << "the log still holds " << log_size << " bytes";
    // Opened after the log has been measured, because a new connection to a WAL database may
    // create the log file again.
    SQLite::Database database { file.string(), SQLite::OPEN_READONLY };
    EXPECT_EQ(scalar(database, "SELECT COUNT(*) FROM profile"), 1);
}
