/*
 * Checks how Remotive's job search is asked and how its answer becomes job drafts, without
 * touching the network. Each test that fetches registers a canned answer under an exact address in
 * a fake transport, runs the fetch and compares the drafts or the error that come back. The
 * mapping test skips the transport and hands job structs straight to the mapper. Together the
 * tests hold one policy: an answer decodes as a whole or the board fails, while a date that cannot
 * be read costs only that field.
 */
#include <kestrune_sources/remotive.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "board_answers.hpp"
#include <kestrune_sources/fetch.hpp>
#include <kestrune_sources_testing/fake_transport.hpp>

using namespace kestrune_sources;
using fakes::Answer;
using kestrune_core::Timestamp;

namespace {

// The address that the query "data engineer" has to produce, with the space sent as "+". Answers
// are registered under this exact text, so a change to the parameters, their order or the limit of
// 100 must be made here too.
constexpr std::string_view data_engineer
    = "https://remotive.com/api/remote-jobs?search=data+engineer&limit=100";

// A job with just the four fields that every readable posting in these tests carries. The optional
// ones stay unset, so a case shows the effect of the single field it changes.
remotive::Job job()
{
    remotive::Job job;
    job.id = 42;
    job.url = "https://remotive.com/remote-jobs/x-42";
    job.title = "Developer";
    job.company_name = "Acme";
    return job;
}

} // namespace

TEST(Remotive, SearchesAndMapsEveryJob)
{
    // The JSON Accept and no other header of the adapter's.
    auto drafts = board_answers::fetch_with_one_answer(data_engineer,
        Answer::json(fakes::read_fixture(KESTRUNE_TEST_DATA_DIR "/remotive/jobs.json")),
        [](Http const& http) { return fetch(http, "remotive", "data engineer", "Configured company", {}); });
    // Stops the test here on an error, because the lines below dereference the result.
    ASSERT_TRUE(drafts) << drafts.error().message();
    ASSERT_EQ(drafts->size(), 2u);
    // The company is the posting's own, not the "Configured company" passed to the fetch. The
    // board holds the query as it was typed, with its space, not the encoded form.
    EXPECT_EQ((*drafts)[0],
        (JobDraft {
            .url = "https://remotive.com/remote-jobs/software-dev/senior-data-engineer-1912345",
            .source = "remotive",
            .board = "data engineer",
            .external_id = "1912345",
            .company = "Nordlys",
            .title = "Senior Data Engineer",
            .location = "Remote \u00B7 USA Only",
            .remote = true,
            .employment_type = "full time",
            .department = "Software Development",
            .description = "We move data.",
            .salary = std::nullopt,
            .posted_at = Timestamp::parse_rfc3339("2024-05-13T10:20:53Z").value(),
        }));
    // The sparse counterpart: a negative id keeps its sign in the external id, a job without a
    // place is plain "Remote", and absent optional fields stay empty instead of becoming empty
    // strings.
    EXPECT_EQ((*drafts)[1],
        (JobDraft {
            .url = "https://remotive.com/remote-jobs/data/analyst-7",
            .source = "remotive",
            .board = "data engineer",
            .external_id = "-7",
            .company = "Kvarn",
            .title = "Analyst",
            .location = "Remote",
            .remote = true,
            .employment_type = std::nullopt,
            .department = std::nullopt,
            .description = "",
            .salary = std::nullopt,
            .posted_at = std::nullopt,
        }));
}

