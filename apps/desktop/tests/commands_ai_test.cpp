// The AI commands through the command table: a real store file, the in-memory keychain and the
// loopback model server speaking both protocols.

#include "document_fixture.hpp"
#include "kestrune_desktop_lib/commands/commands_ai.hpp"
#include "kestrune_desktop_lib/commands/commands_import.hpp"

#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <future>
#include <kestrune_docs_testing/pdf_fixture.hpp>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrune_desktop_lib;
using namespace kestrune_desktop_lib::testing_support;
using kestrune_ai::testing::RecordedRequest;
using kestrune_desktop_lib::keychain::KeychainError;
using kestrune_docs::testing::make_pdf;

namespace {

std::string const service = "app.kestrune.desktop";
std::string const wrong_type = "Use a PDF, .txt or .md resume.";
std::string const no_text
    = "That file has almost no extractable text. If it's a scanned PDF, export a text PDF "
      "or paste your resume instead.";
std::string const paste_more = "Paste at least a few paragraphs of your resume.";
std::string const too_large
    = "That file is larger than 20 MB. Use a smaller resume file or paste your resume "
      "instead.";
std::string const too_long
    = "That resume is longer than 200,000 characters. Shorten it or paste only the resume "
      "itself.";

// 50 pages of 4,480 characters each, then a page of nothing but a gibibyte of white space, compressed
// to a megabyte.
std::string long_pdf()
{
    std::vector<kestrune_docs::testing::Content> pages;
    for (int page = 0; page < 50; ++page)
        pages.push_back({ kestrune_docs::testing::lines_content(std::vector<std::string>(
                              56, std::string(80, static_cast<char>('a' + page % 26)))),
            {} });
    pages.push_back({ kestrune_docs::testing::deflated_zeros(1ull << 30), "FlateDecode" });
    return kestrune_docs::testing::make_pdf_of(pages);
}

// A resume text of at least `bytes` bytes, in lines.
std::string resume_text(std::size_t bytes = 400)
{
    std::string text;
    while (text.size() < bytes)
        text += "Ada Lovelace, analyst. Built forecasting models at Engines Ltd since 2020.\n";
    return text;
}

json profile_answer()
{
    return {
        { "name", "Ada Lovelace" },
        { "headline", "Analyst" },
        { "skills", { "sql", "forecasting" } },
        { "experience", { { { "company", "Engines Ltd" }, { "title", "Lead Analyst" } } } },
        { "preferences", { { "remote_ok", true }, { "target_roles", { "Invented" } } } },
        { "hobby", "ignored" },
    };
}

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
            R"({"config":null,"keys":[["anthropic",false],["openai",false],["openrouter",false]]})"));

    std::string const secret = "sk-ant-secret-4242";
    EXPECT_EQ(call("save_ai_settings",
                  { { "config", { { "provider", "anthropic" }, { "model", "claude-x" }, { "extra", 1 } } },
                      { "apiKey", "  " + secret + "\n" } }),
        Answer::success("null"));
    EXPECT_EQ(keychain->entries.at({ service, "api-key:anthropic" }), secret);
    EXPECT_EQ(call("get_ai_settings"),
        Answer::success(
            R"({"config":{"provider":"anthropic","model":"claude-x","base_url":null,"effort":null},)"
            R"("keys":[["anthropic",true],["openai",false],["openrouter",false]]})"));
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

