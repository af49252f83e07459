// The job, board, profile and usage commands through the command table: the list, the edits, the
// manual entry, loading a posting with the description fetch of the sources whose lists carry none,
// the boards, the profile and the usage.

#include "command_harness.hpp"
#include "kestrune_core_testing/full_disk.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <sstream>

using namespace kestrune_desktop_lib;
using namespace kestrune_desktop_lib::testing_support;
using Recorded = kestrune_sources::fakes::Answer;
using nlohmann::json;

namespace {

struct Commands : CommandHarness {
    // The two flags are always filled in because the command rejects a filter without them.
    // Entries in extra are added or override them: { "limit", 0 } gives
    // {"filter":{"remote_only":false,"starred_only":false,"limit":0}}.
    json filter(json extra = json::object())
    {
        json value { { "remote_only", false }, { "starred_only", false } };
        value.update(extra);
        return { { "filter", value } };
    }

    // Goes through list_jobs, so a test that compares titles checks argument parsing, filtering
    // and the row format together.
    std::vector<std::string> titles(json extra = json::object())
    {
        std::vector<std::string> out;
        for (auto const& row : result("list_jobs", filter(extra)))
            out.push_back(row["title"]);
        return out;
    }

    // The history of a posting: from, to and note of each status row, oldest first.
    std::vector<std::string> history(std::int64_t id)
    {
        SQLite::Database raw(db_path.string());
        // The first row of a posting has no earlier status, and COALESCE turns that null into "-".
        // With an empty note the line reads "->new ", including the trailing space that the
        // expected strings carry.
        SQLite::Statement query(raw,
            "SELECT COALESCE(from_status, '-'), to_status, note FROM status_event WHERE job_id = ? ORDER BY "
            "id");
        query.bind(1, static_cast<std::int64_t>(id));
        std::vector<std::string> rows;
        while (query.executeStep())
            rows.push_back(fmt::format("{}>{} {}", query.getColumn(0).getString(),
                query.getColumn(1).getString(), query.getColumn(2).getString()));
        return rows;
    }

    std::string sql_text(std::string const& sql)
    {
        SQLite::Database raw(db_path.string());
        return raw.execAndGet(sql).getString();
    }

    // Changes the store behind the commands' back, to set up states they would not write
    // themselves. The flag is needed because SQLiteCpp opens a database read-only by default.
    void sql(std::string const& statement)
    {
        SQLite::Database raw(db_path.string(), SQLite::OPEN_READWRITE);
        raw.exec(statement);
    }
};

} // namespace