TEST(Remotive, SendsTheQueryFormEncoded)
{
    struct Case {
        std::string_view query;
        std::string_view url;
    };
    // Form encoding, not plain percent-encoding: a space turns into "+", so a real "+" has to
    // become %2B, and "&" becomes %26 or it would start a new parameter. The é goes out as its two
    // UTF-8 bytes, %C3%A9, while "_", "*", "-" and "." pass unchanged.
    Case const cases[] = {
        { "data engineer", data_engineer },
        { "R&D + QA", "https://remotive.com/api/remote-jobs?search=R%26D+%2B+QA&limit=100" },
        { "", "https://remotive.com/api/remote-jobs?search=&limit=100" },
        { "d\u00E9v_ops*-.", "https://remotive.com/api/remote-jobs?search=d%C3%A9v_ops*-.&limit=100" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(remotive::search_url(c.query), c.url);
        // A stored query is sent as it is: board validation checked it when the board was added.
        auto fake = fakes::fake_http();
        // An object without "jobs" reads as an empty list. That differs from "jobs":null, which
        // fails the board in the next test.
        fake.transport->on_get(c.url, Answer::json("{}"));
        auto drafts = remotive::fetch(fake.http, c.query);
        ASSERT_TRUE(drafts) << c.query << ": " << drafts.error().message();
        EXPECT_TRUE(drafts->empty());
        EXPECT_EQ(fake.transport->count("GET", c.url), 1u) << c.query;
    }
}

// One job that does not read fails the whole board, whatever the others hold.
TEST(Remotive, FailsTheBoardOnAnAnswerThatDoesNotRead)
{
    // A posting that decodes. The broken bodies below differ from it in few places, so that each
    // failure points at one cause.
    auto const good = R"({"id":1,"url":"https://remotive.com/j/1","title":"T","company_name":"C"})";
    // The id has to be written as an integer: 1.0 and 1e3 are refused although their values are
    // whole, and 9223372036854775808 is one more than a signed 64-bit integer can hold. An
    // optional field such as job_type may be absent, but with the wrong type it still fails the
    // answer, and so does a key given twice.
    std::string_view const bodies[] = {
        R"({"jobs":null})",
        "not json",
        R"({"jobs":[{"id":1,"url":"https://remotive.com/j/1","title":"T"}]})",
        R"({"jobs":[{"id":"1","url":"https://remotive.com/j/1","title":"T","company_name":"C"}]})",
        R"({"jobs":[{"id":1.0,"url":"https://remotive.com/j/1","title":"T","company_name":"C"}]})",
        R"({"jobs":[{"id":1e3,"url":"https://remotive.com/j/1","title":"T","company_name":"C"}]})",
        R"({"jobs":[{"id":null,"url":"https://remotive.com/j/1","title":"T","company_name":"C"}]})",
        R"({"jobs":[{"id":9223372036854775808,"url":"https://remotive.com/j/1","title":"T","company_name":"C"}]})",
        R"({"jobs":[{"id":1,"url":null,"title":"T","company_name":"C"}]})",
        R"({"jobs":[{"id":1,"url":"https://remotive.com/j/1","title":"T","company_name":"C","job_type":5}]})",
        R"({"jobs":[{"id":1,"id":2,"url":"https://remotive.com/j/1","title":"T","company_name":"C"}]})",
    };
    for (auto body : bodies) {
        auto fake = fakes::fake_http();
        // The good posting is fetched first through the same fake, which shows that the failure
        // below comes from the body and not from the setup. Doubled braces are how fmt writes a
        // literal brace.
        fake.transport->on_get(data_engineer, Answer::json(fmt::format(R"({{"jobs":[{}]}})", good)));
        ASSERT_TRUE(remotive::fetch(fake.http, "data engineer"));
        // Registered under the same address as the good answer, so the next fetch has to see this
        // one instead.
        fake.transport->on_get(data_engineer, Answer::json(std::string(body)));
        auto drafts = remotive::fetch(fake.http, "data engineer");
        ASSERT_FALSE(drafts) << body;
        EXPECT_EQ(drafts.error(), SourceError::transport("error decoding response body")) << body;
    }
    // A readable job followed by one without company_name: the first must not be returned on its
    // own.
    auto fake = fakes::fake_http();
    fake.transport->on_get(data_engineer,
        Answer::json(fmt::format(R"({{"jobs":[{},{{"id":2,"url":"u","title":"T"}}]}})", good)));
    EXPECT_FALSE(remotive::fetch(fake.http, "data engineer"));
}

TEST(Remotive, APostingWithALoneSurrogateEscapeKeepsTheBoard)
{
    auto fake = fakes::fake_http();
    fake.transport->on_get(data_engineer,
        Answer::json(
            R"({"jobs":[{"id":1,"url":"https://remotive.com/j/1","title":"Data \ud800 Engineer",)"
            R"("company_name":"C"},{"id":2,"url":"https://remotive.com/j/2","title":"T","company_name":"C"}]})"));
    auto drafts = remotive::fetch(fake.http, "data engineer");
    ASSERT_TRUE(drafts) << drafts.error().message();
    ASSERT_EQ(drafts->size(), 2u);
    EXPECT_EQ((*drafts)[0].title, "Data \uFFFD Engineer");
    EXPECT_EQ((*drafts)[1].title, "T");
}

TEST(Remotive, FailedRequestsFailTheBoard)
{
    // A redirect is reported as a bad status and not followed. The bytes FF FE are not valid
    // UTF-8, so that answer fails in decoding even though the request itself succeeded.
    board_answers::expect_failures(data_engineer,
        [](Http const& http) { return remotive::fetch(http, "data engineer"); },
        {
            { Answer::status_only(500), SourceError::bad_status(500, "Internal Server Error") },
            { Answer::status_only(302), SourceError::bad_status(302, "redirect refused") },
            { Answer::json("\xff\xfe"), SourceError::transport("error decoding response body") },
        });
}

TEST(Remotive, MapsEachJob)
{
    struct Case {
        std::string_view name;
        remotive::Job job;
        std::string_view location;
        std::optional<std::string> employment_type;
    };
    // Applies one change to a fresh copy of the base job, so no case can leak into the next. The
    // generic parameter accepts a different lambda each time.
    auto with = [](auto change) {
        auto j = job();
        change(j);
        return j;
    };
    // An absent place and an empty one differ: the empty one still gets the separator, giving
    // "Remote · " with a trailing space. Underscores are replaced one for one, without trimming or
    // merging, so "_part__time_" becomes " part  time ".
    Case const cases[] = {
        { "no place", job(), "Remote", std::nullopt },
        { "a place", with([](auto& j) { j.candidate_required_location = "Europe"; }), "Remote \u00B7 Europe",
            std::nullopt },
        { "an empty place", with([](auto& j) { j.candidate_required_location = ""; }), "Remote \u00B7 ",
            std::nullopt },
        { "a place that says nothing of remote work",
            with([](auto& j) { j.candidate_required_location = "Berlin office"; }),
            "Remote \u00B7 Berlin office", std::nullopt },
        { "contract", with([](auto& j) { j.job_type = "contract"; }), "Remote", "contract" },
        { "every underscore", with([](auto& j) { j.job_type = "_part__time_"; }), "Remote", " part  time " },
    };
    for (auto const& c : cases) {
        auto draft = remotive::map(c.job, "q");
        EXPECT_EQ(draft.location, c.location) << c.name;
        EXPECT_EQ(draft.employment_type, c.employment_type) << c.name;
        // The flag holds even for "Berlin office": it does not depend on what the place says.
        EXPECT_TRUE(draft.remote) << c.name;
        EXPECT_EQ(draft.external_id, "42") << c.name;
    }
    // A date that cannot be read leaves posted_at empty; the job is still mapped.
    EXPECT_EQ(
        remotive::map(with([](auto& j) { j.publication_date = "not a date"; }), "q").posted_at, std::nullopt);
    // The offset is applied and not dropped: 10:20:53 at +02:00 is 08:20:53 UTC.
    EXPECT_EQ(
        remotive::map(with([](auto& j) { j.publication_date = "2024-05-13T10:20:53+02:00"; }), "q").posted_at,
        Timestamp::parse_rfc3339("2024-05-13T08:20:53Z").value());
}
