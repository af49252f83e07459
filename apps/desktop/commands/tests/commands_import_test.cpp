// Resume import through the command table: a real store file, the in-memory keychain and the
// loopback model server speaking both protocols.

#include "document_fixture.hpp"
#include "kestrune_desktop_lib/commands/commands.hpp"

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
using kestrune_docs::testing::make_pdf;

namespace {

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

std::string const service = "app.kestrune.desktop";

struct ResumeImport : DocumentHarness {
    kestrune_core::profile::Profile some_profile()
    {
        kestrune_core::profile::Profile profile;
        profile.name = "Ada";
        profile.skills = { "sql" };
        profile.preferences.remote_ok = false;
        profile.preferences.locations = { "Berlin" };
        return profile;
    }
};

} // namespace

TEST_F(ResumeImport, ResumeFilesAreRefusedByNameWithoutBeingOpened)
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
TEST_F(ResumeImport, ResumePathsThatAreNoFilesAreRefusedAtOnce)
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

TEST_F(ResumeImport, ResumeTextsAreBoundedBeforeAnythingIsSent)
{
    // No AI settings exist: each refusal comes before they are read.
    struct Case {
        std::string name;
        std::string bytes;
        std::string expected;
        std::string kind = {};
    };
    std::string two_byte(100 * 2, '\0');
    for (std::size_t i = 0; i < 100; ++i)
        two_byte.replace(i * 2, 2, "\u00e9");
    Case const cases[] = {
        { "short.txt", "  \n" + std::string(199, 'x') + "\n\t ", no_text },
        { "enough.txt", "  \n" + std::string(200, 'x') + "\n ", no_ai_settings, "ai_settings" },
        { "accents.md", two_byte, no_ai_settings, "ai_settings" },
        { "long.txt", std::string(200'001, 'x'), too_long },
        { "longest.txt", "\xEF\xBB\xBF " + std::string(200'000, 'x') + " ", no_ai_settings, "ai_settings" },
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
            Answer::failure(c.expected, c.kind))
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
        Answer::failure(no_ai_settings, "ai_settings"));
    EXPECT_FALSE(call("import_resume", { { "text", 5 } }).ok);
}

TEST_F(ResumeImport, ImportsAPdfResumeKeepingTheStoredPreferences)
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

TEST_F(ResumeImport, ImportsPastedTextThroughOllamaWithoutAKey)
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

TEST_F(ResumeImport, ImportFailuresAfterTheCall)
{
    json bad = profile_answer();
    bad["skills"] = "sql, forecasting";
    FakeServer server { model_reply(Provider::OpenAI, bad.dump()) };

    // A key of blanks is no key: nothing is sent and nothing counted.
    configure_ai(server.url(), Provider::OpenAI);
    keychain->entries[{ service, "api-key:openai" }] = "   ";
    EXPECT_EQ(call("import_resume", { { "text", resume_text() } }),
        Answer::failure("an API key is required for OpenAI", "ai_key_missing"));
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
        Answer::failure("the API key was rejected (bad key)", "ai_key_rejected"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_call"), 1);
}