// The titles contain % and _, which are wildcards in an SQL LIKE. The query "DATA_" must find
// data_engineer but not dataXengineer, so both signs have to match literally while letter case is
// ignored.
TEST_F(Commands, ListsFiltersAndEditsPostings)
{
    auto plain = store(draft("https://jobs.example/1", "lever", "acme", "Analyst 50%"));
    auto underscore = store(draft("https://jobs.example/2", "lever", "acme", "data_engineer"));
    auto other = store(draft("https://jobs.example/3", "lever", "acme", "dataXengineer"));
    EXPECT_EQ(titles().size(), 3u);
    EXPECT_EQ(titles({ { "query", "50%" } }), std::vector<std::string> { "Analyst 50%" });
    EXPECT_EQ(titles({ { "query", "DATA_" } }), std::vector<std::string> { "data_engineer" });
    // A query of blanks counts as no query, whereas a limit of 0 is taken at its word and returns
    // nothing.
    EXPECT_EQ(titles({ { "query", "   " } }).size(), 3u);
    EXPECT_EQ(titles({ { "limit", 0 } }).size(), 0u);
    // These postings have no evaluation, and even a minimum score of 0 leaves unscored ones out.
    EXPECT_EQ(titles({ { "min_score", 0 } }).size(), 0u);

    EXPECT_EQ(call("set_starred", { { "id", other }, { "starred", true } }), Answer::success("null"));
    EXPECT_EQ(titles({ { "starred_only", true } }), std::vector<std::string> { "dataXengineer" });
    EXPECT_EQ(call("set_notes", { { "id", plain }, { "notes", "  call back  " } }), Answer::success("null"));
    EXPECT_EQ(state().db.get_job(plain)->notes, "  call back  ");
    // Starring or annotating an unknown id succeeds without effect. Setting the status of one is
    // an error, as checked further down.
    EXPECT_EQ(call("set_starred", { { "id", 999 }, { "starred", true } }), Answer::success("null"));
    EXPECT_EQ(call("set_notes", { { "id", 999 }, { "notes", "x" } }), Answer::success("null"));

    EXPECT_EQ(call("set_status", { { "id", underscore }, { "status", "applied" } }), Answer::success("null"));
    EXPECT_EQ(call("set_status", { { "id", underscore }, { "status", "interview" }, { "note", nullptr } }),
        Answer::success("null"));
    // Repeating the current status succeeds but adds no history row, so the note "again" does not
    // appear below.
    EXPECT_EQ(call("set_status", { { "id", underscore }, { "status", "interview" }, { "note", "again" } }),
        Answer::success("null"));
    EXPECT_EQ(
        history(underscore), (std::vector<std::string> { "->new ", "new>applied ", "applied>interview " }));
    EXPECT_EQ(
        titles({ { "statuses", { "saved", "interview" } } }), std::vector<std::string> { "data_engineer" });
    EXPECT_EQ(
        call("set_status", { { "id", 42 }, { "status", "saved" } }), Answer::failure("job 42 not found"));

    // Statuses without postings are left out rather than listed with a count of 0.
    EXPECT_EQ(result("pipeline_counts"),
        json::parse(R"([{"status":"interview","count":1},{"status":"new","count":2}])"));
}

