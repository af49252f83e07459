// The schema's history and the migration run.
//
// Each migration's script is shipped as it stands here, and every database that applied it keeps the
// SHA-384 digest of its exact bytes. A shipped script therefore never changes, not even in a comment
// or in spacing: a changed digest makes every database that applied the old text refuse to open.
// Schema changes are new migrations with the next version.
//
// Each script's digest is written beside it, so that opening a store checks the applied scripts without
// setting up the crypto library at every start; the store's tests check each written digest against
// the script's own.

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "db_internal.hpp"

namespace kestrune_core::db {

namespace {

constexpr char const* init_script = R"sql(CREATE TABLE job (
    id INTEGER PRIMARY KEY,
    dedup_key TEXT NOT NULL UNIQUE,
    url TEXT NOT NULL,
    canonical_url TEXT NOT NULL,
    source TEXT NOT NULL,
    board TEXT,
    external_id TEXT,
    company TEXT NOT NULL,
    title TEXT NOT NULL,
    location TEXT NOT NULL DEFAULT '',
    remote INTEGER NOT NULL DEFAULT 0,
    employment_type TEXT,
    department TEXT,
    description TEXT NOT NULL DEFAULT '',
    salary_min REAL,
    salary_max REAL,
    salary_currency TEXT,
    salary_period TEXT,
    posted_at TEXT,
    first_seen_at TEXT NOT NULL,
    last_seen_at TEXT NOT NULL,
    liveness TEXT NOT NULL DEFAULT 'active',
    status TEXT NOT NULL DEFAULT 'new',
    status_at TEXT NOT NULL,
    starred INTEGER NOT NULL DEFAULT 0,
    notes TEXT NOT NULL DEFAULT ''
);

CREATE INDEX job_status_idx ON job(status);
CREATE INDEX job_canonical_url_idx ON job(canonical_url);
CREATE INDEX job_company_idx ON job(company);

CREATE TABLE status_event (
    id INTEGER PRIMARY KEY,
    job_id INTEGER NOT NULL REFERENCES job(id) ON DELETE CASCADE,
    from_status TEXT,
    to_status TEXT NOT NULL,
    at TEXT NOT NULL,
    note TEXT NOT NULL DEFAULT ''
);

CREATE INDEX status_event_job_idx ON status_event(job_id);

CREATE TABLE evaluation (
    id INTEGER PRIMARY KEY,
    job_id INTEGER NOT NULL REFERENCES job(id) ON DELETE CASCADE,
    profile_version INTEGER NOT NULL,
    score REAL,
    band TEXT NOT NULL,
    payload TEXT NOT NULL,
    model TEXT NOT NULL,
    input_tokens INTEGER NOT NULL DEFAULT 0,
    output_tokens INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL
);

CREATE INDEX evaluation_job_idx ON evaluation(job_id, created_at DESC);

CREATE TABLE board (
    id INTEGER PRIMARY KEY,
    provider TEXT NOT NULL,
    slug TEXT NOT NULL,
    company TEXT NOT NULL,
    enabled INTEGER NOT NULL DEFAULT 1,
    last_run_at TEXT,
    last_error TEXT,
    last_count INTEGER,
    UNIQUE(provider, slug)
);

CREATE TABLE scan_run (
    id INTEGER PRIMARY KEY,
    started_at TEXT NOT NULL,
    finished_at TEXT,
    boards INTEGER NOT NULL DEFAULT 0,
    fetched INTEGER NOT NULL DEFAULT 0,
    new_jobs INTEGER NOT NULL DEFAULT 0,
    errors INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE profile (
    version INTEGER PRIMARY KEY,
    data TEXT NOT NULL,
    created_at TEXT NOT NULL
);

CREATE TABLE setting (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
)sql";

constexpr char const* resume_script = R"sql(CREATE TABLE resume_version (
    id INTEGER PRIMARY KEY,
    job_id INTEGER REFERENCES job(id) ON DELETE SET NULL,
    template TEXT NOT NULL,
    data TEXT NOT NULL,
    file_path TEXT,
    created_at TEXT NOT NULL
);

CREATE INDEX resume_version_job_idx ON resume_version(job_id, created_at DESC);
)sql";

