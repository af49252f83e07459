/*
 * Builds the follow-up board from stored jobs and handles the commands that log, delete, snooze or
 * switch off follow-ups. Board commands load the jobs, let the core planner decide which ones need
 * attention, then sort the resulting items by urgency and date. Days come from a replaceable clock
 * shared across the process, so dates can be controlled from outside. Store failures are returned
 * as text, except when reading settings, which falls back to defaults.
 */
#include "kestrune_desktop_lib/followup_cmds.hpp"

#include "kestrune_core/unicode.hpp"

#include <algorithm>
#include <array>
#include <mutex>

namespace kestrune_desktop_lib::followup_cmds {

namespace db = kestrune_core::db;
namespace followup = kestrune_core::followup;
namespace json = kestrune_core::json;
namespace models = kestrune_core::models;
namespace unicode = kestrune_core::unicode;

namespace {

class SystemClock final : public Clock {
public:
    Timestamp now() const override { return Timestamp::now(); }
    Day local_day(Timestamp instant) const override { return kestrune_core::local_day(instant); }
};

std::mutex clock_mutex;
// Guarded by clock_mutex. Null means that no clock has been set and the system clock applies.
std::shared_ptr<Clock const> clock_in_use;

std::string text_of(db::DbError const& error)
{
    return error.display();
}

// Snoozes last at least until tomorrow and at most a season.
constexpr std::int64_t min_snooze_days = 1;
constexpr std::int64_t max_snooze_days = 90;

constexpr std::array<std::string_view, 4> channels = { "email", "linkedin", "phone", "other" };

} // namespace

std::shared_ptr<Clock const> system_clock()
{
    // A function-local static is built once, even when threads race for the first call, and every
    // caller shares it.
    static auto const clock = std::make_shared<SystemClock const>();
    return clock;
}

void use_clock(std::shared_ptr<Clock const> clock)
{
    std::lock_guard lock(clock_mutex);
    clock_in_use = std::move(clock);
}

// Hands out a shared pointer, so a command keeps its clock alive even if use_clock swaps it
// meanwhile. Calling system_clock under the lock cannot deadlock, since it never takes
// clock_mutex.
std::shared_ptr<Clock const> current_clock()
{
    std::lock_guard lock(clock_mutex);
    return clock_in_use ? clock_in_use : system_clock();
}

// A store error, a missing row and an unreadable row all yield default settings, so the board
// still opens, and callers get no sign of which case it was.
FollowUpSettings settings(db::Db const& db)
{
    auto stored = db.get_setting(settings_key);
    if (!stored || !*stored)
        return {};
    auto read = json::read<FollowUpSettings>(**stored);
    return read ? *read : FollowUpSettings {};
}

// Takes today as an argument so that all jobs are measured against the same day, even if midnight
// passes during the loop.
std::vector<FollowUpItem> board_items(
    std::vector<models::FollowUpJob> const& jobs, Cadence const& cadence, Clock const& clock, Day today)
{
    std::vector<FollowUpItem> items;
    for (auto const& job : jobs) {
        auto plan = followup::plan(
            { job.status, job.status_at, job.touch_times, job.follow_up_snooze, job.follow_up_off }, cadence,
            today);
        // No plan means the job has no place on the board, so the result can be shorter than jobs.
        if (!plan)
            continue;
        FollowUpItem item;
        item.job_id = job.id;
        item.company = job.company;
        item.title = job.title;
        item.location = job.location;
        item.url = job.url;
        item.status = job.status;
        item.status_at = job.status_at.to_store_text();
        // Counted in the user's calendar, so a change made late last night is one day old this morning;
        // a status time ahead of the clock counts as today.
        item.days_in_status
            = std::max<std::int64_t>(0, kestrune_core::days_between(clock.local_day(job.status_at), today));
        // The snooze date itself is no longer snoozed: a job snoozed until the 13th shows true on
        // the 12th and false on the 13th.
        item.snoozed = job.follow_up_snooze && *job.follow_up_snooze > today;
        item.plan = *plan;
        items.push_back(std::move(item));
    }
    // Lower urgency values come first, then earlier dates. The stable sort leaves full ties in the
    // order the store returned them.
    std::stable_sort(items.begin(), items.end(), [](FollowUpItem const& left, FollowUpItem const& right) {
        if (left.plan.urgency != right.plan.urgency)
            return left.plan.urgency < right.plan.urgency;
        // An absent day sorts first, which is how std::optional compares.
        return left.plan.next_on < right.plan.next_on;
    });
    return items;
}

CommandResult<std::vector<FollowUpItem>> items(db::Db const& db, Cadence const& cadence, Clock const& clock)
{
    auto jobs = db.follow_up_jobs();
    if (!jobs)
        return tl::unexpected(text_of(jobs.error()));
    return board_items(*jobs, cadence, clock, clock.today());
}

CommandResult<FollowUpBoard> followups(AppState const& state)
{
    auto const clock = current_clock();
    auto chosen = settings(state.db);
    auto jobs = state.db.follow_up_jobs();
    if (!jobs)
        return tl::unexpected(text_of(jobs.error()));
    // Read once and used for both the items and the date sent along, so the two cannot disagree.
    auto const today = clock->today();
    return FollowUpBoard { board_items(*jobs, chosen.cadence, *clock, today), chosen,
        kestrune_core::format_day(today) };
}

CommandResult<std::int64_t> followup_log(
    AppState const& state, std::int64_t job_id, std::string kind, std::string channel, std::string note)
{
    // The kind is checked before anything touches the store, case and all.
    if (!followup::action_from_word(kind))
        return tl::unexpected("Unknown follow-up type " + unicode::quoted(kind));
    // Unlike an unknown kind, an unknown channel is not an error. The match is exact, so "Email"
    // is also logged as "other".
    if (std::find(channels.begin(), channels.end(), channel) == channels.end())
        channel = "other";
    auto id = state.db.log_touch(job_id, kind, channel, unicode::trim(note));
    if (!id)
        return tl::unexpected(text_of(id.error()));
    return *id;
}

CommandResult<std::vector<models::Touch>> followup_history(AppState const& state, std::int64_t job_id)
{
    return state.db.touches(job_id).map_error(text_of);
}

CommandResult<void> followup_delete(AppState const& state, std::int64_t id)
{
    return state.db.delete_touch(id).map_error(text_of);
}

CommandResult<void> followup_snooze(
    AppState const& state, std::int64_t job_id, std::optional<std::int64_t> days)
{
    // Stays empty when no number of days is given, and the store then receives no date.
    std::optional<Day> until;
    if (days) {
        // Clamped while still 64 bits wide, so the cast to int below cannot lose anything: 0
        // becomes 1 and 200 becomes 90.
        auto const count = std::clamp(*days, min_snooze_days, max_snooze_days);
        until = kestrune_core::add_days(current_clock()->today(), static_cast<int>(count));
    }
    return state.db.set_follow_up_snooze(job_id, until).map_error(text_of);
}

CommandResult<void> followup_set_off(AppState const& state, std::int64_t job_id, bool off)
{
    return state.db.set_follow_up_off(job_id, off).map_error(text_of);
}

CommandResult<void> save_followup_settings(AppState const& state, FollowUpSettings settings)
{
    // Limits are applied before storing, because settings() returns what it reads without clamping
    // it again.
    settings.cadence = settings.cadence.clamped();
    // Stored JSON keeps its keys sorted by name, as every settings row does.
    json::Json const sorted = json::write(settings);
    return state.db.set_setting(settings_key, json::dump(sorted)).map_error(text_of);
}

} // namespace kestrune_desktop_lib::followup_cmds

namespace kestrune_core::json {

OrderedJson Encode<kestrune_desktop_lib::followup_cmds::FollowUpItem>::encode(
    kestrune_desktop_lib::followup_cmds::FollowUpItem const& item)
{
    auto object = OrderedJson::object();
    object["job_id"] = item.job_id;
    object["company"] = item.company;
    object["title"] = item.title;
    object["location"] = item.location;
    object["url"] = item.url;
    object["status"] = write(item.status);
    object["status_at"] = item.status_at;
    object["days_in_status"] = item.days_in_status;
    object["snoozed"] = item.snoozed;
    // The plan's fields go into this same object, beside job_id and the rest, not under a key of
    // their own. A new item field must therefore not reuse a name that the plan writes.
    followup::write_into(object, item.plan);
    return object;
}

} // namespace kestrune_core::json
