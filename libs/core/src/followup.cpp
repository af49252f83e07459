#include <kestrune_core/followup.hpp>

#include <algorithm>
#include <chrono>

namespace kestrune_core::followup {

namespace {

using std::chrono::days;
using std::chrono::sys_days;

std::int64_t clamp_days(std::int64_t value)
{
    return std::clamp<std::int64_t>(value, 1, 60);
}

// The day `count` days after `day`, held within the days a stored "YYYY-MM-DD" text can name, so that
// a hand-edited cadence of millions of days gives a far but valid day instead of leaving the calendar.
Day shift(Day day, std::int64_t count)
{
    constexpr sys_days first { std::chrono::year { 0 } / 1 / 1 };
    constexpr sys_days last { std::chrono::year { 9999 } / 12 / 31 };
    auto const from = sys_days { day };
    auto const lowest = std::int64_t { (first - from).count() };
    auto const highest = std::int64_t { (last - from).count() };
    count = std::min(std::max(count, lowest), highest);
    return Day { from + days { count } };
}

Urgency by_date(Day due, Day today)
{
    return due > today ? Urgency::waiting : Urgency::due;
}

bool in_follow_up_stage(status::Status status)
{
    switch (status) {
    case status::Status::Applied:
    case status::Status::Responded:
    case status::Status::Assessment:
    case status::Status::Interview:
        return true;
    default:
        return false;
    }
}

} // namespace

Cadence Cadence::clamped() const
{
    Cadence copy = *this;
    copy.applied_first = clamp_days(applied_first);
    copy.applied_subsequent = clamp_days(applied_subsequent);
    copy.applied_max = std::clamp<std::uint64_t>(applied_max, 1, 5);
    copy.responded_initial = clamp_days(responded_initial);
    copy.responded_subsequent = clamp_days(responded_subsequent);
    copy.interview_thankyou = clamp_days(interview_thankyou);
    return copy;
}

std::optional<Action> action_from_word(std::string_view text)
{
    for (std::size_t i = 0; i < action_words.size(); ++i) {
        if (action_words[i] == text)
            return static_cast<Action>(i);
    }
    return std::nullopt;
}

std::optional<Plan> plan(PlanFacts const& facts, Cadence const& cadence, Day today)
{
    if (!in_follow_up_stage(facts.status))
        return std::nullopt;

    // The status day is taken in UTC, as the status time is stored, not in the user's time zone.
    Day const status_day { facts.status_at.day() };

    // Only touches of the current stage count: those logged at or after the status change.
    Plan result;
    for (auto const& at : facts.touch_times) {
        if (at < facts.status_at)
            continue;
        ++result.touches;
        if (!result.last_touch || at > *result.last_touch)
            result.last_touch = at;
    }
    std::optional<Day> last_touch_day;
    if (result.last_touch)
        last_touch_day = Day { result.last_touch->day() };

    switch (facts.status) {
    case status::Status::Applied:
        result.action = Action::follow_up;
        if (result.touches >= cadence.applied_max) {
            result.urgency = Urgency::cold;
        } else {
            result.next_on = last_touch_day ? shift(*last_touch_day, cadence.applied_subsequent)
                                            : shift(status_day, cadence.applied_first);
            result.urgency = by_date(*result.next_on, today);
        }
        break;
    case status::Status::Responded:
    case status::Status::Assessment:
        if (last_touch_day) {
            result.action = Action::follow_up;
            result.next_on = shift(*last_touch_day, cadence.responded_subsequent);
            result.urgency = by_date(*result.next_on, today);
        } else {
            // The company is waiting on the user: a reply is pressing whatever its due day.
            result.action = Action::reply;
            result.next_on = shift(status_day, cadence.responded_initial);
            result.urgency = Urgency::urgent;
        }
        break;
    default: // interview
        if (last_touch_day) {
            result.action = Action::follow_up;
            result.next_on = shift(*last_touch_day, cadence.responded_subsequent);
        } else {
            result.action = Action::thank_you;
            result.next_on = shift(status_day, cadence.interview_thankyou);
        }
        result.urgency = by_date(*result.next_on, today);
        break;
    }

    // The user's overrides replace the urgency and the due day, never the action or the touch count.
    if (facts.follow_up_off) {
        result.urgency = Urgency::off;
        result.next_on.reset();
    } else if (facts.follow_up_snooze) {
        result.next_on = facts.follow_up_snooze;
        result.urgency = by_date(*facts.follow_up_snooze, today);
    }
    return result;
}

void write_into(json::OrderedJson& object, Plan const& plan)
{
    object["urgency"] = json::write(plan.urgency);
    object["action"] = json::write(plan.action);
    object["next_on"]
        = plan.next_on ? json::OrderedJson(format_day(*plan.next_on)) : json::OrderedJson(nullptr);
    object["touches"] = plan.touches;
    object["last_touch"] = json::write(plan.last_touch);
}

} // namespace kestrune_core::followup

namespace kestrune_core::json {

Result<followup::Action> Decode<followup::Action>::decode(Reader const& reader, Node const& node)
{
    auto index = TRY(decode_variant(reader, node, followup::action_words));
    return static_cast<followup::Action>(index);
}

} // namespace kestrune_core::json
