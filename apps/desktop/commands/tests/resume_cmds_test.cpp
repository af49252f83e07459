// The resume commands through the command table: a real store file, the real typesetter, the loopback
// model server and the files an export writes.

#include "document_fixture.hpp"
#include "kestrune_core_testing/full_disk.hpp"
#include "kestrune_desktop_lib/commands/exports.hpp"
#include "kestrune_docs/factgate.hpp"
#include "kestrune_docs/render.hpp"
#include "kestrune_docs/resume.hpp"

#include <chrono>
#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace kestrune_desktop_lib;
using namespace kestrune_desktop_lib::testing_support;
using kestrune_docs::resume::ResumeDoc;

namespace {

ResumeDoc profile_resume()
{
    return ResumeDoc::from_profile(profile_with_experience());
}

// A resume the profile backs, renamed so that versions can be told apart.
json named(std::string name)
{
    auto doc = profile_resume();
    doc.name = std::move(name);
    return doc_json(doc);
}

// Two statements the profile does not back: an employer and a number.
ResumeDoc blocked_resume()
{
    auto doc = profile_resume();
    doc.experience.at(0).company = "Globex Corporation";
    doc.experience.at(0).bullets.push_back("Saved $4,500,000 a year");
    return doc;
}

// Enough roles to fill a second page.
ResumeDoc long_resume()
{
    auto doc = profile_resume();
    auto role = doc.experience.at(0);
    role.bullets = std::vector<std::string>(6, "Built the nightly pipelines in Airflow");
    doc.experience = std::vector(12, role);
    return doc;
}

// True once a typesetter started by this process is at work in a render directory of its own.
bool typesetter_running()
{
    namespace fs = std::filesystem;
    std::error_code error;
    for (auto const& entry : fs::directory_iterator("/proc", error)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(") ") == std::string::npos)
            continue;
        // The fields after the name: the state, then the parent's id.
        std::istringstream fields(line.substr(line.rfind(") ") + 2));
        char state = 0;
        pid_t parent = 0;
        fields >> state >> parent;
        std::error_code unreadable;
        auto cwd = fs::read_symlink(entry.path() / "cwd", unreadable);
        if (parent == ::getpid() && !unreadable && cwd.filename().string().starts_with("kestrune-render-"))
            return true;
    }
    return false;
}

using ResumeCommands = DocumentHarness;
struct ResumeCommandsOnAFullDisk : kestrune_core_testing::FullDiskLayer, DocumentHarness { };

} // namespace