// Callers see these texts word for word, so the comparison is exact. A missing top-level key and a
// missing field inside an argument are worded differently, and both name the argument.
TEST_F(Commands, ArgumentErrorsNameTheKeyAndTheCommand)
{
    struct Case {
        std::string command;
        json args;
        std::string text;
    };
    // The cases also fix two finer rules: status names are case sensitive, and a null location is
    // refused although the field may be left out.
    Case const cases[] = {
        { "list_jobs", { { "filter", { { "starred_only", false } } } },
            "invalid args `filter` for command `list_jobs`: missing field `remote_only`" },
        { "list_jobs", json::object(),
            "invalid args `filter` for command `list_jobs`: command list_jobs missing required key filter" },
        { "set_status", { { "id", 1 }, { "status", "Applied" } },
            "invalid args `status` for command `set_status`: unknown variant `Applied`, expected one of "
            "`new`, "
            "`saved`, `evaluated`, `applied`, `responded`, `assessment`, `interview`, `offer`, `hired`, "
            "`rejected`, `discarded`, `skip`" },
        { "set_starred", { { "id", 1 } },
            "invalid args `starred` for command `set_starred`: command set_starred missing required key "
            "starred" },
        { "add_job_manual",
            { { "job", { { "url", "" }, { "company", "A" }, { "title", "B" }, { "location", nullptr } } } },
            "invalid args `job` for command `add_job_manual`: invalid type: null, expected a string" },
        { "add_job_manual", { { "job", { { "company", "A" }, { "title", "B" } } } },
            "invalid args `job` for command `add_job_manual`: missing field `url`" },
        { "add_board", { { "provider", "lever" }, { "slug", "acme" } },
            "invalid args `company` for command `add_board`: command add_board missing required key "
            "company" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(call(c.command, c.args), Answer::failure(c.text)) << c.command;
    // A job may also be sent as an array, read by position as url, company, title. Two elements
    // leave the title missing, so the call is refused.
    EXPECT_FALSE(call("add_job_manual", { { "job", { "", "Acme" } } }).ok);
    // None of the refused calls may have written a posting before it failed.
    EXPECT_TRUE(state()
                    .db
                    .list_jobs({ .statuses = std::nullopt,
                        .query = std::nullopt,
                        .min_score = std::nullopt,
                        .limit = std::nullopt })
                    ->empty());
}

TEST_F(Commands, ManualEntrySavesThePostingItWrote)
{
    // The blank link makes the command produce one of its own, and the company and title are
    // expected back without their outer spaces.
    auto id = result("add_job_manual",
        { { "job",
            { { "url", "  " }, { "company", " Acme " }, { "title", " Data Engineer " },
                { "location", "Remote (EU)" } } } });
    ASSERT_TRUE(id.is_number_integer());
    auto job = state().db.get_job(id.get<std::int64_t>()).value();
    EXPECT_TRUE(job.url.starts_with("manual://")) << job.url;
    EXPECT_EQ(job.url.find_first_not_of("0123456789", 9), std::string::npos);
    EXPECT_EQ(job.status.as_str(), "saved");
    // The remote flag comes from the location text "Remote (EU)". The second entry below has no
    // location and clears it again.
    EXPECT_TRUE(job.remote);
    EXPECT_EQ(job.company, "Acme");
    EXPECT_EQ(job.description, "");
    // Manual entry takes two steps: the posting is created as new and then moved to saved with a
    // note.
    EXPECT_EQ(history(job.id), (std::vector<std::string> { "->new ", "new>saved added manually" }));

    // The same employer and title again with a blank link refreshes that posting, keeps its link, and
    // answers it.
    auto again = result("add_job_manual", { { "job", { "", "Acme", "Data Engineer" } } });
    EXPECT_EQ(again, id);
    EXPECT_EQ(state().db.get_job(job.id)->url, job.url);
    EXPECT_FALSE(state().db.get_job(job.id)->remote);
    // The posting was already saved, so entering it again adds no row to the history.
    EXPECT_EQ(history(job.id).size(), 2u);

    // A scanned posting reached through a tracking link, under a title it does not contain, is the one
    // moved back to saved, whatever its status.
    auto scanned = store(draft("https://jobs.example/acme/7", "lever", "acme", "Platform Engineer"));
    EXPECT_EQ(call("set_status", { { "id", scanned }, { "status", "applied" } }), Answer::success("null"));
    // The link alone identifies the posting here: utm_source is disregarded, and the differing
    // company and title do not lead to a second one.
    EXPECT_EQ(result("add_job_manual",
                  { { "job", { "https://jobs.example/acme/7?utm_source=x", "Other", "Something else" } } }),
        scanned);
    EXPECT_EQ(state().db.get_job(scanned)->status.as_str(), "saved");

    // Blank means nothing but whitespace, so a space and a tab are refused like an empty text.
    for (auto const& blank : { json { "", " ", "Title" }, json { "", "Acme", "\t" } })
        EXPECT_EQ(call("add_job_manual", { { "job", blank } }),
            Answer::failure("A job needs at least a title and a company."));
    // Two postings remain, the manual one and the scanned one, which shows that the repeated
    // entries and the refused ones added nothing.
    EXPECT_EQ(titles().size(), 2u);
}

TEST_F(Commands, BoardsAreAddedValidatedPausedAndRemoved)
{
    // The slug is trimmed before it is stored, and a blank company falls back to that trimmed
    // slug.
    auto id = result("add_board", { { "provider", "lever" }, { "slug", "  acme " }, { "company", " " } });
    auto boards = result("list_boards");
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0],
        json::parse(
            fmt::format(R"({{"id":{},"provider":"lever","slug":"acme","company":"acme","enabled":true,)"
                        R"("last_run_at":null,"last_error":null,"last_count":null}})",
                id.get<std::int64_t>())));

    EXPECT_EQ(call("set_board_enabled", { { "id", id }, { "enabled", false } }), Answer::success("null"));
    EXPECT_EQ(result("list_boards")[0]["enabled"], false);
    // Provider and slug identify a board. Adding the pair again returns the same id, switches the
    // paused board back on and takes over the new company name.
    EXPECT_EQ(
        result("add_board", { { "provider", "lever" }, { "slug", "acme" }, { "company", "Acme" } }), id);
    EXPECT_EQ(result("list_boards")[0]["enabled"], true);
    EXPECT_EQ(result("list_boards")[0]["company"], "Acme");
    // Slugs are compared with their letter case, so ACME becomes a second board beside acme.
    EXPECT_NE(result("add_board", { { "provider", "lever" }, { "slug", "ACME" }, { "company", "" } }), id);

    std::string const invalid
        = "That doesn't look like a valid board or search. Check the link or keywords and try again.";
    struct Case {
        std::string provider;
        std::string slug;
        std::string text;
    };
    // The provider is checked exactly as given, without trimming or folding case, and a quote in
    // it is escaped in the message. The slug rule depends on the provider: "acme.External" is
    // refused for Workday, whose boards look like "acme.wd5.External".
    Case const refused[] = {
        { " lever", "acme", "Unknown source \" lever\"" },
        { "Lever", "acme", "Unknown source \"Lever\"" },
        { "le\"ver", "acme", "Unknown source \"le\\\"ver\"" },
        { "lever", "ac me", invalid },
        { "remotive", "  ", invalid },
        { "workday", "acme.External", invalid },
    };
    for (auto const& c : refused)
        EXPECT_EQ(call("add_board", { { "provider", c.provider }, { "slug", c.slug }, { "company", "X" } }),
            Answer::failure(c.text))
            << c.provider << " " << c.slug;
    EXPECT_EQ(result("list_boards").size(), 2u);

    // Removing a board leaves the postings of that source and slug in the store, as the last check
    // of this test shows.
    auto job = store(draft("https://jobs.lever.co/acme/1", "lever", "acme"));
    EXPECT_EQ(call("remove_board", { { "id", id } }), Answer::success("null"));
    // Removing an unknown board succeeds and changes nothing.
    EXPECT_EQ(call("remove_board", { { "id", 999 } }), Answer::success("null"));
    EXPECT_EQ(result("list_boards").size(), 1u);
    EXPECT_TRUE(state().db.get_job(job));
}

