// The AI settings and evaluation through the command table: a real store file, the in-memory keychain and the
// loopback model server speaking both protocols.

#include "document_fixture.hpp"
#include "kestrune_desktop_lib/commands/commands.hpp"

#include <filesystem>
#include <fmt/format.h>
#include <future>

using namespace kestrune_desktop_lib;
using namespace kestrune_desktop_lib::testing_support;
using kestrune_ai::testing::RecordedRequest;
using kestrune_desktop_lib::keychain::KeychainError;

namespace {

std::string const service = "app.kestrune.desktop";
struct Scores {
    int technical = 80, experience = 70, behavioral = 60, career = 90;
};

json evaluation_answer(std::string eligibility = "PASS", Scores scores = {})
{
    auto gate = [](std::string verdict) { return json { { "verdict", verdict }, { "note", "ok" } }; };
    auto dim = [](int score) { return json { { "score", score }, { "rationale", "because" } }; };
    return {
        { "summary", "A close match." },
        { "gates",
            { { "eligibility", gate(eligibility) }, { "language", gate("PASS") },
                { "location", gate("FLAG") } } },
        { "dimensions",
            { { "technical", dim(scores.technical) }, { "experience", dim(scores.experience) },
                { "behavioral", dim(scores.behavioral) }, { "career", dim(scores.career) } } },
        { "strengths", { "SQL" } },
        { "gaps", json::array() },
        { "red_flags", json::array() },
        { "legitimacy", { { "risk", "low" }, { "signals", json::array() } } },
        { "keywords", { "sql", "airflow" } },
    };
}

struct AiCommands : DocumentHarness {
    kestrune_core::profile::Profile some_profile()
    {
        kestrune_core::profile::Profile profile;
        profile.name = "Ada";
        profile.skills = { "sql" };
        profile.preferences.remote_ok = false;
        profile.preferences.locations = { "Berlin" };
        return profile;
    }

    std::int64_t posting_in(kestrune_core::status::Status status)
    {
        auto id = posting();
        if (status != kestrune_core::status::Status::New) {
            EXPECT_TRUE(state().db.set_status(id, status, "set up"));
        }
        return id;
    }
};

} // namespace

// Settings.

TEST_F(AiCommands, SettingsAreStoredAndTheKeyOnlyInTheKeychain)
{
    EXPECT_EQ(call("get_ai_settings"),
        Answer::success(
            R"({"config":null,"keys":[["anthropic",false],["openai",false],["openrouter",false]],"check":null})"));

    std::string const secret = "sk-ant-secret-4242";
    EXPECT_EQ(call("save_ai_settings",
                  { { "config", { { "provider", "anthropic" }, { "model", "claude-x" }, { "extra", 1 } } },
                      { "apiKey", "  " + secret + "\n" } }),
        Answer::success("null"));
    EXPECT_EQ(keychain->entries.at({ service, "api-key:anthropic" }), secret);
    EXPECT_EQ(call("get_ai_settings"),
        Answer::success(
            R"({"config":{"provider":"anthropic","model":"claude-x","base_url":null,"effort":null},)"
            R"("keys":[["anthropic",true],["openai",false],["openrouter",false]],"check":null})"));
    EXPECT_EQ(text("SELECT value FROM setting WHERE key = 'ai_config'"),
        R"({"provider":"anthropic","model":"claude-x","base_url":null,"effort":null})");

    // The key is nowhere in the store's files.
    for (auto const& file : { store_file, std::filesystem::path(store_file.string() + "-wal") }) {
        EXPECT_EQ(read_file(file).find(secret), std::string::npos) << file;
    }

    // A blank key leaves the stored one; the settings themselves are stored as received.
    EXPECT_EQ(call("save_ai_settings",
                  { { "config", { { "provider", "anthropic" }, { "model", " m " }, { "effort", "" } } },
                      { "apiKey", " \t" } }),
        Answer::success("null"));
    EXPECT_EQ(keychain->entries.at({ service, "api-key:anthropic" }), secret);
    EXPECT_EQ(result("get_ai_settings")["config"],
        json({ { "provider", "anthropic" }, { "model", " m " }, { "base_url", nullptr }, { "effort", "" } }));

    // An entry holding empty text is a stored key; a keychain that cannot be read shows none.
    keychain->entries[{ service, "api-key:openrouter" }] = "";
    EXPECT_EQ(result("get_ai_settings")["keys"],
        json::parse(R"([["anthropic",true],["openai",false],["openrouter",true]])"));
    keychain->failure = KeychainError::platform_failure("locked");
    EXPECT_EQ(result("get_ai_settings")["keys"],
        json::parse(R"([["anthropic",false],["openai",false],["openrouter",false]])"));
}

