// The follow-up commands through the application's command table, against a real store file and a
// clock that stands still.

#include "followup_support.hpp"
#include "kestrune_desktop_lib/commands/followup_cmds.hpp"
#include "kestrune_desktop_lib/commands/router.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <limits>

using namespace kestrune_desktop_lib;
using namespace kestrune_desktop_lib::test_support;
using nlohmann::json;

namespace {

// Sends each command by name through a router built on the application's own command table, with
// tasks and clock under the test's control. Tests put jobs and touches straight into the store,
// drive commands with call or ok, and then check either the answer or the stored rows. With the
// clock at 12:00 UTC and the zone two hours ahead, the local today is 2024-03-10 until a test
// moves it.
struct FollowUpCommands : FollowUpStore {
    // Midday in UTC; the user's zone is two hours ahead.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>("2024-03-10T12:00:00Z", 2 * 3600);
    // Must stay declared above the router, whose initialiser takes it: members are built in the
    // order they are declared.
    InlineTasks tasks;
    Router router { command_table(), tasks };

    // The clock is set through a free function, not through the fixture, so it would outlive the
    // test. TearDown therefore takes it out again, and a test that changes the time does not pass
    // its clock on to the next.
    void SetUp() override { followup_cmds::use_clock(clock); }
    void TearDown() override { followup_cmds::use_clock(nullptr); }

    // Routes one command and hands back its raw answer, failure or success. Use this when the
    // exact body or a refusal matters, and ok when only the parsed result does.
    Answer call(std::string name, json args = json::object())
    {
        std::optional<Answer> answer;
        // The responder writes into a local by reference, so the answer has to arrive before this
        // function returns. A command that answered later would write to a dead variable, which is
        // why the tasks here must run inline.
        CommandCall call { name, std::move(args), Responder([&](Answer a) { answer = std::move(a); }), app };
        EXPECT_TRUE(router.route_command(call)) << name;
        EXPECT_TRUE(answer) << name;
        // Without an answer the expectation above has already failed the test. The empty Answer
        // lets the rest of the test run on instead of reading an empty optional.
        return answer.value_or(Answer {});
    }

    // Fails the test with the command's name and body when the command is refused, and then gives
    // a null JSON value, since an error body need not parse as JSON.
    json ok(std::string name, json args = json::object())
    {
        auto answer = call(name, std::move(args));
        EXPECT_TRUE(answer.ok) << name << ": " << answer.body;
        return answer.ok ? json::parse(answer.body) : json();
    }

    json board() { return ok("followups"); }

    std::vector<std::int64_t> board_ids()
    {
        std::vector<std::int64_t> ids;
        // The answer needs a name of its own: looping over board()["items"] directly would walk a
        // reference into a temporary that is already gone.
        auto const answer = board();
        for (auto const& item : answer["items"])
            ids.push_back(item["job_id"].get<std::int64_t>());
        return ids;
    }

    // Reads the snooze from the store rather than from the board, so it shows the stored day even
    // when the board no longer calls the job snoozed.
    std::optional<Day> snooze_of(std::int64_t job_id) const
    {
        auto const jobs = state().db.follow_up_jobs().value();
        for (auto const& job : jobs) {
            if (job.id == job_id)
                return job.follow_up_snooze;
        }
        // An empty result also means "no snooze", so a job that is not listed at all has to fail
        // here, or a check for a cleared snooze would pass by mistake.
        ADD_FAILURE() << "job " << job_id << " is not in a follow-up stage";
        return std::nullopt;
    }
};

} // namespace