namespace {

// Base classes are constructed in the order listed, so the disk layer exists before the command
// harness and is destroyed after it. Keep that order.
struct CommandsOnAFullDisk : kestrune_core_testing::FullDiskLayer, Commands { };

} // namespace

TEST_F(CommandsOnAFullDisk, ABoardThatCannotBeStoredIsNotAdded)
{
    json const args = { { "provider", "lever" }, { "slug", "acme" }, { "company", "Acme" } };
    {
        // The disk counts as full for as long as this object lives. The inner block ends that, so
        // the same call can succeed afterwards on the same store.
        kestrune_core_testing::FullDisk disk;
        EXPECT_EQ(call("add_board", args), Answer::failure("database or disk is full", "store_full"));
    }
    // The failed add must leave no board behind, not even a partly filled one.
    EXPECT_TRUE(result("list_boards").empty());
    call("add_board", args);
    EXPECT_EQ(result("list_boards").size(), 1u);
}

// A write that meets a store another program holds locked fails with SQLite's words and says what kind of
// failure it is, whichever command it was: the page shows its own sentence for the kind above the words.
TEST_F(Commands, AWriteOnALockedStoreSaysTheStoreIsLocked)
{
    auto id = store(draft("https://acme.example/jobs/1", "greenhouse", "acme"));
    // A second connection plays the other program. Its exclusive transaction keeps the commands
    // from writing until the ROLLBACK below.
    SQLite::Database other { db_path.string(), SQLite::OPEN_READWRITE };
    other.exec("BEGIN EXCLUSIVE");
    // Each write waits out the store's busy timeout first.
    EXPECT_EQ(call("set_starred", { { "id", id }, { "starred", true } }),
        Answer::failure("database is locked", "store_locked"));
    EXPECT_EQ(call("set_status", { { "id", id }, { "status", "saved" } }),
        Answer::failure("database is locked", "store_locked"));
    other.exec("ROLLBACK");

    // A failure of the store's own, not of its file, has no kind.
    EXPECT_EQ(
        call("set_status", { { "id", 999 }, { "status", "saved" } }), Answer::failure("job 999 not found"));
    // The same write goes through once the lock is gone, so the earlier failure has not left the
    // commands' own connection unusable.
    EXPECT_EQ(call("set_starred", { { "id", id }, { "starred", true } }), Answer::success("null"));
}