TEST_F(AiCommands, AKeyThatCannotBeStoredStopsTheSave)
{
    keychain->failure = KeychainError::platform_failure("boom");
    EXPECT_EQ(call("save_ai_settings",
                  { { "config", { { "provider", "openai" }, { "model", "gpt" } } }, { "apiKey", "sk" } }),
        Answer::failure(
            "Couldn't save the key to the system keychain: Platform secure storage failure: boom"));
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

// Resume import.

TEST_F(AiCommands, ResumeFilesAreRefusedByNameWithoutBeingOpened)
{
    // None of these files exists: a refusal by name never gets to opening one.
    for (auto const* name : { "resume", "resume.", ".md", "resume.docx", "resume.pdf.zip", "" }) {
        auto path = name[0] == '\0' ? std::string {} : (files / name).string();
        EXPECT_EQ(call("import_resume", { { "path", path }, { "text", resume_text() } }),
            Answer::failure(wrong_type))
            << name;
    }
    // Extensions in any letter case are recognised, and then the file is opened.
    EXPECT_EQ(call("import_resume", { { "path", (files / "resume.PDF").string() } }),
        Answer::failure("Couldn't read that PDF: No such file or directory"));
    EXPECT_EQ(call("import_resume", { { "path", (files / "CV.Pdf").string() } }),
        Answer::failure("Couldn't read that PDF: No such file or directory"));
    for (auto const* name : { "notes.MARKDOWN", "cv.Md", "cv.txt" })
        EXPECT_EQ(call("import_resume", { { "path", (files / name).string() } }),
            Answer::failure("No such file or directory"))
            << name;
}

// A path that names no regular file is answered at once, by kind: a named pipe without a writer, which
// a plain open would wait on for good, a device that never ends, a folder.
TEST_F(AiCommands, ResumePathsThatAreNoFilesAreRefusedAtOnce)
{
    std::string const not_a_file = "Not a regular file (a pipe, a device or a socket)";
    struct Case {
        std::string name;
        std::string expected;
    };
    Case const cases[] = {
        { "pipe.txt", not_a_file },
        { "pipe.pdf", "Couldn't read that PDF: " + not_a_file },
        { "zero.md", not_a_file },
        { "folder.md", "Is a directory" },
    };
    ASSERT_EQ(::mkfifo((files / "pipe.txt").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((files / "pipe.pdf").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", files / "zero.md");
    std::filesystem::create_directory(files / "folder.md");
    for (auto const& c : cases) {
        auto path = (files / c.name).string();
        auto answer = std::async(std::launch::async, [&] {
            return call("import_resume", { { "path", path } });
        });
        if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << c.name << " is still being opened";
            // A writer lets a waiting open go on, so the test ends.
            ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
        }
        EXPECT_EQ(answer.get(), Answer::failure(c.expected)) << c.name;
    }
}

TEST_F(AiCommands, ResumeTextsAreBoundedBeforeAnythingIsSent)
{
    // No AI settings exist: each refusal comes before they are read.
    struct Case {
        std::string name;
        std::string bytes;
        std::string expected;
    };
    std::string two_byte(100 * 2, '\0');
    for (std::size_t i = 0; i < 100; ++i)
        two_byte.replace(i * 2, 2, "\u00e9");
    Case const cases[] = {
        { "short.txt", "  \n" + std::string(199, 'x') + "\n\t ", no_text },
        { "enough.txt", "  \n" + std::string(200, 'x') + "\n ", no_ai_settings },
        { "accents.md", two_byte, no_ai_settings },
        { "long.txt", std::string(200'001, 'x'), too_long },
        { "longest.txt", "\xEF\xBB\xBF " + std::string(200'000, 'x') + " ", no_ai_settings },
        // A page without text, as a scanned resume has.
        { "empty.pdf", make_pdf({ std::vector<std::string> {} }), no_text },
        { "broken.pdf", "%PDF-1.4\nnot really a document",
            "Couldn't read that PDF: the file is damaged or is not a PDF" },
        // Hostile files: a hundred thousand pages in a few megabytes, refused before a page is read, and
        // a text past the limit, refused before the page after it, which would inflate to a gibibyte.
        { "pages.pdf", kestrune_docs::testing::make_pdf_of_shared_page(150'000, { "Ada Lovelace, analyst" }),
            "Couldn't read that PDF: it has 150000 pages, more than 500" },
        { "long.pdf", long_pdf(), too_long },
    };
    for (auto const& c : cases)
        EXPECT_EQ(call("import_resume", { { "path", write_file(files / c.name, c.bytes) } }),
            Answer::failure(c.expected))
            << c.name;

    // Files over 20 MB are refused whatever they hold (sparse files: nothing is written to disk).
    for (auto const* name : { "huge.txt", "huge.pdf" }) {
        auto path = write_file(files / name, "");
        std::filesystem::resize_file(path, commands::max_resume_file_bytes + 1);
        EXPECT_EQ(call("import_resume", { { "path", path } }), Answer::failure(too_large)) << name;
    }

    // Pasted text: at least 200 bytes after trimming, at most 200,000 characters.
    std::string spaces(500, ' ');
    EXPECT_EQ(call("import_resume", { { "text", spaces + std::string(199, 'x') + spaces } }),
        Answer::failure(paste_more));
    EXPECT_EQ(call("import_resume", { { "text", "" } }), Answer::failure(paste_more));
    EXPECT_EQ(call("import_resume", { { "text", nullptr } }), Answer::failure(paste_more));
    EXPECT_EQ(call("import_resume"), Answer::failure(paste_more));
    EXPECT_EQ(call("import_resume", { { "text", std::string(200'001, 'y') } }), Answer::failure(too_long));
    EXPECT_EQ(call("import_resume", { { "text", spaces + std::string(200, 'x') } }),
        Answer::failure(no_ai_settings));
    EXPECT_FALSE(call("import_resume", { { "text", 5 } }).ok);
}

TEST_F(AiCommands, ImportsAPdfResumeKeepingTheStoredPreferences)
{
    auto stored = some_profile();
    save_profile(stored);
    FakeServer server { model_reply(
        Provider::Anthropic, ModelAnswer { profile_answer().dump(), "claude-read", 120, 45 }) };
    configure_ai(server.url(), Provider::Anthropic, "sk-ant");

    auto path = write_file(files / "resume.pdf",
        make_pdf({ { "Ada Lovelace (Analyst)", "Lead Analyst at Engines Ltd, 2020 to present.",
            "Built forecasting models used by the board; cut costs by twelve percent.",
            "Skills: SQL, forecasting, negotiation. Languages: English, French.",
            "Education: University of London, Mathematics." } }));
    auto profile = result("import_resume", { { "path", path }, { "text", "ignored" } });
    EXPECT_EQ(profile["name"], "Ada Lovelace");
    EXPECT_EQ(profile["skills"], json({ "sql", "forecasting" }));
    EXPECT_EQ(profile["experience"][0]["company"], "Engines Ltd");
    EXPECT_EQ(profile["experience"][0]["highlights"], json::array());
    EXPECT_EQ(profile["preferences"]["locations"], json({ "Berlin" }));
    EXPECT_EQ(profile["preferences"]["remote_ok"], false);
    EXPECT_EQ(profile["preferences"]["target_roles"], json::array());
    EXPECT_FALSE(profile.contains("hobby"));

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("x-api-key"), "sk-ant");
    auto body = json::parse(requests[0].body);
    EXPECT_EQ(body["max_tokens"], 16000);
    EXPECT_EQ(body["model"], "configured-model");
    auto user = body["messages"][0]["content"].dump();
    EXPECT_NE(user.find("Lead Analyst at Engines Ltd, 2020 to present."), std::string::npos) << user;
    EXPECT_NE(user.find("<resume>"), std::string::npos);

    EXPECT_EQ(
        text("SELECT kind || '|' || COALESCE(job_id, 'none') || '|' || model || '|' || input_tokens || '|' "
             "|| output_tokens FROM ai_call"),
        "profile_import|none|claude-read|120|45");
    EXPECT_EQ(count("SELECT COUNT(*) FROM profile"), 1);
}

TEST_F(AiCommands, ImportsPastedTextThroughOllamaWithoutAKey)
{
    FakeServer server { model_reply(Provider::Ollama, profile_answer().dump()) };
    configure_ai(server.url(), Provider::Ollama, "unused-key");
    auto pasted = "\n  " + resume_text() + "  \n";

    auto profile = result("import_resume", { { "text", pasted } });
    EXPECT_EQ(profile["name"], "Ada Lovelace");
    // With nothing stored the preferences are the empty ones.
    EXPECT_EQ(profile["preferences"],
        json::parse(kestrune_core::json::to_text(kestrune_core::profile::Preferences {})));

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/chat/completions");
    EXPECT_EQ(requests[0].header("authorization"), std::nullopt);
    auto body = json::parse(requests[0].body);
    EXPECT_EQ(body["response_format"]["json_schema"]["name"], "candidate_profile");
    // Pasted text is sent with its surrounding white space.
    EXPECT_NE(body["messages"][1]["content"].get<std::string>().find(pasted), std::string::npos);
    EXPECT_EQ(count("SELECT COUNT(*) FROM profile"), 0);
}

TEST_F(AiCommands, ImportFailuresAfterTheCall)
{
    json bad = profile_answer();
    bad["skills"] = "sql, forecasting";
    FakeServer server { model_reply(Provider::OpenAI, bad.dump()) };

    // A key of blanks is no key: nothing is sent and nothing counted.
    configure_ai(server.url(), Provider::OpenAI);
    keychain->entries[{ service, "api-key:openai" }] = "   ";
    EXPECT_EQ(call("import_resume", { { "text", resume_text() } }),
        Answer::failure("an API key is required for OpenAI"));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_call"), 0);

    // An answer of the wrong shape was still a paid call.
    keychain->entries[{ service, "api-key:openai" }] = "sk-open";
    auto answer = call("import_resume", { { "text", resume_text() } });
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(
        answer.body.starts_with("Unexpected profile shape: invalid type: string \"sql, forecasting\""))
        << answer.body;
    EXPECT_EQ(text("SELECT kind || '|' || model FROM ai_call"), "profile_import|gpt-answering");
    EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer sk-open");

    // The provider's refusal of the key is its own message.
    FakeServer rejecting { Reply::json(401, R"({"error":{"message":"bad key"}})") };
    configure_ai(rejecting.url(), Provider::OpenAI);
    EXPECT_EQ(call("import_resume", { { "text", resume_text() } }),
        Answer::failure("the API key was rejected (bad key)"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_call"), 1);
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
    EXPECT_EQ(call("evaluate_job", { { "jobId", 999 } }), Answer::failure(empty_profile));

    hollow.skills = { "sql" };
    save_profile(hollow);
    EXPECT_EQ(call("evaluate_job", { { "jobId", 999 } }), Answer::failure("job 999 not found"));

    struct Case {
        std::string description;
        std::string expected;
    };
    std::string three_bytes;
    for (int i = 0; i < 27; ++i)
        three_bytes += "\u20ac";
    Case const cases[] = {
        { "", no_description },
        { " \n\t" + std::string(79, 'x') + "\n\n  ", no_description },
        { " \n" + std::string(80, 'x') + "\n ", no_ai_settings },
        { three_bytes, no_ai_settings },
    };
    int n = 0;
    for (auto const& c : cases) {
        auto id = store(draft(fmt::format("https://acme.example/jobs/{}", ++n), "greenhouse", "acme",
            fmt::format("Role {}", n), c.description));
        EXPECT_EQ(call("evaluate_job", { { "jobId", id } }), Answer::failure(c.expected)) << c.description;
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
    };
    Case const cases[] = {
        { 401,
            R"({"error":{"message":"Incorrect API key provided: sk-proj-...1dHs. Sent: Bearer sk-proj-Q7vX2mLp9RtZk4WnB8cY1dHs"}})",
            "the API key was rejected (Incorrect API key provided: [redacted]. Sent: Bearer [redacted])" },
        { 429, R"({"error":{"message":"rate limit for sk-proj-Q7vX2mLp9RtZk4WnB8cY1dHs"}})",
            "rate limited by the provider; try again shortly" },
        { 500, R"({"error":{"message":"internal error for Bearer sk-proj-Q7vX2mLp9RtZk4WnB8cY1dHs"}})",
            "provider error 500: internal error for Bearer [redacted]" },
        { 502, "upstream failed: /v1?key=sk-proj-Q7vX2mLp9RtZk4WnB8cY1dHs",
            "provider error 502: upstream failed: /v1?key=[redacted]" },
    };
    for (auto const& c : cases) {
        FakeServer server { Reply::text(c.status, c.body) };
        configure_ai(server.url(), Provider::OpenAI, key);
        for (auto const& [command, arguments] : { std::pair { "evaluate_job", json { { "jobId", id } } },
                 std::pair { "import_resume", json { { "text", resume_text() } } } }) {
            auto answer = call(command, arguments);
            EXPECT_EQ(answer, Answer::failure(c.answer)) << command << " " << c.status;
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
        Answer::failure("Unexpected evaluation shape: missing field `keywords`"));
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
