// The cover-letter commands through the command table: a real store file, the real typesetter, the
// loopback model server answering the three calls of the letter writer in order, and the events the
// writer pushes.

#include "document_fixture.hpp"
#include "kestrune_desktop_lib/commands/exports.hpp"
#include "kestrune_desktop_lib/commands/letter_cmds.hpp"
#include "kestrune_docs/letter.hpp"
#include "kestrune_docs/letter_check.hpp"
#include "kestrune_docs/resume.hpp"

#include <fmt/format.h>

using namespace kestrune_desktop_lib;
using namespace kestrune_desktop_lib::testing_support;
using kestrune_ai::testing::ReplySequence;
using kestrune_docs::letter::LetterDoc;
using kestrune_docs::resume::ResumeDoc;

namespace {

// Checks how cover letters are loaded, saved, previewed, exported and written by the model,
// comparing each answer with what the store, the export folder and the event list then hold. A
// test saves a profile and a posting first, since the letter's header and recipient are built from
// them. For the writer it also starts a server with replies in the order draft, review, revision
// and stores that server's address before the call. Rows, files and events pile up within a test,
// so later checks count what earlier steps left behind.
std::string const no_experience
    = "Add your experience to your profile first. The letter is built only from what's there.";

// Changes just the name of the profile's resume, so a test can tell from the name in a letter
// which resume headed it.
json resume_json(std::string name)
{
    auto doc = ResumeDoc::from_profile(profile_with_experience());
    doc.name = std::move(name);
    return json::parse(doc.to_json_text());
}

// A letter the profile and the posting back.
LetterDoc plain_letter()
{
    // Subject and highlights keep their defaults. Tests copy this letter and change one thing, so
    // a different answer can be traced to that change.
    LetterDoc doc;
    doc.name = "Ada Lovelace";
    doc.recipient = { "Hiring team", "Acme" };
    doc.salutation = "Dear Acme hiring team,";
    doc.opening = "I build reliable pipelines.";
    doc.body = { "At Engines Ltd I built the nightly pipelines in Airflow." };
    doc.closing = "Kind regards,";
    doc.signature = "Ada Lovelace";
    doc.lang = "en";
    return doc;
}

// Its recipient, salutation and body differ from the revision's, so a letter taken from the wrong
// step would show. It is also the one sample that lists requirements, which the notes fall back
// on.
std::string const draft_answer
    = R"({"language":"en","recipient":["Ms Jones"],"subject":"First subject",)"
      R"("salutation":"Dear Ms Jones,","opening":"First opening.","highlights":[],)"
      R"("body":["First body."],"closing":"Best,",)"
      R"("requirements":[{"requirement":"Airflow","status":"matched","evidence":"nightly pipelines"}]})";
std::string const review_answer
    = R"({"verdict":"ready","overall":"Close to done.","findings":[)"
      R"({"area":"tone","quote":"First opening.","problem":"Flat.","suggestion":"Say more."}]})";
// Chosen to reach the fallbacks: a language with a region, no recipient, a closing of blanks and
// no requirements. The empty salutation is there to show that it is kept as it is.
std::string const revision_answer
    = R"({"language":"de-DE","recipient":[],"subject":"Bewerbung",)"
      R"("salutation":"","opening":"Ich baue Pipelines.","highlights":["Airflow"],)"
      R"("body":["Bei Engines Ltd baute ich die Pipelines."],"closing":"   ",)"
      R"("requirements":[],"changes":["Warmer opening"],"declined":["Add a metric"]})";

Reply answer(std::string text, std::string model)
{
    // Each reply reports 10 input and 20 output tokens, which the usage rows are checked against.
    // The model name differs per reply where a test must know whose name was stored.
    return model_reply(Provider::Ollama, ModelAnswer { std::move(text), std::move(model), 10, 20 });
}

// Adds readers for the two traces the writer leaves beside the letter: the stages it announced and
// the calls it counted.
struct LetterCommands : DocumentHarness {
    std::vector<std::string> stages(std::int64_t job_id)
    {
        std::vector<std::string> seen;
        // Goes through the events since the start of the test and expects each to belong to this
        // job, so it suits tests in which one job gets as far as announcing a stage.
        for (auto const& event : events->events()) {
            EXPECT_EQ(event.name, "letter://progress");
            EXPECT_EQ(event.payload["job_id"], job_id);
            seen.push_back(event.payload["stage"]);
        }
        return seen;
    }

    std::vector<std::string> usage_kinds()
    {
        // Reads the file through a connection of its own, so it sees what was really committed.
        // Sorting by id gives the order in which the calls were recorded.
        SQLite::Database db(store_file.string(), SQLite::OPEN_READONLY);
        SQLite::Statement rows(db, "SELECT kind FROM ai_call ORDER BY id");
        std::vector<std::string> kinds;
        while (rows.executeStep())
            kinds.push_back(rows.getColumn(0).getString());
        return kinds;
    }
};

} // namespace