TEST_F(Commands, ProvidersSuggestionsAndLinkDetection)
{
    // The command takes no limit: the extra argument is ignored and the whole list of 18 comes
    // back.
    auto providers = result("providers", { { "limit", 5 } });
    ASSERT_EQ(providers.size(), 18u);
    EXPECT_EQ(providers[0]["id"], "greenhouse");
    EXPECT_EQ(providers[14]["needs_key"], "Adzuna");
    auto seeds = result("seed_boards");
    // This count, like the 18 providers and the position of Adzuna above, is pinned to the
    // built-in list and has to be changed along with it.
    EXPECT_EQ(seeds.size(), 129u);
    EXPECT_EQ(seeds[0].size(), 3u);
    EXPECT_TRUE(seeds[0].contains("provider") && seeds[0].contains("slug") && seeds[0].contains("company"));
    EXPECT_EQ(result("detect_board", { { "url", "https://boards.greenhouse.io/acme" } }),
        json::parse(R"({"provider":"greenhouse","slug":"acme"})"));
    // A link that belongs to no known source is a normal answer of null, not a failure.
    EXPECT_EQ(call("detect_board", { { "url", "https://example.com/careers" } }), Answer::success("null"));
}

// Saving returns the version now in force. It rises when the profile differs from the newest
// stored one, and otherwise the existing number comes back.
TEST_F(Commands, ProfileVersionsGrowOnlyWhenTheProfileChanges)
{
    auto empty = result("get_profile");
    EXPECT_EQ(empty["name"], "");
    EXPECT_EQ(empty["preferences"]["salary_floor"], nullptr);
    EXPECT_EQ(result("save_profile", { { "profile", json::object() } }), 1);
    // Unknown fields are dropped before the comparison, so this equals the empty profile already
    // stored as version 1.
    EXPECT_EQ(result("save_profile", { { "profile", { { "unknown", 1 } } } }), 1);
    EXPECT_EQ(result("save_profile", { { "profile", { { "name", "Ada" }, { "skills", { "C++" } } } } }), 2);
    EXPECT_EQ(result("save_profile", { { "profile", { { "name", "Ada" }, { "skills", { "C++" } } } } }), 2);
    // Profile texts are not trimmed: the trailing space in "Ada " makes a different profile and so
    // version 3.
    EXPECT_EQ(result("save_profile", { { "profile", { { "name", "Ada " }, { "skills", { "C++" } } } } }), 3);
    EXPECT_EQ(result("get_profile")["name"], "Ada ");
    // A field of the wrong type is refused, unlike an unknown one, which is ignored.
    EXPECT_FALSE(call("save_profile", { { "profile", { { "name", 5 } } } }).ok);

    // An unreadable newest row reads as the empty profile under its own version.
    sql("UPDATE profile SET data = 'not json' WHERE version = 3");
    EXPECT_EQ(result("get_profile")["name"], "");
    // The damaged row reads as an empty profile, so saving an empty one is no change and stays at
    // 3. The next real change goes on to 4.
    EXPECT_EQ(result("save_profile", { { "profile", json::object() } }), 3);
    EXPECT_EQ(result("save_profile", { { "profile", { { "name", "B" } } } }), 4);
}

