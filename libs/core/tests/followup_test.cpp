/*
 * Checks the planning of follow-ups on an application, from its status, the time of that status,
 * the touches made and today's date to an action, an urgency and a next day. A cadence supplies
 * the day counts and the maximum number of touches; plan uses it as given, and clamping is a
 * separate step. The tests fix the status time and pass today's date in, so results don't depend
 * on the clock. The later tests cover how cadences, actions and plans are read from and written to
 * JSON, including exact error texts.
 */
#include <kestrune_core/followup.hpp>

#include <limits>

#include <gtest/gtest.h>

using namespace kestrune_core;
using followup::Action;
using followup::Cadence;
using followup::Plan;
using followup::PlanFacts;
using followup::Urgency;
using status::Status;

namespace {

Timestamp at(std::string_view text)
{
    return Timestamp::parse_rfc3339(text).value();
}

Day day(std::string_view text)
{
    return parse_day(text).value();
}

// Late in the evening in UTC, so that the status day differs from the day in any zone ahead of UTC.
constexpr std::string_view status_time = "2024-03-01T23:30:00Z";

// The last two values mean no snooze and follow-ups not switched off; a test that needs either
// sets it on the returned facts.
PlanFacts facts(Status status, std::vector<Timestamp> touches = {})
{
    return PlanFacts { status, at(status_time), std::move(touches), std::nullopt, false };
}

} // namespace

// Runs with the default cadence: 7 days to the first follow-up and 7 to the next, at most 2
// touches, 1 day to a reply, 3 days after an answer, and 1 day to a thank-you.
TEST(FollowUpPlan, StatusAndCountedTouchesChooseActionDayAndUrgency)
{
    struct Case {
        std::string_view name;
        Status status;
        std::vector<std::string_view> touches;
        std::string_view today;
        Urgency urgency;
        Action action;
        std::optional<std::string_view> next_on;
        std::uint64_t touch_count;
    };
    // Untouched, an application is due on 1 March + 7 = 8 March, that day included; a touch on 4
    // March moves it to 11 March. The second touch reaches the maximum, so it turns cold with no
    // next day. An unanswered response is urgent even before its day. Once answered on 5 March it
    // waits 3 days, until 8 March, and two touches don't make it cold. An interview asks for a
    // thank-you on 2 March; a touch that day changes the action to a follow-up on 5 March.
    Case const cases[] = {
        // The status day is 2024-03-01 in UTC, whatever the local day of the change was.
        { "applied, untouched, due today", Status::Applied, {}, "2024-03-08", Urgency::due, Action::follow_up,
            "2024-03-08", 0 },
        { "applied, untouched, overdue", Status::Applied, {}, "2024-04-30", Urgency::due, Action::follow_up,
            "2024-03-08", 0 },
        { "applied, untouched, not yet", Status::Applied, {}, "2024-03-07", Urgency::waiting,
            Action::follow_up, "2024-03-08", 0 },
        { "applied, one touch, not yet", Status::Applied, { "2024-03-04T09:00:00Z" }, "2024-03-10",
            Urgency::waiting, Action::follow_up, "2024-03-11", 1 },
        { "applied, one touch, due", Status::Applied, { "2024-03-04T09:00:00Z" }, "2024-03-11", Urgency::due,
            Action::follow_up, "2024-03-11", 1 },
        { "applied, touches reach the maximum", Status::Applied,
            { "2024-03-05T10:00:00Z", "2024-03-04T09:00:00Z" }, "2024-03-20", Urgency::cold,
            Action::follow_up, std::nullopt, 2 },
        { "responded, unanswered, before its day", Status::Responded, {}, "2024-02-01", Urgency::urgent,
            Action::reply, "2024-03-02", 0 },
        { "assessment, unanswered", Status::Assessment, {}, "2024-03-09", Urgency::urgent, Action::reply,
            "2024-03-02", 0 },
        { "responded, answered, not yet", Status::Responded, { "2024-03-05T10:00:00Z" }, "2024-03-07",
            Urgency::waiting, Action::follow_up, "2024-03-08", 1 },
        { "responded, answered, due", Status::Responded, { "2024-03-05T10:00:00Z" }, "2024-03-08",
            Urgency::due, Action::follow_up, "2024-03-08", 1 },
        { "assessment, answered twice", Status::Assessment,
            { "2024-03-02T08:00:00Z", "2024-03-06T08:00:00Z" }, "2024-03-10", Urgency::due, Action::follow_up,
            "2024-03-09", 2 },
        { "interview, no thank-you yet", Status::Interview, {}, "2024-03-01", Urgency::waiting,
            Action::thank_you, "2024-03-02", 0 },
        { "interview, thank-you due", Status::Interview, {}, "2024-03-02", Urgency::due, Action::thank_you,
            "2024-03-02", 0 },
        { "interview, thanked", Status::Interview, { "2024-03-02T12:00:00Z" }, "2024-03-04", Urgency::waiting,
            Action::follow_up, "2024-03-05", 1 },
        { "interview, thanked long ago", Status::Interview, { "2024-03-02T12:00:00Z" }, "2024-06-01",
            Urgency::due, Action::follow_up, "2024-03-05", 1 },
        // Touches of an earlier stage do not count.
        { "applied, touch before the change", Status::Applied, { "2024-02-20T10:00:00Z" }, "2024-03-08",
            Urgency::due, Action::follow_up, "2024-03-08", 0 },
    };
    for (auto const& c : cases) {
        std::vector<Timestamp> touches;
        for (auto text : c.touches)
            touches.push_back(at(text));
        // The stored touches may come in any order; one case above lists the later touch first.
        auto result = followup::plan(facts(c.status, touches), Cadence {}, day(c.today));
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->urgency, c.urgency) << c.name;
        EXPECT_EQ(result->action, c.action) << c.name;
        EXPECT_EQ(result->next_on, c.next_on ? std::optional(day(*c.next_on)) : std::nullopt) << c.name;
        // This is the number of touches counted since the status change, which can be smaller than
        // the number passed in.
        EXPECT_EQ(result->touches, c.touch_count) << c.name;
    }
}