TEST_F(FollowUpCommands, BoardItemsCarryTheJobAndItsPlanInKeyOrder)
{
    // 23:30 UTC is 01:30 on the 2nd in the user's zone, which gives eight days in status on the
    // 10th. The half second shows how fractions are written back: .5 becomes .500.
    auto id = add_job("Acme", "Platform Engineer", "applied", "2024-03-01T23:30:00.5+00:00");
    add_touch(id, "2024-03-05T10:00:00.250+00:00");
    add_touch(id, "2024-02-01T10:00:00+00:00"); // an earlier stage: not counted

    auto answer = call("followups");
    ASSERT_TRUE(answer.ok) << answer.body;
    // Compared as text because parsing would lose the key order. The one counted touch, on the
    // 5th, plus applied_subsequent of 7 days gives next_on the 12th, two days ahead, so the job is
    // waiting.
    EXPECT_EQ(answer.body,
        R"({"items":[{"job_id":)" + std::to_string(id)
            + R"(,"company":"Acme","title":"Platform Engineer","location":"Berlin",)"
              R"("url":"https://jobs.example.com/Acme-Platform Engineer","status":"applied",)"
              R"("status_at":"2024-03-01T23:30:00.500+00:00","days_in_status":8,"snoozed":false,)"
              R"("urgency":"waiting","action":"follow_up","next_on":"2024-03-12","touches":1,)"
              R"("last_touch":"2024-03-05T10:00:00.250Z"}],)"
              R"("settings":{"cadence":{"applied_first":7,"applied_subsequent":7,"applied_max":2,)"
              R"("responded_initial":1,"responded_subsequent":3,"interview_thankyou":1},"notify":true},)"
              R"("today":"2024-03-10"})");
}

TEST_F(FollowUpCommands, DaysInStatusCountLocalDaysAndNeverGoBelowZero)
{
    // 23:30 UTC on the 1st is already the 2nd in the user's zone: eight local days to the 10th.
    auto late = add_job("A", "Late evening", "applied", "2024-03-01T23:30:00+00:00");
    auto today = add_job("B", "This morning", "applied", "2024-03-10T06:00:00+00:00");
    // 11:00 on the 11th in the user's zone, one day after today. The plain difference would be -1,
    // which the board must show as 0.
    auto ahead = add_job("C", "Ahead of the clock", "interview", "2024-03-11T09:00:00+00:00");
    std::map<std::int64_t, std::int64_t> days;
    auto const answer = board();
    for (auto const& item : answer["items"])
        days[item["job_id"].get<std::int64_t>()] = item["days_in_status"].get<std::int64_t>();
    EXPECT_EQ(days.at(late), 8);
    EXPECT_EQ(days.at(today), 0);
    EXPECT_EQ(days.at(ahead), 0);
}

TEST_F(FollowUpCommands, BoardSortsByUrgencyThenDueDayKeepingStoreOrderOtherwise)
{
    // Status changes in this order, oldest first; today is 2024-03-10.
    auto off_first = add_job("Off", "first", "applied", "2024-02-01T09:00:00+00:00");
    auto cold_first = add_job("Cold", "first", "applied", "2024-02-02T09:00:00+00:00");
    // Two touches after the status change reach the default applied_max of 2, which turns an
    // applied job cold. Both must be later than the status change, or they would not count.
    add_touch(cold_first, "2024-02-03T09:00:00+00:00");
    add_touch(cold_first, "2024-02-10T09:00:00+00:00");
    auto waiting_late = add_job("Waiting", "late", "applied", "2024-03-09T09:00:00+00:00"); // due the 16th
    auto due_late = add_job("Due", "late", "applied", "2024-03-03T09:00:00+00:00"); // due the 10th
    auto reply = add_job("Reply", "urgent", "responded", "2024-03-09T09:00:00+00:00");
    auto due_early = add_job("Due", "early", "interview", "2024-03-04T09:00:00+00:00"); // due the 5th
    auto waiting_early = add_job("Waiting", "early", "interview", "2024-03-10T08:00:00+00:00"); // the 11th
    // A responded job like the urgent one above, so its place at the end shows that being switched
    // off outweighs the stage.
    auto off_second = add_job("Off", "second", "responded", "2024-03-09T10:00:00+00:00");
    auto cold_second = add_job("Cold", "second", "applied", "2024-03-09T11:00:00+00:00");
    add_touch(cold_second, "2024-03-09T12:00:00+00:00");
    add_touch(cold_second, "2024-03-09T13:00:00+00:00");
    add_job("Offer", "no plan", "offer", "2024-03-01T09:00:00+00:00");
    add_job("Saved", "no plan", "saved", "2024-03-01T09:00:00+00:00");
    for (auto id : { off_first, off_second })
        ok("followup_set_off", { { "jobId", id }, { "off", true } });

    // Urgency ranks before the date: the urgent reply leads although due_early has been due since
    // the 5th. Within due and waiting the earlier day comes first. Cold and off jobs have no day
    // to sort by, so each pair keeps the order it was added in. The offer and the saved job are
    // not on the board.
    EXPECT_EQ(board_ids(),
        (std::vector { reply, due_early, due_late, waiting_early, waiting_late, cold_first, cold_second,
            off_first, off_second }));
    auto items = board()["items"];
    std::vector<std::string> urgencies;
    for (auto const& item : items)
        urgencies.push_back(item["urgency"]);
    EXPECT_EQ(urgencies,
        (std::vector<std::string> {
            "urgent", "due", "due", "waiting", "waiting", "cold", "cold", "off", "off" }));
    // Cold and off jobs have no next day, so their next_on is not a string; every other item must
    // carry one.
    for (auto const& item : items) {
        bool const dated = item["urgency"] != "cold" && item["urgency"] != "off";
        EXPECT_EQ(item["next_on"].is_string(), dated) << item.dump();
    }
}

