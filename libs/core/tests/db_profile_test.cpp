/*
 * Drives the store through its calls for the versioned profile, key-value settings, evaluations,
 * and token totals per model. The four suite names are aliases of one fixture class, so they
 * differ in test grouping and not in setup. Tests write through db() and then read back through
 * it, or look at the tables directly with count and text. Where a row has to be malformed, dated
 * by hand or changed without the store's calls, execute runs plain SQL instead. The row counts and
 * version numbers expected here hold because a test begins with empty tables.
 */
#include <random>
#include <thread>
#include <tuple>

#include <fmt/format.h>

#include "db_fixture.hpp"

using namespace kestrune_core;
using kestrune_test::StoreTest;

using DbProfile = StoreTest;
using DbSettings = StoreTest;
using DbEvaluations = StoreTest;
using DbUsage = StoreTest;

TEST_F(DbProfile, VersionsGrowOnlyWithChanges)
{
    // With no row saved, the read still succeeds: version 0 stands for "nothing stored" and comes
    // with an empty profile.
    auto none = db().current_profile().value();
    EXPECT_EQ(none.version, 0);
    EXPECT_EQ(none.profile, profile::Profile {});

    // The first save writes version 1 even for an empty profile.
    EXPECT_EQ(db().save_profile(profile::Profile {}).value(), 1);
    EXPECT_EQ(db().current_profile().value().version, 1);

    // The empty profile took version 1. "Ada" differs from it and gets 2, the same profile again
    // stays at 2, and the changed skill gives 3.
    profile::Profile profile;
    profile.name = "Ada";
    profile.skills = { "C++", "SQL" };
    EXPECT_EQ(db().save_profile(profile).value(), 2);
    EXPECT_EQ(db().save_profile(profile).value(), 2);
    profile.skills[1] = "SQLite";
    EXPECT_EQ(db().save_profile(profile).value(), 3);

    auto current = db().current_profile().value();
    EXPECT_EQ(current.version, 3);
    EXPECT_EQ(current.profile, profile);
    // Versions 1, 2 and 3 keep a row each; the repeated save added none.
    EXPECT_EQ(count("SELECT COUNT(*) FROM profile"), 3);
    EXPECT_EQ(text("SELECT data FROM profile WHERE version = 3"), profile.to_json_text());
}

TEST_F(DbProfile, AnUnreadableRowReadsAsTheEmptyProfileWithItsVersion)
{
    // Neither the data nor the time stamp of this row can be parsed, and reading the current
    // profile must succeed all the same.
    execute("INSERT INTO profile (version, data, created_at) VALUES (4, 'not json', 't')");
    auto current = db().current_profile().value();
    EXPECT_EQ(current.version, 4);
    EXPECT_EQ(current.profile, profile::Profile {});

    // The unreadable row counts as an empty profile in the comparison too, so saving an empty one
    // is no change and returns 4. A profile with a summary differs and gets 4 + 1 = 5.
    EXPECT_EQ(db().save_profile(profile::Profile {}).value(), 4);
    profile::Profile profile;
    profile.summary = "Builds stores.";
    EXPECT_EQ(db().save_profile(profile).value(), 5);
    EXPECT_EQ(count("SELECT COUNT(*) FROM profile"), 2);
}

TEST_F(DbProfile, SavesAtOnceEachGetTheirOwnVersion)
{
    // Reading the current version and inserting the next happen under one write lock, so saves that
    // race never collide on the version.
    constexpr int threads_count = 8;
    std::vector<std::thread> threads;
    // Sized before the threads start, with one slot for each, so a thread writes to its own
    // element and the vector needs no lock.
    std::vector<std::optional<std::string>> failures(threads_count);
    for (int t = 0; t < threads_count; ++t) {
        // The loop counter is captured by value because it moves on while the thread runs. The
        // rest is captured by reference, which holds because the threads are joined before those
        // locals go out of scope.
        threads.emplace_back([&, t] {
            profile::Profile profile;
            // The names differ, so in whatever order the saves run, each one is a change and takes
            // a new version.
            profile.name = fmt::format("save {}", t);
            if (auto saved = db().save_profile(profile); !saved)
                failures[t] = saved.error().message;
        });
    }
    // Joining comes before the failures are read; otherwise the main thread could read a slot
    // while it is being written.
    for (auto& thread : threads)
        thread.join();
    // The message is dereferenced just when the expectation fails, which is when the optional
    // holds one.
    for (auto const& failure : failures)
        EXPECT_FALSE(failure) << *failure;
    // Eight rows and a highest version of 8 mean that the versions run from 1 to 8 without a gap.
    EXPECT_EQ(count("SELECT COUNT(*) FROM profile"), threads_count);
    EXPECT_EQ(db().current_profile().value().version, threads_count);
}