TEST(FollowUpPlan, OnlyTheFourFollowUpStagesHaveAPlan)
{
    // For these stages plan returns nothing at all, which differs from the plan with urgency off
    // that a switched-off application gets.
    for (Status status : { Status::New, Status::Saved, Status::Evaluated, Status::Offer, Status::Hired,
             Status::Rejected, Status::Discarded, Status::Skip })
        EXPECT_FALSE(followup::plan(facts(status), Cadence {}, day("2024-03-08"))) << status.as_str();
}

TEST(FollowUpPlan, LastTouchIsTheLatestCountedOneAtFullPrecision)
{
    auto const status_at = at(status_time);
    // The status time has no fraction of a second, so one nanosecond earlier is the second before
    // it with 999,999,999 nanoseconds.
    auto const just_before = Timestamp { status_at.seconds - 1, 999'999'999 };
    // The later touch comes first in the list, so taking the last element instead of the latest
    // time would fail.
    auto result
        = followup::plan(facts(Status::Applied, { at("2024-03-05T10:00:00Z"), at("2024-03-04T09:00:00Z") }),
            Cadence {}, day("2024-03-08"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->last_touch, at("2024-03-05T10:00:00Z"));

    // A touch one nanosecond before the change is not counted; one at exactly the change is.
    result = followup::plan(facts(Status::Applied, { just_before }), Cadence {}, day("2024-03-08"));
    EXPECT_EQ(result->touches, 0u);
    EXPECT_EQ(result->last_touch, std::nullopt);
    result = followup::plan(facts(Status::Applied, { status_at }), Cadence {}, day("2024-03-08"));
    EXPECT_EQ(result->touches, 1u);
    EXPECT_EQ(result->last_touch, status_at);
    // The touch falls on 1 March, and 1 March + 7 days gives 8 March. The default first and
    // subsequent intervals are equal, so the day is the same as for an untouched application.
    EXPECT_EQ(result->next_on, day("2024-03-08"));
}

TEST(FollowUpPlan, SwitchOffWinsOverSnoozeWhichReplacesEveryUrgency)
{
    struct Case {
        std::string_view name;
        Status status;
        std::vector<Timestamp> touches;
        bool off;
        std::optional<std::string_view> snooze;
        Urgency urgency;
        std::optional<std::string_view> next_on;
        Action action;
    };
    // Two touches reach the default maximum, so without a snooze these cases would be cold.
    auto const two_touches = std::vector { at("2024-03-02T10:00:00Z"), at("2024-03-03T10:00:00Z") };
    // Today is 10 March throughout. A snooze day after today gives waiting, and one on or before
    // today gives due, whether the plan would otherwise be urgent or cold. Switched off, the plan
    // has no next day even when a snooze is set. The action still follows from the stage in each
    // case.
    Case const cases[] = {
        { "off", Status::Applied, {}, true, std::nullopt, Urgency::off, std::nullopt, Action::follow_up },
        { "off and snoozed", Status::Responded, {}, true, "2024-03-20", Urgency::off, std::nullopt,
            Action::reply },
        { "snoozed ahead", Status::Applied, {}, false, "2024-03-20", Urgency::waiting, "2024-03-20",
            Action::follow_up },
        { "snooze day is today", Status::Applied, {}, false, "2024-03-10", Urgency::due, "2024-03-10",
            Action::follow_up },
        { "urgent reply snoozed", Status::Responded, {}, false, "2024-03-11", Urgency::waiting, "2024-03-11",
            Action::reply },
        { "cold, snooze passed", Status::Applied, two_touches, false, "2024-03-05", Urgency::due,
            "2024-03-05", Action::follow_up },
        { "cold, snoozed ahead", Status::Applied, two_touches, false, "2024-04-01", Urgency::waiting,
            "2024-04-01", Action::follow_up },
    };
    for (auto const& c : cases) {
        auto input = facts(c.status, c.touches);
        input.follow_up_off = c.off;
        if (c.snooze)
            input.follow_up_snooze = day(*c.snooze);
        auto result = followup::plan(input, Cadence {}, day("2024-03-10"));
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->urgency, c.urgency) << c.name;
        EXPECT_EQ(result->next_on, c.next_on ? std::optional(day(*c.next_on)) : std::nullopt) << c.name;
        EXPECT_EQ(result->action, c.action) << c.name;
        // Switching off or snoozing doesn't hide the touches; they are still counted.
        EXPECT_EQ(result->touches, c.touches.size()) << c.name;
    }
}