TEST_F(FollowUpCommands, AnEmptyBoardStillAnswersSettingsAndToday)
{
    // The store is not empty here: an offer has no follow-up plan, so the job exists but gives no
    // item. The list must still be an empty array, and the settings are the defaults because none
    // were saved.
    add_job("Acme", "Offer in hand", "offer", "2024-03-01T09:00:00+00:00");
    auto answer = board();
    EXPECT_EQ(answer["items"], json::array());
    EXPECT_EQ(answer["settings"]["notify"], true);
    EXPECT_EQ(answer["today"], "2024-03-10");
}

TEST_F(FollowUpCommands, LoggingChecksTheKindMapsTheChannelAndTrimsTheNote)
{
    auto id = add_job("Acme", "Engineer", "applied", "2024-03-01T09:00:00+00:00");
    // Four days from the 10th is the 14th. The snooze is set first so the test can show that a
    // refused log leaves it alone while an accepted one clears it.
    ok("followup_snooze", { { "jobId", id }, { "days", 4 } });

    struct Refused {
        std::string kind;
        std::string error;
    };
    // Kinds match exactly: a capital letter, a space for the underscore and an empty word are all
    // refused. The message quotes the word with its quotes and line break escaped, so it stays on
    // one line.
    Refused const refused[] = {
        { "Reply", R"(Unknown follow-up type "Reply")" },
        { "thank you", R"(Unknown follow-up type "thank you")" },
        { "say \"hi\"\n", R"(Unknown follow-up type "say \"hi\"\n")" },
        { "", R"(Unknown follow-up type "")" },
    };
    for (auto const& r : refused) {
        EXPECT_EQ(call("followup_log",
                      { { "jobId", id }, { "kind", r.kind }, { "channel", "email" }, { "note", "" } }),
            Answer::failure(r.error));
    }
    EXPECT_EQ(text("SELECT COUNT(*) FROM follow_up"), "0");
    EXPECT_EQ(snooze_of(id), day("2024-03-14"));

    struct Logged {
        std::string kind;
        std::string channel;
        std::string note;
        std::string stored_channel;
        std::string stored_note;
    };
    Logged const logged[] = {
        { "reply", "Email", "  Thanks for the call\n", "other", "Thanks for the call" },
        { "follow_up", "linkedin", "\u00a0", "linkedin", "" },
        { "thank_you", "", "sent a card", "other", "sent a card" },
        { "follow_up", "phone", "", "phone", "" },
    };
    std::vector<std::int64_t> ids;
    for (auto const& l : logged) {
        auto answer = ok("followup_log",
            { { "jobId", id }, { "kind", l.kind }, { "channel", l.channel }, { "note", l.note } });
        ASSERT_TRUE(answer.is_number_integer());
        ids.push_back(answer.get<std::int64_t>());
    }
    // Logging a contact ends the snooze.
    EXPECT_EQ(snooze_of(id), std::nullopt);

    auto history = ok("followup_history", { { "jobId", id } });
    ASSERT_EQ(history.size(), 4u);
    // History runs newest first, so entry i belongs to the log made at 3 - i: history[0] is the
    // phone contact logged last.
    for (std::size_t i = 0; i < 4; ++i) {
        auto const& touch = history[i];
        auto const& expected = logged[3 - i];
        EXPECT_EQ(touch["id"], ids[3 - i]);
        EXPECT_EQ(touch["job_id"], id);
        EXPECT_EQ(touch["kind"], expected.kind);
        EXPECT_EQ(touch["channel"], expected.stored_channel);
        EXPECT_EQ(touch["note"], expected.stored_note);
        EXPECT_TRUE(touch["at"].get<std::string>().ends_with("Z")) << touch.dump();
    }

    // A job the store does not hold is refused by its foreign key, and nothing is stored.
    auto missing = call(
        "followup_log", { { "jobId", 999 }, { "kind", "reply" }, { "channel", "email" }, { "note", "" } });
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.body, "FOREIGN KEY constraint failed");
    EXPECT_EQ(text("SELECT COUNT(*) FROM follow_up"), "4");
}

