// Every write of the store against a disk that is full when it commits: each answers the error that
// ended it, stores nothing of what it was asked, and succeeds once there is room again.

#include <algorithm>
#include <functional>
#include <vector>

#include <kestrune_core_testing/full_disk.hpp>

#include "db_fixture.hpp"

using namespace kestrune_core;
using kestrune_core_testing::FullDisk;

namespace {

// SQLite's own text for a full disk. The write cases expect it as the whole message, the migration
// case looks for it inside the cause.
constexpr std::string_view full = "database or disk is full";

// The outcome of a write: its error's text, or nothing when it succeeded.
template<class T> std::optional<std::string> failure_of(db::DbResult<T> const& result)
{
    // Turning the result into an optional text drops its value type, so writes that answer ids,
    // flags or nothing can share one table of cases.
    if (result)
        return std::nullopt;
    return result.error().message;
}

// A store of its own with a posting, a board, a touch and a profile in it, opened through the layer
// that can fill the disk.
struct Filled {
    // The order of the members matters: the store is opened from the directory during
    // initialization, so the directory must be declared first. It is also destroyed last, after
    // the store has let go of the file.
    kestrune_core_testing::TempDir dir;
    db::Db db = open(dir);
    std::int64_t job = 0;
    std::int64_t board = 0;
    std::int64_t touch = 0;

    // The job row goes in over a plain connection, which works because the member initializer has
    // already opened the store and so created the tables. The board, the touch and the profile go
    // through the store, and the touch needs the job's id.
    Filled()
    {
        SQLite::Database database { dir.file().string(), SQLite::OPEN_READWRITE };
        kestrune_core_testing::JobRow row;
        row.title = row.name = "Engineer";
        row.status = "applied";
        job = kestrune_core_testing::insert_job_row(database, row);
        board = db.add_board("greenhouse", "acme", "Acme").value();
        touch = db.log_touch(job, "follow_up", "email", "hello").value();
        db.save_profile(profile()).value();
    }

    static db::Db open(kestrune_core_testing::TempDir const& dir)
    {
        // Has to run before the store opens its file, since the connections must already go
        // through the layer that a later FullDisk object fills.
        FullDisk::prepare();
        return db::Db::open(dir.file()).value();
    }

    static profile::Profile profile()
    {
        profile::Profile profile;
        profile.name = "Ada";
        return profile;
    }

    // Every row of every table, each as one text, in a fixed order.
    std::vector<std::string> contents() const
    {
        SQLite::Database database { dir.file().string(), SQLite::OPEN_READONLY };
        std::vector<std::string> rows;
        // Virtual tables are left out by their SQL text. The ordinary tables in which such an
        // index keeps its data are still read, so a half-written index would show up as a
        // difference too.
        SQLite::Statement tables { database,
            "SELECT name FROM sqlite_schema WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%'" };
        while (tables.executeStep()) {
            auto const name = tables.getColumn(0).getString();
            SQLite::Statement select { database, "SELECT * FROM \"" + name + "\"" };
            while (select.executeStep()) {
                std::string row = name + ":";
                for (int i = 0; i < select.getColumnCount(); ++i) {
                    auto column = select.getColumn(i);
                    // NULL gets a word of its own so that a column changing between NULL and an
                    // empty text changes the row's text.
                    row += " " + (column.isNull() ? std::string { "NULL" } : column.getString());
                }
                rows.push_back(std::move(row));
            }
        }
        // A SELECT without ORDER BY promises no order, so sorting is what makes two snapshots
        // comparable.
        std::ranges::sort(rows);
        return rows;
    }
};

} // namespace