// Settings read which keys are stored without unlocking the keychain, so a keychain that waits for the
// user to unlock it does not hold them up; the key is read, and the unlock asked for, only by a call.
TEST_F(AiCommands, TheKeysOfALockedKeychainAreShownWithoutAPrompt)
{
    keychain->entries[{ service, "api-key:openai" }] = "sk-locked";
    keychain->locked = true;
    EXPECT_EQ(result("get_ai_settings")["keys"],
        json::parse(R"([["anthropic",false],["openai",true],["openrouter",false]])"));
    EXPECT_EQ(keychain->prompts, 0);
    ASSERT_TRUE(state().db.set_setting("ai_config", R"({"provider":"openai","model":"gpt"})"));
    save_profile(some_profile());
    EXPECT_EQ(call("evaluate_job", { { "jobId", posting() } }),
        Answer::failure("Platform secure storage failure: the unlock prompt was dismissed", "keychain"));
    EXPECT_EQ(keychain->prompts, 1);
}

TEST_F(AiCommands, AKeyThatCannotBeStoredStopsTheSave)
{
    keychain->failure = KeychainError::platform_failure("boom");
    EXPECT_EQ(call("save_ai_settings",
                  { { "config", { { "provider", "openai" }, { "model", "gpt" } } }, { "apiKey", "sk" } }),
        Answer::failure("Couldn't save the key to the system keychain: Platform secure storage failure: boom",
            "keychain"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM setting WHERE key = 'ai_config'"), 0);

    // Without a key the keychain is not touched, so the settings are stored.
    EXPECT_EQ(call("save_ai_settings", { { "config", { { "provider", "openai" }, { "model", "gpt" } } } }),
        Answer::success("null"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM setting WHERE key = 'ai_config'"), 1);

    auto refused
        = call("save_ai_settings", { { "config", { { "provider", "Anthropic" }, { "model", "m" } } } });
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.body.find("unknown variant `Anthropic`"), std::string::npos) << refused.body;
}

TEST_F(AiCommands, SettingsAndKeyLookup)
{
    auto const& db = state().db;
    EXPECT_EQ(commands::ai_config_and_key(db).error().message, no_ai_settings);

    // Stored text that is no settings reads as none, here and on the settings screen.
    for (auto const* stored :
        { R"({"provider":"anthropic"})", R"({"provider":"gemini","model":"m"})", "nope" }) {
        ASSERT_TRUE(db.set_setting("ai_config", stored));
        EXPECT_EQ(commands::ai_config_and_key(db).error().message, no_ai_settings) << stored;
        EXPECT_EQ(result("get_ai_settings")["config"], nullptr) << stored;
    }

    ASSERT_TRUE(db.set_setting("ai_config", R"({"provider":"openai","model":"gpt","base_url":null})"));
    auto none = commands::ai_config_and_key(db);
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_EQ(none->first.model, "gpt");
    EXPECT_EQ(none->second, std::nullopt);
    keychain->entries[{ service, "api-key:openai" }] = " spaced ";
    EXPECT_EQ(commands::ai_config_and_key(db)->second, " spaced ");
    keychain->failure = KeychainError::no_storage_access("no bus");
    EXPECT_EQ(
        commands::ai_config_and_key(db).error().message, "Couldn't access platform secure storage: no bus");

    // Ollama needs no key, so the keychain is never asked.
    ASSERT_TRUE(db.set_setting("ai_config", R"({"provider":"ollama","model":"llama"})"));
    auto ollama = commands::ai_config_and_key(db);
    ASSERT_TRUE(ollama) << ollama.error().message;
    EXPECT_EQ(ollama->second, std::nullopt);
}

// Evaluation.

namespace {

using kestrune_core::status::Status;

std::string const empty_profile
    = "Add your profile first: Kestrune only scores jobs against facts you've given it.";
std::string const no_description = "This posting has no description to evaluate. Paste the job text into its "
                                   "notes or re-add it with the description.";

using Evaluations = AiCommands;

} // namespace

TEST_F(Evaluations, RefusedBeforeTheCallWithoutProfileDescriptionOrSettings)
{
    kestrune_core::profile::Profile hollow;
    hollow.name = "Ada";
    hollow.headline = "Analyst";
    hollow.links = { "https://ada.example" };
    hollow.summary = "   ";
    save_profile(hollow);
    // The profile is tested before the job is even looked up.
    EXPECT_EQ(call("evaluate_job", { { "jobId", 999 } }), Answer::failure(empty_profile, "profile_needed"));

    hollow.skills = { "sql" };
    save_profile(hollow);
    EXPECT_EQ(call("evaluate_job", { { "jobId", 999 } }), Answer::failure("job 999 not found"));

    struct Case {
        std::string description;
        std::string expected;
        std::string kind = {};
    };
    std::string three_bytes;
    for (int i = 0; i < 27; ++i)
        three_bytes += "\u20ac";
    Case const cases[] = {
        { "", no_description },
        { " \n\t" + std::string(79, 'x') + "\n\n  ", no_description },
        { " \n" + std::string(80, 'x') + "\n ", no_ai_settings, "ai_settings" },
        { three_bytes, no_ai_settings, "ai_settings" },
    };
    int n = 0;
    for (auto const& c : cases) {
        auto id = store(draft(fmt::format("https://acme.example/jobs/{}", ++n), "greenhouse", "acme",
            fmt::format("Role {}", n), c.description));
        EXPECT_EQ(call("evaluate_job", { { "jobId", id } }), Answer::failure(c.expected, c.kind))
            << c.description;
    }
    EXPECT_FALSE(call("evaluate_job", { { "jobId", "1" } }).ok);
    EXPECT_EQ(count("SELECT COUNT(*) FROM evaluation"), 0);
}

TEST_F(Evaluations, StoredWithScoreAndBandAndViewedBack)
{
    save_profile(some_profile());
    auto id = posting_in(Status::Saved);
    EXPECT_EQ(call("latest_evaluation", { { "jobId", id } }), Answer::success("null"));

    auto answer = evaluation_answer();
    answer["confidence"] = "high";
    FakeServer server { model_reply(
        Provider::Anthropic, ModelAnswer { answer.dump(), "claude-eval", 900, 300 }) };
    configure_ai(server.url(), Provider::Anthropic, "sk-ant");
    execute("UPDATE job SET follow_up_snooze = '2030-01-01'");

    auto view = result("evaluate_job", { { "jobId", id } });
    auto const& stored = view["stored"];
    EXPECT_EQ(stored["job_id"], id);
    EXPECT_EQ(stored["score"], 77.5);
    EXPECT_EQ(stored["band"], "Strong Fit");
    EXPECT_EQ(stored["model"], "claude-eval");
    EXPECT_EQ(stored["input_tokens"], 900);
    EXPECT_EQ(stored["output_tokens"], 300);
    // The payload is the model's answer as given; the evaluation is what of it reads as one.
    EXPECT_EQ(stored["payload"], answer);
    EXPECT_FALSE(view["evaluation"].contains("confidence"));
    EXPECT_EQ(view["evaluation"]["gates"]["location"]["verdict"], "FLAG");
    EXPECT_EQ(view["evaluation"]["keywords"], json({ "sql", "airflow" }));
    auto answer_text = call("evaluate_job", { { "jobId", id } }).body;
    EXPECT_NE(answer_text.find(R"("evaluation":{"summary":"A close match.")"), std::string::npos)
        << answer_text;
    EXPECT_NE(answer_text.find(R"("technical":{"score":80.0,)"), std::string::npos) << answer_text;
    EXPECT_NE(answer_text.find(R"("technical":{"rationale":"because","score":80})"), std::string::npos)
        << answer_text;

    EXPECT_EQ(text("SELECT payload FROM evaluation ORDER BY id LIMIT 1"), answer.dump());
    EXPECT_EQ(count("SELECT profile_version FROM evaluation ORDER BY id LIMIT 1"), 1);
    EXPECT_EQ(state().db.get_job(id)->status, Status::Evaluated);
    EXPECT_EQ(text("SELECT follow_up_snooze FROM job"), "<null>");
    EXPECT_EQ(text("SELECT group_concat(COALESCE(from_status, '-') || '>' || to_status || '|' || "
                   "COALESCE(note, ''), "
                   "' ') FROM status_event"),
        "->new| new>saved|set up saved>evaluated|");

    // Evaluating again adds a row and moves nothing; the newest row is the one read back.
    EXPECT_EQ(count("SELECT COUNT(*) FROM evaluation"), 2);
    auto latest = result("latest_evaluation", { { "jobId", id } });
    EXPECT_EQ(latest["stored"]["id"], count("SELECT MAX(id) FROM evaluation"));
    EXPECT_EQ(latest["evaluation"], view["evaluation"]);
    EXPECT_EQ(count("SELECT COUNT(*) FROM status_event"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_call"), 0);
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(json::parse(server.requests()[0].body)["max_tokens"], 16000);

    // A payload that is not JSON any more is shown as the row alone.
    execute("UPDATE evaluation SET payload = 'not json'");
    latest = result("latest_evaluation", { { "jobId", id } });
    EXPECT_EQ(latest["stored"]["payload"], nullptr);
    EXPECT_EQ(latest["evaluation"], nullptr);
    EXPECT_EQ(latest["stored"]["score"], 77.5);
}

// A provider that echoes the credentials it was sent in its error bodies, as some do: no part of the
// key reaches a command's answer, whichever command made the call.
TEST_F(Evaluations, NoAnswerShowsTheKeyAProviderEchoes)
{
    save_profile(some_profile());
    auto id = posting_in(Status::Saved);
    std::string const key = "sk-proj-Q7vX2mLp9RtZk4WnB8cY1dHs";
    struct Case {
        int status;
        std::string body;
        std::string answer;
        std::string kind;
    };
    Case const cases[] = {
        { 401,
            R"({"error":{"message":"Incorrect API key provided: sk-proj-...1dHs. Sent: Bearer sk-proj-Q7vX2mLp9RtZk4WnB8cY1dHs"}})",
            "the API key was rejected (Incorrect API key provided: [redacted]. Sent: Bearer [redacted])",
            "ai_key_rejected" },
        { 429, R"({"error":{"message":"rate limit for sk-proj-Q7vX2mLp9RtZk4WnB8cY1dHs"}})",
            "rate limited by the provider; try again shortly", "ai_rate_limited" },
        { 500, R"({"error":{"message":"internal error for Bearer sk-proj-Q7vX2mLp9RtZk4WnB8cY1dHs"}})",
            "provider error 500: internal error for Bearer [redacted]", "ai_provider" },
        { 502, "upstream failed: /v1?key=sk-proj-Q7vX2mLp9RtZk4WnB8cY1dHs",
            "provider error 502: upstream failed: /v1?key=[redacted]", "ai_provider" },
    };
    for (auto const& c : cases) {
        FakeServer server { Reply::text(c.status, c.body) };
        configure_ai(server.url(), Provider::OpenAI, key);
        for (auto const& [command, arguments] : { std::pair { "evaluate_job", json { { "jobId", id } } },
                 std::pair { "import_resume", json { { "text", std::string(400, 'a') } } } }) {
            auto answer = call(command, arguments);
            EXPECT_EQ(answer, Answer::failure(c.answer, c.kind)) << command << " " << c.status;
            EXPECT_EQ(answer.body.find("Q7vX2m"), std::string::npos) << answer.body;
            EXPECT_EQ(answer.body.find("1dHs"), std::string::npos) << answer.body;
        }
    }
}

TEST_F(Evaluations, OnlyANewOrSavedJobMovesToEvaluated)
{
    save_profile(some_profile());
    FakeServer server { model_reply(Provider::OpenRouter, evaluation_answer("FAIL").dump()) };
    configure_ai(server.url(), Provider::OpenRouter, "sk-or");
    struct Case {
        Status before;
        Status after;
    };
    Case const cases[] = {
        { Status::New, Status::Evaluated },
        { Status::Evaluated, Status::Evaluated },
        { Status::Applied, Status::Applied },
        { Status::Rejected, Status::Rejected },
        { Status::Skip, Status::Skip },
    };
    for (auto const& c : cases) {
        execute("DELETE FROM job");
        auto id = posting_in(c.before);
        auto events = count("SELECT COUNT(*) FROM status_event");
        auto view = result("evaluate_job", { { "jobId", id } });
        // A failed gate leaves no score and makes the posting ineligible; it is still evaluated.
        EXPECT_EQ(view["stored"]["score"], nullptr);
        EXPECT_EQ(view["stored"]["band"], "Ineligible");
        EXPECT_EQ(text("SELECT COALESCE(score, 'null') || '|' || band FROM evaluation WHERE job_id = "
                      + std::to_string(id)),
            "null|Ineligible");
        EXPECT_EQ(state().db.get_job(id)->status, c.after) << c.before.as_str();
        EXPECT_EQ(count("SELECT COUNT(*) FROM status_event"), events + (c.before == c.after ? 0 : 1))
            << c.before.as_str();
    }
}

TEST_F(Evaluations, AJobMovedOnDuringTheCallIsNotMovedBack)
{
    save_profile(some_profile());
    auto id = posting_in(Status::New);
    auto const& db = state().db;
    // While the model "thinks", the user marks the job applied.
    FakeServer server { [&](RecordedRequest const&) {
        EXPECT_TRUE(db.set_status(id, Status::Applied, "sent it"));
        return model_reply(Provider::OpenAI, evaluation_answer().dump());
    } };
    configure_ai(server.url(), Provider::OpenAI, "sk-open");

    auto view = result("evaluate_job", { { "jobId", id } });
    EXPECT_EQ(view["stored"]["score"], 77.5);
    EXPECT_EQ(db.get_job(id)->status, Status::Applied);
    EXPECT_EQ(
        text("SELECT group_concat(COALESCE(from_status, '-') || '>' || to_status, ' ') FROM status_event"),
        "->new new>applied");
}

// Settings show what the last call said of the settings: unchecked once saved, working once the provider
// answered, and marked when it refused the key or could not be reached. Failures that say nothing of the
// settings leave the mark as it was.
TEST_F(Evaluations, TheSettingsCheckSaysWhatTheLastCallSaidOfThem)
{
    save_profile(some_profile());
    auto id = posting_in(Status::New);
    auto check = [&] { return result("get_ai_settings")["check"]; };
    FakeServer server { kestrune_ai::testing::ReplySequence({
        Reply::json(401, R"({"error":{"message":"bad key"}})"),
        Reply::json(429, R"({"error":{"message":"slow down"}})"),
        model_reply(Provider::OpenAI, ModelAnswer { evaluation_answer().dump(), "gpt-eval", 10, 5 }),
        Reply::json(500, R"({"error":{"message":"overloaded"}})"),
    }) };
    configure_ai(server.url(), Provider::OpenAI, "sk-wrong");
    EXPECT_EQ(check(), nullptr);

    EXPECT_FALSE(call("import_resume", { { "text", std::string(400, 'a') } }).ok);
    EXPECT_EQ(check(), "key_refused");
    EXPECT_EQ(call("evaluate_job", { { "jobId", id } }).ok, false);
    EXPECT_EQ(check(), "key_refused");
    ASSERT_TRUE(call("evaluate_job", { { "jobId", id } }).ok);
    EXPECT_EQ(check(), "working");
    EXPECT_FALSE(call("evaluate_job", { { "jobId", id } }).ok);
    EXPECT_EQ(check(), "working");

    // Saving starts the settings unchecked again, the same settings with a new key too.
    configure_ai(server.url(), Provider::OpenAI, "sk-new");
    EXPECT_EQ(check(), nullptr);

    configure_ai("http://127.0.0.1:9/v1", Provider::Ollama);
    EXPECT_EQ(call("evaluate_job", { { "jobId", id } }).ok, false);
    EXPECT_EQ(check(), "unreachable");
    // A mark made with other settings is not theirs: settings stored another way show none.
    ASSERT_TRUE(state().db.set_setting("ai_config", R"({"provider":"ollama","model":"other-model"})"));
    EXPECT_EQ(check(), nullptr);
    ASSERT_TRUE(state().db.set_setting("ai_check", "not json"));
    EXPECT_EQ(check(), nullptr);
}

TEST_F(Evaluations, AnAnswerOfTheWrongShapeIsRefusedButCounted)
{
    save_profile(some_profile());
    auto id = posting_in(Status::New);
    auto missing = evaluation_answer();
    missing.erase("keywords");
    auto lower = evaluation_answer("pass");
    FakeServer server { kestrune_ai::testing::ReplySequence({
        model_reply(Provider::Anthropic, ModelAnswer { missing.dump(), "claude-eval", 500, 50 }),
        model_reply(Provider::Anthropic, ModelAnswer { lower.dump(), "claude-eval", 400, 40 }),
    }) };
    configure_ai(server.url(), Provider::Anthropic, "sk-ant");

    EXPECT_EQ(call("evaluate_job", { { "jobId", id } }),
        Answer::failure("Unexpected evaluation shape: missing field `keywords`", "ai_answer"));
    auto unknown = call("evaluate_job", { { "jobId", id } });
    EXPECT_FALSE(unknown.ok);
    EXPECT_TRUE(
        unknown.body.starts_with("Unexpected evaluation shape: unknown variant `pass`, expected one of"))
        << unknown.body;

    EXPECT_EQ(count("SELECT COUNT(*) FROM evaluation"), 0);
    EXPECT_EQ(state().db.get_job(id)->status, Status::New);
    EXPECT_EQ(
        text("SELECT group_concat(kind || '|' || job_id || '|' || model || '|' || input_tokens || '|' || "
             "output_tokens, ' ') FROM ai_call"),
        fmt::format("evaluation|{0}|claude-eval|500|50 evaluation|{0}|claude-eval|400|40", id));
    // The usage screen counts each paid call once.
    auto usage = state().db.token_usage();
    ASSERT_TRUE(usage);
    ASSERT_EQ(usage->size(), 1u);
    EXPECT_EQ((*usage)[0], (kestrune_core::db::ModelUsage { "claude-eval", 2, 900, 90 }));
}
