#pragma once

// The pure rules of follow-ups: the cadence (how many days to wait at each pipeline stage before the
// user should follow up, reply or thank) and the plan of one job (what to do next, on which day, and how
// pressing it is). Nothing here reads a clock or the store: the caller hands in today's calendar day,
// so the same facts always give the same plan.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <kestrune_core/json.hpp>
#include <kestrune_core/status.hpp>
#include <kestrune_core/timestamp.hpp>

namespace kestrune_core::followup {

// The follow-up timing settings. Reading fills every absent key with its default; saving clamps.
struct Cadence {
    // Days from the status change to the first follow-up of an application.
    std::int64_t applied_first = 7;
    // Days from the last counted touch to the next follow-up of an application.
    std::int64_t applied_subsequent = 7;
    // Counted touches after which an application goes cold.
    std::uint64_t applied_max = 2;
    // Days from the change to responded or assessment by which to reply.
    std::int64_t responded_initial = 1;
    // Days from the last counted touch to the next follow-up once the company has answered.
    std::int64_t responded_subsequent = 3;
    // Days from the change to interview by which to send a thank-you note.
    std::int64_t interview_thankyou = 1;

    bool operator==(Cadence const&) const = default;

    // A copy with every day count limited to 1..=60 and `applied_max` to 1..=5.
    Cadence clamped() const;
};

// Declared in the order in which the follow-up board sorts.
enum class Urgency { urgent, due, waiting, cold, off };

enum class Action { follow_up, reply, thank_you };

inline constexpr std::array<std::string_view, 5> urgency_words
    = { "urgent", "due", "waiting", "cold", "off" };
inline constexpr std::array<std::string_view, 3> action_words = { "follow_up", "reply", "thank_you" };

inline std::string_view word(Urgency urgency)
{
    return urgency_words[static_cast<std::size_t>(urgency)];
}
inline std::string_view word(Action action)
{
    return action_words[static_cast<std::size_t>(action)];
}
// The strict reading of a kind text: exactly one of the three words, case included.
std::optional<Action> action_from_word(std::string_view text);

struct Plan {
    Urgency urgency = Urgency::waiting;
    Action action = Action::follow_up;
    // The day on which the action falls due; none for a cold or switched-off job.
    std::optional<Day> next_on;
    // Touches logged at or after the last status change.
    std::uint64_t touches = 0;
    // The latest counted touch.
    std::optional<Timestamp> last_touch;

    bool operator==(Plan const&) const = default;
};

// What `plan` reads of one job.
struct PlanFacts {
    status::Status status;
    Timestamp status_at;
    // Every touch ever logged for the job, in any order.
    std::vector<Timestamp> touch_times;
    std::optional<Day> follow_up_snooze;
    bool follow_up_off = false;
};

// The plan of the job, or none for a job in no follow-up stage (only applied, responded, assessment
// and interview have one). Day values far outside the clamped range cannot leave the calendar: a due
// day is held within 0000-01-01 to 9999-12-31, the days a stored text can name.
std::optional<Plan> plan(PlanFacts const& facts, Cadence const& cadence, Day today);

// Writes the plan's five keys into an enclosing object, after the keys it already has: `urgency`,
// `action`, `next_on` ("YYYY-MM-DD" or null), `touches`, `last_touch` (RFC 3339 ending in Z, or null).
void write_into(json::OrderedJson& object, Plan const& plan);

} // namespace kestrune_core::followup

namespace kestrune_core::json {

template<> struct Record<followup::Cadence> {
    static constexpr std::string_view name = "Cadence";
    static constexpr bool defaults = true;
    static constexpr auto fields = std::tuple { field("applied_first", &followup::Cadence::applied_first),
        field("applied_subsequent", &followup::Cadence::applied_subsequent),
        field("applied_max", &followup::Cadence::applied_max),
        field("responded_initial", &followup::Cadence::responded_initial),
        field("responded_subsequent", &followup::Cadence::responded_subsequent),
        field("interview_thankyou", &followup::Cadence::interview_thankyou) };
};

template<> struct Decode<followup::Action> {
    static Result<followup::Action> decode(Reader const& reader, Node const& node);
};

template<> struct Encode<followup::Action> {
    static OrderedJson encode(followup::Action action) { return std::string { followup::word(action) }; }
};

template<> struct Encode<followup::Urgency> {
    static OrderedJson encode(followup::Urgency urgency) { return std::string { followup::word(urgency) }; }
};

} // namespace kestrune_core::json