TEST_F(FollowUpCommands, HistoryIsNewestFirstWithTheHigherIdFirstOnATie)
{
    auto id = add_job("Acme", "Engineer", "applied", "2024-03-01T09:00:00+00:00");
    auto first = add_touch(id, "2024-03-05T10:00:00+00:00");
    auto second = add_touch(id, "2024-03-05T10:00:00+00:00");
    // Added last, so it has the highest id but the earliest time. It must still come last, which
    // shows that the id only settles ties.
    auto older = add_touch(id, "2024-03-02T10:00:00+00:00");
    auto answer = call("followup_history", { { "jobId", id } });
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.body,
        fmt::format(
            R"([{{"id":{},"job_id":{},"kind":"follow_up","channel":"email","note":"","at":"2024-03-05T10:00:00Z"}},)"
            R"({{"id":{},"job_id":{},"kind":"follow_up","channel":"email","note":"","at":"2024-03-05T10:00:00Z"}},)"
            R"({{"id":{},"job_id":{},"kind":"follow_up","channel":"email","note":"","at":"2024-03-02T10:00:00Z"}}])",
            second, id, first, id, older, id));

    // Deleting an id that does not exist succeeds just like a real deletion, and the count of 2
    // shows that only the first touch went. The history of an unknown job is likewise an empty
    // list, not an error.
    EXPECT_EQ(call("followup_delete", { { "id", first } }), Answer::success("null"));
    EXPECT_EQ(call("followup_delete", { { "id", 12345 } }), Answer::success("null"));
    EXPECT_EQ(ok("followup_history", { { "jobId", id } }).size(), 2u);
    EXPECT_EQ(ok("followup_history", { { "jobId", 777 } }), json::array());
}

TEST_F(FollowUpCommands, SnoozeHoldsItsDaysWithinOneToNinetyFromTheLocalToday)
{
    // Late evening in UTC is already tomorrow in the user's zone: the snooze counts from there.
    clock->set("2024-03-10T23:00:00Z");
    auto id = add_job("Acme", "Engineer", "applied", "2024-03-01T09:00:00+00:00");
    struct Case {
        json days;
        std::optional<std::string_view> until;
    };
    // The local today is the 11th, so one day gives the 12th and 90 days give the 9th of June.
    // Zero is raised to 1, and 365 and the largest integer are lowered to 90, so a huge count must
    // not overflow the date. Null ends the snooze.
    Case const cases[] = {
        { 0, "2024-03-12" },
        { 1, "2024-03-12" },
        { 14, "2024-03-25" },
        { 90, "2024-06-09" },
        { 365, "2024-06-09" },
        { std::numeric_limits<std::int64_t>::max(), "2024-06-09" },
        { nullptr, std::nullopt },
    };
    for (auto const& c : cases) {
        // Every case starts from a fresh snooze until the 16th. A call that did nothing would
        // leave that day in place and be caught, and the null case has something to clear.
        ok("followup_snooze", { { "jobId", id }, { "days", 5 } });
        EXPECT_EQ(call("followup_snooze", { { "jobId", id }, { "days", c.days } }), Answer::success("null"));
        EXPECT_EQ(snooze_of(id), c.until ? std::optional(day(*c.until)) : std::nullopt) << c.days;
    }
    // A negative count is no snooze anyone asked for: it is refused and the snooze stays as it was.
    for (std::int64_t days :
        { std::int64_t { -1 }, std::int64_t { -3 }, std::numeric_limits<std::int64_t>::min() }) {
        ok("followup_snooze", { { "jobId", id }, { "days", 5 } });
        EXPECT_EQ(call("followup_snooze", { { "jobId", id }, { "days", days } }),
            Answer::failure(fmt::format("A snooze lasts 1 to 90 days, not {}.", days)));
        EXPECT_EQ(snooze_of(id), day("2024-03-16")) << days;
    }
    ok("followup_snooze", { { "jobId", id }, { "days", 5 } });
    // Leaving days out means the same as sending null: the snooze ends.
    ok("followup_snooze", { { "jobId", id } });
    EXPECT_EQ(snooze_of(id), std::nullopt);
    // An unknown job is no error.
    EXPECT_EQ(call("followup_snooze", { { "jobId", 4040 }, { "days", 3 } }), Answer::success("null"));
}