constexpr char const* cover_letter_script = R"sql(CREATE TABLE cover_letter (
    id INTEGER PRIMARY KEY,
    job_id INTEGER REFERENCES job(id) ON DELETE SET NULL,
    template TEXT NOT NULL,
    data TEXT NOT NULL,
    notes TEXT,
    file_path TEXT,
    created_at TEXT NOT NULL
);

CREATE INDEX cover_letter_job_idx ON cover_letter(job_id, created_at DESC);

CREATE TABLE ai_call (
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    job_id INTEGER REFERENCES job(id) ON DELETE SET NULL,
    model TEXT NOT NULL,
    input_tokens INTEGER NOT NULL,
    output_tokens INTEGER NOT NULL,
    created_at TEXT NOT NULL
);
)sql";

constexpr char const* follow_up_script = R"sql(CREATE TABLE follow_up (
    id INTEGER PRIMARY KEY,
    job_id INTEGER NOT NULL REFERENCES job(id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    channel TEXT NOT NULL DEFAULT '',
    note TEXT NOT NULL DEFAULT '',
    at TEXT NOT NULL
);

CREATE INDEX follow_up_job_idx ON follow_up(job_id, at);

ALTER TABLE job ADD COLUMN follow_up_snooze TEXT;
ALTER TABLE job ADD COLUMN follow_up_off INTEGER NOT NULL DEFAULT 0;
ALTER TABLE job ADD COLUMN follow_up_notified TEXT;
)sql";

// Indexes only, so a store of the first four versions gains them without any change to its rows.
// - evaluation_newest_idx finds a job's newest evaluation, ties to the greatest id, with one seek and
//   no sort, and holds the score and band, so the evaluation row with its large payload stays unread.
// - evaluation_score_idx walks evaluations from the highest score down, so the ranked job list stops
//   after the rows it returns instead of sorting every job.
// - job_rank_idx walks jobs from the most recent posting or sighting down; job_pick_idx finds one job
//   by id. Both hold every column the list filters and ranks on, so the list never reads a job row
//   with its inline description except for the rows it returns.
// - evaluation_usage_idx and ai_call_usage_idx hold what the usage totals add up, grouped by model,
//   so the totals need neither a sort nor the evaluation rows with their payloads. (The totals are
//   kept in a table of their own since version 7.)
constexpr char const* list_index_script
    = R"sql(CREATE INDEX evaluation_newest_idx ON evaluation(job_id, created_at DESC, id DESC, score, band);
CREATE INDEX evaluation_score_idx ON evaluation(score DESC, job_id, band);
CREATE INDEX evaluation_usage_idx ON evaluation(model, input_tokens, output_tokens);
CREATE INDEX ai_call_usage_idx ON ai_call(model, input_tokens, output_tokens);
CREATE INDEX job_rank_idx ON job(COALESCE(posted_at, first_seen_at) DESC, status, remote, starred, title, company, location, posted_at, first_seen_at);
CREATE INDEX job_pick_idx ON job(id, status, remote, starred, title, company, location, posted_at, first_seen_at);
)sql";

// A text index over the three fields the job list's text query searches, so a query for a rare text
// reads the jobs that hold it instead of every job. It keeps, case folded, which sequences of three
// characters each job holds (not where: the list needs only the jobs, and the index stays a quarter
// of the size). What it finds is a superset of what the query matches, since the list still checks
// each found job with the query's own match. It keeps no copy of the text: the triggers hand it the
// old values to take out, the ones they put in. The jobs stored before it are indexed here.
constexpr char const* text_search_script
    = R"sql(CREATE VIRTUAL TABLE job_search USING fts5(title, company, location, content='', columnsize=0, detail=none, tokenize='trigram');
INSERT INTO job_search (rowid, title, company, location) SELECT id, title, company, location FROM job;
CREATE TRIGGER job_search_insert AFTER INSERT ON job BEGIN
    INSERT INTO job_search (rowid, title, company, location) VALUES (new.id, new.title, new.company, new.location);
