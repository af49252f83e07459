// Follow-up queries: the postings waiting on the user's follow-up with the times of their touches,
// the touch log, and the per-posting reminder controls (snooze day, switch-off, last notified day).

#include <kestrune_core/db.hpp>

#include <unordered_map>

#include "db_internal.hpp"

namespace kestrune_core::db {

using namespace detail;

namespace {

// NULL, which set_follow_up_snooze stores for no day, reads as nothing. Other text goes through
// parse_day, the counterpart of the format_day the setters below write with.
std::optional<Day> day_column(SQLite::Statement const& row, char const* name)
{
    auto text = text_view_column(row, name);
    if (!text)
        return std::nullopt;
    return parse_day(*text);
}

} // namespace

// Reads the postings first and then spreads the touches over them in memory. With postings 7 and 9
// at positions 0 and 1, touch rows for 9, 7 and 9 leave two times in jobs[1] and one in jobs[0]. A
// posting without touches stays listed with no times.
DbResult<std::vector<models::FollowUpJob>> Db::follow_up_jobs() const
{
    return with_connection(
        *m_pool, [&](Connection& connection) -> DbResult<std::vector<models::FollowUpJob>> {
            // Both selects read one snapshot, so every listed posting carries all of its touches.
            ReadTransaction snapshot { connection };
            std::vector<models::FollowUpJob> jobs;
            // Maps a job id to its position in the vector. Positions stay valid when push_back
            // moves the elements to new memory; pointers to them would not.
            std::unordered_map<std::int64_t, std::size_t> index_of;
            {
                // Snoozed and switched-off postings are listed too, with their flags, for the
                // caller to judge. The status list has to match that of the second select: a
                // status added only here would list postings without their touches.
                auto query = connection.prepare("SELECT id, company, title, location, url, status, "
                                                "status_at, follow_up_snooze, follow_up_off, "
                                                "follow_up_notified\n"
                                                "FROM job WHERE status IN ('applied', 'responded', "
                                                "'assessment', 'interview') ORDER BY status_at");
                while (query->executeStep()) {
                    models::FollowUpJob job;
                    job.id = int_column(*query, "id");
                    job.company = text_column(*query, "company");
                    job.title = text_column(*query, "title");
                    job.location = text_column(*query, "location");
                    job.url = text_column(*query, "url");
                    job.status = status_from(*query);
                    job.status_at = ts_req(text_view_column(*query, "status_at"));
                    job.follow_up_snooze = day_column(*query, "follow_up_snooze");
                    job.follow_up_off = flag_column(*query, "follow_up_off");
                    job.follow_up_notified = day_column(*query, "follow_up_notified");
                    // The size before the push is the position the job is about to get, so this
                    // has to come before push_back, which also moves the job away.
                    index_of.emplace(job.id, jobs.size());
                    jobs.push_back(std::move(job));
                }
            }
            {
                // There is no ORDER BY, so touch_times comes in no promised order; a caller that
                // needs the latest touch has to look for it.
                auto query = connection.prepare(
                    "SELECT f.job_id, f.at FROM follow_up f JOIN job j ON j.id = f.job_id "
                    "WHERE j.status IN ('applied', 'responded', 'assessment', 'interview')");
                while (query->executeStep()) {
                    auto found = index_of.find(int_column(*query, "job_id"));
                    if (found != index_of.end())
                        jobs[found->second].touch_times.push_back(ts_req(text_view_column(*query, "at")));
                }
            }
            return jobs;
        });
}

// Clears only the snooze; the switch-off and the last notified day stay as they were.
DbResult<std::int64_t> Db::log_touch(
    std::int64_t job_id, std::string_view kind, std::string_view channel, std::string_view note) const
{
    auto const now = Timestamp::now().to_store_text();
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<std::int64_t> {
        // A logged contact ends any snooze; both writes commit together or not at all.
        WriteTransaction transaction { connection };
        // Lives outside the block below, whose end resets the insert. That reset has to come
        // before the commit, because SQLite refuses to commit while a writing statement is still
        // in progress.
        std::int64_t id = 0;
        {
            auto insert = connection.prepare("INSERT INTO follow_up (job_id, kind, channel, note, at) VALUES "
                                             "(?, ?, ?, ?, ?) RETURNING id");
            insert.bind_int(1, job_id);
            insert.bind_text(2, kind);
            insert.bind_text(3, channel);
            insert.bind_text(4, note);
            insert.bind_text_in_place(5, now);
            insert->executeStep();
            id = int_column(*insert, "id");
        }
        {
            auto update = connection.prepare("UPDATE job SET follow_up_snooze = NULL WHERE id = ?");
            update.bind_int(1, job_id);
            update->exec();
        }
        // If a statement above throws, this is not reached and the transaction's destructor rolls
        // both writes back.
        transaction.commit();
        return id;
    });
}

// Removes only the log entry: a snooze that log_touch cleared does not come back.
DbResult<void> Db::delete_touch(std::int64_t id) const
{
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<void> {
        auto remove = connection.prepare("DELETE FROM follow_up WHERE id = ?");
        remove.bind_int(1, id);
        remove->exec();
        return {};
    });
}

// Newest first, with the higher id first among touches of the same time.
DbResult<std::vector<models::Touch>> Db::touches(std::int64_t job_id) const
{
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<std::vector<models::Touch>> {
        auto query = connection.prepare("SELECT * FROM follow_up WHERE job_id = ? ORDER BY at DESC, id DESC");
        query.bind_int(1, job_id);
        std::vector<models::Touch> touches;
        while (query->executeStep()) {
            // The values fill the struct by position, so they must follow its field order. Kind,
            // channel and note are all text, and swapping them would still compile.
            touches.push_back({ int_column(*query, "id"), int_column(*query, "job_id"),
                text_column(*query, "kind"), text_column(*query, "channel"), text_column(*query, "note"),
                ts_req(text_view_column(*query, "at")) });
        }
        return touches;
    });
}

// No day ends the snooze by storing NULL.
DbResult<void> Db::set_follow_up_snooze(std::int64_t job_id, std::optional<Day> until) const
{
    std::optional<std::string> day;
    if (until)
        day = format_day(*until);
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<void> {
        auto update = connection.prepare("UPDATE job SET follow_up_snooze = ? WHERE id = ?");
        if (day)
            update.bind_text_in_place(1, *day);
        else
            update.bind_null(1);
        update.bind_int(2, job_id);
        update->exec();
        return {};
    });
}

// Leaves the snooze and the last notified day alone, so both still hold when reminders are
// switched on again.
DbResult<void> Db::set_follow_up_off(std::int64_t job_id, bool off) const
{
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<void> {
        auto update = connection.prepare("UPDATE job SET follow_up_off = ? WHERE id = ?");
        update.bind_flag(1, off);
        update.bind_int(2, job_id);
        update->exec();
        return {};
    });
}

// Overwrites the stored day without comparing, so the last call wins even if its day is the
// earlier one.
DbResult<void> Db::mark_follow_up_notified(std::int64_t job_id, Day day) const
{
    auto const text = format_day(day);
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<void> {
        auto update = connection.prepare("UPDATE job SET follow_up_notified = ? WHERE id = ?");
        update.bind_text_in_place(1, text);
        update.bind_int(2, job_id);
        update->exec();
        return {};
    });
}

} // namespace kestrune_core::db