TEST_F(DbSettings, OneRowPerKey)
{
    // A key that was never set is a successful read with no value, not an error.
    EXPECT_EQ(db().get_setting("ai_config").value(), std::nullopt);
    ASSERT_TRUE(db().set_setting("ai_config", R"({"provider":"ollama"})"));
    ASSERT_TRUE(db().set_setting("ai_config", R"({"provider":"openai"})"));
    ASSERT_TRUE(db().set_setting("follow_up_settings", "{}"));
    EXPECT_EQ(db().get_setting("ai_config").value(), R"({"provider":"openai"})");
    // Three writes leave two rows, since the second "ai_config" replaced the first.
    EXPECT_EQ(count("SELECT COUNT(*) FROM setting"), 2);
    // Keys are values, never part of the statement.
    EXPECT_EQ(db().get_setting("x' OR '1'='1").value(), std::nullopt);
}

TEST_F(DbEvaluations, TheNewestEvaluationReadsBack)
{
    auto job = insert_job("Engineer");
    EXPECT_EQ(db().latest_evaluation(job).value(), std::nullopt);

    auto payload = json::parse(R"({"summary":"fits","score":85,"zeta":[1,2]})").value();
    // Two evaluations of one job are both kept. The second has no score, and that absence has to
    // read back as nullopt, not as 0.
    auto first = db().save_evaluation(job, 3, 81.5, "Strong Fit", payload, "model-a", 1200, 300).value();
    auto second
        = db().save_evaluation(job, 3, std::nullopt, "Ineligible", payload, "model-b", 10, 20).value();
    EXPECT_GT(second, first);
    // The payload was parsed with "summary" before "score"; the stored text has its keys in sorted
    // order and no spaces.
    EXPECT_EQ(text(fmt::format("SELECT payload FROM evaluation WHERE id = {}", first)),
        R"({"score":85,"summary":"fits","zeta":[1,2]})");

    auto latest = db().latest_evaluation(job).value();
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->id, second);
    EXPECT_EQ(latest->job_id, job);
    EXPECT_EQ(latest->score, std::nullopt);
    EXPECT_EQ(latest->band, "Ineligible");
    EXPECT_EQ(latest->payload, payload);
    EXPECT_EQ(latest->model, "model-b");
    EXPECT_EQ(latest->input_tokens, 10);
    EXPECT_EQ(latest->output_tokens, 20);

    // Equal time stamps go to the larger id; a payload that is not JSON reads as null.
    execute(fmt::format("UPDATE evaluation SET created_at = '2026-01-01T00:00:00+00:00', payload = 'oops' "
                        "WHERE job_id = {}",
        job));
    latest = db().latest_evaluation(job).value();
    EXPECT_EQ(latest->id, second);
    EXPECT_TRUE(latest->payload.is_null());
    EXPECT_EQ(latest->created_at, Timestamp::parse_rfc3339("2026-01-01T00:00:00Z").value());

    // No job has this id, so the foreign key refuses the insert and SQLite's own message reaches
    // the caller.
    auto missing_job = db().save_evaluation(job + 100, 1, 50.0, "Moderate Fit", payload, "m", 0, 0);
    ASSERT_FALSE(missing_job);
    EXPECT_EQ(missing_job.error().display(), "FOREIGN KEY constraint failed");
}

TEST_F(DbUsage, SumsEvaluationsAndOtherCallsPerModel)
{
    EXPECT_TRUE(db().token_usage().value().empty());

    auto job = insert_job("Engineer");
    auto payload = json::Json::object();
    ASSERT_TRUE(db().save_evaluation(job, 1, 70.0, "Good Fit", payload, "big", 100, 10));
    ASSERT_TRUE(db().save_evaluation(job, 1, 72.0, "Good Fit", payload, "big", 200, 20));
    for (auto kind : { "cover_draft", "cover_review", "cover_revise" })
        ASSERT_TRUE(db().record_ai_call(kind, job, "big", 1000, 100));
    ASSERT_TRUE(db().record_ai_call("profile_import", std::nullopt, "small", 5, 6));
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_call WHERE job_id IS NULL"), 1);

    // The refused call must leave the totals alone: counted, it would raise "big" to 6 calls
    // below.
    auto missing_job = db().record_ai_call("tailor", job + 100, "big", 1, 1);
    ASSERT_FALSE(missing_job);
    EXPECT_EQ(missing_job.error().display(), "FOREIGN KEY constraint failed");

    // "big" has 2 evaluations and 3 calls, so 5 in all, with 100 + 200 + 3 * 1000 = 3300 input and
    // 10 + 20 + 3 * 100 = 330 output tokens. The call without a job still counts for "small".
    EXPECT_EQ(db().token_usage().value(),
        (std::vector<db::ModelUsage> { { "big", 5, 3300, 330 }, { "small", 1, 5, 6 } }));
}