END;
CREATE TRIGGER job_search_update AFTER UPDATE OF id, title, company, location ON job
WHEN old.id IS NOT new.id OR old.title IS NOT new.title OR old.company IS NOT new.company OR old.location IS NOT new.location BEGIN
    INSERT INTO job_search (job_search, rowid, title, company, location) VALUES ('delete', old.id, old.title, old.company, old.location);
    INSERT INTO job_search (rowid, title, company, location) VALUES (new.id, new.title, new.company, new.location);
END;
CREATE TRIGGER job_search_delete AFTER DELETE ON job BEGIN
    INSERT INTO job_search (job_search, rowid, title, company, location) VALUES ('delete', old.id, old.title, old.company, old.location);
END;
)sql";

// The usage totals per model, kept by triggers on both tables that record AI calls, so the totals
// read a row per model instead of every call. A model whose calls are all gone keeps a row of zeros,
// which the totals leave out. The calls recorded before it are added up here.
constexpr char const* usage_total_script = R"sql(CREATE TABLE usage_total (
    model TEXT PRIMARY KEY,
    calls INTEGER NOT NULL,
    input_tokens INTEGER NOT NULL,
    output_tokens INTEGER NOT NULL
);
INSERT INTO usage_total (model, calls, input_tokens, output_tokens)
SELECT model, COUNT(*), SUM(input_tokens), SUM(output_tokens) FROM (
    SELECT model, input_tokens, output_tokens FROM evaluation
    UNION ALL SELECT model, input_tokens, output_tokens FROM ai_call
) GROUP BY model;
CREATE TRIGGER evaluation_usage_insert AFTER INSERT ON evaluation BEGIN
    INSERT INTO usage_total (model, calls, input_tokens, output_tokens) VALUES (new.model, 1, new.input_tokens, new.output_tokens)
    ON CONFLICT (model) DO UPDATE SET calls = calls + 1, input_tokens = input_tokens + excluded.input_tokens, output_tokens = output_tokens + excluded.output_tokens;
END;
CREATE TRIGGER evaluation_usage_delete AFTER DELETE ON evaluation BEGIN
    UPDATE usage_total SET calls = calls - 1, input_tokens = input_tokens - old.input_tokens, output_tokens = output_tokens - old.output_tokens WHERE model = old.model;
END;
CREATE TRIGGER evaluation_usage_update AFTER UPDATE OF model, input_tokens, output_tokens ON evaluation BEGIN
    UPDATE usage_total SET calls = calls - 1, input_tokens = input_tokens - old.input_tokens, output_tokens = output_tokens - old.output_tokens WHERE model = old.model;
    INSERT INTO usage_total (model, calls, input_tokens, output_tokens) VALUES (new.model, 1, new.input_tokens, new.output_tokens)
    ON CONFLICT (model) DO UPDATE SET calls = calls + 1, input_tokens = input_tokens + excluded.input_tokens, output_tokens = output_tokens + excluded.output_tokens;
END;
CREATE TRIGGER ai_call_usage_insert AFTER INSERT ON ai_call BEGIN
    INSERT INTO usage_total (model, calls, input_tokens, output_tokens) VALUES (new.model, 1, new.input_tokens, new.output_tokens)
    ON CONFLICT (model) DO UPDATE SET calls = calls + 1, input_tokens = input_tokens + excluded.input_tokens, output_tokens = output_tokens + excluded.output_tokens;
END;
CREATE TRIGGER ai_call_usage_delete AFTER DELETE ON ai_call BEGIN
    UPDATE usage_total SET calls = calls - 1, input_tokens = input_tokens - old.input_tokens, output_tokens = output_tokens - old.output_tokens WHERE model = old.model;
END;
CREATE TRIGGER ai_call_usage_update AFTER UPDATE OF model, input_tokens, output_tokens ON ai_call BEGIN
    UPDATE usage_total SET calls = calls - 1, input_tokens = input_tokens - old.input_tokens, output_tokens = output_tokens - old.output_tokens WHERE model = old.model;
    INSERT INTO usage_total (model, calls, input_tokens, output_tokens) VALUES (new.model, 1, new.input_tokens, new.output_tokens)
    ON CONFLICT (model) DO UPDATE SET calls = calls + 1, input_tokens = input_tokens + excluded.input_tokens, output_tokens = output_tokens + excluded.output_tokens;
