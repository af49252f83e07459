// Loading a posting through `get_job`: the description fetch of the sources whose lists carry none.

#include "command_harness.hpp"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <sstream>

using namespace kestrune_desktop_lib;
using namespace kestrune_desktop_lib::testing_support;
using Recorded = kestrune_sources::fakes::Answer;
using nlohmann::json;

namespace {

// Captures what the commands log while it lives.
struct LogCapture {
    // The sink keeps a reference to this stream, so the stream has to outlive every write made
    // through the capturing logger.
    std::ostringstream text;
    // Initialised before the constructor body runs, so it holds the logger that was the default
    // before the swap and keeps it alive until the destructor puts it back.
    std::shared_ptr<spdlog::logger> previous = spdlog::default_logger();

    LogCapture()
    {
        auto logger = std::make_shared<spdlog::logger>(
            "capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(text));
        // Level and message only: with no timestamp or logger name, a test can compare the whole
        // captured text exactly.
        logger->set_pattern("%l %v");
        spdlog::set_default_logger(logger);
    }
    ~LogCapture() { spdlog::set_default_logger(previous); }
};

// Built from the board value `Acme` and the digits that open the last part of `sr_url`:
// `743-data-engineer` gives 743.
std::string const sr_detail = "https://api.smartrecruiters.com/v1/companies/Acme/postings/743";
std::string const sr_url = "https://jobs.smartrecruiters.com/Acme/743-data-engineer";
// With the board value `acme.wd5.External`, the path from `/job/` onwards is carried over into
// `wd_detail`, behind `/wday/cxs/acme/External`.
std::string const wd_url = "https://acme.wd5.myworkdayjobs.com/External/job/Berlin/Data-Engineer_R1";
std::string const wd_detail
    = "https://acme.wd5.myworkdayjobs.com/wday/cxs/acme/External/job/Berlin/Data-Engineer_R1";

using LoadJob = CommandHarness;

} // namespace

TEST_F(LoadJob, FetchesAMissingSmartRecruitersDescriptionOnceAndKeepsIt)
{
    // Only one section has usable text. The empty one and the one without a `text` key must add
    // nothing to the result, not even a blank line.
    fake.transport->on_get(
        sr_detail, Recorded::json(R"({"jobAd":{"sections":{"companyDescription":{"text":""},
            "jobDescription":{"text":"<p>Build pipelines.</p>"},"qualifications":{"title":"x"}}}})"));
    auto id = store(draft(sr_url, "smartrecruiters", "Acme"));

    auto job = result("get_job", { { "id", id } });
    EXPECT_EQ(job["description"], "Build pipelines.");
    EXPECT_EQ(job["id"], id);
    // Reads the database directly, since the answer alone would not show that the fetched text was
    // saved.
    EXPECT_EQ(state().db.get_job(id)->description, "Build pipelines.");

    // A description once stored is never fetched again.
    EXPECT_EQ(result("get_job", { { "id", id } })["description"], "Build pipelines.");
    EXPECT_EQ(fake.transport->requests().size(), 1u);
}

TEST_F(LoadJob, MakesNoRequestWhereNoFetchApplies)
{
    struct Case {
        std::string name;
        kestrune_core::models::JobDraft job;
    };
    // Each row breaks one condition for a fetch. The `?2` and `?3` suffixes keep the URLs of rows
    // that share `sr_url` distinct.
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
        // The case name becomes the title, so each stored job can be told apart by its row.
        auto job_draft = c.job;
        job_draft.title = c.name;
        auto id = store(job_draft);
        auto job = result("get_job", { { "id", id } });
        EXPECT_EQ(job["description"], c.job.description) << c.name;
    }
    EXPECT_TRUE(fake.transport->requests().empty());
    // A skipped fetch is silent, unlike a failed one, which logs a warning.
    EXPECT_EQ(log.text.str(), "");
}

TEST_F(LoadJob, AFailedFetchIsAWarningAndTheJobComesBackAsStored)
{
    fake.transport->on_get(sr_detail, Recorded::status_only(500));
    // The board value is rejected before any request goes out, so this job adds a warning but
    // nothing to the request count.
    auto bad_board = store(draft("https://x.example/1-a", "smartrecruiters", "Ac..me", "Analyst"));
    auto failing = store(draft(sr_url, "smartrecruiters", "Acme"));

    LogCapture log;
    EXPECT_EQ(result("get_job", { { "id", bad_board } })["description"], "");
    EXPECT_EQ(result("get_job", { { "id", failing } })["description"], "");
    // The warnings follow the order of the two loads above, so swapping those calls would break
    // this comparison.
    EXPECT_EQ(log.text.str(),
        fmt::format("warning couldn't fetch description for job {}: invalid board slug \"Ac..me\"\n"
                    "warning couldn't fetch description for job {}: HTTP 500 Internal Server Error\n",
            bad_board, failing));
    EXPECT_EQ(fake.transport->requests().size(), 1u);
}

TEST_F(LoadJob, ABlankStoredDescriptionIsFetchedEveryTimeButNotReplaced)
{
    fake.transport->on_get(wd_detail, Recorded::json(R"({"jobPostingInfo":{"timeType":"Full time"}})"));
    // Whitespace alone counts as blank and triggers the fetch, yet it is not empty, and the stored
    // value stays as it was.
    auto id = store(draft(wd_url, "workday", "acme.wd5.External", "T", "\n  "));

    // The answer has only `timeType`, which becomes a line followed by a blank one. Both loads
    // return it, at the cost of one request each.
    for (int load = 0; load < 2; ++load)
        EXPECT_EQ(result("get_job", { { "id", id } })["description"], "Full time\n\n");
    EXPECT_EQ(state().db.get_job(id)->description, "\n  ");
    EXPECT_EQ(fake.transport->requests().size(), 2u);
}

TEST_F(LoadJob, UnknownIdsAndBadArgumentsAreRefused)
{
    EXPECT_EQ(call("get_job", { { "id", 42 } }), Answer::failure("job 42 not found"));
    EXPECT_EQ(call("get_job"),
        Answer::failure("invalid args `id` for command `get_job`: command get_job missing required key id"));
    // A numeric string is not converted to an id. Only the refusal is checked here, not its
    // wording.
    EXPECT_FALSE(call("get_job", { { "id", "7" } }).ok);
}