TEST_F(Commands, TokenUsageSumsEvaluationsAndOtherCalls)
{
    EXPECT_EQ(result("token_usage"), json::array());
    auto job = store(draft("https://jobs.example/1", "lever", "acme"));
    // One evaluation and two cover letters make 3 calls for model-a, with 100 + 5 + 5 = 110 input
    // and 10 + 1 + 1 = 12 output tokens.
    ASSERT_TRUE(state().db.save_evaluation(job, 0, 80.0, "strong", json::object(), "model-a", 100, 10));
    ASSERT_TRUE(state().db.record_ai_call("cover_letter", job, "model-a", 5, 1));
    ASSERT_TRUE(state().db.record_ai_call("cover_letter", job, "model-a", 5, 1));
    // Model names are grouped with their letter case, so this forms its own row. A call with no
    // posting and no tokens still counts as a call.
    ASSERT_TRUE(state().db.record_ai_call("profile_import", std::nullopt, "Model-A", 0, 0));
    EXPECT_EQ(result("token_usage"),
        json::parse(R"([{"model":"model-a","calls":3,"input_tokens":110,"output_tokens":12},)"
                    R"({"model":"Model-A","calls":1,"input_tokens":0,"output_tokens":0}])"));
}

// Loading one posting.

namespace {

// Captures what the commands log while it lives.
struct LogCapture {
    // The sink writes into this stream by reference, so the capturing logger must not be used once
    // the object is gone. The destructor puts the previous logger back before the stream is
    // destroyed.
    std::ostringstream text;
    // Initialised before the constructor body runs, so it holds the logger that was in place
    // before the capture.
    std::shared_ptr<spdlog::logger> previous = spdlog::default_logger();

    LogCapture()
    {
        auto logger = std::make_shared<spdlog::logger>(
            "capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(text));
        // Level and message with no timestamp, which lets a test compare the whole log as fixed
        // text.
        logger->set_pattern("%l %v");
        spdlog::set_default_logger(logger);
    }
    ~LogCapture() { spdlog::set_default_logger(previous); }
};

// The address the fetch is expected to derive: "Acme" is the posting's board value, and 743 is the
// part before the first hyphen in the last segment of sr_url.
std::string const sr_detail = "https://api.smartrecruiters.com/v1/companies/Acme/postings/743";
std::string const sr_url = "https://jobs.smartrecruiters.com/Acme/743-data-engineer";
std::string const wd_url = "https://acme.wd5.myworkdayjobs.com/External/job/Berlin/Data-Engineer_R1";
// Built from the board value "acme.wd5.External" and the posting's path: acme and External go in
// after /wday/cxs/, and the rest from /job/ on is kept.
std::string const wd_detail
    = "https://acme.wd5.myworkdayjobs.com/wday/cxs/acme/External/job/Berlin/Data-Engineer_R1";

using LoadJob = CommandHarness;

} // namespace

TEST_F(LoadJob, FetchesAMissingSmartRecruitersDescriptionOnceAndKeepsIt)
{
    // Two of the three sections hold no usable text, one empty and one without the field. They
    // must add neither blank lines nor an error, and the markup is stripped from the remaining
    // one.
    fake.transport->on_get(
        sr_detail, Recorded::json(R"({"jobAd":{"sections":{"companyDescription":{"text":""},
            "jobDescription":{"text":"<p>Build pipelines.</p>"},"qualifications":{"title":"x"}}}})"));
    auto id = store(draft(sr_url, "smartrecruiters", "Acme"));

    auto job = result("get_job", { { "id", id } });
    EXPECT_EQ(job["description"], "Build pipelines.");
    EXPECT_EQ(job["id"], id);
    EXPECT_EQ(state().db.get_job(id)->description, "Build pipelines.");

    // A description once stored is never fetched again.
    EXPECT_EQ(result("get_job", { { "id", id } })["description"], "Build pipelines.");
    // Two loads and one request: the second load was answered from the store.
    EXPECT_EQ(fake.transport->requests().size(), 1u);
}