// Runs each write three ways on a store of its own: against the full disk, where it must answer
// the error; then a comparison of all rows with those from before; then the same write again with
// room, which must succeed and change something.
TEST(DbFullDisk, EveryWriteAnswersTheFullDiskAndStoresNothing)
{
    // Each write is given the store and the ids of its rows.
    using Write = std::function<std::optional<std::string>(Filled const&)>;
    struct Case {
        char const* name;
        Write write;
    };
    models::JobDraft draft;
    draft.url = "https://example.com/new";
    draft.source = "manual";
    draft.company = "Initech";
    draft.title = "Tester";
    // Carries the link of the job row that the store was filled with, so the upsert takes the path
    // that updates a known posting. The description differs from the stored one, which gives the
    // update something to write.
    models::JobDraft again;
    again.url = "https://example.com/Engineer";
    again.source = "manual";
    again.company = "Acme";
    again.title = "Engineer";
    again.description = "A longer text";
    auto const day = Day { std::chrono::year { 2026 }, std::chrono::month { 3 }, std::chrono::day { 1 } };
    profile::Profile changed = Filled::profile();
    changed.headline = "Engineer";
    // The stored job is "applied", so the condition holds and the conditional move really reaches
    // its write; with another status it would answer false without touching the disk.
    status::Status const from[] = { status::Status::Applied };

    Case const cases[] = {
        // Jobs, one transaction each.
        { "upsert_jobs, a new posting",
            [&](Filled const& s) { return failure_of(s.db.upsert_jobs({ draft })); } },
        { "upsert_jobs, a known posting",
            [&](Filled const& s) { return failure_of(s.db.upsert_jobs({ again })); } },
        { "set_status",
            [&](Filled const& s) {
                return failure_of(s.db.set_status(s.job, status::Status::Interview, ""));
            } },
        { "set_status_if",
            [&](Filled const& s) {
                return failure_of(s.db.set_status_if(s.job, from, status::Status::Interview, ""));
            } },
        { "set_starred", [&](Filled const& s) { return failure_of(s.db.set_starred(s.job, true)); } },
        { "set_description",
            [&](Filled const& s) { return failure_of(s.db.set_description(s.job, "Now known")); } },
        { "set_notes", [&](Filled const& s) { return failure_of(s.db.set_notes(s.job, "Call back")); } },
        // Boards and scans.
        { "add_board, a new board",
            [&](Filled const& s) { return failure_of(s.db.add_board("lever", "initech", "Initech")); } },
        { "add_board, a followed board",
            [&](Filled const& s) { return failure_of(s.db.add_board("greenhouse", "acme", "Acme Corp")); } },
        { "set_board_enabled",
            [&](Filled const& s) { return failure_of(s.db.set_board_enabled(s.board, false)); } },
        { "remove_board", [&](Filled const& s) { return failure_of(s.db.remove_board(s.board)); } },
        { "record_board_run",
            [&](Filled const& s) { return failure_of(s.db.record_board_run(s.board, 3, std::nullopt)); } },
        { "record_scan_run",
            [&](Filled const& s) { return failure_of(s.db.record_scan_run(Timestamp::now(), 1, 2, 3, 0)); } },
        // Profile, settings, evaluations and AI usage.
        { "save_profile", [&](Filled const& s) { return failure_of(s.db.save_profile(changed)); } },
        { "set_setting", [&](Filled const& s) { return failure_of(s.db.set_setting("theme", "dark")); } },
        { "save_evaluation",
            [&](Filled const& s) {
                return failure_of(
                    s.db.save_evaluation(s.job, 1, 80.0, "strong", json::Json::object(), "m", 1, 2));
            } },
        { "record_ai_call",
            [&](Filled const& s) { return failure_of(s.db.record_ai_call("evaluate", s.job, "m", 1, 2)); } },
        // Documents.
        { "save_resume",
            [&](Filled const& s) {
                return failure_of(s.db.save_resume(s.job, "clean", json::Json::object(), "/tmp/a.pdf"));
            } },
        { "save_cover_letter",
            [&](Filled const& s) {
                return failure_of(s.db.save_cover_letter(
                    s.job, "clean", json::Json::object(), json::Json::array(), std::nullopt));
            } },
        // Follow-ups.
        { "log_touch",
            [&](Filled const& s) { return failure_of(s.db.log_touch(s.job, "reply", "email", "")); } },
        { "delete_touch", [&](Filled const& s) { return failure_of(s.db.delete_touch(s.touch)); } },
        { "set_follow_up_snooze",
            [&](Filled const& s) { return failure_of(s.db.set_follow_up_snooze(s.job, day)); } },
        { "set_follow_up_off",
            [&](Filled const& s) { return failure_of(s.db.set_follow_up_off(s.job, true)); } },
        { "mark_follow_up_notified",
            [&](Filled const& s) { return failure_of(s.db.mark_follow_up_notified(s.job, day)); } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store per case keeps the successful retry of one write from changing what the next
        // one starts with.
        Filled store;
        auto const before = store.contents();
        {
            // The disk is full for as long as this object lives. The inner block ends it before
            // the contents are compared and the write is repeated.
            FullDisk disk;
            EXPECT_EQ(c.write(store), std::string { full });
        }
        EXPECT_EQ(store.contents(), before);
        // With room again the same write goes through on the same store: the failure left no
        // connection behind in a state that refuses later work.
        EXPECT_EQ(c.write(store), std::nullopt);
        // Guards the table itself: a case whose write changes nothing would pass the unchanged
        // check above without proving anything.
        EXPECT_NE(store.contents(), before);
    }
}

// Opening the store is itself a write when migrations are due. If they cannot commit, the open
// must fail as a whole and leave the schema empty, so that a later open on the same path can start
// from the beginning.
TEST(DbFullDisk, MigrationsThatCannotCommitFailTheOpenAndCreateNoTable)
{
    // An empty store already in write-ahead-log mode, so the first write of the open is a migration's.
    kestrune_core_testing::TempDir dir;
    auto const file = dir.file();
    FullDisk::prepare();
    {
        SQLite::Database database { file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE };
        database.exec("PRAGMA journal_mode = WAL");
    }
    // Counts all schema entries, tables and indexes alike, over a read-only connection of its own,
    // so looking at the file cannot create anything in it.
    auto tables = [&] {
        SQLite::Database database { file.string(), SQLite::OPEN_READONLY };
        return database.execAndGet("SELECT COUNT(*) FROM sqlite_schema").getInt64();
    };
    {
        FullDisk disk;
        auto opened = db::Db::open(file);
        ASSERT_FALSE(opened);
        // The outer message names the step that failed, and SQLite's reason sits one level down in
        // the cause. The reason is searched for rather than compared, as the cause may say more
        // around it.
        EXPECT_EQ(opened.error().message, "running migrations");
        ASSERT_TRUE(opened.error().cause);
        EXPECT_NE(opened.error().cause->message.find(full), std::string::npos)
            << opened.error().cause->message;
    }
    EXPECT_EQ(tables(), 0);
    auto opened = db::Db::open(file);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_TRUE(opened->list_boards());
    EXPECT_GT(tables(), 0);
}