TEST(FollowUpPlan, StoredCadenceIsUsedAsItIs)
{
    // A maximum of 0 (only possible for a cadence that was never clamped) makes every application cold.
    Cadence none_allowed;
    // Zero touches already reach a maximum of zero, so the application is cold before its first
    // follow-up.
    none_allowed.applied_max = 0;
    EXPECT_EQ(
        followup::plan(facts(Status::Applied), none_allowed, day("2024-03-02"))->urgency, Urgency::cold);

    // Day counts far outside the clamped range keep the due day inside the calendar.
    Cadence huge;
    // Adding these extremes to the status day would overflow, so the result has to stop at the
    // last or first day of the calendar instead of wrapping round.
    huge.applied_first = std::numeric_limits<std::int64_t>::max();
    huge.interview_thankyou = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(followup::plan(facts(Status::Applied), huge, day("2024-03-02"))->next_on, day("9999-12-31"));
    auto interview = followup::plan(facts(Status::Interview), huge, day("2024-03-02"));
    EXPECT_EQ(interview->next_on, day("0000-01-01"));
    // The day held at the start of the calendar is long past, so the thank-you is due.
    EXPECT_EQ(interview->urgency, Urgency::due);

    Cadence quick;
    // Sets one field and keeps the other defaults: 1 March + 2 days is 3 March.
    quick.applied_first = 2;
    EXPECT_EQ(followup::plan(facts(Status::Applied), quick, day("2024-03-02"))->next_on, day("2024-03-03"));
}

TEST(FollowUpCadence, ClampingHoldsEveryCountInItsRange)
{
    struct Case {
        std::int64_t days;
        std::int64_t clamped_days;
        std::uint64_t max;
        std::uint64_t clamped_max;
    };
    // Day counts are held between 1 and 60 and the maximum between 1 and 5, with both ends
    // allowed. The numeric limits check that clamping works by comparison and doesn't overflow.
    Case const cases[] = {
        { 0, 1, 0, 1 },
        { -5, 1, 9, 5 },
        { 61, 60, 1, 1 },
        { 1, 1, 5, 5 },
        { 60, 60, 3, 3 },
        { 14, 14, std::numeric_limits<std::uint64_t>::max(), 5 },
        { std::numeric_limits<std::int64_t>::min(), 1, 2, 2 },
    };
    for (auto const& c : cases) {
        // The third value is the maximum; the other five are day counts and share one range, so
        // one number tests them together.
        Cadence input { c.days, c.days, c.max, c.days, c.days, c.days };
        EXPECT_EQ(input.clamped(),
            (Cadence { c.clamped_days, c.clamped_days, c.clamped_max, c.clamped_days, c.clamped_days,
                c.clamped_days }))
            << c.days << " " << c.max;
    }
    // Fields are clamped one by one: 0 and -1 rise to 1, 100 falls to 60, and 30 and 7 stay as
    // they are.
    Cadence mixed { 0, 30, 0, 100, -1, 7 };
    EXPECT_EQ(mixed.clamped(), (Cadence { 1, 30, 1, 60, 1, 7 }));
}

