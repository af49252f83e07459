#pragma once

// What the follow-up tests share: a clock that stands still until a test moves it, in a time zone of
// fixed offset, and a real store file with a raw connection beside it, through which a test writes
// jobs and touches at exact times.

#include "kestrune_core_testing/job_rows.hpp"
#include "kestrune_core_testing/temp_dir.hpp"
#include "kestrune_desktop_lib/commands/app.hpp"
#include "kestrune_desktop_lib/commands/followup_cmds.hpp"
#include "kestrune_desktop_lib/commands/router.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kestrune_desktop_lib::test_support {

using kestrune_core::Day;
using kestrune_core::Timestamp;

inline Timestamp instant(std::string_view text)
{
    return Timestamp::parse_rfc3339(text).value();
}

inline Day day(std::string_view text)
{
    return kestrune_core::parse_day(text).value();
}

class FakeClock final : public followup_cmds::Clock {
public:
    explicit FakeClock(std::string_view now, std::int64_t utc_offset_seconds = 0)
        : m_now(instant(now))
        , m_offset(utc_offset_seconds)
    { }

    Timestamp now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    Day local_day(Timestamp at) const override
    {
        std::lock_guard lock(m_mutex);
        return Day { at.plus_seconds(m_offset).day() };
    }

    void set(std::string_view now)
    {
        std::lock_guard lock(m_mutex);
        m_now = instant(now);
    }

private:
    mutable std::mutex m_mutex;
    Timestamp m_now;
    std::int64_t m_offset;
};

// Runs every task at once, on the caller's thread, so a routed command has answered when the router
// returns.
class InlineTasks final : public TaskRunner {
public:
    void spawn(std::function<void()> task) override { task(); }
};

class FollowUpStore : public ::testing::Test {
protected:
    FollowUpStore()
    {
        auto db = kestrune_core::db::Db::open(file());
        if (!db)
            std::abort();
        app.manage(AppState { std::move(*db), kestrune_sources::http::Http { std::chrono::seconds(1) },
            kestrune_ai::Llm { std::chrono::seconds(5) } });
    }
    std::filesystem::path file() const { return m_dir.file(); }
    AppState const& state() const { return app.state(); }

    SQLite::Database raw() const
    {
        SQLite::Database database { file().string(), SQLite::OPEN_READWRITE, 5000 };
        database.exec("PRAGMA foreign_keys = ON");
        return database;
    }

    // A job written directly, at an exact status time ("+00:00" form, as the store writes it).
    std::int64_t add_job(std::string const& company, std::string const& title, std::string const& status,
        std::string const& status_at) const
    {
        auto database = raw();
        kestrune_core_testing::JobRow row;
        row.company = company;
        row.title = title;
        row.status = status;
        row.status_at = status_at;
        row.location = "Berlin";
        row.name = company + "-" + title;
        row.link_base = "https://jobs.example.com/";
        return kestrune_core_testing::insert_job_row(database, row);
    }

    std::int64_t add_touch(std::int64_t job_id, std::string const& at, std::string const& kind = "follow_up",
        std::string const& note = "") const
    {
        auto database = raw();
        SQLite::Statement insert { database,
            "INSERT INTO follow_up (job_id, kind, channel, note, at) VALUES (?, ?, 'email', ?, ?)" };
        insert.bind(1, job_id);
        insert.bind(2, kind);
        insert.bind(3, note);
        insert.bind(4, at);
        insert.exec();
        return database.getLastInsertRowid();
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

    AppHandle app;

private:
    kestrune_core_testing::TempDir m_dir { "kestrune-follow" };
};

} // namespace kestrune_desktop_lib::test_support