END;
)sql";

// Version 8, for the job list at any size (src/db_job_list.cpp):
// - each job row carries its newest evaluation: its id, score and band, as the newest-evaluation index
//   finds it (the greatest created_at, ties to the greatest id), kept by triggers on every change to the
//   evaluations, so the ranking needs no lookup per job. The jobs evaluated before are filled in here.
// - job_list_idx holds the whole ranking (the scored jobs first, the highest score first, then the most
//   recent posting or sighting) with every column the list filters on, so the list walks it from the top
//   and stops after the rows it returns; job_pick_idx holds the same columns in id order, for the few
//   jobs a text or a status finds. They replace job_rank_idx, job_pick_idx and evaluation_score_idx of
//   version 5.
// - the text index holds each field with two spaces after it, so that every character of a field starts
//   a sequence of three that the index knows: a text of one or two characters is found through the
//   index's terms that start with it (job_search_terms lists them with the number of jobs holding each).
constexpr char const* job_list_script = R"sql(ALTER TABLE job ADD COLUMN newest_evaluation_id INTEGER;
ALTER TABLE job ADD COLUMN newest_score REAL;
ALTER TABLE job ADD COLUMN newest_band TEXT;
UPDATE job SET (newest_evaluation_id, newest_score, newest_band) = (SELECT id, score, band FROM evaluation WHERE job_id = job.id ORDER BY created_at DESC, id DESC LIMIT 1) WHERE id IN (SELECT job_id FROM evaluation);
CREATE TRIGGER job_newest_evaluation_insert AFTER INSERT ON evaluation BEGIN
    UPDATE job SET (newest_evaluation_id, newest_score, newest_band) = (SELECT id, score, band FROM evaluation WHERE job_id = new.job_id ORDER BY created_at DESC, id DESC LIMIT 1) WHERE id = new.job_id;
END;
CREATE TRIGGER job_newest_evaluation_update AFTER UPDATE OF id, job_id, created_at, score, band ON evaluation BEGIN
    UPDATE job SET (newest_evaluation_id, newest_score, newest_band) = (SELECT id, score, band FROM evaluation WHERE job_id = old.job_id ORDER BY created_at DESC, id DESC LIMIT 1) WHERE id = old.job_id;
    UPDATE job SET (newest_evaluation_id, newest_score, newest_band) = (SELECT id, score, band FROM evaluation WHERE job_id = new.job_id ORDER BY created_at DESC, id DESC LIMIT 1) WHERE id = new.job_id AND new.job_id IS NOT old.job_id;
END;
CREATE TRIGGER job_newest_evaluation_delete AFTER DELETE ON evaluation BEGIN
    UPDATE job SET (newest_evaluation_id, newest_score, newest_band) = (SELECT id, score, band FROM evaluation WHERE job_id = old.job_id ORDER BY created_at DESC, id DESC LIMIT 1) WHERE id = old.job_id;
END;
DROP INDEX job_rank_idx;
DROP INDEX job_pick_idx;
DROP INDEX evaluation_score_idx;
CREATE INDEX job_list_idx ON job(newest_score IS NULL, newest_score DESC, COALESCE(posted_at, first_seen_at) DESC, id, status, remote, starred, newest_evaluation_id, title, company, location, posted_at, first_seen_at);
CREATE INDEX job_pick_idx ON job(id, status, remote, starred, newest_score, newest_evaluation_id, title, company, location, posted_at, first_seen_at);
CREATE INDEX job_status_list_idx ON job(status, newest_score IS NULL, newest_score DESC, COALESCE(posted_at, first_seen_at) DESC, id, remote, starred, newest_evaluation_id, title, company, location, posted_at, first_seen_at);
DROP TRIGGER job_search_insert;
DROP TRIGGER job_search_update;
DROP TRIGGER job_search_delete;
DROP TABLE job_search;
CREATE VIRTUAL TABLE job_search USING fts5(title, company, location, content='', columnsize=0, detail=none, tokenize='trigram');
INSERT INTO job_search (rowid, title, company, location) SELECT id, title || '  ', company || '  ', location || '  ' FROM job;
CREATE TRIGGER job_search_insert AFTER INSERT ON job BEGIN
    INSERT INTO job_search (rowid, title, company, location) VALUES (new.id, new.title || '  ', new.company || '  ', new.location || '  ');
