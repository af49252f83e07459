/*
 * Exercises the follow-up side of the store through a fresh database per test: which jobs are due
 * for a reminder, how touches are logged, listed and deleted, and how the reminder columns of a
 * job are set and read. Each test inserts its job rows directly, calls the store, and then checks
 * the outcome either through the store's readers or with raw SQL on a second connection. The raw
 * route matters where the stored text itself is the point, or where a test needs values and times
 * that the store's own calls would not write.
 */
#include <algorithm>

#include "db_fixture.hpp"

using namespace kestrune_core;
using kestrune_test::StoreTest;

using DbFollowUps = StoreTest;

namespace {

// Builds a date from plain numbers for both the arguments and the expected values. The range is
// not checked here, so callers pass dates that exist.
Day day(int year, unsigned month, unsigned day_of_month)
{
    return Day { std::chrono::year { year }, std::chrono::month { month },
        std::chrono::day { day_of_month } };
}

} // namespace

TEST_F(DbFollowUps, ListsOnlyPostingsInAFollowUpStatusOldestFirst)
{
    // The insertion order differs from the order of the status times, so a list sorted by id would
    // begin with "Interviewing" and fail. Sorted by time the four run from 1 to 4 January.
    std::vector<std::int64_t> waiting;
    waiting.push_back(insert_job("Interviewing", "interview", "2026-01-04T00:00:00+00:00"));
    waiting.push_back(insert_job("Applied early", "applied", "2026-01-01T00:00:00+00:00"));
    waiting.push_back(insert_job("Responded", "responded", "2026-01-02T00:00:00+00:00"));
    waiting.push_back(insert_job("Assessment", "assessment", "2026-01-03T00:00:00+00:00"));
    // Each job outside the follow-up statuses gets a touch too, which shows that a logged touch
    // does not bring a job into the list.
    for (auto status : { "new", "saved", "evaluated", "offer", "hired", "rejected", "discarded", "skip" }) {
        auto other = insert_job(std::string { "Other " } + status, status);
        ASSERT_TRUE(db().log_touch(other, "follow_up", "email", ""));
    }
    // Three touches on one job must still give one list entry, with three times in it, and not
    // three entries from a join.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(db().log_touch(waiting[0], "follow_up", "email", "nudge"));

    auto jobs = db().follow_up_jobs().value();
    std::vector<std::string> titles;
    for (auto const& job : jobs)
        titles.push_back(job.title);
    EXPECT_EQ(
        titles, (std::vector<std::string> { "Applied early", "Responded", "Assessment", "Interviewing" }));
    EXPECT_EQ(jobs[0].status, status::Status::Applied);
    EXPECT_EQ(jobs[0].status_at, Timestamp::parse_rfc3339("2026-01-01T00:00:00Z").value());
    EXPECT_TRUE(jobs[0].touch_times.empty());
    EXPECT_EQ(jobs[3].touch_times.size(), 3u);
    EXPECT_EQ(jobs[3].url, "https://example.com/Interviewing");
    EXPECT_FALSE(jobs[3].follow_up_off);
}

TEST_F(DbFollowUps, ReadsTheReminderColumnsTolerantly)
{
    // The first three members are SQL literals, quotes included, because they are pasted into the
    // UPDATE; that is how a case can write NULL as well as text.
    struct Case {
        char const* snooze;
        char const* off;
        char const* notified;
        std::optional<Day> shown_snooze;
        bool shown_off;
        std::optional<Day> shown_notified;
    };
    // Text that is no full, real date reads as no date: 30 February does not exist, "soon" is no
    // date, and "2026-3-1" lacks the zero padding. For the switch, 2 counts as on just as 1 does.
    Case const cases[] = {
        { "'2026-03-10'", "0", "'2026-03-01'", day(2026, 3, 10), false, day(2026, 3, 1) },
        { "NULL", "1", "NULL", std::nullopt, true, std::nullopt },
        { "'2026-02-30'", "2", "'soon'", std::nullopt, true, std::nullopt },
        { "''", "0", "'2026-3-1'", std::nullopt, false, std::nullopt },
    };
    auto job = insert_job("Engineer", "applied");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.snooze);
        execute(
            fmt::format("UPDATE job SET follow_up_snooze = {}, follow_up_off = {}, follow_up_notified = {}",
                c.snooze, c.off, c.notified));
        auto jobs = db().follow_up_jobs().value();
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].id, job);
        EXPECT_EQ(jobs[0].follow_up_snooze, c.shown_snooze);
        EXPECT_EQ(jobs[0].follow_up_off, c.shown_off);
        EXPECT_EQ(jobs[0].follow_up_notified, c.shown_notified);
    }
}