TEST_F(ResumeCommands, LoadFallsBackFromTheJobToTheBaseToTheProfile)
{
    save_profile();
    auto job = posting();
    auto header = json { { "name", "Ada Lovelace" }, { "contact", { "ada@example.org", "Berlin" } } };
    auto from_profile = json { { "doc", doc_json(profile_resume()) }, { "template", "clean" },
        { "saved_at", nullptr }, { "exported_to", nullptr }, { "profile_header", header },
        { "profile_header_at_save", header } };

    // Nothing stored: the resume built from the profile, with or without a job.
    EXPECT_EQ(result("resume_load"), from_profile);
    EXPECT_EQ(result("resume_load", { { "jobId", nullptr } }), from_profile);
    EXPECT_EQ(result("resume_load", { { "jobId", job } }), from_profile);

    // A base version: the job's editor gets its document and template but not its time or export.
    auto base_id = result("resume_save", { { "doc", named("Base") }, { "template", "modern" } });
    ASSERT_TRUE(base_id.is_number_integer());
    auto for_job = result("resume_load", { { "jobId", job } });
    EXPECT_EQ(for_job,
        (json { { "doc", named("Base") }, { "template", "modern" }, { "saved_at", nullptr },
            { "exported_to", nullptr }, { "profile_header", header },
            { "profile_header_at_save", header } }));
    auto base = result("resume_load");
    EXPECT_EQ(base["doc"], named("Base"));
    EXPECT_EQ(base["saved_at"],
        text(
            fmt::format("SELECT created_at FROM resume_version WHERE id = {}", base_id.get<std::int64_t>())));
    EXPECT_TRUE(base["saved_at"].get<std::string>().ends_with("+00:00"));
    EXPECT_EQ(base["exported_to"], nullptr);

    // Two saves for the job: two rows, the second one loads with its own time.
    auto first
        = result("resume_save", { { "jobId", job }, { "doc", named("First") }, { "template", "clean" } });
    auto second
        = result("resume_save", { { "jobId", job }, { "doc", named("Second") }, { "template", "modern" } });
    EXPECT_GT(second.get<std::int64_t>(), first.get<std::int64_t>());
    auto latest = result("resume_load", { { "jobId", job } });
    EXPECT_EQ(latest["doc"], named("Second"));
    EXPECT_EQ(latest["template"], "modern");
    EXPECT_EQ(latest["saved_at"],
        text(fmt::format("SELECT created_at FROM resume_version WHERE id = {}", second.get<std::int64_t>())));
    EXPECT_EQ(latest["exported_to"], nullptr);
    EXPECT_EQ(text(fmt::format("SELECT data FROM resume_version WHERE id = {}", second.get<std::int64_t>())),
        json(ResumeDoc::from_json(named("Second")).value().to_json()).dump());

    // Only exactly "modern" is the modern template.
    for (auto word : { "Modern", "", "fancy" }) {
        execute(fmt::format(
            "UPDATE resume_version SET template = '{}' WHERE id = {}", word, second.get<std::int64_t>()));
        EXPECT_EQ(result("resume_load", { { "jobId", job } })["template"], "clean") << word;
    }

    // A newest version that does not read as a resume goes straight to the profile, past the base.
    for (auto data : { "null", "\"text\"", "{\"name\": 5}" }) {
        execute(fmt::format(
            "UPDATE resume_version SET data = '{}' WHERE id = {}", data, second.get<std::int64_t>()));
        EXPECT_EQ(result("resume_load", { { "jobId", job } }), from_profile) << data;
    }
}

// A stored version keeps the header it was saved with; the load answers beside it the header the
// profile gives now and the one it gave when the version was saved, so the editor can show a header
// the profile has changed since.
TEST_F(ResumeCommands, LoadAnswersTheProfilesHeaderBesideAStoredVersion)
{
    save_profile();
    auto job = posting();
    ASSERT_TRUE(result(
        "resume_save", { { "jobId", job }, { "doc", doc_json(profile_resume()) }, { "template", "clean" } })
                    .is_number_integer());
    auto changed = profile_with_experience();
    changed.name = "Ada King";
    changed.email = "ada.king@example.org";
    changed.links = { "https://github.com/ada/" };
    save_profile(changed);
    // The profile changed after the version was saved, however fast the test runs.
    execute("UPDATE profile SET created_at = '2999-01-01T00:00:00.000+00:00' WHERE version = 2");

    auto loaded = result("resume_load", { { "jobId", job } });
    EXPECT_EQ(loaded["doc"]["name"], "Ada Lovelace");
    EXPECT_EQ(loaded["doc"]["contact"], json({ "ada@example.org", "Berlin" }));
    EXPECT_EQ(loaded["profile_header"],
        (json {
            { "name", "Ada King" }, { "contact", { "ada.king@example.org", "Berlin", "github.com/ada" } } }));
    EXPECT_EQ(loaded["profile_header_at_save"],
        (json { { "name", "Ada Lovelace" }, { "contact", { "ada@example.org", "Berlin" } } }));
    EXPECT_EQ(count("SELECT COUNT(*) FROM resume_version"), 1);

    // Saved before any profile was: nothing to tell what the profile gave then.
    execute("UPDATE profile SET created_at = '2999-01-01T00:00:00.000+00:00'");
    EXPECT_EQ(result("resume_load", { { "jobId", job } })["profile_header_at_save"], nullptr);
}