TEST_F(LoadJob, MakesNoRequestWhereNoFetchApplies)
{
    struct Case {
        std::string name;
        kestrune_core::models::JobDraft job;
    };
    // Each case breaks one condition for a fetch. The description must be blank, the source name
    // must match exactly and a board value must be present. In addition, the last URL segment must
    // begin with a usable id before its hyphen, or, for Workday, the path must lie under the
    // board's own site.
    Case const cases[] = {
        { "a description that is not blank", draft(sr_url, "smartrecruiters", "Acme", "T", " x ") },
        { "a source without a detail fetch", draft("https://jobs.lever.co/acme/1", "lever", "acme") },
        { "a source named in another case", draft(sr_url + "?2", "SmartRecruiters", "Acme") },
        { "no board value", draft(sr_url + "?3", "smartrecruiters", std::nullopt) },
        { "a URL ending in a slash",
            draft("https://jobs.smartrecruiters.com/Acme/", "smartrecruiters", "Acme") },
        { "an id with an underscore", draft("https://x.example/743_99-x", "smartrecruiters", "Acme") },
        { "a last part starting with a hyphen", draft("https://x.example/-743", "smartrecruiters", "Acme") },
        { "another Workday site's path",
            draft("https://acme.wd5.myworkdayjobs.com/Other/job/x", "workday", "acme.wd5.External") },
    };
    LogCapture log;
    for (auto const& c : cases) {
        auto job_draft = c.job;
        // The case name replaces the title from the table, so no two cases share a title, and a
        // failure message names the case.
        job_draft.title = c.name;
        auto id = store(job_draft);
        auto job = result("get_job", { { "id", id } });
        EXPECT_EQ(job["description"], c.job.description) << c.name;
    }
    EXPECT_TRUE(fake.transport->requests().empty());
    // An empty log shows that these postings are passed over quietly; a fetch that was tried and
    // failed would have left a warning.
    EXPECT_EQ(log.text.str(), "");
}

TEST_F(LoadJob, AFailedFetchIsAWarningAndTheJobComesBackAsStored)
{
    fake.transport->on_get(sr_detail, Recorded::status_only(500));
    // The slug "Ac..me" is rejected before a request goes out, which is why a single request is
    // counted at the end although both loads give a warning.
    auto bad_board = store(draft("https://x.example/1-a", "smartrecruiters", "Ac..me", "Analyst"));
    auto failing = store(draft(sr_url, "smartrecruiters", "Acme"));

    // Created after the postings are stored, so the text compared below comes from the two loads.
    LogCapture log;
    EXPECT_EQ(result("get_job", { { "id", bad_board } })["description"], "");
    EXPECT_EQ(result("get_job", { { "id", failing } })["description"], "");
    EXPECT_EQ(log.text.str(),
        fmt::format("warning couldn't fetch description for job {}: invalid board slug \"Ac..me\"\n"
                    "warning couldn't fetch description for job {}: HTTP 500 Internal Server Error\n",
            bad_board, failing));
    EXPECT_EQ(fake.transport->requests().size(), 1u);
}

// The description "\n  " is blank but not empty. Blank is enough to trigger a fetch, but the
// fetched text is returned without being stored, in contrast to the posting with an empty
// description in the SmartRecruiters test.
TEST_F(LoadJob, ABlankStoredDescriptionIsFetchedEveryTimeButNotReplaced)
{
    fake.transport->on_get(wd_detail, Recorded::json(R"({"jobPostingInfo":{"timeType":"Full time"}})"));
    auto id = store(draft(wd_url, "workday", "acme.wd5.External", "T", "\n  "));

    for (int load = 0; load < 2; ++load)
        EXPECT_EQ(result("get_job", { { "id", id } })["description"], "Full time\n\n");
    EXPECT_EQ(state().db.get_job(id)->description, "\n  ");
    // Nothing was stored by the first load, so the second has to ask again, which makes two
    // requests.
    EXPECT_EQ(fake.transport->requests().size(), 2u);
}

TEST_F(LoadJob, UnknownIdsAndBadArgumentsAreRefused)
{
    EXPECT_EQ(call("get_job", { { "id", 42 } }), Answer::failure("job 42 not found"));
    EXPECT_EQ(call("get_job"),
        Answer::failure("invalid args `id` for command `get_job`: command get_job missing required key id"));
    // An id sent as a string is refused rather than converted to a number.
    EXPECT_FALSE(call("get_job", { { "id", "7" } }).ok);
}
