// Drafting a follow-up message through the command table, against a real store file, the loopback
// model server and an in-memory keychain.

#include "followup_support.hpp"
#include "kestrune_ai_testing/fake_server.hpp"
#include "kestrune_desktop_lib/commands/followup_cmds.hpp"
#include "kestrune_desktop_lib/commands/router.hpp"
#include "kestrune_desktop_lib/commands/secrets.hpp"
#include "memory_keychain.hpp"

#include <gtest/gtest.h>

using namespace kestrune_desktop_lib;
using namespace kestrune_desktop_lib::test_support;
using kestrune_ai::Provider;
using kestrune_ai::testing::FakeServer;
using kestrune_ai::testing::model_reply;
using kestrune_ai::testing::Reply;
using nlohmann::json;

namespace {

// Sends follow-up draft requests through a real router and checks the answer, the prompt that
// reached the model server and the usage rows in the store. A test first writes its profile, job
// and touches, then starts the server, stores settings that carry the server's address, and drafts
// last. The clock and keychain are installed outside the fixture before each test, while the
// fixture keeps its own pointers to steer them. Tasks run inline, so a call has its answer by the
// time routing returns.
struct FollowUpDraft : FollowUpStore {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>("2024-03-10T12:00:00Z");
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    InlineTasks tasks;
    // Must stay below tasks: members are initialised in declaration order, and the router is built
    // from the runner.
    Router router { command_table(), tasks };

    void SetUp() override
    {
        followup_cmds::use_clock(clock);
        secrets::use_keychain(keychain);
    }
    void TearDown() override
    {
        // The hooks live outside the fixture, so they are reset here and the next test does not
        // start with this one's clock or keychain.
        secrets::use_keychain(nullptr);
        followup_cmds::use_clock(nullptr);
    }

    Answer call(std::string name, json args)
    {
        // Empty until the responder runs, which tells a command that gave no answer from one that
        // gave an empty answer. The lambda may capture this local by reference because InlineTasks
        // finishes the work before route_command returns.
        std::optional<Answer> answer;
        CommandCall call { name, std::move(args), Responder([&](Answer a) { answer = std::move(a); }), app };
        EXPECT_TRUE(router.route_command(call)) << name;
        EXPECT_TRUE(answer) << name;
        // The fallback lets a test go on to its own comparisons after the expectation above has
        // failed, instead of reading an empty optional.
        return answer.value_or(Answer {});
    }

    // Notes are sent even when empty, because the command refuses a request without that key.
    Answer draft(std::int64_t job_id, std::string action = "follow_up", std::string notes = "")
    {
        return call("followup_draft", { { "jobId", job_id }, { "action", action }, { "notes", notes } });
    }

    void save_profile(std::string name)
    {
        kestrune_core::profile::Profile profile;
        profile.name = std::move(name);
        profile.headline = "Platform engineer";
        profile.experience.push_back(
            { "Initech", "SRE", "Berlin", "2020", "2024", { "Cut deploy time by half" } });
        // A failed ASSERT in a helper leaves the helper, not the test that called it.
        ASSERT_TRUE(state().db.save_profile(profile));
    }

    void use_model(FakeServer const& server)
    {
        // Pointing base_url at the loopback server is what makes an OpenAI request arrive there,
        // so the server must exist before this runs.
        ASSERT_TRUE(state().db.set_setting("ai_config",
            json { { "provider", "openai" }, { "model", "gpt-test" }, { "base_url", server.url() } }.dump()));
        // The account is "api-key:" plus the provider named in the settings. With the settings but
        // without this entry, a draft fails with ai_key_missing.
        keychain->entries[{ "app.kestrune.desktop", "api-key:openai" }] = "sk-test";
    }

    // The user prompt of the one request the server received.
    static std::string user_prompt(FakeServer const& server)
    {
        auto requests = server.requests();
        EXPECT_EQ(requests.size(), 1u);
        // An empty prompt makes the callers' searches fail as ordinary expectations, where
        // indexing an empty list would be undefined.
        if (requests.empty())
            return {};
        auto body = json::parse(requests[0].body);
        // Picks the message by role, so a system message may stand before it.
        for (auto const& message : body["messages"]) {
            if (message["role"] == "user")
                return message["content"];
        }
        return {};
    }

    std::string usage() const
    {
        // In SQL, joining with a NULL gives NULL, so one unset column turns the whole line into
        // "<null>" and the comparison fails.
        return text(
            "SELECT kind || '|' || job_id || '|' || model || '|' || input_tokens || '|' || output_tokens "
            "FROM ai_call");
    }
};

} // namespace