TEST_F(FollowUpCommands, OnTheSnoozeDayTheJobIsDueAndNoLongerSnoozed)
{
    // Without a snooze this job would be due on the 16th, seven days after the 9th. The snooze
    // until the 12th sets next_on even though it is the earlier day.
    auto id = add_job("Acme", "Engineer", "applied", "2024-03-09T09:00:00+00:00");
    ok("followup_snooze", { { "jobId", id }, { "days", 2 } });
    auto item = board()["items"][0];
    EXPECT_EQ(item["snoozed"], true);
    EXPECT_EQ(item["urgency"], "waiting");
    EXPECT_EQ(item["next_on"], "2024-03-12");

    // Only the clock moves; no command runs in between. Whether a job is snoozed is thus worked
    // out from the day when the board is read, and the snooze day itself already counts as due.
    clock->set("2024-03-12T08:00:00Z");
    item = board()["items"][0];
    EXPECT_EQ(item["snoozed"], false);
    EXPECT_EQ(item["urgency"], "due");
    EXPECT_EQ(item["next_on"], "2024-03-12");

    // A status change clears the snooze and restarts the plan.
    ASSERT_TRUE(state().db.set_status(id, kestrune_core::status::Status::Interview, ""));
    EXPECT_EQ(snooze_of(id), std::nullopt);
}

TEST_F(FollowUpCommands, SwitchingOffAndOnAgain)
{
    auto id = add_job("Acme", "Engineer", "applied", "2024-03-01T09:00:00+00:00");
    EXPECT_EQ(call("followup_set_off", { { "jobId", id }, { "off", true } }), Answer::success("null"));
    EXPECT_EQ(text("SELECT follow_up_off FROM job"), "1");
    auto item = board()["items"][0];
    EXPECT_EQ(item["urgency"], "off");
    EXPECT_EQ(item["next_on"], nullptr);
    EXPECT_EQ(call("followup_set_off", { { "jobId", id }, { "off", false } }), Answer::success("null"));
    EXPECT_EQ(text("SELECT follow_up_off FROM job"), "0");
    // Switching on again picks up the old plan instead of starting a new one: the status date, the
    // 1st, plus 7 days is the 8th, which has passed, so the job is due at once.
    EXPECT_EQ(board()["items"][0]["urgency"], "due");
    EXPECT_EQ(call("followup_set_off", { { "jobId", 31337 }, { "off", true } }), Answer::success("null"));
}