TEST_F(DbFollowUps, LoggingATouchEndsTheSnooze)
{
    auto job = insert_job("Engineer", "applied");
    ASSERT_TRUE(db().set_follow_up_snooze(job, day(2026, 4, 1)));
    EXPECT_EQ(text("SELECT follow_up_snooze FROM job"), "2026-04-01");

    // Taken before the call so that the touch's time, which the store sets itself, has a lower
    // bound to be checked against.
    auto before = Timestamp::now();
    auto id = db().log_touch(job, "reply", "linkedin", "They answered.").value();
    EXPECT_EQ(text("SELECT follow_up_snooze FROM job"), "<null>");

    auto touches = db().touches(job).value();
    ASSERT_EQ(touches.size(), 1u);
    EXPECT_EQ(touches[0].id, id);
    EXPECT_EQ(touches[0].job_id, job);
    EXPECT_EQ(touches[0].kind, "reply");
    EXPECT_EQ(touches[0].channel, "linkedin");
    EXPECT_EQ(touches[0].note, "They answered.");
    EXPECT_GE(touches[0].at, before);

    // A touch for a job that does not exist is refused by the foreign key; nothing is stored.
    auto missing = db().log_touch(job + 100, "reply", "email", "");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "FOREIGN KEY constraint failed");
    EXPECT_EQ(count("SELECT COUNT(*) FROM follow_up"), 1);
}

TEST_F(DbFollowUps, TouchesListNewestFirstAndDeleteOneByOne)
{
    auto job = insert_job("Engineer", "interview");
    auto first = db().log_touch(job, "follow_up", "email", "one").value();
    auto second = db().log_touch(job, "follow_up", "phone", "two").value();
    auto third = db().log_touch(job, "thank_you", "other", "three").value();
    // Gives the first two touches one time and the third an earlier one. The tie is then decided
    // by the higher id, so the expected order is second, first, third, although the third was
    // logged last.
    execute(fmt::format(
        "UPDATE follow_up SET at = '2026-01-05T00:00:00+00:00' WHERE id IN ({}, {})", first, second));
    execute(fmt::format("UPDATE follow_up SET at = '2026-01-01T00:00:00+00:00' WHERE id = {}", third));

    auto ids = [&] {
        std::vector<std::int64_t> result;
        auto touches = db().touches(job).value();
        for (auto const& touch : touches)
            result.push_back(touch.id);
        return result;
    };
    EXPECT_EQ(ids(), (std::vector<std::int64_t> { second, first, third }));

    ASSERT_TRUE(db().delete_touch(second));
    // Deleting an id that names no touch is a success and leaves the list alone.
    ASSERT_TRUE(db().delete_touch(second + 100));
    EXPECT_EQ(ids(), (std::vector<std::int64_t> { first, third }));
}

TEST_F(DbFollowUps, ReminderControlsStoreWhatTheyAreGiven)
{
    auto job = insert_job("Engineer", "applied");
    ASSERT_TRUE(db().set_follow_up_snooze(job, day(2026, 12, 31)));
    ASSERT_TRUE(db().set_follow_up_off(job, true));
    ASSERT_TRUE(db().mark_follow_up_notified(job, day(2026, 1, 9)));
    // Joining with || gives NULL as soon as one part is NULL, so this one comparison also proves
    // that all three columns were filled.
    EXPECT_EQ(text("SELECT follow_up_snooze || ' ' || follow_up_off || ' ' || follow_up_notified FROM job"),
        "2026-12-31 1 2026-01-09");

    ASSERT_TRUE(db().set_follow_up_snooze(job, std::nullopt));
    ASSERT_TRUE(db().set_follow_up_off(job, false));
    EXPECT_EQ(text("SELECT follow_up_snooze FROM job"), "<null>");
    EXPECT_EQ(count("SELECT follow_up_off FROM job"), 0);

    // An id that names no job changes nothing and is no error.
    EXPECT_TRUE(db().set_follow_up_snooze(job + 1, day(2026, 1, 1)));
    EXPECT_TRUE(db().set_follow_up_off(job + 1, true));
    EXPECT_TRUE(db().mark_follow_up_notified(job + 1, day(2026, 1, 1)));
    EXPECT_EQ(count("SELECT COUNT(*) FROM job WHERE follow_up_off = 1 OR follow_up_snooze IS NOT NULL"), 0);
}