TEST_F(LetterCommands, LoadMakesABlankLetterFromTheMatchingResume)
{
    save_profile();
    auto job = posting();
    // With no resume and no letter stored, the name comes from the profile and the recipient from
    // the posting's company and location.
    auto blank = result("letter_load", { { "jobId", job } });
    EXPECT_EQ(blank["template"], "clean");
    EXPECT_EQ(blank["doc"]["name"], "Ada Lovelace");
    EXPECT_EQ(blank["doc"]["recipient"], json({ "Hiring team", "Acme", "Berlin" }));
    EXPECT_EQ(blank["doc"]["salutation"], "Dear Acme hiring team,");
    EXPECT_EQ(blank["doc"]["closing"], "Kind regards,");
    EXPECT_EQ(blank["doc"]["lang"], "en");
    EXPECT_EQ(blank["doc"]["body"], json::array());
    EXPECT_EQ(blank["doc"]["subject"], "");
    for (auto key : { "notes", "saved_at", "exported_to", "fit_warning" })
        EXPECT_EQ(blank[key], nullptr) << key;
    // Loading a blank letter must not create a version; that is left to a save, an export or the
    // writer.
    EXPECT_EQ(count("SELECT COUNT(*) FROM cover_letter"), 0);

    // A blank location is left out.
    auto remote = posting(long_posting, " ", "https://acme.example/jobs/remote");
    EXPECT_EQ(
        result("letter_load", { { "jobId", remote } })["doc"]["recipient"], json({ "Hiring team", "Acme" }));

    // The base resume heads it, then the job's own version; an unreadable job version gives way to the base.
    ASSERT_TRUE(call("resume_save", { { "doc", resume_json("Base Name") }, { "template", "clean" } }).ok);
    // The profile still says Ada Lovelace, so this name can only have come from the base resume.
    EXPECT_EQ(result("letter_load", { { "jobId", job } })["doc"]["name"], "Base Name");
    // Passing jobId makes this the job's own version; the save above, without it, stored the base.
    auto tailored = result("resume_save",
        { { "jobId", job }, { "doc", resume_json("Tailored Name") }, { "template", "modern" } });
    auto loaded = result("letter_load", { { "jobId", job } });
    EXPECT_EQ(loaded["doc"]["name"], "Tailored Name");
    EXPECT_EQ(loaded["doc"]["signature"], "Tailored Name");
    // The template comes with the resume that heads the letter, here the job's own.
    EXPECT_EQ(loaded["template"], "modern");
    // The text null is valid JSON but no resume, so the row exists and yet cannot be used. Name
    // and template must then both come from the base, not one from each.
    execute(
        fmt::format("UPDATE resume_version SET data = 'null' WHERE id = {}", tailored.get<std::int64_t>()));
    loaded = result("letter_load", { { "jobId", job } });
    EXPECT_EQ(loaded["doc"]["name"], "Base Name");
    EXPECT_EQ(loaded["template"], "clean");

    EXPECT_EQ(call("letter_load", { { "jobId", 999 } }), Answer::failure("job 999 not found"));
    // The argument is spelled jobId here, while the request object of letter_export uses job_id.
    EXPECT_FALSE(call("letter_load", { { "job_id", job } }).ok);
}

TEST_F(LetterCommands, SavesAddVersionsThatLoadBack)
{
    save_profile();
    auto job = posting();
    auto first_doc = plain_letter();
    auto second_doc = plain_letter();
    // The subject is the one difference between the two letters, so it alone shows which version a
    // load returns.
    second_doc.subject = "Second";
    auto first = result(
        "letter_save", { { "jobId", job }, { "doc", doc_json(first_doc) }, { "template", "modern" } });
    auto second = result(
        "letter_save", { { "jobId", job }, { "doc", doc_json(second_doc) }, { "template", "modern" } });
    EXPECT_GT(second.get<std::int64_t>(), first.get<std::int64_t>());
    auto loaded = result("letter_load", { { "jobId", job } });
    EXPECT_EQ(loaded["doc"], doc_json(second_doc));
    EXPECT_EQ(loaded["template"], "modern");
    // The stored time is passed on as it is, without being reformatted.
    EXPECT_EQ(loaded["saved_at"],
        text(fmt::format("SELECT created_at FROM cover_letter WHERE id = {}", second.get<std::int64_t>())));
    EXPECT_EQ(loaded["exported_to"], nullptr);
    EXPECT_EQ(loaded["notes"], nullptr);
    // A letter saved by hand has SQL NULL for its notes, which reads as "<null>" here, unlike the
    // JSON text null that is put into data further down.
    EXPECT_EQ(text(fmt::format("SELECT notes FROM cover_letter WHERE id = {}", second.get<std::int64_t>())),
        "<null>");

    // Beside the stored letter, the header the profile gives now and the one it gave when the letter
    // was saved; the letter keeps its own. The profile is changed a day after the letter was saved.
    auto changed = profile_with_experience();
    changed.name = "Ada King";
    save_profile(changed);
    // The header at save time is found by comparing times. Moving version 2 far into the future
    // keeps it later than the letter, even if both were stored within the same millisecond.
    execute("UPDATE profile SET created_at = '2999-01-01T00:00:00.000+00:00' WHERE version = 2");
    loaded = result("letter_load", { { "jobId", job } });
    EXPECT_EQ(loaded["doc"], doc_json(second_doc));
    // Only the name changed between the two profiles, so the contact lines are equal in both
    // headers and the name tells them apart.
    EXPECT_EQ(loaded["profile_header"],
        (json { { "name", "Ada King" }, { "contact", { "ada@example.org", "Berlin" } } }));
    EXPECT_EQ(loaded["profile_header_at_save"],
        (json { { "name", "Ada Lovelace" }, { "contact", { "ada@example.org", "Berlin" } } }));

    // Only exactly "modern" is the modern template.
    execute(
        fmt::format("UPDATE cover_letter SET template = 'Modern' WHERE id = {}", second.get<std::int64_t>()));
    EXPECT_EQ(result("letter_load", { { "jobId", job } })["template"], "clean");

    // A stored letter that no longer reads loads as a blank letter and stays as it is.
    execute(fmt::format("UPDATE cover_letter SET data = 'null' WHERE id = {}", second.get<std::int64_t>()));
    loaded = result("letter_load", { { "jobId", job } });
    EXPECT_EQ(loaded["doc"]["salutation"], "Dear Acme hiring team,");
    // The row is still there with its time, but since its letter is not the one shown, no save
    // time is reported.
    EXPECT_EQ(loaded["saved_at"], nullptr);
    EXPECT_EQ(
        text(fmt::format("SELECT data FROM cover_letter WHERE id = {}", second.get<std::int64_t>())), "null");
}

