/*
 * Checks the saved versions of resumes and cover letters. Each test saves documents through the
 * store and reads back the latest one for a posting, or for no posting in the case of the base
 * resume. Raw SQL is used to count versions, to force equal time stamps and to damage stored
 * values in ways the save calls are not asked to.
 */
#include "db_fixture.hpp"

using namespace kestrune_core;
using kestrune_test::StoreTest;

using DbDocuments = StoreTest;

TEST_F(DbDocuments, TheBaseResumeAndTailoredOnesAreKeptApart)
{
    auto job = insert_job("Engineer");
    auto other = insert_job("Designer");
    // Having no document is a successful result holding an empty optional, so .value() is taken
    // first and the optional is tested after it.
    EXPECT_FALSE(db().latest_resume(std::nullopt).value());
    EXPECT_FALSE(db().latest_resume(job).value());

    // The two documents differ in "kind", so a lookup that mixed up base and tailored would fail
    // on the data as well as on the id.
    auto base_data = json::parse(R"({"name":"Ada","kind":"base"})").value();
    auto tailored_data = json::parse(R"({"name":"Ada","kind":"tailored"})").value();
    auto base = db().save_resume(std::nullopt, "clean", base_data, std::nullopt).value();
    auto tailored = db().save_resume(job, "modern", tailored_data, "/home/ada/resume.pdf").value();

    auto read_base = db().latest_resume(std::nullopt).value();
    ASSERT_TRUE(read_base);
    EXPECT_EQ(read_base->id, base);
    EXPECT_EQ(read_base->job_id, std::nullopt);
    EXPECT_EQ(read_base->template_name, "clean");
    EXPECT_EQ(read_base->data, base_data);
    EXPECT_EQ(read_base->file_path, std::nullopt);

    auto read_tailored = db().latest_resume(job).value();
    ASSERT_TRUE(read_tailored);
    EXPECT_EQ(read_tailored->id, tailored);
    EXPECT_EQ(read_tailored->job_id, job);
    EXPECT_EQ(read_tailored->template_name, "modern");
    EXPECT_EQ(read_tailored->data, tailored_data);
    EXPECT_EQ(read_tailored->file_path, "/home/ada/resume.pdf");

    // A posting without a resume of its own gets nothing: neither the base resume nor another
    // posting's version stands in for it.
    EXPECT_FALSE(db().latest_resume(other).value());

    // Saving the same document again adds a version.
    auto again = db().save_resume(std::nullopt, "clean", base_data, std::nullopt).value();
    EXPECT_EQ(db().latest_resume(std::nullopt).value()->id, again);
    // Both base versions remain, and the tailored one is not counted because its job_id is set.
    EXPECT_EQ(count("SELECT COUNT(*) FROM resume_version WHERE job_id IS NULL"), 2);
}

TEST_F(DbDocuments, TheNewestLetterOfAPostingReadsBack)
{
    auto job = insert_job("Engineer");
    EXPECT_FALSE(db().latest_cover_letter(job).value());

    auto notes = json::parse(R"({"coverage":[],"review":"fine"})").value();
    std::int64_t last = 0;
    // Saves bodies 0, 1 and 2 in turn and keeps the last id, so the letter read back must have
    // body 2.
    for (int i = 0; i < 3; ++i)
        last
            = db().save_cover_letter(job, "clean", json::Json { { "body", i } }, notes, std::nullopt).value();
    auto letter = db().latest_cover_letter(job).value();
    ASSERT_TRUE(letter);
    EXPECT_EQ(letter->id, last);
    EXPECT_EQ(letter->job_id, job);
    EXPECT_EQ(letter->data, (json::Json { { "body", 2 } }));
    EXPECT_EQ(letter->notes, notes);
    EXPECT_EQ(letter->file_path, std::nullopt);

    // Of two letters with the same time stamp the larger id wins.
    execute("UPDATE cover_letter SET created_at = '2026-02-01T10:00:00+00:00'");
    EXPECT_EQ(db().latest_cover_letter(job).value()->id, last);

    // A letter saved without notes must take over as the latest and must not inherit the notes of
    // the earlier ones.
    auto exported
        = db().save_cover_letter(job, "modern", json::Json::object(), std::nullopt, "/tmp/letter.pdf")
              .value();
    letter = db().latest_cover_letter(job).value();
    EXPECT_EQ(letter->id, exported);
    EXPECT_EQ(letter->notes, std::nullopt);
    EXPECT_EQ(letter->file_path, "/tmp/letter.pdf");
    // Absent notes have to be stored as SQL NULL, which the fixture shows as "<null>", and not as
    // the JSON text "null".
    EXPECT_EQ(text(fmt::format("SELECT notes FROM cover_letter WHERE id = {}", exported)), "<null>");
}

// A damaged row must still be found and returned, with the unreadable parts replaced one by one.
// Data that does not parse becomes a JSON null, and notes that do not parse read as if none had
// been saved.
TEST_F(DbDocuments, UnreadableStoredJsonIsNoError)
{
    auto job = insert_job("Engineer");
    ASSERT_TRUE(db().save_resume(job, "clean", json::Json::object(), std::nullopt));
    ASSERT_TRUE(
        db().save_cover_letter(job, "clean", json::Json::object(), json::Json::object(), std::nullopt));
    // Breaks the JSON and the time stamp together, so one read has to cope with both.
    execute("UPDATE resume_version SET data = '{broken', created_at = 'yesterday'");
    execute("UPDATE cover_letter SET data = '', notes = 'not json'");

    auto before = Timestamp::now();
    auto resume = db().latest_resume(job).value();
    ASSERT_TRUE(resume);
    EXPECT_TRUE(resume->data.is_null());
    // "yesterday" is no time stamp, so the read puts the current time in its place; that is why it
    // cannot be earlier than the clock reading taken before the call.
    EXPECT_GE(resume->created_at, before);

    auto letter = db().latest_cover_letter(job).value();
    ASSERT_TRUE(letter);
    EXPECT_TRUE(letter->data.is_null());
    EXPECT_EQ(letter->notes, std::nullopt);
}