TEST_F(FollowUpDraft, DraftsTheMessageAndRecordsTheCallsUsage)
{
    save_profile("Ada Lovelace");
    auto id = add_job("Acme", "Platform Engineer", "applied", "2024-03-01T09:00:00+00:00");
    FakeServer server { model_reply(Provider::OpenAI, R"({"subject":"Platform Engineer","body":"Hello"})") };
    use_model(server);

    EXPECT_EQ(draft(id, "thank_you", "We talked about on-call"),
        Answer::success(R"({"subject":"Platform Engineer","body":"Hello"})"));
    // The model is the one named in the reply, gpt-answering, not the gpt-test of the settings.
    // The 7 and 8 are the reply's input and output tokens.
    EXPECT_EQ(usage(), fmt::format("follow_up_draft|{}|gpt-answering|7|8", id));

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("authorization"), "Bearer sk-test");
    auto body = json::parse(requests[0].body);
    EXPECT_EQ(body["max_tokens"], 4000);
    EXPECT_EQ(body["response_format"]["json_schema"]["name"], "follow_up_message");
    // Going through text gives both sides the same JSON type, in which key order does not matter.
    EXPECT_EQ(body["response_format"]["json_schema"]["schema"],
        json::parse(kestrune_ai::followup::schema().dump()));
    auto prompt = user_prompt(server);
    EXPECT_NE(prompt.find("Ada Lovelace"), std::string::npos);
    EXPECT_NE(prompt.find("We talked about on-call"), std::string::npos);
    EXPECT_NE(prompt.find("Write a thank_you message."), std::string::npos) << prompt;
    EXPECT_NE(prompt.find("Earlier follow-ups:\n- none"), std::string::npos) << prompt;
}

TEST_F(FollowUpDraft, TheFiveNewestTouchesBecomeTheEarlierFollowUpLines)
{
    save_profile("Ada Lovelace");
    auto id = add_job("Acme", "Platform Engineer", "applied", "2024-03-01T09:00:00+00:00");
    add_touch(id, "2024-03-02T09:00:00+00:00", "follow_up", "oldest");
    add_touch(id, "2024-03-03T09:00:00+00:00", "follow_up", "second oldest");
    // Two touches at the same instant: the one added later must come first in the prompt.
    add_touch(id, "2024-03-04T09:00:00+00:00", "reply", "first of a pair");
    add_touch(id, "2024-03-04T09:00:00+00:00", "reply", "second of a pair");
    // 00:30 in a zone two hours ahead of UTC: the day is the UTC day before.
    add_touch(id, "2024-03-06T00:30:00+02:00", "thank_you", "");
    add_touch(id, "2024-03-07T09:00:00+00:00", "follow_up", "newest but one");
    add_touch(id, "2024-03-08T09:00:00+00:00", "follow_up", "newest");
    FakeServer server { model_reply(Provider::OpenAI, R"({"subject":"s","body":"b"})") };
    use_model(server);

    ASSERT_TRUE(draft(id).ok);
    // Seven touches are stored and five appear, so the two oldest drop out. Matching from the
    // heading to the blank line shows that nothing stands before or after the five. Kinds lose
    // their underscore, and an empty note leaves the space after the date.
    EXPECT_NE(user_prompt(server).find("Earlier follow-ups:\n"
                                       "- follow up (2024-03-08) newest\n"
                                       "- follow up (2024-03-07) newest but one\n"
                                       "- thank you (2024-03-05) \n"
                                       "- reply (2024-03-04) second of a pair\n"
                                       "- reply (2024-03-04) first of a pair\n\n"),
        std::string::npos)
        << user_prompt(server);
}