TEST_F(ResumeCommands, RenderAnswersPagesAndTheFactGateFindings)
{
    save_profile();
    auto blocked = blocked_resume();
    auto rendered = result("resume_render", { { "doc", doc_json(blocked) }, { "template", "modern" } });
    ASSERT_EQ(rendered["pages"].size(), 1u);
    EXPECT_NE(rendered["pages"][0].get<std::string>().find("<svg"), std::string::npos);
    // Beside each page, the address of the image the preview shows, where the window finds the PNG.
    ASSERT_EQ(rendered["images"].size(), 1u);
    auto address = rendered["images"][0].get<std::string>();
    EXPECT_TRUE(address.starts_with("/page-images/")) << address;
    auto image = state().page_images.find(address);
    ASSERT_NE(image, nullptr) << address;
    EXPECT_TRUE(image->starts_with("\x89PNG\r\n\x1a\n"));
    auto expected = kestrune_docs::factgate::check(blocked, profile_with_experience());
    EXPECT_EQ(rendered["issues"], json::parse(kestrune_core::json::to_text(expected)));
    EXPECT_GE(exports::block_messages(expected).size(), 2u);

    // Two pages are no finding of the render's own.
    auto two_pages = result("resume_render", { { "doc", doc_json(long_resume()) }, { "template", "clean" } });
    EXPECT_EQ(two_pages["pages"].size(), 2u);
    EXPECT_EQ(two_pages["images"].size(), 2u);
    EXPECT_EQ(two_pages["issues"], json::array());
    EXPECT_EQ(count("SELECT COUNT(*) FROM resume_version"), 0);

    // The arguments are the page's: a template outside the two is refused before anything runs.
    auto refused = call("resume_render", { { "doc", doc_json(blocked) }, { "template", "fancy" } });
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.body.starts_with("invalid args `template` for command `resume_render`"))
        << refused.body;
}

