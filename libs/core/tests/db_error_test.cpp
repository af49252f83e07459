// The failures of the store's file that a user can mend, told apart by SQLite's result codes rather than
// by its words.

#include "kestrune_core/db.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

using kestrune_core::db::DbError;

namespace {

// The store's error for what SQLite threw, as the store makes it.
DbError error_of(SQLite::Exception const& exception)
{
    return DbError { exception.what(), exception.getExtendedErrorCode() };
}

// Runs `sql` on `database` and answers the store's error for its failure.
DbError failure_of(SQLite::Database& database, char const* sql)
{
    try {
        database.exec(sql);
    } catch (SQLite::Exception const& exception) {
        return error_of(exception);
    }
    ADD_FAILURE() << sql << " did not fail";
    return DbError {};
}

} // namespace

TEST(DbError, TellsTheFailuresAUserCanMendFromSQLitesCodes)
{
    using Failure = DbError::Failure;
    SQLite::Database database { ":memory:", SQLite::OPEN_READWRITE };
    database.exec("CREATE TABLE t (x BLOB)");

    // A file that may not grow is a full disk to SQLite.
    database.exec("PRAGMA max_page_count = 2");
    auto full = failure_of(database, "INSERT INTO t VALUES (zeroblob(100000))");
    EXPECT_EQ(full.message, "database or disk is full");
    EXPECT_EQ(full.failure(), Failure::disk_full);
    database.exec("PRAGMA max_page_count = 1073741823");

    database.exec("PRAGMA query_only = 1");
    auto read_only = failure_of(database, "INSERT INTO t VALUES (1)");
    EXPECT_EQ(read_only.message, "attempt to write a readonly database");
    EXPECT_EQ(read_only.failure(), Failure::read_only);
    database.exec("PRAGMA query_only = 0");

    EXPECT_EQ(failure_of(database, "SELECT * FROM missing").failure(), Failure::other);
    EXPECT_EQ(DbError { "job 7 not found" }.failure(), Failure::other);
    EXPECT_EQ((DbError { "database is locked", SQLITE_BUSY_SNAPSHOT }.failure()), Failure::locked);

    // The kind comes from the first failure SQLite reported, beneath the context lines over it.
    DbError wrapped { "running migrations",
        DbError { "saving", DbError { "database is locked", SQLITE_BUSY } } };
    EXPECT_EQ(wrapped.failure(), Failure::locked);
    EXPECT_EQ(wrapped.display(), "running migrations");
}
