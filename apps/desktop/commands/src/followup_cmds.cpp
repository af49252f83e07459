#include "kestrune_desktop_lib/commands/followup_cmds.hpp"

#include "kestrune_ai/llm.hpp"
#include "kestrune_core/unicode.hpp"
#include "kestrune_desktop_lib/commands/commands.hpp"
#include "kestrune_desktop_lib/commands/display_error.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <mutex>

namespace kestrune_desktop_lib::followup_cmds {

namespace db = kestrune_core::db;
namespace followup = kestrune_core::followup;
namespace json = kestrune_core::json;
namespace models = kestrune_core::models;
namespace unicode = kestrune_core::unicode;
namespace error_kind = commands::error_kind;

namespace {

class SystemClock final : public Clock {
public:
    Timestamp now() const override { return Timestamp::now(); }
    Day local_day(Timestamp instant) const override { return kestrune_core::local_day(instant); }
};

std::mutex clock_mutex;
std::shared_ptr<Clock const> clock_in_use;

// Snoozes last at least until tomorrow and at most a season.
constexpr std::int64_t min_snooze_days = 1;
constexpr std::int64_t max_snooze_days = 90;

constexpr std::array<std::string_view, 4> channels = { "email", "linkedin", "phone", "other" };

// What drafting sends the model of the job's history, and how long the answer may be.
constexpr std::size_t drafted_touches = 5;
constexpr std::uint32_t max_message_tokens = 4000;
constexpr std::string_view message_schema_name = "follow_up_message";
constexpr std::string_view usage_kind = "follow_up_draft";
constexpr std::int64_t seconds_per_day = 86'400;
constexpr std::string_view no_profile_name = "Add your profile first so the message can sound like you.";

} // namespace

std::shared_ptr<Clock const> system_clock()
{
    static auto const clock = std::make_shared<SystemClock const>();
    return clock;
}

void use_clock(std::shared_ptr<Clock const> clock)
{
    std::lock_guard lock(clock_mutex);
    clock_in_use = std::move(clock);
}

std::shared_ptr<Clock const> current_clock()
{
    std::lock_guard lock(clock_mutex);
    return clock_in_use ? clock_in_use : system_clock();
}

FollowUpSettings settings(db::Db const& db)
{
    auto stored = db.get_setting(settings_key);
    if (!stored || !*stored)
        return {};
    auto read = json::read<FollowUpSettings>(**stored);
    return read ? *read : FollowUpSettings {};
}

std::vector<FollowUpItem> board_items(
    std::vector<models::FollowUpJob> const& jobs, Cadence const& cadence, Clock const& clock, Day today)
{
    std::vector<FollowUpItem> items;
    for (auto const& job : jobs) {
        auto plan = followup::plan(
            { job.status, job.status_at, job.touch_times, job.follow_up_snooze, job.follow_up_off }, cadence,
            today);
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
        item.snoozed = job.follow_up_snooze && *job.follow_up_snooze > today;
        item.plan = *plan;
        items.push_back(std::move(item));
    }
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
    auto jobs = TRY(db.follow_up_jobs());
    return board_items(jobs, cadence, clock, clock.today());
}

CommandResult<FollowUpBoard> followups(AppState const& state)
{
    auto const clock = current_clock();
    auto chosen = settings(state.db);
    auto jobs = TRY(state.db.follow_up_jobs());
    auto const today = clock->today();
    return FollowUpBoard { board_items(jobs, chosen.cadence, *clock, today), chosen,
        kestrune_core::format_day(today) };
}

CommandResult<std::int64_t> followup_log(
    AppState const& state, std::int64_t job_id, std::string kind, std::string channel, std::string note)
{
    // The kind is checked before anything touches the store, case and all.
    if (!followup::action_from_word(kind))
        return kestrune_core::fail("Unknown follow-up type " + unicode::quoted(kind));
    if (std::find(channels.begin(), channels.end(), channel) == channels.end())
        channel = "other";
    return state.db.log_touch(job_id, kind, channel, unicode::trim(note));
}

CommandResult<std::vector<models::Touch>> followup_history(AppState const& state, std::int64_t job_id)
{
    return state.db.touches(job_id);
}

CommandResult<void> followup_delete(AppState const& state, std::int64_t id)
{
    TRY(state.db.delete_touch(id));
    return {};
}

CommandResult<void> followup_snooze(
    AppState const& state, std::int64_t job_id, std::optional<std::int64_t> days)
{
    std::optional<Day> until;
    if (days) {
        // Fewer days than none is no snooze anyone meant; a count of none, or of more than the most,
        // is read as the nearest one allowed.
        if (*days < 0)
            return kestrune_core::fail(fmt::format(
                "A snooze lasts {} to {} days, not {}.", min_snooze_days, max_snooze_days, *days));
        auto const count = std::clamp(*days, min_snooze_days, max_snooze_days);
        until = kestrune_core::add_days(current_clock()->today(), static_cast<int>(count));
    }
    TRY(state.db.set_follow_up_snooze(job_id, until));
    return {};
}

CommandResult<void> followup_set_off(AppState const& state, std::int64_t job_id, bool off)
{
    TRY(state.db.set_follow_up_off(job_id, off));
    return {};
}

CommandResult<void> save_followup_settings(AppState const& state, FollowUpSettings settings)
{
    settings.cadence = settings.cadence.clamped();
    // Stored JSON keeps its keys sorted by name, as every settings row does.
    json::Json const sorted = json::write(settings);
    TRY(state.db.set_setting(settings_key, json::dump(sorted)));
    return {};
}

std::vector<std::string> touch_lines(std::vector<models::Touch> const& touches)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < std::min(touches.size(), drafted_touches); ++i) {
        auto const& touch = touches[i];
        auto kind = touch.kind;
        std::replace(kind.begin(), kind.end(), '_', ' ');
        // The touch's day in UTC, as it is stored, whatever the user's zone.
        lines.push_back(
            fmt::format("{} ({}) {}", kind, kestrune_core::format_day(Day { touch.at.day() }), touch.note));
    }
    return lines;
}

std::int64_t days_in_status(Timestamp status_at, Timestamp now)
{
    if (now <= status_at)
        return 0;
    // Whole elapsed seconds, a partly elapsed second not counted.
    auto seconds = now.seconds - status_at.seconds - (now.nanos < status_at.nanos ? 1 : 0);
    return seconds / seconds_per_day;
}

CommandResult<kestrune_ai::followup::Message> followup_draft(
    AppState const& state, std::int64_t job_id, Action action, std::string notes)
{
    auto current = TRY(state.db.current_profile());
    auto const& profile = current.profile;
    if (unicode::trim(profile.name).empty())
        return kestrune_core::fail(std::string { no_profile_name }, error_kind::profile_needed);

    auto job = TRY(commands::load_job(state, job_id));
    auto const lines = touch_lines(TRY(state.db.touches(job_id)));
    auto const days = days_in_status(job.status_at, current_clock()->now());

    // The prompts are built before the AI settings are read, so a store failure above is reported even
    // when no provider is configured.
    auto prompt = kestrune_ai::followup::prompt({ profile, job, followup::word(action), lines, notes, days });
    auto response = TRY(commands::ask_ai(state,
        { { std::move(prompt.system), std::move(prompt.user), std::string { message_schema_name },
              kestrune_ai::followup::schema(), max_message_tokens },
            usage_kind, job_id }));
    return commands::answer_as("message", json::read_value<kestrune_ai::followup::Message>(response.value));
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
    followup::write_into(object, item.plan);
    return object;
}

} // namespace kestrune_core::json
