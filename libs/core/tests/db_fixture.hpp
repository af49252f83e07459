#pragma once

// A fresh store in a temporary directory of its own, and a second, raw connection to the same file
// for the tests that need to look at or damage rows behind the store's back.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <kestrune_core/db.hpp>
#include <kestrune_core_testing/job_rows.hpp>
#include <kestrune_core_testing/temp_dir.hpp>

namespace kestrune_test {

using kestrune_core_testing::TempDir;

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = kestrune_core::db::Db::open(file());
        ASSERT_TRUE(opened) << opened.error().message;
        m_db.emplace(std::move(*opened));
    }

    std::filesystem::path file() const { return m_dir.path() / "kestrune.db"; }
    kestrune_core::db::Db const& db() const { return *m_db; }

    // A raw connection with foreign keys on, as the store's own.
    SQLite::Database raw() const
    {
        SQLite::Database database { file().string(), SQLite::OPEN_READWRITE, 5000 };
        database.exec("PRAGMA foreign_keys = ON");
        return database;
    }

    std::int64_t count(std::string const& sql) const
    {
        auto database = raw();
        return database.execAndGet(sql).getInt64();
    }

    void execute(std::string const& sql) const
    {
        auto database = raw();
        database.exec(sql);
    }

    std::string text(std::string const& sql) const
    {
        auto database = raw();
        auto value = database.execAndGet(sql);
        return value.isNull() ? std::string { "<null>" } : value.getString();
    }

    // A job row written directly, for tests of the queries that only read or annotate jobs.
    std::int64_t insert_job(std::string const& title, std::string const& status = "new",
        std::string const& status_at = "2026-01-01T00:00:00+00:00") const
    {
        auto database = raw();
        kestrune_core_testing::JobRow row;
        row.title = row.name = title;
        row.status = status;
        row.status_at = status_at;
        return kestrune_core_testing::insert_job_row(database, row);
    }

    TempDir m_dir;
    std::optional<kestrune_core::db::Db> m_db;
};

} // namespace kestrune_test
