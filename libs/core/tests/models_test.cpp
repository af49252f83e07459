/*
 * Checks the JSON form of the job models in both directions. Filters are parsed into a value and
 * then read, which shows which fields may be missing and how errors are worded; summaries, jobs
 * and stored evaluations are only written, and compared with literal text so that a renamed, moved
 * or dropped field shows up.
 */
#include <kestrune_core/models.hpp>

#include <gtest/gtest.h>

using namespace kestrune_core;
using namespace kestrune_core::models;

TEST(JobFilter, ReadsFromTheCommandArgument)
{
    struct Case {
        std::string_view text;
        std::string_view message; // empty: reads
    };
    // The two flags are required; the other four fields are optional, so in an object they may be
    // null or missing, and an unknown key such as `page` is ignored. The array form has no names
    // to go by and needs all six positions, with null for an unset option: three elements are too
    // few and seven too many. Status words match in lower case only.
    Case const cases[] = {
        { R"({"remote_only":false,"starred_only":false})", "" },
        { R"({"remote_only":true,"starred_only":false,"statuses":null,"query":null,"min_score":null,"limit":null,"page":3})",
            "" },
        { R"({"remote_only":false})", "missing field `starred_only`" },
        { R"({})", "missing field `remote_only`" },
        { R"({"remote_only":null,"starred_only":false})", "invalid type: null, expected a boolean" },
        { R"({"remote_only":false,"starred_only":false,"statuses":["Saved"]})",
            "unknown variant `Saved`, expected one of `new`, `saved`, `evaluated`, `applied`, `responded`, "
            "`assessment`, `interview`, `offer`, `hired`, `rejected`, `discarded`, `skip`" },
        { R"({"remote_only":false,"starred_only":false,"limit":2.5})",
            "invalid type: floating point `2.5`, expected i64" },
        { R"([null,null,false,false,null,null])", "" },
        { R"([null,null,false])", "invalid length 3, expected struct JobFilter with 6 elements" },
        { R"([null,null,false,false,null,null,1])", "invalid length 7, expected fewer elements in array" },
        { R"("x")", "invalid type: string \"x\", expected struct JobFilter" },
    };
    for (auto const& c : cases) {
        auto filter = json::read_value<JobFilter>(json::parse(c.text).value());
        if (c.message.empty()) {
            EXPECT_TRUE(filter) << c.text << ": " << filter.error().message;
        } else {
            ASSERT_FALSE(filter) << c.text;
            EXPECT_EQ(filter.error().message, c.message) << c.text;
        }
    }

    auto filter = json::read_value<JobFilter>(
        json::parse(
            R"({"remote_only":true,"starred_only":false,"statuses":["saved","offer"],"min_score":70})")
            .value())
                      .value();
    EXPECT_TRUE(filter.remote_only);
    // An assertion, not an expectation, because the next check dereferences `statuses`.
    ASSERT_TRUE(filter.statuses);
    EXPECT_EQ(filter.statuses->size(), 2u);
    EXPECT_EQ(filter.min_score, 70.0);
    EXPECT_FALSE(filter.limit);
}

TEST(JobRecords, WriteEveryFieldInOrder)
{
    // The fraction must come back as `.120`: dropping its trailing zero would change the written
    // text.
    auto seen = Timestamp::parse_rfc3339("2026-03-01T09:30:00.120Z").value();
    JobSummary summary;
    summary.id = 7;
    summary.company = "Acme";
    summary.title = "Engineer";
    summary.remote = true;
    summary.source = "greenhouse";
    summary.url = "https://example.org/7";
    summary.first_seen_at = seen;
    summary.status = Status::Saved;
    // Unset optionals are written as null and empty strings as `""`, so the set of keys doesn't
    // depend on the data. The status is written as its lower-case word.
    EXPECT_EQ(json::to_text(summary),
        R"({"id":7,"company":"Acme","title":"Engineer","location":"","remote":true,"source":"greenhouse",)"
        R"("url":"https://example.org/7","salary":null,"posted_at":null,"first_seen_at":"2026-03-01T09:30:00.120Z",)"
        R"("status":"saved","starred":false,"score":null,"band":null})");

    // `max` is left unset and is still written, as null. The whole amounts 90000 and 75 come out
    // as `90000.0` and `75.0` because the fields are doubles.
    summary.salary = Salary { 90000, std::nullopt, "EUR", "year" };
    summary.score = 75;
    summary.band = "Strong Fit";
    auto written = json::to_text(summary);
    EXPECT_NE(written.find(R"("salary":{"min":90000.0,"max":null,"currency":"EUR","period":"year"})"),
        std::string::npos);
    EXPECT_NE(written.find(R"("score":75.0,"band":"Strong Fit")"), std::string::npos);

    Job job;
    job.first_seen_at = job.last_seen_at = job.status_at = seen;
    job.band = "Ineligible";
    auto job_text = json::to_text(job);
    // Only the two ends of the job's text are compared, so a change to the fields between `board`
    // and `starred` would pass here unnoticed.
    EXPECT_TRUE(job_text.starts_with(R"({"id":0,"dedup_key":"","url":"","source":"","board":null,)"))
        << job_text;
    EXPECT_TRUE(job_text.ends_with(R"("starred":false,"notes":"","score":null,"band":"Ineligible"})"))
        << job_text;
}

TEST(JobRecords, StoredEvaluationWritesItsPayloadAsJson)
{
    StoredEvaluation evaluation;
    evaluation.id = 1;
    evaluation.job_id = 2;
    evaluation.band = "Good Fit";
    evaluation.score = 61.5;
    // The payload is embedded as JSON, not as a quoted string. Its keys come out sorted, `gates`
    // before `summary`, although they were parsed in the other order; the record's own fields keep
    // their declared order. A time without a fraction is written without one.
    evaluation.payload = json::parse(R"({"summary":"ok","gates":{}})").value();
    evaluation.model = "m";
    evaluation.created_at = Timestamp::parse_rfc3339("2026-03-01T09:30:00Z").value();
    EXPECT_EQ(json::to_text(evaluation),
        R"({"id":1,"job_id":2,"score":61.5,"band":"Good Fit","payload":{"gates":{},"summary":"ok"},"model":"m",)"
        R"("input_tokens":0,"output_tokens":0,"created_at":"2026-03-01T09:30:00Z"})");
}