TEST_F(LetterCommands, FitWarningFollowsTheNewestExperienceScore)
{
    save_profile();
    auto warning = [](std::string score) {
        return fmt::format("Your experience match for this role scored {}. The letter will have to bridge a "
                           "lot, so check that it's worth applying.",
            score);
    };
    // Builds the smallest evaluation that has a score at dimensions, experience, score. The score
    // is JSON, so a case can put a text there.
    auto scored = [](json score) {
        return json { { "dimensions", { { "experience", { { "score", score } } } } } };
    };
    struct Case {
        std::string name;
        std::vector<json> payloads; // oldest first
        json expected;
    };
    // The limit is tested on the unrounded score: 49.6 is below 50 and warns, though the message
    // rounds it to 50, while a score of exactly 50 gives no warning. A score that is not a number,
    // or not at the expected path, counts as no score.
    std::vector<Case> const cases = {
        { "42", { scored(42) }, warning("42") },
        { "49.6 rounds", { scored(49.6) }, warning("50") },
        { "50 is enough", { scored(50) }, nullptr },
        { "a text is no score", { scored("42") }, nullptr },
        { "no evaluation", {}, nullptr },
        { "no such path", { json { { "dimensions", { { "experience", 42 } } } } }, nullptr },
        { "only the newest counts", { scored(10), scored(80) }, nullptr },
        { "the newest low one counts", { scored(80), scored(12) }, warning("12") },
    };
    int n = 0;
    for (auto const& c : cases) {
        // The counter gives each posting its own link, fit0 to fit7, to keep one case's
        // evaluations away from the next.
        auto job = posting(long_posting, "Berlin", fmt::format("https://acme.example/jobs/fit{}", n++));
        // Payloads are stored in list order, so the last one is the newest and decides the
        // warning.
        for (auto const& payload : c.payloads)
            evaluate(job, payload);
        // Checked before a letter exists, when the answer is a blank letter, and again below once
        // one is stored.
        EXPECT_EQ(result("letter_load", { { "jobId", job } })["fit_warning"], c.expected) << c.name;
        // It comes with a stored letter as well.
        ASSERT_TRUE(call(
            "letter_save", { { "jobId", job }, { "doc", doc_json(plain_letter()) }, { "template", "clean" } })
                        .ok);
        EXPECT_EQ(result("letter_load", { { "jobId", job } })["fit_warning"], c.expected) << c.name;
    }
}