// The totals are kept as calls are recorded, changed behind the store's back or removed with their
// job, and always equal what adding up every call gives: the statement the totals were read with
// before they were kept.
TEST_F(DbUsage, KeptTotalsEqualTheSumOfEveryCall)
{
    // Recomputes the totals from both tables over a raw connection, independently of the kept
    // ones. UNION ALL matters, as a plain UNION would merge calls with equal model and token
    // counts. The order, by count and then by model name, must match that of token_usage because
    // the vectors are compared element by element.
    auto summed = [&] {
        auto database = raw();
        SQLite::Statement query { database,
            "SELECT model, COUNT(*) AS n, SUM(input_tokens) AS i, SUM(output_tokens) AS o FROM (\n"
            "SELECT model, input_tokens, output_tokens FROM evaluation\n"
            "UNION ALL SELECT model, input_tokens, output_tokens FROM ai_call\n"
            ") GROUP BY model ORDER BY n DESC, model" };
        std::vector<db::ModelUsage> usage;
        while (query.executeStep())
            usage.push_back({ query.getColumn(0).getString(), query.getColumn(1).getInt64(),
                query.getColumn(2).getInt64(), query.getColumn(3).getInt64() });
        return usage;
    };
    std::vector<std::int64_t> jobs;
    for (int i = 0; i < 12; ++i)
        jobs.push_back(insert_job(fmt::format("Job {}", i)));
    // "big" and "Big" are both present so that totals which ignored case would be noticed.
    char const* const models[] = { "big", "small", "local", "Big" };
    // A fixed seed repeats the same sequence on each run, so a failing round can be reproduced.
    std::mt19937 random { 7 };
    auto payload = json::Json::object();
    for (int round = 0; round < 6; ++round) {
        for (int n = 0; n < 40; ++n) {
            auto model = models[random() % std::size(models)];
            auto job = jobs[random() % jobs.size()];
            auto tokens = static_cast<std::int64_t>(random() % 5000);
            if (random() % 2 == 0)
                ASSERT_TRUE(
                    db().save_evaluation(job, 1, 50.0, "Good Fit", payload, model, tokens, tokens / 3));
            else
                ASSERT_TRUE(db().record_ai_call("tailor",
                    random() % 4 == 0 ? std::nullopt : std::optional { job }, model, tokens, tokens / 7));
        }
        // These statements bypass the store's calls. Renaming the model has to move a row's count
        // and tokens from one total to another: round 0, for instance, turns the evaluations with
        // ids 9, 18 and so on into "big".
        execute(
            fmt::format("UPDATE evaluation SET model = '{}' WHERE id % 9 = {}", models[round % 4], round));
        execute(
            fmt::format("UPDATE ai_call SET input_tokens = input_tokens + 1 WHERE id % 5 = {}", round % 5));
        execute(fmt::format("DELETE FROM ai_call WHERE id % 13 = {}", round));
        // Removing a job takes its evaluations with it; its other calls stay, without the job.
        execute(fmt::format("DELETE FROM job WHERE id = {}", jobs.back()));
        // Later rounds must not pick the deleted job, or the foreign key would refuse their saves.
        // Twelve jobs less one for each of six rounds leaves six, so the list never runs empty.
        jobs.pop_back();
        EXPECT_EQ(db().token_usage().value(), summed()) << "round " << round;
    }
    // A model whose last call is gone must disappear from the result instead of staying with zero
    // counts.
    execute("DELETE FROM evaluation; DELETE FROM ai_call");
    EXPECT_TRUE(db().token_usage().value().empty());
}

TEST_F(DbProfile, TheProfileAsItStoodAtATime)
{
    auto const at = [](std::int64_t seconds) { return Timestamp::from_unix_seconds(seconds); };
    // None saved yet, at any time.
    EXPECT_FALSE(db().profile_as_of(at(2'000'000'000)).value().has_value());

    profile::Profile first;
    first.name = "Ada Lovelace";
    profile::Profile second = first;
    second.name = "Ada King";
    // Inserted with plain SQL because the test needs to choose the time stamps, 1000 and 2000
    // seconds after the Unix epoch.
    execute(fmt::format(
        "INSERT INTO profile (version, data, created_at) VALUES (1, '{}', '{}'), (2, '{}', '{}')",
        first.to_json_text(), at(1'000).to_store_text(), second.to_json_text(), at(2'000).to_store_text()));

    // One second before version 1 was saved there is no profile to return, although later ones
    // exist.
    EXPECT_FALSE(db().profile_as_of(at(999)).value().has_value());
    // Saved at that very time counts as standing then.
    for (auto [seconds, version, name] :
        { std::tuple { 1'000, 1, "Ada Lovelace" }, std::tuple { 1'999, 1, "Ada Lovelace" },
            std::tuple { 2'000, 2, "Ada King" }, std::tuple { 5'000, 2, "Ada King" } }) {
        auto then = db().profile_as_of(at(seconds)).value();
        ASSERT_TRUE(then.has_value()) << seconds;
        EXPECT_EQ(then->version, version) << seconds;
        EXPECT_EQ(then->profile.name, name) << seconds;
    }
    EXPECT_EQ(db().current_profile().value().profile.name, "Ada King");
}