TEST_F(FollowUpCommands, SavedSettingsAreClampedAndStoredWithSortedKeys)
{
    // Both numbers lie outside their range: applied_max rises from 0 to 1 and applied_first drops
    // from 100 to 60. The four values not sent are stored with their defaults.
    EXPECT_EQ(call("save_followup_settings",
                  { { "settings",
                      { { "cadence", { { "applied_max", 0 }, { "applied_first", 100 } } },
                          { "notify", false } } } }),
        Answer::success("null"));
    EXPECT_EQ(text("SELECT value FROM setting WHERE key = 'follow_up_settings'"),
        R"({"cadence":{"applied_first":60,"applied_max":1,"applied_subsequent":7,"interview_thankyou":1,)"
        R"("responded_initial":1,"responded_subsequent":3},"notify":false})");
    EXPECT_EQ(board()["settings"],
        json::parse(
            R"({"cadence":{"applied_first":60,"applied_subsequent":7,"applied_max":1,)"
            R"("responded_initial":1,"responded_subsequent":3,"interview_thankyou":1},"notify":false})"));

    // The array form reads the same way, its absent values taking their defaults.
    ok("save_followup_settings", { { "settings", json::array({ json::array({ -4, 61 }) }) } });
    // The inner array fills the cadence in field order, so -4 becomes applied_first 1 and 61
    // becomes applied_subsequent 60. A save replaces everything: applied_max is back at 2 and
    // notify at true, not at the 1 and false saved before.
    EXPECT_EQ(followup_cmds::settings(state().db),
        (followup_cmds::FollowUpSettings { { 1, 60, 2, 1, 3, 1 }, true }));

    auto refused = call("save_followup_settings", { { "settings", { { "notify", "yes" } } } });
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.body.starts_with("invalid args `settings` for command `save_followup_settings`: "))
        << refused.body;
    // Still 1 from the save before, not the default 7, so the refused call neither wrote nor reset
    // anything.
    EXPECT_EQ(followup_cmds::settings(state().db).cadence.applied_first, 1);
}

TEST_F(FollowUpCommands, StoredSettingsThatDoNotReadGiveTheDefaults)
{
    struct Case {
        std::string stored;
        followup_cmds::FollowUpSettings settings;
    };
    // An empty settings value stands for the defaults. A missing field takes its own default,
    // while text of the wrong shape gives the defaults throughout. Reading does not clamp: the
    // stored zeros come back as 0, since the limits are applied when the command saves.
    Case const cases[] = {
        { "not json", {} },
        { R"({"cadence":{"applied_first":3}})", { { 3, 7, 2, 1, 3, 1 }, true } },
        { R"({"notify":false,"notify":true})", {} },
        { R"({"cadence":{"applied_first":0,"applied_max":0},"notify":false})",
            { { 0, 7, 0, 1, 3, 1 }, false } },
        { R"([])", {} },
        { R"(42)", {} },
    };
    for (auto const& c : cases) {
        // Written straight to the store, because the save command would refuse or clamp these
        // values.
        ASSERT_TRUE(state().db.set_setting("follow_up_settings", c.stored));
        EXPECT_EQ(followup_cmds::settings(state().db), c.settings) << c.stored;
    }
}

TEST_F(FollowUpCommands, ArgumentsAreCheckedBeforeTheCommandRuns)
{
    struct Case {
        std::string name;
        json args;
        std::string key;
    };
    // Each case has one argument missing or of the wrong type, and key names the one the error
    // must point to. Text is not turned into a number, so "1" is no job id. A string for days is
    // refused although days may be left out, and a missing note is not taken as an empty one.
    Case const cases[] = {
        { "followup_log", { { "kind", "reply" }, { "channel", "email" }, { "note", "" } }, "jobId" },
        { "followup_log", { { "jobId", 1 }, { "kind", "reply" }, { "channel", "email" } }, "note" },
        { "followup_history", { { "jobId", "1" } }, "jobId" },
        { "followup_delete", json::object(), "id" },
        { "followup_snooze", { { "jobId", 1 }, { "days", "3" } }, "days" },
        { "followup_set_off", { { "jobId", 1 } }, "off" },
        { "save_followup_settings", json::object(), "settings" },
    };
    for (auto const& c : cases) {
        auto answer = call(c.name, c.args);
        EXPECT_FALSE(answer.ok) << c.name;
        EXPECT_TRUE(
            answer.body.starts_with(fmt::format("invalid args `{}` for command `{}`: ", c.key, c.name)))
            << answer.body;
    }
    EXPECT_EQ(text("SELECT COUNT(*) FROM follow_up"), "0");
}