TEST_F(LetterCommands, RenderAnswersPagesFindingsWordsAndTheLengthWarning)
{
    save_profile();
    auto job = posting();
    auto doc = plain_letter();
    // The profile backs neither figure, so the check reports them as blocking. The preview must
    // still render such a letter and hand over the findings; only the export refuses it.
    doc.body.push_back("I grew revenue by 73% and saved 4,500 hours.");
    auto profile = profile_with_experience();
    // The findings compare equal only if the check gets the same text the command puts together:
    // title, company, location and description, one after another.
    auto posting_text = fmt::format("Data Engineer\nAcme\nBerlin\n{}", long_posting);
    auto expected = kestrune_docs::letter::check(doc, profile, posting_text, "Acme");
    // Makes sure the letter really has blocking findings, so that the successful render below
    // proves something.
    ASSERT_GE(exports::block_messages(expected).size(), 2u);

    auto rendered
        = result("letter_render", { { "jobId", job }, { "doc", doc_json(doc) }, { "template", "clean" } });
    ASSERT_EQ(rendered["pages"].size(), 1u);
    EXPECT_NE(rendered["pages"][0].get<std::string>().find("<svg"), std::string::npos);
    EXPECT_EQ(rendered["images"].size(), 1u);
    EXPECT_EQ(rendered["issues"], json::parse(kestrune_core::json::to_text(expected)));
    EXPECT_EQ(rendered["words"], doc.body_words());

    auto long_doc = plain_letter();
    // Forty paragraphs of 13 words make 520 words, which the modern template sets on two pages.
    long_doc.body = std::vector<std::string>(
        40, "At Engines Ltd I built the nightly pipelines in Airflow, and they ran.");
    auto long_expected = kestrune_docs::letter::check(long_doc, profile, posting_text, "Acme");
    auto two_pages = result(
        "letter_render", { { "jobId", job }, { "doc", doc_json(long_doc) }, { "template", "modern" } });
    ASSERT_EQ(two_pages["pages"].size(), 2u);
    ASSERT_EQ(two_pages["images"].size(), 2u);
    auto issues = two_pages["issues"];
    // The extra issue is the length warning. It depends on the number of pages, so rendering adds
    // it after the findings of the check.
    ASSERT_EQ(issues.size(), long_expected.size() + 1);
    EXPECT_EQ(issues.back(),
        json({ { "severity", "warn" }, { "path", "length" },
            { "message", "It runs to 2 pages. A cover letter should fit on one." } }));
    // A preview stores no version, however often it is rendered.
    EXPECT_EQ(count("SELECT COUNT(*) FROM cover_letter"), 0);

    EXPECT_EQ(call("letter_render", { { "jobId", 999 }, { "doc", doc_json(doc) }, { "template", "clean" } }),
        Answer::failure("job 999 not found"));
}

TEST_F(LetterCommands, ExportWritesThePdfAndStoresItsPath)
{
    save_profile();
    auto job = posting();
    auto path = (files / "letter.pdf").string();
    // Exporting to an existing file replaces it.
    write_file(path, "an earlier export");
    EXPECT_EQ(call("letter_export", export_request(job, plain_letter(), path, "modern")),
        Answer::success(json(path).dump()));
    EXPECT_TRUE(read_file(path).starts_with("%PDF-"));
    // The PDF must be the only entry: a temporary file left beside it would show up here.
    EXPECT_EQ(listing(files), std::vector<std::string> { "letter.pdf" });
    auto loaded = result("letter_load", { { "jobId", job } });
    EXPECT_EQ(loaded["exported_to"], path);
    EXPECT_EQ(loaded["template"], "modern");
    // The export stored the letter as a new version, and the load reports that version's time,
    // path and template.
    EXPECT_EQ(loaded["saved_at"], text("SELECT created_at FROM cover_letter ORDER BY id DESC LIMIT 1"));

    // Warnings never stop an export.
    auto warned = plain_letter();
    warned.opening = "I am a team player who builds reliable pipelines.";
    auto findings = kestrune_docs::letter::check(warned, profile_with_experience(),
        fmt::format("Data Engineer\nAcme\nBerlin\n{}", long_posting), "Acme");
    // Both conditions are needed for the case: the letter has findings, and none of them blocks.
    ASSERT_FALSE(findings.empty());
    ASSERT_TRUE(exports::block_messages(findings).empty());
    EXPECT_EQ(call("letter_export", export_request(job, warned, path)), Answer::success(json(path).dump()));

    // A later save has no export path.
    ASSERT_TRUE(call(
        "letter_save", { { "jobId", job }, { "doc", doc_json(plain_letter()) }, { "template", "clean" } })
                    .ok);
    // The path belongs to a version, not to the job. The exported rows are still stored, but the
    // newest version has no path, so none is reported.
    EXPECT_EQ(result("letter_load", { { "jobId", job } })["exported_to"], nullptr);
}

// A letter with nothing written (its header, greeting and sign-off come by themselves) is refused by
// the preview and the export alike, with what to add and where; the export writes and stores nothing.
TEST_F(LetterCommands, ALetterWithNothingWrittenIsRefusedBeforeItIsRendered)
{
    save_profile();
    auto job = posting();
    auto path = files / "letter.pdf";
    write_file(path, "an earlier export");
    auto const refusal = Answer::failure("This letter has nothing written yet. Add an opening or a paragraph "
                                         "on the left, or choose Write again.");
    // Keeps the name, recipient, salutation, closing and signature, none of which counts as
    // something written.
    auto blank = plain_letter();
    blank.opening = "";
    blank.body.clear();
    // Its lists are not empty but hold blanks, so the command has to look at the text and not at
    // the size of the lists.
    auto spaces = blank;
    spaces.opening = "  ";
    spaces.highlights = { " \n" };
    spaces.body = { "" };
    for (auto const& doc : { blank, spaces }) {
        EXPECT_EQ(
            call("letter_render", { { "jobId", job }, { "doc", doc_json(doc) }, { "template", "clean" } }),
            refusal);
        EXPECT_EQ(call("letter_export", export_request(job, doc, path.string())), refusal);
    }
    // The old export must survive with its content intact, so the refusal has to come before the
    // file is opened for writing.
    EXPECT_EQ(read_file(path), "an earlier export");
    EXPECT_EQ(listing(files), std::vector<std::string> { "letter.pdf" });
    EXPECT_EQ(count("SELECT COUNT(*) FROM cover_letter"), 0);

    // One highlight is something written.
    auto highlight = blank;
    highlight.highlights = { "Built the nightly pipelines in Airflow." };
    EXPECT_TRUE(
        call("letter_render", { { "jobId", job }, { "doc", doc_json(highlight) }, { "template", "clean" } })
            .ok);
}