TEST_F(ResumeCommands, ANewerRenderStopsTheOneStillRunning)
{
    using namespace std::chrono_literals;
    save_profile();
    // A summary of a megabyte keeps the typesetter busy for half a minute and more.
    auto huge = profile_resume();
    while (huge.summary.size() < 1'000'000)
        huge.summary += "Engineer who builds reliable distributed systems and keeps them running. ";
    Answer older;
    std::thread first([&] {
        older = call("resume_render", { { "doc", doc_json(huge) }, { "template", "clean" } });
    });
    auto const until = std::chrono::steady_clock::now() + 20s;
    while (!typesetter_running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    auto const started = std::chrono::steady_clock::now();
    auto newer = result("resume_render", { { "doc", doc_json(profile_resume()) }, { "template", "clean" } });
    first.join();
    EXPECT_EQ(newer["images"].size(), 1u);
    EXPECT_FALSE(older.ok);
    // Only the start: the answer of a render that was not stopped holds 155 pages.
    EXPECT_EQ(older.body.substr(0, 200), kestrune_docs::render::superseded);
    // The older render ended with the newer one, not at its deadline of a minute.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST_F(ResumeCommands, AtsChecksThePdfAgainstTheNewestEvaluationsKeywords)
{
    save_profile();
    auto job = posting();
    auto doc = doc_json(profile_resume());

    auto no_job = result("resume_ats", { { "doc", doc }, { "template", "clean" } });
    EXPECT_EQ(no_job["pages"], 1);
    EXPECT_EQ(no_job["keywords"], json::array());
    EXPECT_TRUE(no_job["name_found"].get<bool>());
    // A job without an evaluation, or whose newest evaluation has no usable list, has no keywords.
    EXPECT_EQ(result("resume_ats", { { "jobId", job }, { "doc", doc }, { "template", "clean" } })["keywords"],
        json::array());
    evaluate(job, { { "keywords", { "SQL", "Airflow" } } });
    evaluate(job, { { "keywords", "SQL" } });
    EXPECT_EQ(result("resume_ats", { { "jobId", job }, { "doc", doc }, { "template", "clean" } })["keywords"],
        json::array());

    // String items in order, unchanged, repeats and empty texts kept, others skipped.
    evaluate(job, { { "keywords", { "Airflow", "Kubernetes", 3, "", "Airflow" } } });
    auto report = result("resume_ats", { { "jobId", job }, { "doc", doc }, { "template", "modern" } });
    std::vector<std::string> keywords;
    for (auto const& hit : report["keywords"])
        keywords.push_back(hit["keyword"]);
    EXPECT_EQ(keywords, (std::vector<std::string> { "Airflow", "Kubernetes", "", "Airflow" }));
    EXPECT_TRUE(report["keywords"][0]["found"].get<bool>());
    EXPECT_FALSE(report["keywords"][1]["found"].get<bool>());

    // The page count is the laid-out document's.
    EXPECT_EQ(
        result("resume_ats", { { "doc", doc_json(long_resume()) }, { "template", "clean" } })["pages"], 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM resume_version"), 0);
}

TEST_F(ResumeCommands, ExportWritesThePdfStoresTheVersionAndReplacesAnEarlierFile)
{
    save_profile();
    auto job = posting();
    evaluate(job, { { "keywords", { "Airflow" } } });
    auto path = (files / "resume.pdf").string();
    write_file(path, "an earlier export");

    auto exported = result("resume_export", export_request(job, profile_resume(), path, "modern"));
    EXPECT_EQ(exported["path"], path);
    EXPECT_EQ(exported["ats"]["pages"], 1);
    EXPECT_EQ(exported["ats"]["keywords"], json::parse(R"([{"keyword":"Airflow","found":true}])"));
    auto bytes = read_file(path);
    EXPECT_TRUE(bytes.starts_with("%PDF-")) << bytes.substr(0, 20);
    EXPECT_EQ(listing(files), std::vector<std::string> { "resume.pdf" });

    auto loaded = result("resume_load", { { "jobId", job } });
    EXPECT_EQ(loaded["exported_to"], path);
    EXPECT_EQ(loaded["template"], "modern");
    EXPECT_EQ(count(fmt::format(
                  "SELECT COUNT(*) FROM resume_version WHERE job_id = {} AND file_path = '{}'", job, path)),
        1);

    // Without "job_id", or with null, the base resume; its load shows the path.
    auto base_path = (files / "base.pdf").string();
    auto request = export_request(nullptr, profile_resume(), base_path);
    request["req"].erase("job_id");
    EXPECT_EQ(result("resume_export", request)["path"], base_path);
    EXPECT_EQ(result("resume_load")["exported_to"], base_path);
    EXPECT_EQ(
        result("resume_export", export_request(nullptr, profile_resume(), base_path))["path"], base_path);
    EXPECT_EQ(count("SELECT COUNT(*) FROM resume_version WHERE job_id IS NULL"), 2);

    // Warnings never stop an export.
    auto warned = profile_resume();
    warned.summary = "Data engineer fluent in Kubernetes.";
    auto findings = kestrune_docs::factgate::check(warned, profile_with_experience());
    ASSERT_FALSE(findings.empty());
    ASSERT_TRUE(exports::block_messages(findings).empty());
    EXPECT_TRUE(call("resume_export", export_request(job, warned, path)).ok);
}

TEST_F(ResumeCommands, ExportRefusalsWriteNothingAndStoreNothing)
{
    save_profile();
    auto job = posting();
    auto path = files / "resume.pdf";
    write_file(path, "an earlier export");

    // Blocking findings, joined by one space in the gate's order.
    auto blocked = blocked_resume();
    auto messages
        = exports::block_messages(kestrune_docs::factgate::check(blocked, profile_with_experience()));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(call("resume_export", export_request(job, blocked, path.string())),
        Answer::failure(fmt::format("Fix these before exporting: {} {}", messages[0], messages[1])));
    EXPECT_EQ(read_file(path), "an earlier export");

    // Places a file cannot be written to.
    write_file(files / "plain-file", "x");
    std::filesystem::create_directories(files / "a-folder" / "inside");
    struct Case {
        std::string path;
        std::string reason;
    };
    std::vector<Case> const cases = {
        { (files / "missing" / "resume.pdf").string(), "No such file or directory" },
        { (files / "plain-file" / "resume.pdf").string(), "Not a directory" },
        { (files / "a-folder").string(), "Is a directory" },
        { "resume.pdf", "the path is not absolute" },
        { "../resume.pdf", "the path is not absolute" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(call("resume_export", export_request(job, profile_resume(), c.path)),
            Answer::failure(fmt::format("Couldn't write {}: {}", c.path, c.reason), "export_folder"));
    }
    EXPECT_EQ(listing(files), (std::vector<std::string> { "a-folder", "plain-file", "resume.pdf" }));
    EXPECT_EQ(listing(files / "a-folder"), std::vector<std::string> { "inside" });
    EXPECT_EQ(read_file(path), "an earlier export");
    EXPECT_EQ(count("SELECT COUNT(*) FROM resume_version"), 0);

    // A request lacking what it needs is refused before anything runs.
    for (auto key : { "path", "doc", "template" }) {
        auto request = export_request(job, profile_resume(), path.string());
        request["req"].erase(key);
        EXPECT_EQ(call("resume_export", request),
            Answer::failure(
                fmt::format("invalid args `req` for command `resume_export`: missing field `{}`", key)));
    }
    EXPECT_EQ(read_file(path), "an earlier export");
}

// A resume without a name has nothing to head its page: the preview and the export both say what to
// add and where, and the export writes and stores nothing.
TEST_F(ResumeCommands, AResumeWithoutANameIsRefusedBeforeItIsRendered)
{
    save_profile();
    auto job = posting();
    auto path = files / "resume.pdf";
    write_file(path, "an earlier export");
    auto const refusal = Answer::failure(
        "Your resume needs your name. Add it under About you in your profile.", "profile_needed");
    for (auto name : { "", "  \t " }) {
        auto doc = profile_resume();
        doc.name = name;
        EXPECT_EQ(call("resume_render", { { "doc", doc_json(doc) }, { "template", "clean" } }), refusal);
        EXPECT_EQ(call("resume_export", export_request(job, doc, path.string())), refusal);
    }
    EXPECT_EQ(read_file(path), "an earlier export");
    EXPECT_EQ(listing(files), std::vector<std::string> { "resume.pdf" });
    EXPECT_EQ(count("SELECT COUNT(*) FROM resume_version"), 0);
}

// Tailoring.

namespace {

std::string const plan_answer
    = R"({"summary":"Data engineer who builds reliable pipelines in Airflow.",)"
      R"("roles":[{"role_index":0,"bullets":[{"source_index":1,"text":"Cut report time from 40 to 12 minutes"}]}],)"
      R"("skills":["Airflow","SQL"],"rationale":"The posting asks for Airflow."})";

} // namespace

TEST_F(ResumeCommands, TailorRefusesBeforeTheCall)
{
    FakeServer server { model_reply(Provider::Ollama, plan_answer) };
    auto job = posting();
    std::string const no_experience
        = "Add your experience to your profile first. Tailoring only rearranges what's there.";
    EXPECT_EQ(call("resume_tailor", { { "jobId", job } }), Answer::failure(no_experience, "profile_needed"));
    auto without_roles = profile_with_experience();
    without_roles.experience.clear();
    save_profile(without_roles);
    EXPECT_EQ(call("resume_tailor", { { "jobId", job } }), Answer::failure(no_experience, "profile_needed"));

    save_profile();
    EXPECT_EQ(call("resume_tailor", { { "jobId", 999 } }), Answer::failure("job 999 not found"));

    // The description's trimmed length in bytes decides; the next gate is the AI settings.
    std::string const short_text = "This posting has no description to tailor against.";
    struct Case {
        std::string description;
        std::string answer;
        std::string kind = {};
    };
    std::vector<Case> const cases = {
        { "  \n" + std::string(79, 'a') + "\n  ", short_text },
        { std::string(80, 'a'), no_ai_settings, "ai_settings" },
        { "\n" +
                [] {
                    std::string s;
                    for (int i = 0; i < 40; ++i)
                        s += "\xc3\xa9";
                    return s;
                }()
                + " ",
            no_ai_settings, "ai_settings" },
    };
    int n = 0;
    for (auto const& c : cases) {
        auto id = posting(c.description, "Berlin", fmt::format("https://acme.example/jobs/t{}", n++));
        EXPECT_EQ(call("resume_tailor", { { "jobId", id } }), Answer::failure(c.answer, c.kind))
            << c.description;
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_call"), 0);
}

TEST_F(ResumeCommands, TailorProposesFromTheBaseResumeAndCountsTheCall)
{
    FakeServer server { model_reply(Provider::Ollama, ModelAnswer { plan_answer, "tailor-model", 11, 22 }) };
    save_profile();
    auto job = posting();
    configure_ai(server.url());
    evaluate(job, { { "keywords", { "Quarkonium" } } });

    // No base resume: the profile's, even though the job has a version of its own.
    ASSERT_TRUE(
        call("resume_save", { { "jobId", job }, { "doc", named("Job version") }, { "template", "clean" } })
            .ok);
    auto proposal = result("resume_tailor", { { "jobId", job } });
    EXPECT_EQ(proposal["doc"]["name"], "Ada Lovelace");
    EXPECT_EQ(proposal["summary_proposed"], "Data engineer who builds reliable pipelines in Airflow.");
    EXPECT_EQ(proposal["rationale"], "The posting asks for Airflow.");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].body.find("Quarkonium"), std::string::npos);
    EXPECT_NE(server.requests()[0].body.find("resume_tailoring"), std::string::npos);
    EXPECT_EQ(
        count(fmt::format("SELECT COUNT(*) FROM ai_call WHERE kind = 'tailor' AND job_id = {} AND model = "
                          "'tailor-model' AND input_tokens = 11 AND output_tokens = 22",
            job)),
        1);

    // A base resume is the starting point; an unreadable one gives way to the profile's.
    auto base = result("resume_save", { { "doc", named("Base") }, { "template", "clean" } });
    EXPECT_EQ(result("resume_tailor", { { "jobId", job } })["doc"]["name"], "Base");
    execute(fmt::format("UPDATE resume_version SET data = 'null' WHERE id = {}", base.get<std::int64_t>()));
    EXPECT_EQ(result("resume_tailor", { { "jobId", job } })["doc"]["name"], "Ada Lovelace");
    EXPECT_EQ(count("SELECT COUNT(*) FROM resume_version"), 2);
}

TEST_F(ResumeCommands, ATailoringAnswerOfTheWrongShapeIsRefusedButCounted)
{
    FakeServer server { model_reply(Provider::Ollama, R"({"summary":"s","roles":[],"skills":[]})") };
    save_profile();
    auto job = posting();
    configure_ai(server.url());
    auto answer = call("resume_tailor", { { "jobId", job } });
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.body.starts_with("Unexpected tailoring shape: missing field `rationale`"))
        << answer.body;
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_call WHERE kind = 'tailor'"), 1);
}

TEST_F(ResumeCommandsOnAFullDisk, AVersionThatCannotBeStoredIsNoSuccess)
{
    using kestrune_core_testing::FullDisk;
    save_profile();
    auto job = posting();
    auto const path = (files / "resume.pdf").string();
    {
        FullDisk disk;
        auto saved
            = call("resume_save", { { "jobId", job }, { "doc", named("Saved") }, { "template", "clean" } });
        EXPECT_FALSE(saved.ok) << saved.body;
        auto exported = call("resume_export", export_request(job, profile_resume(), path));
        EXPECT_FALSE(exported.ok) << exported.body;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM resume_version"), 0);
    // The export wrote the PDF the user asked for, whole; only its version is missing, so the editor
    // shows no export there.
    EXPECT_TRUE(read_file(path).starts_with("%PDF-"));
    EXPECT_EQ(result("resume_load", { { "jobId", job } })["exported_to"], nullptr);

    // With room again both store their version.
    EXPECT_TRUE(
        call("resume_save", { { "jobId", job }, { "doc", named("Saved") }, { "template", "clean" } }).ok);
    EXPECT_EQ(result("resume_export", export_request(job, profile_resume(), path))["path"], path);
    EXPECT_EQ(count("SELECT COUNT(*) FROM resume_version"), 2);
}