END;
CREATE TRIGGER job_search_update AFTER UPDATE OF id, title, company, location ON job
WHEN old.id IS NOT new.id OR old.title IS NOT new.title OR old.company IS NOT new.company OR old.location IS NOT new.location BEGIN
    INSERT INTO job_search (job_search, rowid, title, company, location) VALUES ('delete', old.id, old.title || '  ', old.company || '  ', old.location || '  ');
    INSERT INTO job_search (rowid, title, company, location) VALUES (new.id, new.title || '  ', new.company || '  ', new.location || '  ');
END;
CREATE TRIGGER job_search_delete AFTER DELETE ON job BEGIN
    INSERT INTO job_search (job_search, rowid, title, company, location) VALUES ('delete', old.id, old.title || '  ', old.company || '  ', old.location || '  ');
END;
CREATE VIRTUAL TABLE job_search_terms USING fts5vocab(job_search, row);
)sql";

int hex_digit(char c)
{
    return c <= '9' ? c - '0' : c - 'a' + 10;
}

// `checksum` is the script's SHA-384 digest in lower-case hex.
Migration migration(std::int64_t version, std::string description, std::string sql, std::string_view checksum)
{
    std::string bytes;
    for (std::size_t at = 0; at + 1 < checksum.size(); at += 2)
        bytes.push_back(static_cast<char>(hex_digit(checksum[at]) * 16 + hex_digit(checksum[at + 1])));
    return { version, std::move(description), std::move(sql), std::move(bytes) };
}

Migrator build_migrator()
{
    return { {
        migration(1, "init", init_script,
            "749f81f7beb6b6bf0aa92ee29f2afa90bc6cb9e318b28468"
            "67155fc804d92951132a46ae4b6c4c089686ab13c888e4c3"),
        migration(2, "resume", resume_script,
            "8c72f74b26f5c3f789ddaedce0fc5997176b429870164560"
            "9a0a71e58b35baea76602083760c1b019494c2a66dc9eff8"),
        migration(3, "cover letter", cover_letter_script,
            "36380bc29b1784fbb2d5001d15ebc4148bb25c8d1046ddcd"
            "d1be38cb99c45ce8713b911a47cb32073b24eee1b7fcd70c"),
        migration(4, "follow up", follow_up_script,
            "d9bd6d6d7f062b5ccf47be483c0590c425f0b6cc13ed0e3c"
            "7ac2498604481ce788c4b1e3b6ed26db2c62b2ca05aa58ca"),
        migration(5, "list indexes", list_index_script,
            "f713007e35dc81b0c10ba0cafe57ea0adc248c53d79445dc"
            "cb3e70724aaf7ffa374040d7376b500ce106e9daf268a778"),
        migration(6, "text search", text_search_script,
            "8e4b50ea9d503a0a430330d97a1e430258e9e3ded0b5ec9d"
            "b223decb7f32b06e58aba45d83d417275ae7158820779608"),
        migration(7, "usage totals", usage_total_script,
            "029641769d13e49e3c5a07ac388f068d28f69c4d58c744fe"
            "1cef4284747b1994e5340e3acf1ebc367fd811d937e76a5b"),
        migration(8, "job list", job_list_script,
            "7bd35709dae7bf12d5aea584ff70c2ad28fa5f3b32421fbf"
            "3b1762218c1f12dbaeb53e634c62980eda4137092a5d8961"),
    } };
}

} // namespace

Migrator const& migrator()
{
    static Migrator const set = build_migrator();
    return set;
}