TEST_F(LetterCommands, ExportRefusalsWriteNothingAndStoreNothing)
{
    save_profile();
    auto job = posting();
    auto path = files / "letter.pdf";
    write_file(path, "an earlier export");

    auto doc = plain_letter();
    // The two figures, 73% and 4,500, give one blocking message each, which makes the expected
    // count 2.
    doc.body.push_back("I grew revenue by 73% and saved 4,500 hours.");
    auto messages = exports::block_messages(kestrune_docs::letter::check(doc, profile_with_experience(),
        fmt::format("Data Engineer\nAcme\nBerlin\n{}", long_posting), "Acme"));
    ASSERT_EQ(messages.size(), 2u);
    // Every blocking message goes into the one answer, in the order of the findings and separated
    // by spaces, so the user sees them together.
    EXPECT_EQ(call("letter_export", export_request(job, doc, path.string())),
        Answer::failure(fmt::format("Fix these before exporting: {} {}", messages[0], messages[1])));

    // A missing folder is reported, not created. The export_folder code sets this failure and the
    // relative path below apart from faults in the letter.
    auto missing = (files / "missing" / "letter.pdf").string();
    EXPECT_EQ(call("letter_export", export_request(job, plain_letter(), missing)),
        Answer::failure(
            fmt::format("Couldn't write {}: No such file or directory", missing), "export_folder"));
    EXPECT_EQ(call("letter_export", export_request(job, plain_letter(), "letter.pdf")),
        Answer::failure("Couldn't write letter.pdf: the path is not absolute", "export_folder"));
    // The letter and path are good here, so the job alone causes the refusal.
    EXPECT_EQ(call("letter_export", export_request(999, plain_letter(), path.string())),
        Answer::failure("job 999 not found"));

    // Every key of the request is required, "job_id" included, and must not be null.
    for (auto key : { "job_id", "doc", "template", "path" }) {
        // Built anew on each turn, because the erase below would otherwise leave out the keys of
        // earlier turns as well.
        auto request = export_request(job, plain_letter(), path.string());
        request["req"].erase(key);
        EXPECT_EQ(call("letter_export", request),
            Answer::failure(
                fmt::format("invalid args `req` for command `letter_export`: missing field `{}`", key)));
    }
    EXPECT_FALSE(call("letter_export", export_request(nullptr, plain_letter(), path.string())).ok);
    auto camel = export_request(job, plain_letter(), path.string());
    // Keeps the value and changes just the spelling of the key, to show that the camel-case form
    // is not accepted in its place.
    camel["req"]["jobId"] = camel["req"]["job_id"];
    camel["req"].erase("job_id");
    EXPECT_FALSE(call("letter_export", camel).ok);

    // Placed last so that it covers every refusal above: none of them touched the file, left
    // another one behind or stored a version.
    EXPECT_EQ(read_file(path), "an earlier export");
    EXPECT_EQ(listing(files), std::vector<std::string> { "letter.pdf" });
    EXPECT_EQ(count("SELECT COUNT(*) FROM cover_letter"), 0);
}

// The three-step writer.

TEST_F(LetterCommands, WriteRefusesBeforeAnyCall)
{
    // Its address is not put into the settings, so the provider stays unset and the server should
    // see no request.
    FakeServer server { answer(draft_answer, "m") };
    auto job = posting();
    EXPECT_EQ(call("letter_write", { { "jobId", job } }), Answer::failure(no_experience, "profile_needed"));
    // A profile without roles is refused just like having no profile, because the letter is built
    // from experience.
    auto without_roles = profile_with_experience();
    without_roles.experience.clear();
    save_profile(without_roles);
    EXPECT_EQ(call("letter_write", { { "jobId", job } }), Answer::failure(no_experience, "profile_needed"));

    save_profile();
    EXPECT_EQ(call("letter_write", { { "jobId", 999 } }), Answer::failure("job 999 not found"));
    // The limit of 80 characters applies after trimming. This text has 82 with its blanks but 79
    // without them, so it is refused, while the posting of exactly 80 further down gets past this
    // check.
    auto short_job = posting("  " + std::string(79, 'a') + "\n", "Berlin", "https://acme.example/jobs/short");
    EXPECT_EQ(call("letter_write", { { "jobId", short_job } }),
        Answer::failure("This posting has no description to write a letter for."));
    // None of the refusals so far may announce a stage, as the writer has not begun.
    EXPECT_TRUE(events->events().empty());

    // Without AI settings the first stage is announced, then the settings are missing.
    auto exact = posting(std::string(80, 'a'), "Berlin", "https://acme.example/jobs/exact");
    EXPECT_EQ(call("letter_write", { { "jobId", exact } }), Answer::failure(no_ai_settings, "ai_settings"));
    // The announcement comes before the settings are read, so one stage is seen although no call
    // was made.
    EXPECT_EQ(stages(exact), std::vector<std::string> { "drafting" });
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_call"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cover_letter"), 0);
}