TEST_F(FollowUpDraft, DaysInStatusAreWholeUtcDaysSinceTheChange)
{
    using followup_cmds::days_in_status;
    struct Case {
        std::string_view status_at;
        std::string_view now;
        std::int64_t days;
    };
    // Days are rounded down and do not go below zero: 36 hours is 1.5 days and counts as 1, and a
    // change one day ahead counts as 0.
    Case const cases[] = {
        { "2024-03-08T12:00:00Z", "2024-03-10T00:00:00Z", 1 }, // 36 hours
        { "2024-03-10T11:50:00Z", "2024-03-10T12:00:00Z", 0 }, // 10 minutes
        { "2024-03-01T12:00:00.5Z", "2024-03-02T12:00:00.4Z", 0 }, // a tenth of a second short of a day
        { "2024-03-01T12:00:00Z", "2024-03-02T12:00:00Z", 1 },
        { "2024-03-11T12:00:00Z", "2024-03-10T12:00:00Z", 0 }, // a status time ahead of the clock
    };
    for (auto const& c : cases)
        EXPECT_EQ(days_in_status(instant(c.status_at), instant(c.now)), c.days)
            << c.status_at << " " << c.now;

    save_profile("Ada Lovelace");
    auto id = add_job("Acme", "Platform Engineer", "interview", "2024-03-08T12:00:00+00:00");
    // Moves the clock back from the fixture's noon. At noon 48 hours would have passed and the
    // prompt would say 2 days; at midnight it is 36 hours, so 1.
    clock->set("2024-03-10T00:00:00Z");
    FakeServer server { model_reply(Provider::OpenAI, R"({"subject":"s","body":"b"})") };
    use_model(server);
    ASSERT_TRUE(draft(id).ok);
    EXPECT_NE(user_prompt(server).find("Application status: Interview, for 1 days."), std::string::npos)
        << user_prompt(server);
}

TEST_F(FollowUpDraft, RefusalsComeInTheOrderOfTheSteps)
{
    auto id = add_job("Acme", "Platform Engineer", "applied", "2024-03-01T09:00:00+00:00");
    auto const no_profile
        = Answer::failure("Add your profile first so the message can sound like you.", "profile_needed");

    // No profile, or a name of blanks, is refused before the job is even looked up.
    EXPECT_EQ(draft(999), no_profile);
    save_profile(" \t ");
    EXPECT_EQ(draft(999), no_profile);

    save_profile("Ada Lovelace");
    // No AI settings are stored in this test, so this answer shows that the job is looked up
    // before the settings are.
    EXPECT_EQ(draft(999), Answer::failure("job 999 not found"));
    EXPECT_EQ(draft(id), Answer::failure("Choose an AI provider in Settings first.", "ai_settings"));

    // The touches are read before the AI settings: their failure comes first.
    execute("DROP TABLE follow_up");
    // The settings are still missing, so an answer naming the table instead of ai_settings proves
    // the order.
    auto broken = draft(id);
    EXPECT_FALSE(broken.ok);
    EXPECT_NE(broken.body.find("follow_up"), std::string::npos) << broken.body;
    EXPECT_EQ(text("SELECT COUNT(*) FROM ai_call"), "0");
}

TEST_F(FollowUpDraft, AnAnswerThatIsNoMessageIsRefusedButItsUsageCounts)
{
    save_profile("Ada Lovelace");
    auto id = add_job("Acme", "Platform Engineer", "responded", "2024-03-01T09:00:00+00:00");
    FakeServer server { model_reply(Provider::OpenAI, R"({"subject":"Only a subject"})") };
    use_model(server);
    EXPECT_EQ(
        draft(id, "reply"), Answer::failure("Unexpected message shape: missing field `body`", "ai_answer"));
    // The tokens were spent although the answer was unusable, so the row must be written whatever
    // the shape of the reply.
    EXPECT_EQ(usage(), fmt::format("follow_up_draft|{}|gpt-answering|7|8", id));
}

TEST_F(FollowUpDraft, AiFailuresAnswerTheirMessages)
{
    save_profile("Ada Lovelace");
    auto id = add_job("Acme", "Platform Engineer", "applied", "2024-03-01T09:00:00+00:00");
    FakeServer server { Reply::json(429, R"({"error":{"message":"slow down"}})") };
    use_model(server);
    EXPECT_EQ(
        draft(id), Answer::failure("rate limited by the provider; try again shortly", "ai_rate_limited"));
    // A refused request reports no tokens, so nothing is recorded.
    EXPECT_EQ(text("SELECT COUNT(*) FROM ai_call"), "0");

    // The settings stay in place, so the provider is still known and only its key is missing.
    keychain->entries.clear();
    EXPECT_EQ(draft(id), Answer::failure("an API key is required for OpenAI", "ai_key_missing"));
}

TEST_F(FollowUpDraft, TheActionMustBeOneOfTheThreeWords)
{
    // Neither a profile nor job 1 exists here, so the arguments are checked before the store is
    // asked. The match is case-sensitive.
    auto answer = draft(1, "Reply");
    EXPECT_EQ(answer,
        Answer::failure(
            "invalid args `action` for command `followup_draft`: unknown variant `Reply`, expected one "
            "of `follow_up`, `reply`, `thank_you`"));
    auto missing = call("followup_draft", { { "jobId", 1 }, { "action", "reply" } });
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.body.starts_with("invalid args `notes` for command `followup_draft`: "))
        << missing.body;
}
