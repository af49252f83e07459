/*
 * Checks how stored columns become typed values: salaries, statuses and time stamps. The row tests
 * select literals or a bound value from an in-memory database without tables, using aliases to
 * name the columns, so no schema is needed. The time stamp test calls its two readers on text
 * directly.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <kestrune_core/db.hpp>

using namespace kestrune_core;
using namespace kestrune_core::db;

TEST(DbRows, SalaryFromReadsNoSalaryOnlyWhenBothBoundsAreNull)
{
    struct Case {
        char const* columns;
        std::optional<models::Salary> salary;
    };
    // A single bound is enough for a salary, and the other fields may be null. With both bounds
    // null, the currency and period are dropped too. The integer 90 reads as 90.0.
    Case const cases[] = {
        { "NULL AS salary_min, NULL AS salary_max, 'EUR' AS salary_currency, 'year' AS salary_period",
            std::nullopt },
        { "50000.0 AS salary_min, NULL AS salary_max, 'EUR' AS salary_currency, 'year' AS salary_period",
            models::Salary { 50000.0, std::nullopt, "EUR", "year" } },
        { "NULL AS salary_min, 90 AS salary_max, NULL AS salary_currency, NULL AS salary_period",
            models::Salary { std::nullopt, 90.0, std::nullopt, std::nullopt } },
    };
    SQLite::Database database { ":memory:", SQLite::OPEN_READWRITE };
    for (auto const& c : cases) {
        SQLite::Statement row { database, std::string { "SELECT " } + c.columns };
        ASSERT_TRUE(row.executeStep());
        EXPECT_EQ(salary_from(row), c.salary) << c.columns;
    }
}

TEST(DbRows, StatusFromReadsLeniently)
{
    struct Case {
        char const* stored;
        status::Status status;
    };
    // "bookmarked" is accepted as another word for Saved, surrounding spaces and capitals are
    // ignored, and an unknown or empty word becomes New instead of an error.
    Case const cases[] = {
        { "applied", status::Status::Applied },
        { "bookmarked", status::Status::Saved },
        { " Interview ", status::Status::Interview },
        { "archived-by-hand", status::Status::New },
        { "", status::Status::New },
    };
    SQLite::Database database { ":memory:", SQLite::OPEN_READWRITE };
    for (auto const& c : cases) {
        SQLite::Statement row { database, "SELECT ? AS status" };
        row.bind(1, c.stored);
        ASSERT_TRUE(row.executeStep());
        EXPECT_EQ(status_from(row), c.status) << c.stored;
    }
}

TEST(DbRows, TimeStampsReadAnyOffsetAndFallBack)
{
    EXPECT_EQ(ts("2026-03-01T09:30:00+02:00"), Timestamp::parse_rfc3339("2026-03-01T07:30:00Z").value());
    EXPECT_EQ(
        ts("2026-03-01T07:30:00.5+00:00"), Timestamp::parse_rfc3339("2026-03-01T07:30:00.500Z").value());
    for (auto text : { std::optional<std::string_view> {}, std::optional<std::string_view> { "" },
             std::optional<std::string_view> { "March 1st" } }) {
        EXPECT_EQ(ts(text), std::nullopt);
        // For missing, empty or unreadable text, ts gives nothing while ts_req falls back to the
        // current time. The exact value can't be known, so it is held between two readings of the
        // clock.
        auto before = Timestamp::now();
        auto stamp = ts_req(text);
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, Timestamp::now());
    }
    // An offset behind UTC is added: 09:30 at -01:00 is 10:30 UTC.
    EXPECT_EQ(ts_req("2026-03-01T09:30:00-01:00"), Timestamp::parse_rfc3339("2026-03-01T10:30:00Z").value());
}