TEST_F(LetterCommands, WriteRunsThreeAnnouncedCallsAndStoresTheLetterWithItsNotes)
{
    FakeServer server { ReplySequence({ answer(draft_answer, "draft-model"),
        answer(review_answer, "review-model"), answer(revision_answer, "revise-model") }) };
    save_profile();
    // The empty location keeps the city out of the recipient that is expected below.
    auto job = posting(long_posting, "");
    // A score of 30 is below 50, so the finished letter must come back with the fit warning.
    evaluate(job, { { "dimensions", { { "experience", { { "score", 30 } } } } } });
    configure_ai(server.url());

    auto state = result("letter_write", { { "jobId", job } });
    EXPECT_EQ(stages(job), (std::vector<std::string> { "drafting", "reviewing", "revising" }));
    EXPECT_EQ(usage_kinds(), (std::vector<std::string> { "cover_draft", "cover_review", "cover_revise" }));
    // Counting on job and tokens together checks that each of the three calls was recorded for
    // this job with the numbers of its own reply.
    EXPECT_EQ(
        count(fmt::format(
            "SELECT COUNT(*) FROM ai_call WHERE job_id = {} AND input_tokens = 10 AND output_tokens = 20",
            job)),
        3);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[1].body.find("First opening."), std::string::npos) << "the review sees the draft";

    // The letter comes from the revision and the profile's resume.
    auto const& doc = state["doc"];
    EXPECT_EQ(doc["name"], "Ada Lovelace");
    // The revision says de-DE; the region is cut off and the bare language is stored.
    EXPECT_EQ(doc["lang"], "de");
    // The revision names nobody, so the standard recipient is used and not the draft's Ms Jones.
    EXPECT_EQ(doc["recipient"], json({ "Hiring team", "Acme" }));
    EXPECT_EQ(doc["subject"], "Bewerbung");
    // An empty salutation is taken as the model's choice and stays empty, whereas the closing of
    // three blanks is replaced by the standard one.
    EXPECT_EQ(doc["salutation"], "");
    EXPECT_EQ(doc["body"], json({ "Bei Engines Ltd baute ich die Pipelines." }));
    EXPECT_EQ(doc["closing"], "Kind regards,");
    EXPECT_EQ(state["template"], "clean");
    EXPECT_EQ(state["exported_to"], nullptr);
    // A string here shows that the writer stored the letter itself, without a separate save.
    EXPECT_TRUE(state["saved_at"].is_string());
    EXPECT_TRUE(state["fit_warning"].get<std::string>().find("scored 30") != std::string::npos);

    // The notes: the draft's requirements when the revision lists none, the review, the revision's
    // account, and the revising model.
    auto const& notes = state["notes"];
    EXPECT_EQ(notes["requirements"],
        json::parse(R"([{"requirement":"Airflow","status":"matched","evidence":"nightly pipelines"}])"));
    EXPECT_EQ(notes["review"]["verdict"], "ready");
    EXPECT_EQ(notes["changes"], json({ "Warmer opening" }));
    EXPECT_EQ(notes["declined"], json({ "Add a metric" }));
    EXPECT_EQ(notes["model"], "revise-model");

    // The page gets the notes' keys in their order, the store sorted; both read back alike.
    auto answer_text = call("letter_load", { { "jobId", job } }).body;
    EXPECT_NE(answer_text.find(R"("notes":{"requirements":)"), std::string::npos) << answer_text;
    // The plain json type sorts its keys, so the order sent to the page can only be seen through
    // ordered_json.
    auto ordered = nlohmann::ordered_json::parse(answer_text);
    std::vector<std::string> page_keys;
    for (auto const& item : ordered["notes"].items())
        page_keys.push_back(item.key());
    EXPECT_EQ(page_keys,
        (std::vector<std::string> {
            "requirements", "review", "changes", "declined", "written_at", "model" }));
    auto stored_notes = text("SELECT notes FROM cover_letter");
    EXPECT_TRUE(stored_notes.starts_with(
        R"({"changes":["Warmer opening"],"declined":["Add a metric"],"model":"revise-model","requirements":)"))
        << stored_notes;
    EXPECT_EQ(json::parse(stored_notes), notes);
    EXPECT_EQ(result("letter_load", { { "jobId", job } })["notes"], notes);

    // Later saves and exports carry the notes over unchanged.
    ASSERT_TRUE(call(
        "letter_save", { { "jobId", job }, { "doc", doc_json(plain_letter()) }, { "template", "clean" } })
                    .ok);
    auto path = (files / "letter.pdf").string();
    ASSERT_TRUE(call("letter_export", export_request(job, plain_letter(), path)).ok);
    // Three versions exist by now: written, saved and exported. COUNT(DISTINCT) skips NULL, so the
    // line below is needed to show that none of them lost its notes.
    EXPECT_EQ(count("SELECT COUNT(DISTINCT notes) FROM cover_letter"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cover_letter WHERE notes IS NULL"), 0);
    EXPECT_EQ(text("SELECT notes FROM cover_letter ORDER BY id DESC LIMIT 1"), stored_notes);
    EXPECT_EQ(result("letter_load", { { "jobId", job } })["notes"], notes);
}

TEST_F(LetterCommands, WriteKeepsTheStoredLettersTemplateAndTheRevisionsOwnLists)
{
    // The counterpart of the revision above: a list with one empty text is not an empty list, and
    // a closing with words in it is not blank, so both are kept as given, spaces included.
    // Subject, opening and other keys are left out, which the writer accepts.
    std::string const revision = R"({"language":"","recipient":[""],"closing":"  Yours,  ","body":["Text."],)"
                                 R"("requirements":[{"requirement":"SQL","status":"gap","evidence":""}]})";
    FakeServer server { ReplySequence(
        { answer(draft_answer, "a"), answer(review_answer, "b"), answer(revision, "c") }) };
    save_profile();
    auto job = posting();
    configure_ai(server.url());
    // The resume is clean and the letter modern, so the template of the new version shows that the
    // stored letter decides.
    ASSERT_TRUE(call(
        "resume_save", { { "jobId", job }, { "doc", resume_json("Tailored Name") }, { "template", "clean" } })
                    .ok);
    ASSERT_TRUE(call(
        "letter_save", { { "jobId", job }, { "doc", doc_json(plain_letter()) }, { "template", "modern" } })
                    .ok);

    auto state = result("letter_write", { { "jobId", job } });
    EXPECT_EQ(state["template"], "modern");
    // The stored letter says Ada Lovelace, so the name was taken afresh from the job's resume
    // while the template came from the letter.
    EXPECT_EQ(state["doc"]["name"], "Tailored Name");
    EXPECT_EQ(state["doc"]["lang"], "en");
    EXPECT_EQ(state["doc"]["recipient"], json({ "" }));
    EXPECT_EQ(state["doc"]["closing"], "  Yours,  ");
    // The revision lists requirements of its own, so the draft's Airflow entry is not used.
    EXPECT_EQ(state["notes"]["requirements"],
        json::parse(R"([{"requirement":"SQL","status":"gap","evidence":""}])"));
    EXPECT_EQ(state["fit_warning"], nullptr);
    EXPECT_EQ(text("SELECT template FROM cover_letter ORDER BY id DESC LIMIT 1"), "modern");
}

TEST_F(LetterCommands, WriteFailuresKeepTheUsageOfTheCallsMade)
{
    save_profile();
    auto job = posting();
    // Stages and kinds are kept apart because a stage is announced before its call, while usage
    // needs a reply. When the review call gets a 401, two stages are seen but only the draft is
    // counted.
    struct Case {
        std::string name;
        std::vector<Reply> replies;
        std::string answer_start;
        std::vector<std::string> stages;
        std::vector<std::string> kinds;
    };
    // The second case has an empty start, which every text begins with, so it checks the failure
    // but not its wording. In the others the reply arrives and has the wrong shape, so its call is
    // still counted.
    std::vector<Case> const cases = {
        { "unreadable draft", { answer(R"({"body":"one text"})", "m") },
            "Unexpected draft shape: ", { "drafting" }, { "cover_draft" } },
        { "review call fails",
            { answer(draft_answer, "m"), Reply::json(401, R"({"error":{"message":"bad key"}})") }, "",
            { "drafting", "reviewing" }, { "cover_draft" } },
        { "review without a verdict",
            { answer(draft_answer, "m"), answer(R"({"overall":"x","findings":[]})", "m") },
            "Unexpected review shape: missing field `verdict`", { "drafting", "reviewing" },
            { "cover_draft", "cover_review" } },
        { "revision body is a text",
            { answer(draft_answer, "m"), answer(review_answer, "m"), answer(R"({"body":"one text"})", "m") },
            "Unexpected revision shape: ", { "drafting", "reviewing", "revising" },
            { "cover_draft", "cover_review", "cover_revise" } },
    };
    for (auto const& c : cases) {
        // A fresh server starts the replies from the first again, and its new address has to be
        // stored before the call.
        FakeServer server { ReplySequence(c.replies) };
        configure_ai(server.url());
        // Clears the rows of the previous case, so that usage_kinds returns this case's calls
        // alone.
        execute("DELETE FROM ai_call");
        // The events of earlier cases stay in the list, so the ones of this case are read from
        // this position on.
        auto before = events->events().size();
        auto answer = call("letter_write", { { "jobId", job } });
        EXPECT_FALSE(answer.ok) << c.name;
        EXPECT_TRUE(answer.body.starts_with(c.answer_start)) << c.name << ": " << answer.body;
        std::vector<std::string> seen;
        auto all = events->events();
        for (auto i = before; i < all.size(); ++i)
            seen.push_back(all[i].payload["stage"]);
        EXPECT_EQ(seen, c.stages) << c.name;
        EXPECT_EQ(usage_kinds(), c.kinds) << c.name;
        // No step leaves a partial letter behind: a version is stored only when all three calls
        // have given usable answers.
        EXPECT_EQ(count("SELECT COUNT(*) FROM cover_letter"), 0) << c.name;
    }
}

TEST(LetterPieces, ProgressAndNotesInTheirWrittenForms)
{
    EXPECT_EQ(kestrune_core::json::to_text(letter_cmds::Progress { 7, "drafting" }),
        R"({"job_id":7,"stage":"drafting"})");

    std::string const notes = R"({"requirements":[],"review":{"verdict":"ready","overall":"","findings":[]},)"
                              R"("changes":[],"declined":[],"written_at":"t","model":"m"})";
    EXPECT_TRUE(kestrune_core::json::read<letter_cmds::LetterNotes>(notes));
    auto extra = json::parse(notes);
    // An unknown key is ignored on reading, while a missing one is refused by name below.
    extra["extra"] = 1;
    EXPECT_TRUE(kestrune_core::json::read_value<letter_cmds::LetterNotes>(extra));
    auto missing = json::parse(notes);
    missing.erase("model");
    auto refused = kestrune_core::json::read_value<letter_cmds::LetterNotes>(missing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "missing field `model`");
    // The notes can also be read from an array, whose six values stand in the order of the fields:
    // requirements, review, changes, declined, written_at, model.
    auto as_array
        = json::array({ json::array(), json::parse(R"({"verdict":"ready","overall":"","findings":[]})"),
            json::array(), json::array(), "t", "m" });
    EXPECT_TRUE(kestrune_core::json::read_value<letter_cmds::LetterNotes>(as_array));
    // Removes the last value, the model. Five values for six fields are refused, just as the
    // object without that key is.
    as_array.erase(5);
    EXPECT_FALSE(kestrune_core::json::read_value<letter_cmds::LetterNotes>(as_array));
}

// Which store failures end a command and which only drop what they would have added.
TEST_F(LetterCommands, StoreFailuresThatEndACommandAndThoseThatDoNot)
{
    // Holds replies for one complete letter. The second write further down has to fail before it
    // asks the model.
    FakeServer server { ReplySequence(
        { answer(draft_answer, "a"), answer(review_answer, "b"), answer(revision_answer, "c") }) };
    save_profile();
    auto job = posting();
    configure_ai(server.url());
    // Modern differs from the default, so the template shows later on whether this resume could
    // still be read.
    ASSERT_TRUE(call("resume_save", { { "doc", resume_json("Base Name") }, { "template", "modern" } }).ok);

    // Usage that cannot be counted does not stop the letter.
    execute("DROP TABLE ai_call");
    auto written = result("letter_write", { { "jobId", job } });
    EXPECT_EQ(written["doc"]["name"], "Base Name");
    EXPECT_EQ(count("SELECT COUNT(*) FROM cover_letter"), 1);

    // Resumes that cannot be read give way to the profile's.
    execute("DELETE FROM cover_letter");
    execute("DROP TABLE resume_version");
    auto blank = result("letter_load", { { "jobId", job } });
    EXPECT_EQ(blank["doc"]["name"], "Ada Lovelace");
    // The base resume's modern template is lost along with its name, which leaves the default.
    EXPECT_EQ(blank["template"], "clean");

    // Evaluations that cannot be read only drop the fit warning when a stored letter loads, but end the
    // writer, whose prompts need them.
    ASSERT_TRUE(call(
        "letter_save", { { "jobId", job }, { "doc", doc_json(plain_letter()) }, { "template", "clean" } })
                    .ok);
    execute("DROP TABLE evaluation");
    auto stored = result("letter_load", { { "jobId", job } });
    EXPECT_EQ(stored["doc"], doc_json(plain_letter()));
    EXPECT_EQ(stored["fit_warning"], nullptr);
    auto before = events->events().size();
    EXPECT_FALSE(call("letter_write", { { "jobId", job } }).ok);
    // An unchanged count means the evaluations are read before the drafting stage is announced, so
    // the page hears nothing of a letter that cannot start.
    EXPECT_EQ(events->events().size(), before);

    // The letter query of the editor is needed.
    execute("DROP TABLE cover_letter");
    // The load fails here instead of offering a blank letter, which would look as if nothing had
    // ever been saved.
    EXPECT_FALSE(call("letter_load", { { "jobId", job } }).ok);
    EXPECT_FALSE(call(
        "letter_save", { { "jobId", job }, { "doc", doc_json(plain_letter()) }, { "template", "clean" } })
                     .ok);
}