namespace detail {

namespace {

struct Applied {
    std::int64_t version;
    std::string checksum;
};

} // namespace

DbResult<void> run_migrations(Connection& connection)
{
    try {
        connection.execute_script(
            fmt::format("CREATE TABLE IF NOT EXISTS {} (\n"
                        "    version BIGINT PRIMARY KEY,\n"
                        "    description TEXT NOT NULL,\n"
                        "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
                        "    success BOOLEAN NOT NULL,\n"
                        "    checksum BLOB NOT NULL,\n"
                        "    execution_time BIGINT NOT NULL\n"
                        ")",
                migration_table));

        {
            auto partial = connection.prepare(fmt::format(
                "SELECT version FROM {} WHERE success = false ORDER BY version LIMIT 1", migration_table));
            if (partial->executeStep())
                return tl::unexpected(DbError { fmt::format(
                    "migration {} is partially applied; fix it and remove its row from the {} table",
                    partial->getColumn(0).getInt64(), migration_table) });
        }

        std::vector<Applied> applied;
        {
            auto rows = connection.prepare(
                fmt::format("SELECT version, checksum FROM {} ORDER BY version", migration_table));
            while (rows->executeStep()) {
                auto checksum = rows->getColumn(1);
                applied.push_back({ rows->getColumn(0).getInt64(),
                    std::string { static_cast<char const*>(checksum.getBlob()),
                        static_cast<std::size_t>(checksum.getBytes()) } });
            }
        }

        auto const& migrations = migrator().migrations;
        for (auto const& record : applied) {
            auto known = std::find_if(migrations.begin(), migrations.end(),
                [&](Migration const& migration) { return migration.version == record.version; });
            if (known == migrations.end())
                return tl::unexpected(DbError { fmt::format(
                    "migration {} was previously applied but is missing in the resolved migrations",
                    record.version) });
        }

        for (auto const& migration : migrations) {
            auto record = std::find_if(applied.begin(), applied.end(),
                [&](Applied const& entry) { return entry.version == migration.version; });
            if (record != applied.end()) {
                if (record->checksum != migration.checksum)
                    return tl::unexpected(DbError { fmt::format(
                        "migration {} was previously applied but has been modified", migration.version) });
                continue;
            }

            auto const started = std::chrono::steady_clock::now();
            {
                WriteTransaction transaction { connection };
                // Another process opening the same new file may have applied it since the records were
                // read: only the write lock held now makes the check and the script one step.
                auto recorded = connection.prepare(
                    fmt::format("SELECT checksum FROM {} WHERE version = ?", migration_table));
                recorded.bind_int(1, migration.version);
                if (recorded->executeStep()) {
                    auto checksum = recorded->getColumn(0);
                    bool same = std::string_view { static_cast<char const*>(checksum.getBlob()),
                        static_cast<std::size_t>(checksum.getBytes()) }
                        == migration.checksum;
                    if (!same)
                        return tl::unexpected(
                            DbError { fmt::format("migration {} was previously applied but has been modified",
                                migration.version) });
                    continue;
                }
                try {
                    connection.execute_script(migration.sql);
                } catch (SQLite::Exception const& exception) {
                    return tl::unexpected(DbError { fmt::format(
                        "while executing migration {}: {}", migration.version, exception.what()) });
                }
                auto insert
                    = connection.prepare(fmt::format("INSERT INTO {} (version, description, success, "
                                                     "checksum, execution_time) VALUES (?, ?, true, ?, -1)",
                        migration_table));
                insert.bind_int(1, migration.version);
                insert.bind_text(2, migration.description);
                insert->bind(3, migration.checksum.data(), static_cast<int>(migration.checksum.size()));
                insert->exec();
                transaction.commit();
            }
            auto const elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::steady_clock::now() - started);
            auto timing = connection.prepare(
                fmt::format("UPDATE {} SET execution_time = ? WHERE version = ?", migration_table));
            timing.bind_int(1, static_cast<std::int64_t>(elapsed.count()));
            timing.bind_int(2, migration.version);
            timing->exec();
        }
        return {};
    } catch (SQLite::Exception const& exception) {
        return tl::unexpected(DbError { exception.what(), exception.getExtendedErrorCode() });
    }
}

} // namespace detail

} // namespace kestrune_core::db