TEST(FollowUpCadence, ReadsWithDefaultsAndRefusesWrongValues)
{
    EXPECT_EQ(Cadence {}, (Cadence { 7, 7, 2, 1, 3, 1 }));
    struct Case {
        std::string_view text;
        std::optional<Cadence> cadence;
        std::string_view error = "";
    };
    // An object may leave out keys, which then keep their defaults, and unknown keys are ignored.
    // An array fills the fields in order and may be short, but not too long. Reading doesn't
    // clamp, so -3 comes through unchanged. The column in an error is where reading stopped: 20 is
    // the seventh number of the array, and 34 is the closing quote of the repeated key.
    Case const cases[] = {
        { "{}", Cadence { 7, 7, 2, 1, 3, 1 } },
        { R"({"applied_max":4})", Cadence { 7, 7, 4, 1, 3, 1 } },
        { R"({"interview_thankyou":2,"something_else":true,"applied_first":-3})",
            Cadence { -3, 7, 2, 1, 3, 2 } },
        { "[10, 11]", Cadence { 10, 11, 2, 1, 3, 1 } },
        { "[1, 2, 3, 4, 5, 6]", Cadence { 1, 2, 3, 4, 5, 6 } },
        { "[1, 2, 3, 4, 5, 6, 7]", std::nullopt, "trailing characters at line 1 column 20" },
        { R"({"applied_max":-1})", std::nullopt,
            "invalid value: integer `-1`, expected u64 at line 1 column 17" },
        { R"({"applied_first":"7"})", std::nullopt,
            "invalid type: string \"7\", expected i64 at line 1 column 20" },
        { R"({"applied_first":1,"applied_first":2})", std::nullopt,
            "duplicate field `applied_first` at line 1 column 34" },
    };
    for (auto const& c : cases) {
        auto read = json::read<Cadence>(c.text);
        // A case with a cadence must read successfully; one without must fail with exactly the
        // text given.
        if (c.cadence) {
            ASSERT_TRUE(read) << c.text << ": " << read.error().message;
            EXPECT_EQ(*read, *c.cadence) << c.text;
        } else {
            ASSERT_FALSE(read) << c.text;
            EXPECT_EQ(read.error().message, c.error) << c.text;
        }
    }
    // Keys are written in the order of the fields, not sorted by name.
    EXPECT_EQ(json::to_text(Cadence {}),
        R"({"applied_first":7,"applied_subsequent":7,"applied_max":2,"responded_initial":1,)"
        R"("responded_subsequent":3,"interview_thankyou":1})");
}

TEST(FollowUpAction, ReadsExactlyItsThreeWords)
{
    EXPECT_EQ(json::read<Action>(R"("thank_you")"), Action::thank_you);
    EXPECT_EQ(json::read<Action>(R"("reply")"), Action::reply);
    // Words are matched with their case, so "Reply" is refused. This reads a value that is already
    // parsed, and the message therefore carries no line and column.
    auto unknown = json::read_value<Action>(json::Json("Reply"));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message,
        "unknown variant `Reply`, expected one of `follow_up`, `reply`, `thank_you`");
    EXPECT_EQ(followup::action_from_word("follow_up"), Action::follow_up);
    // The word needs its underscore; a space in its place gives no action.
    EXPECT_EQ(followup::action_from_word("thank you"), std::nullopt);
    EXPECT_EQ(json::to_text(Action::thank_you), R"("thank_you")");
}

TEST(FollowUpPlan, WritesItsKeysIntoTheEnclosingObject)
{
    // The ordered object keeps keys as they were added, so "job_id" stays first and the plan's
    // keys follow it at the same level, without a nested object.
    auto object = json::OrderedJson::object();
    object["job_id"] = 4;
    // 250,000,000 nanoseconds are a quarter of a second, written as ".250".
    followup::write_into(object,
        Plan { Urgency::cold, Action::follow_up, std::nullopt, 2,
            Timestamp { at("2024-03-05T10:00:00Z").seconds, 250'000'000 } });
    EXPECT_EQ(json::dump(object),
        R"({"job_id":4,"urgency":"cold","action":"follow_up","next_on":null,"touches":2,)"
        R"("last_touch":"2024-03-05T10:00:00.250Z"})");

    object = json::OrderedJson::object();
    // A plan without a last touch still writes the key, as null, just as the missing next day did
    // above, so readers find the same keys in both objects.
    followup::write_into(object, Plan { Urgency::urgent, Action::reply, day("2024-03-02"), 0, std::nullopt });
    EXPECT_EQ(json::dump(object),
        R"({"urgency":"urgent","action":"reply","next_on":"2024-03-02","touches":0,"last_touch":null})");
}
