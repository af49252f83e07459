/*
 * Exercises the job side of the store: merging scanned postings, listing and ranking, reading one
 * job, moving its status and bounding its description. Most tests write through the store and look
 * at the rows over a raw connection, or damage rows there and check how the store reads them. The
 * list gets the heaviest checks: random databases are queried both through the store and by one
 * plain reference statement, and the rows must agree in content and order. The reference runs with
 * the later indexes dropped inside an open transaction, which is rolled back so that the store
 * keeps its indexes. Random data comes from fixed seeds and is committed before the store reads
 * it.
 */
#include <algorithm>
#include <map>
#include <random>

#include <kestrune_core/dedup.hpp>
#include <kestrune_core/unicode.hpp>

#include "db_fixture.hpp"

using namespace kestrune_core;
using kestrune_test::StoreTest;
using models::JobDraft;
using models::JobFilter;
using status::Status;

namespace {

// A complete posting in which tests change only what they are about. The description is not empty,
// which matters because the store fills in a fetched description only where none is stored.
JobDraft draft(std::string company, std::string title, std::string url)
{
    JobDraft job;
    job.url = std::move(url);
    job.source = "greenhouse";
    job.board = "acme";
    job.company = std::move(company);
    job.title = std::move(title);
    job.location = "Berlin";
    job.description = "Build things.";
    return job;
}

Timestamp at(char const* text)
{
    return Timestamp::parse_rfc3339(text).value();
}

// Adds the shortcuts the job tests share to the store fixture: the id of a lone job, the ids of a
// filtered list, and an evaluation with a chosen time.
class DbJobs : public StoreTest {
protected:
    // Reads the first row's id through the integer query helper, so it is meaningful only while
    // the table holds exactly one job.
    std::int64_t only_id() const { return count("SELECT id FROM job"); }

    std::vector<std::int64_t> listed(JobFilter const& filter) const
    {
        auto jobs = db().list_jobs(filter);
        // A fatal assertion cannot be used in a function that returns a value. A failed listing is
        // therefore recorded here and answered as an empty list, which keeps the result from being
        // read when it holds an error.
        EXPECT_TRUE(jobs) << jobs.error().message;
        std::vector<std::int64_t> ids;
        if (jobs) {
            for (auto const& job : *jobs)
                ids.push_back(job.id);
        }
        return ids;
    }

    // Saves an evaluation through the store and then overwrites its time with raw SQL, because the
    // tests need chosen and even equal times to see which evaluation counts as the newest. A
    // missing score stands for a failed gate and gets the band "Ineligible".
    void evaluate(std::int64_t job, std::optional<double> score, char const* created_at) const
    {
        auto id = db().save_evaluation(
            job, 1, score, score ? "Good Fit" : "Ineligible", json::Json::object(), "m", 1, 1);
        ASSERT_TRUE(id) << id.error().message;
        execute(fmt::format("UPDATE evaluation SET created_at = '{}' WHERE id = {}", created_at, *id));
    }
};

} // namespace

TEST_F(DbJobs, UpsertInsertsNewPostingsWithTheirFirstHistoryRow)
{
    // The link carries a tracking parameter so that the link as given and its canonical form are
    // stored and checked as two separate columns.
    auto posting
        = draft("Acme", "Backend Engineer", "https://boards.greenhouse.io/acme/jobs/123?utm_source=x");
    posting.external_id = "123";
    posting.remote = true;
    posting.employment_type = "Full-time";
    posting.department = "Platform";
    posting.salary = models::Salary { 70000.0, 90000.0, "EUR", "year" };
    // A time with an offset is stored in UTC: 08:00 at +01:00 is expected as 07:00 at +00:00.
    // Sorting the column as text relies on such a common form.
    posting.posted_at = at("2026-02-01T08:00:00+01:00");

    auto before = Timestamp::now();
    auto counts = db().upsert_jobs({ posting }).value();
    // The first number counts inserted rows, the second those merged into a row that already
    // existed.
    EXPECT_EQ(counts, (db::UpsertCounts { 1, 0 }));

    auto job = db().get_job(only_id()).value();
    EXPECT_EQ(job.dedup_key, dedup::job_key(posting.company, posting.title, posting.url));
    EXPECT_EQ(text("SELECT canonical_url FROM job"), dedup::canonical_url(posting.url));
    EXPECT_EQ(job.url, posting.url);
    EXPECT_EQ(job.source, "greenhouse");
    EXPECT_EQ(job.board, "acme");
    EXPECT_EQ(text("SELECT external_id FROM job"), "123");
    EXPECT_EQ(job.company, "Acme");
    EXPECT_EQ(job.title, "Backend Engineer");
    EXPECT_EQ(job.location, "Berlin");
    EXPECT_TRUE(job.remote);
    EXPECT_EQ(job.employment_type, "Full-time");
    EXPECT_EQ(job.department, "Platform");
    EXPECT_EQ(job.description, "Build things.");
    EXPECT_EQ(job.salary, posting.salary);
    EXPECT_EQ(job.posted_at, posting.posted_at);
    EXPECT_EQ(text("SELECT posted_at FROM job"), "2026-02-01T07:00:00+00:00");
    EXPECT_GE(job.first_seen_at, before);
    EXPECT_EQ(job.last_seen_at, job.first_seen_at);
    EXPECT_EQ(job.status_at, job.first_seen_at);
    EXPECT_EQ(job.liveness, "active");
    EXPECT_EQ(job.status, Status::New);
    EXPECT_FALSE(job.starred);
    EXPECT_EQ(job.notes, "");
    EXPECT_EQ(job.score, std::nullopt);
    EXPECT_EQ(job.band, std::nullopt);

    // The first history row has no previous status. COALESCE is needed because joining a NULL with
    // || would make the whole text NULL.
    EXPECT_EQ(
        text("SELECT COALESCE(from_status, 'NULL') || '>' || to_status || '|' || note FROM status_event"),
        "NULL>new|");
    // The history row and the job must carry the very same time, which holds when one clock
    // reading serves the whole insert.
    EXPECT_EQ(text("SELECT at FROM status_event"), text("SELECT first_seen_at FROM job"));
}

// A draft belongs to a stored job if either its key or its canonical link matches. The steps below
// try both routes in turn, and the final counts show that neither a changed title nor a changed
// link made another row.
TEST_F(DbJobs, UpsertMergesDuplicatesByKeyOrCanonicalLink)
{
    auto posting = draft("Acme", "Backend Engineer", "https://boards.greenhouse.io/acme/jobs/123");
    // The same posting twice in one batch is one row.
    EXPECT_EQ(db().upsert_jobs({ posting, posting }).value(), (db::UpsertCounts { 1, 1 }));
    EXPECT_EQ(count("SELECT COUNT(*) FROM job"), 1);

    // Read while the table still holds one job; the second posting added further down would make
    // the helper ambiguous.
    auto id = only_id();
    ASSERT_TRUE(db().set_status(id, Status::Applied, ""));
    ASSERT_TRUE(db().set_starred(id, true));
    ASSERT_TRUE(db().set_notes(id, "Talked to Jo."));
    auto first = db().get_job(id).value();

    // A second scan of the board refreshes and keeps what the user did.
    auto other = draft("Acme", "Frontend Engineer", "https://boards.greenhouse.io/acme/jobs/456");
    // Run twice on purpose. The first batch has one known and one new posting and counts 1 and 1,
    // the second finds both and counts 0 and 2.
    EXPECT_EQ(db().upsert_jobs({ posting, other }).value(), (db::UpsertCounts { 1, 1 }));
    EXPECT_EQ(db().upsert_jobs({ posting, other }).value(), (db::UpsertCounts { 0, 2 }));
    auto again = db().get_job(id).value();
    EXPECT_EQ(again.status, Status::Applied);
    EXPECT_TRUE(again.starred);
    EXPECT_EQ(again.notes, "Talked to Jo.");
    EXPECT_EQ(again.status_at, first.status_at);
    EXPECT_EQ(again.first_seen_at, first.first_seen_at);
    // The scan moves the last sighting forward, while the first sighting and the status time must
    // stay as they were.
    EXPECT_GT(again.last_seen_at, first.last_seen_at);

    // A renamed posting under the same link updates the stored job and keeps its title and key.
    auto renamed = posting;
    renamed.title = "Senior Backend Engineer";
    EXPECT_EQ(db().upsert_jobs({ renamed }).value(), (db::UpsertCounts { 0, 1 }));
    EXPECT_EQ(db().get_job(id).value().title, "Backend Engineer");
    EXPECT_EQ(db().get_job(id).value().dedup_key, first.dedup_key);

    // The same company and title under another link matches by key and keeps the stored link.
    auto moved = posting;
    moved.url = "https://careers.acme.example/backend-engineer";
    EXPECT_EQ(db().upsert_jobs({ moved }).value(), (db::UpsertCounts { 0, 1 }));
    EXPECT_EQ(db().get_job(id).value().url, posting.url);
    EXPECT_EQ(count("SELECT COUNT(*) FROM job"), 2);
    // Two jobs, two opening history rows: merging a posting writes no history of its own.
    EXPECT_EQ(count("SELECT COUNT(*) FROM status_event WHERE from_status IS NULL"), 2);
}

TEST_F(DbJobs, UpsertSkipsDraftsWithoutLinkOrTitle)
{
    struct Case {
        char const* url;
        char const* title;
    };
    // White space counts as missing, in the link as well as in the title. The last link consists
    // of one multi-byte character that is trimmed like the ASCII blanks, so a check for spaces and
    // tabs alone would let it through.
    Case const cases[] = { { "", "Engineer" }, { "   ", "Engineer" }, { "https://acme.example/1", "" },
        { "https://acme.example/2", " \t\n" }, { "\xe2\x80\x83", "Engineer" } };
    std::vector<JobDraft> drafts;
    for (auto const& c : cases)
        drafts.push_back(draft("Acme", c.title, c.url));
    // Skipped drafts are no error and appear in neither count.
    EXPECT_EQ(db().upsert_jobs(drafts).value(), (db::UpsertCounts { 0, 0 }));
    EXPECT_EQ(count("SELECT COUNT(*) FROM job"), 0);
}

// A rescan does not simply overwrite the row: some columns take the new value, some take it only
// if it says something, some are filled once, and some never change after the insert. Each group
// is checked below.
TEST_F(DbJobs, UpsertMergesEachColumnByItsRule)
{
    auto stored = draft("Acme", "Engineer", "https://acme.example/jobs/1");
    stored.description = "The original text.";
    stored.salary = models::Salary { 50000.0, 60000.0, "EUR", "year" };
    stored.posted_at = at("2026-01-10T00:00:00Z");
    ASSERT_TRUE(db().upsert_jobs({ stored }));
    auto id = only_id();

    // Changes all but the link, company and title, so the draft still finds its row and each
    // remaining column shows its own rule.
    auto rescan = stored;
    rescan.location = "";
    rescan.remote = true;
    rescan.description = "";
    rescan.salary = models::Salary { 55000.0, std::nullopt, std::nullopt, "month" };
    rescan.posted_at = at("2026-02-10T00:00:00Z");
    rescan.employment_type = "Contract";
    rescan.department = "R&D";
    rescan.source = "lever";
    rescan.board = "other";
    ASSERT_TRUE(db().upsert_jobs({ rescan }));

    auto job = db().get_job(id).value();
    // An empty location does replace the stored one, unlike an empty description, which keeps the
    // old text.
    EXPECT_EQ(job.location, "");
    EXPECT_TRUE(job.remote);
    EXPECT_EQ(job.description, "The original text.");
    // The salary is merged part by part. The draft brings 55000, no upper amount, no currency and
    // "month"; over 50000, 60000, EUR and "year" that gives 55000, 60000, EUR and "month".
    EXPECT_EQ(job.salary, (models::Salary { 55000.0, 60000.0, "EUR", "month" }));
    EXPECT_EQ(job.posted_at, at("2026-01-10T00:00:00Z"));
    // Employment type and department stay empty although the rescan brings both: they are written
    // at the insert and not by a merge. Source and board keep their first values in the same way.
    EXPECT_EQ(job.employment_type, std::nullopt);
    EXPECT_EQ(job.department, std::nullopt);
    EXPECT_EQ(job.source, "greenhouse");
    EXPECT_EQ(job.board, "acme");

    // A description of spaces is a description; a missing posting date is filled in once; a draft
    // without a salary keeps the stored one.
    execute("UPDATE job SET posted_at = NULL");
    rescan.description = "   ";
    rescan.salary.reset();
    ASSERT_TRUE(db().upsert_jobs({ rescan }));
    job = db().get_job(id).value();
    EXPECT_EQ(job.description, "   ");
    EXPECT_EQ(job.posted_at, at("2026-02-10T00:00:00Z"));
    EXPECT_EQ(job.salary, (models::Salary { 55000.0, 60000.0, "EUR", "month" }));
    EXPECT_EQ(job.liveness, "active");
}

TEST_F(DbJobs, AFailingStatementUndoesTheWholeBatch)
{
    ASSERT_TRUE(db().upsert_jobs({ draft("Acme", "Kept", "https://acme.example/kept") }));
    auto kept = db().get_job(only_id()).value();
    // A trigger stands in for a failure the engine reports halfway through a batch.
    execute("CREATE TRIGGER refuse BEFORE INSERT ON job WHEN NEW.title = 'Boom' BEGIN SELECT RAISE(ABORT, "
            "'disk on fire'); END");

    // The order of the batch is the test: an update of a known job, a good insert, then the insert
    // the trigger refuses. RAISE(ABORT) takes back only its own statement, so undoing the first
    // two needs the store to roll back its whole transaction.
    auto failed = db().upsert_jobs({ draft("Acme", "Kept", "https://acme.example/kept"),
        draft("Acme", "First", "https://acme.example/first"),
        draft("Acme", "Boom", "https://acme.example/boom") });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "disk on fire");
    EXPECT_EQ(count("SELECT COUNT(*) FROM job"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM status_event"), 1);
    // The update that came before the failure is undone too: the last sighting still has its old
    // value.
    EXPECT_EQ(db().get_job(kept.id).value().last_seen_at, kept.last_seen_at);

    // The connection that failed serves the next call normally.
    EXPECT_EQ(db().upsert_jobs({ draft("Acme", "First", "https://acme.example/first") }).value(),
        (db::UpsertCounts { 1, 0 }));
}

TEST_F(DbJobs, ListFiltersAndRanks)
{
    // Adds a job through the store and then sets its place and dates by raw SQL. A null posting
    // date becomes the bare word NULL, while a given one is put in quotes.
    auto add = [&](char const* title, char const* company, char const* location, char const* posted,
                   char const* first_seen) -> std::int64_t {
        EXPECT_TRUE(
            db().upsert_jobs({ draft(company, title, fmt::format("https://jobs.example/{}", title)) }));
        // The newest row has the highest id, as nothing is deleted in this test.
        auto id = count("SELECT MAX(id) FROM job");
        execute(
            fmt::format("UPDATE job SET location = '{}', posted_at = {}, first_seen_at = '{}' WHERE id = {}",
                location, posted ? fmt::format("'{}'", posted) : "NULL", first_seen, id));
        return id;
    };
    auto top
        = add("Staff Engineer", "Acme", "Berlin", "2026-01-01T00:00:00+00:00", "2026-01-05T00:00:00+00:00");
    auto scored_low
        = add("Data Analyst", "Globex", "Remote", "2026-01-02T00:00:00+00:00", "2026-01-05T00:00:00+00:00");
    auto gated = add(
        "100% Remote Dev", "Initech", "Lisbon", "2026-01-03T00:00:00+00:00", "2026-01-05T00:00:00+00:00");
    auto recent = add("snake_case Wrangler", "Hooli", "Paris", nullptr, "2026-01-09T00:00:00+00:00");
    auto older = add(
        "Back\\slash Porter", "Umbrella", "Rome", "2026-01-04T00:00:00+00:00", "2026-01-04T00:00:00+00:00");

    evaluate(top, 91.0, "2026-01-06T00:00:00+00:00");
    evaluate(scored_low, 40.0, "2026-01-06T00:00:00+00:00");
    // The newest evaluation decides: an older score does not count once a gate failed.
    evaluate(gated, 99.0, "2026-01-06T00:00:00+00:00");
    evaluate(gated, std::nullopt, "2026-01-07T00:00:00+00:00");
    ASSERT_TRUE(db().set_status(scored_low, Status::Applied, ""));
    ASSERT_TRUE(db().set_starred(older, true));
    execute(fmt::format("UPDATE job SET remote = 1 WHERE id IN ({}, {})", scored_low, gated));

    // Makes a filter from the defaults by applying one change, so each case below shows just the
    // fields it is about.
    auto filter = [](auto change) {
        JobFilter filter;
        change(filter);
        return filter;
    };
    struct Case {
        char const* name;
        JobFilter filter;
        std::vector<std::int64_t> ids;
    };
    // The base order follows from the data above: 91 and 40 come first by score. The other three
    // have no score that counts and rank by date: 9 January for the job without a posting date,
    // whose first sighting stands in, then 4 January, then 3 January for the gated one.
    std::vector<Case> const cases = {
        // Scored first by score, then the rest by posting date or first sight, newest first.
        { "everything", {}, { top, scored_low, recent, older, gated } },
        { "empty statuses", filter([](JobFilter& f) { f.statuses = std::vector<Status> {}; }),
            { top, scored_low, recent, older, gated } },
        { "statuses", filter([](JobFilter& f) {
             // The same status twice must not list a job twice or upset the placeholders of the
             // query.
             f.statuses = std::vector<Status> { Status::Applied, Status::Applied };
         }),
            { scored_low } },
        { "two statuses", filter([](JobFilter& f) {
             // No job has an offer, so the filter is answered by the four new ones; the applied
             // job is left out.
             f.statuses = std::vector<Status> { Status::New, Status::Offer };
         }),
            { top, recent, older, gated } },
        { "blank query", filter([](JobFilter& f) { f.query = "  \t"; }),
            { top, scored_low, recent, older, gated } },
        { "ascii case", filter([](JobFilter& f) { f.query = "ENGINEER"; }), { top } },
        { "company", filter([](JobFilter& f) { f.query = " globex "; }), { scored_low } },
        { "location", filter([](JobFilter& f) { f.query = "lisb"; }), { gated } },
        { "percent", filter([](JobFilter& f) { f.query = "0%"; }), { gated } },
        { "lone percent", filter([](JobFilter& f) { f.query = "%"; }), { gated } },
        { "underscore", filter([](JobFilter& f) { f.query = "e_c"; }), { recent } },
        { "lone underscore", filter([](JobFilter& f) { f.query = "_"; }), { recent } },
        { "backslash", filter([](JobFilter& f) { f.query = "k\\s"; }), { older } },
        { "quote", filter([](JobFilter& f) { f.query = "' OR 1=1 --"; }), {} },
        { "remote", filter([](JobFilter& f) { f.remote_only = true; }), { scored_low, gated } },
        { "starred", filter([](JobFilter& f) { f.starred_only = true; }), { older } },
        { "min score", filter([](JobFilter& f) { f.min_score = 50.0; }), { top } },
        { "min score zero", filter([](JobFilter& f) { f.min_score = 0.0; }), { top, scored_low } },
        { "limit", filter([](JobFilter& f) { f.limit = 2; }), { top, scored_low } },
        { "limit zero", filter([](JobFilter& f) { f.limit = 0; }), {} },
        { "negative limit", filter([](JobFilter& f) { f.limit = -1; }),
            { top, scored_low, recent, older, gated } },
        { "combined", filter([](JobFilter& f) {
             // All conditions must hold together. The gated job is remote and contains an "e" but
             // has no score, and the best job has a score but is not remote, which leaves the one
             // with 40.
             f.query = "e";
             f.remote_only = true;
             f.min_score = 10.0;
         }),
            { scored_low } },
    };
    // Does not stop at a failing case; the name in the message tells which filters went wrong.
    for (auto const& c : cases)
        EXPECT_EQ(listed(c.filter), c.ids) << c.name;

    auto jobs = db().list_jobs({}).value();
    EXPECT_EQ(jobs[0].score, 91.0);
    EXPECT_EQ(jobs[0].band, "Good Fit");
    EXPECT_EQ(jobs[0].company, "Acme");
    EXPECT_EQ(jobs[0].source, "greenhouse");
    EXPECT_EQ(jobs[0].url, "https://jobs.example/Staff Engineer");
    EXPECT_EQ(jobs[0].posted_at, at("2026-01-01T00:00:00Z"));
    EXPECT_EQ(jobs[1].status, Status::Applied);
    // The gated job keeps its band although its newest evaluation has no score: score and band are
    // both taken from that evaluation, not from the older one with 99.
    EXPECT_EQ(jobs[4].score, std::nullopt);
    EXPECT_EQ(jobs[4].band, "Ineligible");
}

TEST_F(DbJobs, ListReturnsAtMost500RowsUnlessAsked)
{
    // One row more than the default limit, so the cut at 500 and the larger explicit limit of 600
    // give different sizes.
    std::vector<JobDraft> drafts;
    for (int i = 0; i < 501; ++i)
        drafts.push_back(draft("Acme", fmt::format("Role {}", i), fmt::format("https://acme.example/{}", i)));
    EXPECT_EQ(db().upsert_jobs(drafts).value(), (db::UpsertCounts { 501, 0 }));
    EXPECT_EQ(listed({}).size(), 500u);
    JobFilter more;
    more.limit = 600;
    EXPECT_EQ(listed(more).size(), 501u);
}

// The list as one statement that ranks every matching job, for reference: the list reads along its
// own indexes, and must return the same rows in the same order, ties included.
std::vector<std::string> listed_by_the_single_statement(SQLite::Database& database, JobFilter const& filter)
{
    // The inner query picks one evaluation per job, the newest by time and then by id. The LEFT
    // JOIN keeps jobs without any, with NULL for score and band. "WHERE 1 = 1" lets each condition
    // that follows begin with AND.
    std::string sql
        = "SELECT j.id, ev.score, ev.band FROM job j LEFT JOIN (SELECT e.job_id, e.score, e.band FROM "
          "evaluation e WHERE e.id = (SELECT id FROM evaluation WHERE job_id = e.job_id ORDER BY created_at "
          "DESC, id DESC LIMIT 1)) ev ON ev.job_id = j.id WHERE 1 = 1";
    // Repeated statuses are reduced to one each, because the number of placeholders and the number
    // of values bound later both come from this list.
    std::vector<std::string> statuses;
    for (auto status : filter.statuses.value_or(std::vector<Status> {})) {
        if (std::find(statuses.begin(), statuses.end(), status.as_str()) == statuses.end())
            statuses.emplace_back(status.as_str());
    }
    if (!statuses.empty()) {
        sql += " AND j.status IN (";
        for (std::size_t i = 0; i < statuses.size(); ++i)
            sql += i == 0 ? "?" : ", ?";
        sql += ")";
    }
    // Stays empty when there is no query or a blank one, and the binding below uses that as its
    // sign to skip the three text parameters.
    std::string pattern;
    if (filter.query && !unicode::trim(*filter.query).empty()) {
        pattern = "%";
        // Escapes the characters that LIKE would treat as wildcards, and the escape character
        // itself. The query "0%" becomes %0\%% and so finds a literal percent sign after a zero.
        for (char c : unicode::trim(*filter.query)) {
            if (c == '\\' || c == '%' || c == '_')
                pattern += '\\';
            pattern += c;
        }
        pattern += '%';
        sql += " AND (j.title LIKE ? ESCAPE '\\' OR j.company LIKE ? ESCAPE '\\' OR j.location LIKE ? ESCAPE "
               "'\\')";
    }
    if (filter.remote_only)
        sql += " AND j.remote = 1";
    if (filter.starred_only)
        sql += " AND j.starred = 1";
    // Comparing a NULL score gives NULL, so jobs without a score drop out here, even at a minimum
    // of 0.
    if (filter.min_score)
        sql += " AND ev.score >= ?";
    // "IS NULL" is 0 for scored jobs and 1 for the rest, which puts the scored ones first. No last
    // tie-break is named, so the order of equal rows comes from how SQLite walks the tables, and
    // that is the order the store's list is held to.
    sql += " ORDER BY ev.score IS NULL, ev.score DESC, COALESCE(j.posted_at, j.first_seen_at) DESC LIMIT ?";

    SQLite::Statement query { database, sql };
    // The parameters are numbered in the order in which the conditions were appended: statuses,
    // three times the pattern, the minimum score, the limit. A condition added above needs its
    // binding at the same place here.
    int index = 0;
    for (auto const& status : statuses)
        query.bind(++index, status);
    if (!pattern.empty()) {
        for (int i = 0; i < 3; ++i)
            query.bind(++index, pattern);
    }
    if (filter.min_score)
        query.bind(++index, *filter.min_score);
    // A negative limit means no limit to SQLite, and 0 gives no rows, so both can be passed on as
    // they are.
    query.bind(++index, static_cast<std::int64_t>(filter.limit.value_or(JobFilter::default_limit)));
    std::vector<std::string> rows;
    while (query.executeStep()) {
        auto score = query.getColumn(1);
        auto band = query.getColumn(2);
        // Each row becomes "id score band" with a dash for NULL, the same form that as_rows gives
        // the store's answer, so a difference can be read directly in the failure message.
        rows.push_back(fmt::format("{} {} {}", query.getColumn(0).getInt64(),
            score.isNull() ? "-" : fmt::format("{}", score.getDouble()),
            band.isNull() ? "-" : band.getString()));
    }
    return rows;
}

// A job row with every column the list filters and ranks on.
constexpr char const* insert_listed_job_sql
    = "INSERT INTO job (dedup_key, url, canonical_url, source, company, title, location, remote, posted_at, "
      "first_seen_at, last_seen_at, status, status_at, starred) VALUES (?, ?, ?, 'manual', ?, ?, ?, ?, ?, ?, "
      "?, ?, ?, ?)";

// Drops the indexes added since the single statement was written, inside a transaction that the caller
// rolls back, so the statement runs over the schema it was written for.
void meet_the_first_schema(SQLite::Database& database)
{
    // The transaction stays open when this returns. Other connections keep seeing the committed
    // schema with its indexes, so the store can be queried normally while this connection plans
    // without them. The dropped names must all exist, since a DROP INDEX without IF EXISTS fails
    // for an unknown one.
    database.exec("BEGIN");
    database.exec("DROP INDEX evaluation_newest_idx; DROP INDEX evaluation_usage_idx; DROP INDEX "
                  "ai_call_usage_idx; DROP INDEX job_list_idx; DROP INDEX job_pick_idx; DROP INDEX "
                  "job_status_list_idx");
}

// The list's rows in the form the single statement's are compared in.
std::vector<std::string> as_rows(std::vector<models::JobSummary> const& jobs)
{
    std::vector<std::string> rows;
    // The score goes through the same formatting as in the reference, so equal numbers give equal
    // text.
    for (auto const& job : jobs)
        rows.push_back(fmt::format(
            "{} {} {}", job.id, job.score ? fmt::format("{}", *job.score) : "-", job.band.value_or("-")));
    return rows;
}

// Evaluations of the first `jobs` jobs in an order unrelated to their ids, from few distinct scores and
// two time stamps, so many rows tie and the newest is often decided by id.
void add_evaluations(SQLite::Database& database, std::mt19937& random, int count, int jobs)
{
    // 55 is listed twice to make ties more likely, and the empty entry produces the failed gates.
    // The generator comes in by reference and continues the caller's sequence, so the order of
    // calls is part of what a seed reproduces.
    std::optional<double> const scores[] = { 40.0, 55.0, 55.0, 70.0, std::nullopt, 90.0 };
    char const* const times[] = { "2026-01-01T00:00:00+00:00", "2026-01-02T00:00:00+00:00" };
    SQLite::Statement evaluation { database,
        "INSERT INTO evaluation (job_id, profile_version, score, band, payload, model, created_at) VALUES "
        "(?, "
        "1, ?, ?, '{}', 'm', ?)" };
    for (int n = 0; n < count; ++n) {
        auto score = scores[random() % std::size(scores)];
        // Draws a job id from 1 to `jobs`, which relies on the jobs having been inserted into a
        // fresh table, where ids count up from 1.
        evaluation.bind(1, static_cast<std::int64_t>(1 + random() % jobs));
        // Binding without a value stores NULL. It has to be said each time, because a reset keeps
        // the earlier bindings and the last score would otherwise carry over.
        if (score)
            evaluation.bind(2, *score);
        else
            evaluation.bind(2);
        evaluation.bind(3, score ? "Good Fit" : "Ineligible");
        evaluation.bind(4, times[random() % 2]);
        evaluation.exec();
        evaluation.reset();
    }
}

TEST_F(DbJobs, ListReturnsWhatTheSingleStatementReturnedTiesIncluded)
{
    // Few distinct dates, scores and evaluation times, so most rows tie with others on every sort
    // key; statuses, flags and texts vary so each filter keeps a different part.
    char const* const dates[] = { "2026-01-01T00:00:00+00:00", "2026-01-02T00:00:00+00:00",
        "2026-01-02T00:00:00.5+00:00", "2026-01-03T00:00:00+00:00" };
    // The texts contain a percent sign, an underscore and a backslash, the characters that LIKE
    // queries have to escape.
    char const* const titles[]
        = { "Engineer", "Data Engineer", "100% Remote", "snake_case Dev", "Back\\slash", "Analyst" };
    char const* const statuses[] = { "new", "applied", "saved", "new", "interview", "evaluated" };
    // A fixed seed gives the same number sequence in each run, so a failing combination can be met
    // again.
    std::mt19937 random { 2026 };
    {
        auto database = raw();
        // One transaction for all rows saves a commit per insert and shows other connections
        // either nothing or the finished data.
        database.exec("BEGIN");
        SQLite::Statement job { database, insert_listed_job_sql };
        for (int i = 0; i < 160; ++i) {
            auto const link = fmt::format("https://jobs.example/{}", i);
            job.bind(1, fmt::format("key-{}", i));
            job.bind(2, link);
            job.bind(3, link);
            job.bind(4, i % 5 == 0 ? "Globex" : "Acme");
            job.bind(5, titles[random() % std::size(titles)]);
            job.bind(6, i % 4 == 0 ? "Remote" : "Berlin");
            job.bind(7, static_cast<int>(random() % 2));
            // About a third of the jobs have no posting date and are ranked by their first
            // sighting, which mixes both sources of the sort date in one list.
            if (random() % 3 == 0)
                job.bind(8);
            else
                job.bind(8, dates[random() % std::size(dates)]);
            // One date serves the first and last sighting and the status time. Dates are compared
            // as text, where the one with the fraction sorts after the same whole second because
            // "." comes after "+".
            auto const first_seen = dates[random() % std::size(dates)];
            job.bind(9, first_seen);
            job.bind(10, first_seen);
            job.bind(11, statuses[random() % std::size(statuses)]);
            job.bind(12, first_seen);
            job.bind(13, static_cast<int>(random() % 3 == 0));
            job.exec();
            job.reset();
        }
        // The 180 evaluations go to the first 120 of the 160 jobs, so several jobs get more than
        // one and at least the last 40 have none.
        add_evaluations(database, random, 180, 120);
        database.exec("COMMIT");
    }

    // No filter, an empty list, one status, and a list with a repeated status: the first two must
    // both mean all jobs.
    std::vector<std::optional<std::vector<Status>>> const status_filters
        = { std::nullopt, std::vector<Status> {}, std::vector<Status> { Status::New },
              std::vector<Status> { Status::Saved, Status::Applied, Status::Saved } };
    std::vector<std::optional<std::string>> const queries
        = { std::nullopt, " ", "engineer", "0%", "e_c", "k\\s", "GLOBEX", "nothing" };
    std::vector<std::optional<double>> const min_scores = { std::nullopt, 0.0, 55.0 };
    // No limit set, none, one, two small ones that are likely to cut within a group of ties, and
    // unlimited.
    std::vector<std::optional<std::int64_t>> const limits = { std::nullopt, 0, 1, 7, 25, -1 };

    // The single statement runs over the schema it was written for: the indexes added since are
    // dropped inside a transaction that is rolled back afterwards.
    auto database = raw();
    meet_the_first_schema(database);
    std::size_t compared = 0;
    // Combines all values with each other: 4 status filters, 8 queries, 4 flag settings, 3 scores
    // and 6 limits make 2304 filters.
    for (auto const& statuses_filter : status_filters)
        for (auto const& query : queries)
            for (int flags = 0; flags < 4; ++flags)
                for (auto min_score : min_scores)
                    for (auto limit : limits) {
                        JobFilter filter;
                        filter.statuses = statuses_filter;
                        filter.query = query;
                        // The two lowest bits of the counter are the two switches, so 0 to 3 runs
                        // through all their combinations.
                        filter.remote_only = (flags & 1) != 0;
                        filter.starred_only = (flags & 2) != 0;
                        filter.min_score = min_score;
                        filter.limit = limit;
                        // The store answers from a connection of its own and so still has the
                        // indexes that the reference connection has dropped.
                        auto jobs = db().list_jobs(filter);
                        ASSERT_TRUE(jobs) << jobs.error().message;
                        auto expected = listed_by_the_single_statement(database, filter);
                        ASSERT_EQ(as_rows(*jobs), expected)
                            << "statuses " << (statuses_filter ? statuses_filter->size() : 99) << ", query \""
                            << query.value_or("<none>") << "\", flags " << flags << ", min_score "
                            << min_score.value_or(-1) << ", limit " << limit.value_or(500);
                        // Adds up the rows seen, so that the check at the end can tell a real
                        // comparison from one of empty lists.
                        compared += expected.size();
                    }
    database.exec("ROLLBACK");
    // The fixture is only worth something when the filters keep rows.
    EXPECT_GT(compared, 10'000u);
}

// Each job row carries its newest evaluation for the list's ranking; whatever changes the evaluations
// (a new one, a score, band, time or job changed, one removed, a job removed with its evaluations), the
// list still answers what the single statement, which looks the newest evaluation up, answers.
TEST_F(DbJobs, TheListFollowsEachJobsNewestEvaluationThroughEveryChange)
{
    constexpr int jobs = 60;
    std::mt19937 random { 58 };
    {
        auto database = raw();
        database.exec("BEGIN");
        SQLite::Statement job { database, insert_listed_job_sql };
        // The jobs share company, place and dates and have no posting date. Those without a score
        // therefore all tie, and any slip in tracking the evaluations shows as a change of order.
        for (int i = 0; i < jobs; ++i) {
            auto const link = fmt::format("https://jobs.example/{}", i);
            job.bind(1, fmt::format("key-{}", i));
            job.bind(2, link);
            job.bind(3, link);
            job.bind(4, "Acme");
            job.bind(5, i % 2 == 0 ? "Engineer" : "Analyst");
            job.bind(6, "Berlin");
            job.bind(7, i % 3 == 0 ? 1 : 0);
            job.bind(8);
            job.bind(9, "2026-01-01T00:00:00+00:00");
            job.bind(10, "2026-01-01T00:00:00+00:00");
            job.bind(11, i % 4 == 0 ? "saved" : "new");
            job.bind(12, "2026-01-01T00:00:00+00:00");
            job.bind(13, 0);
            job.exec();
            job.reset();
        }
        add_evaluations(database, random, 90, jobs);
        database.exec("COMMIT");
    }
    // The first filter keeps its defaults. The others add a minimum score, a status, and a text
    // query with a small limit, so the ranking is checked in full and after filtering.
    std::vector<JobFilter> filters(4);
    filters[1].min_score = 50.0;
    filters[2].statuses = std::vector<Status> { Status::Saved };
    filters[3].query = "engineer";
    filters[3].limit = 9;
    // Opens its own connection each time and takes a name for the failure message. A failed
    // assertion leaves only this lambda; the open transaction then ends when the connection
    // closes, without dropping the indexes for good.
    auto compare = [&](char const* after) {
        auto database = raw();
        meet_the_first_schema(database);
        for (auto const& filter : filters) {
            auto listed = db().list_jobs(filter);
            ASSERT_TRUE(listed) << listed.error().message;
            ASSERT_EQ(as_rows(*listed), listed_by_the_single_statement(database, filter)) << after;
        }
        database.exec("ROLLBACK");
    };
    compare("the first evaluations");

    // All changes take a value as parameter 1 and an evaluation id as parameter 2. Those that do
    // not need the value still mention it in a condition that is true for a number, so one loop
    // can bind all of them alike. The last one gives an evaluation the highest id, which can make
    // it the newest among equal times.
    char const* const changes[] = {
        "UPDATE evaluation SET score = ? WHERE id = ?",
        "UPDATE evaluation SET band = 'Changed' WHERE id = ?2 AND ?1 IS NOT NULL",
        "UPDATE evaluation SET created_at = '2026-02-01T00:00:00+00:00' WHERE id = ?2 AND ?1 IS NOT NULL",
        "UPDATE evaluation SET job_id = CAST(?1 AS INTEGER) % 60 + 1 WHERE id = ?2",
        "DELETE FROM evaluation WHERE id = ?2 AND ?1 IS NOT NULL",
        "UPDATE evaluation SET id = (SELECT MAX(id) + 1 FROM evaluation) WHERE id = ?2 AND ?1 IS NOT NULL",
    };
    for (auto const* change : changes) {
        auto database = raw();
        database.exec("BEGIN");
        SQLite::Statement statement { database, change };
        for (int n = 0; n < 15; ++n) {
            statement.bind(1, static_cast<double>(random() % 100));
            // Picks among the ids of the first 90 evaluations. One that was deleted or renumbered
            // before matches no row, and the statement then changes nothing.
            statement.bind(2, static_cast<std::int64_t>(1 + random() % 90));
            statement.exec();
            statement.reset();
        }
        // New evaluations follow in the same transaction, so changes and inserts are checked in
        // combination and not only one at a time.
        add_evaluations(database, random, 5, jobs);
        database.exec("COMMIT");
        // Compares after the commit, as the store's connection could not see the changes before
        // it.
        compare(change);
    }
    {
        auto database = raw();
        database.exec("PRAGMA foreign_keys = ON");
        database.exec("DELETE FROM job WHERE id % 7 = 0");
    }
    compare("jobs removed with their evaluations");
}

// The text query reads the jobs through the text index where it can, or walks the ranked indexes
// when the text is common; either way it answers what reading every job with the query's LIKE
// answered, in the same order: over random queries taken from the stored texts in changed case, in
// ASCII and beyond, with the LIKE wildcards, the escape character and the index's own query syntax,
// also after jobs were renamed, moved, refreshed by a scan and removed.
TEST_F(DbJobs, TextQueriesAnswerWhatReadingEveryJobAnswered)
{
    // "Engineer" is in most titles, so its queries take the walk at small limits and the index at
    // large ones; the other pieces are rare.
    std::vector<std::string> const pieces = { "Engineer", "engineer", "ENGINEER", "Ingénieur", "INGÉNIEUR",
        "Straße", "STRASSE", "Zürich", "ZÜRICH", "Łódź", "ŁÓDŹ", "\u212Aelvin", "kelvin", "İzmir", "ızmir",
        "100%", "50_50", "a\\b", "\"q\"", "O'Neil", "🙂", "東京", "Data", "DATA", "Go", "QA", "x", "(EU)",
        "AND", "NEAR", "*" };
    // The empty separator glues pieces into one word and the others put them apart, so matches
    // also fall inside words and across their borders.
    std::vector<std::string> const separators = { " ", "", "-", ", ", "  " };
    char const* const dates[]
        = { "2026-01-01T00:00:00+00:00", "2026-01-02T00:00:00+00:00", "2026-01-03T00:00:00+00:00" };
    char const* const statuses[] = { "new", "new", "applied", "saved" };
    std::mt19937 random { 29 };
    // Answers a reference into the list. Where the list is a temporary, the result must be used up
    // in the same expression, as the callers below do.
    auto pick = [&](auto const& list) -> decltype(auto) { return list[random() % std::size(list)]; };
    // Joins up to `most` random pieces, possibly none, after an optional opening word. Without
    // that word the text can be empty, which the code that cuts queries out of it has to allow
    // for.
    auto text = [&](std::size_t most, bool engineer) {
        std::string out;
        if (engineer)
            out = pick(std::vector<std::string> { "Engineer", "engineer", "ENGINEER", "Senior Engineer" });
        for (std::size_t n = random() % (most + 1); n > 0; --n)
            out += (out.empty() ? "" : pick(separators)) + pick(pieces);
        return out;
    };

    constexpr int jobs = 2'600;
    {
        auto database = raw();
        database.exec("BEGIN");
        SQLite::Statement job { database, insert_listed_job_sql };
        for (int i = 0; i < jobs; ++i) {
            auto const link = fmt::format("https://jobs.example/{}", i);
            job.bind(1, fmt::format("key-{}", i));
            job.bind(2, link);
            job.bind(3, link);
            job.bind(4, text(2, false) + fmt::format(" {}", i % 97));
            // Nine titles in ten begin with some form of "Engineer", which makes that word common
            // enough for the walk along the ranking to be worthwhile.
            job.bind(5, text(3, random() % 10 < 9));
            job.bind(6, text(2, false));
            job.bind(7, static_cast<int>(random() % 2));
            if (random() % 3 == 0)
                job.bind(8);
            else
                job.bind(8, pick(dates));
            auto const first_seen = pick(dates);
            job.bind(9, first_seen);
            job.bind(10, first_seen);
            job.bind(11, pick(statuses));
            job.bind(12, first_seen);
            job.bind(13, static_cast<int>(random() % 4 == 0));
            job.exec();
            job.reset();
        }
        // 1300 evaluations spread over 2600 jobs leave at least half of them without a score.
        add_evaluations(database, random, jobs / 2, jobs);
        database.exec("COMMIT");
    }

    // Queries: pieces of stored texts, cut at characters, in changed case; random strings; and texts
    // that mean something to LIKE or to the index's query syntax.
    std::map<std::string, std::string> const other_case
        = { { "é", "É" }, { "É", "é" }, { "ü", "Ü" }, { "Ü", "ü" }, { "ß", "ẞ" }, { "ł", "Ł" }, { "Ł", "ł" },
              { "ó", "Ó" }, { "ź", "Ź" }, { "İ", "i" }, { "ı", "I" }, { "\u212A", "K" } };
    // Splits UTF-8 text into characters, so that a query is never cut in the middle of one. The
    // text must begin with the first byte of a character, as there is otherwise no entry to append
    // to.
    auto code_points = [](std::string const& value) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // Continuation bytes have the form 10xxxxxx. Any other byte begins a new entry, so a
            // two-byte letter stays one entry of two bytes.
            if ((static_cast<unsigned char>(value[i]) & 0xC0) != 0x80)
                out.emplace_back();
            out.back() += value[i];
        }
        return out;
    };
    auto stored_texts = [&] {
        std::vector<std::string> out;
        auto database = raw();
        // This order comes from SQLite's own random function and not from the seeded generator, so
        // the sample differs between runs. The failure message prints the query for that reason
        // among others.
        SQLite::Statement rows { database, "SELECT title, company, location FROM job ORDER BY random()" };
        // Each row adds three texts, so the loop ends after 100 rows.
        while (rows.executeStep() && out.size() < 300) {
            for (int column = 0; column < 3; ++column)
                out.push_back(rows.getColumn(column).getString());
        }
        return out;
    };
    auto queries_from = [&](std::vector<std::string> const& texts) {
        // Texts with a meaning in the index's query language must be taken literally. Three
        // entries are built with an explicit length: one holds a zero byte, which would end a
        // plain literal, and two are not valid UTF-8.
        std::vector<std::string> queries
            = { "%", "_", "\\", "\"", "\"\"", "*", "eng*", "^Eng", "NEAR(a b)", "a OR b", "AND", "-x",
                  "title:eng", "{title}: x", "e_c", "0%", "a\\b", "' OR 1=1 --", std::string("gin\0eer", 7),
                  std::string("\xc3", 1), std::string("ing\xc3\xa9\xff", 6), "ü", "üri" };
        // Fills the list up to 110 with pieces of stored texts; the 15 random strings below bring
        // it to 125.
        while (queries.size() < 110) {
            auto const& from = texts[random() % texts.size()];
            auto characters = code_points(from);
            // An empty text has no position to start from, and the remainder by its size just
            // below would divide by zero.
            if (characters.empty())
                continue;
            auto const start = random() % characters.size();
            // The length is 1 to 8 characters but never beyond the end: with 10 characters and a
            // start at 7 it is 1 to 3.
            auto const length = 1 + random() % std::min<std::size_t>(8, characters.size() - start);
            std::string query;
            for (std::size_t i = start; i < start + length; ++i) {
                auto character = characters[i];
                // Each character is kept, raised, lowered or swapped by the table with equal
                // chance. The first three touch ASCII letters only, where LIKE ignores case.
                switch (random() % 4) {
                case 0:
                    break;
                case 1:
                    if (character.size() == 1)
                        character[0]
                            = static_cast<char>(std::toupper(static_cast<unsigned char>(character[0])));
                    break;
                case 2:
                    if (character.size() == 1)
                        character[0]
                            = static_cast<char>(std::tolower(static_cast<unsigned char>(character[0])));
                    break;
                default:
                    // SQLite's LIKE folds case for ASCII letters alone. A query that has É where
                    // the row has é must therefore not match, even if an index with wider folding
                    // offers the row.
                    if (auto found = other_case.find(character); found != other_case.end())
                        character = found->second;
                }
                query += character;
            }
            // About one query in eight gets blanks around it, which both sides trim before they
            // search.
            queries.push_back(random() % 8 == 0 ? " " + query + "\t" : query);
        }
        // Short strings of wildcards, quotes, syntax characters and a few letters, many of them
        // too short or too odd to be answered from an index.
        for (int n = 0; n < 15; ++n) {
            std::string query;
            for (auto length = 1 + random() % 5; length > 0; --length)
                query += pick(std::vector<std::string> {
                    "%", "_", "\\", "\"", "'", "*", ":", "(", "-", "e", "E", "n", "g", "ü", "ß", " " });
            queries.push_back(query);
        }
        return queries;
    };

    // Five filters per query: defaults, a small limit, a medium limit with a minimum score,
    // statuses with the remote switch, and no limit with the starred switch. The limits matter
    // because they influence which way the store reads.
    auto filters_for = [](std::string const& query) {
        std::vector<JobFilter> filters(5);
        for (auto& filter : filters)
            filter.query = query;
        filters[1].limit = 7;
        filters[2].limit = 40;
        filters[2].min_score = 50.0;
        filters[3].statuses = std::vector<Status> { Status::New, Status::Applied };
        filters[3].remote_only = true;
        filters[4].limit = -1;
        filters[4].starred_only = true;
        return filters;
    };
    auto compare = [&](std::vector<std::string> const& queries) {
        // The full read runs over the schema it was written for: the indexes added since are dropped
        // inside a transaction that is rolled back afterwards.
        auto database = raw();
        meet_the_first_schema(database);
        std::size_t compared = 0;
        for (auto const& query : queries) {
            for (auto const& filter : filters_for(query)) {
                // The store may read by index or by rank here, and the test does not ask which;
                // only the rows and their order have to agree with the reference.
                auto jobs = db().list_jobs(filter);
                ASSERT_TRUE(jobs) << jobs.error().message;
                auto expected = listed_by_the_single_statement(database, filter);
                ASSERT_EQ(as_rows(*jobs), expected)
                    << "query \"" << query << "\", limit " << filter.limit.value_or(500);
                compared += expected.size();
            }
        }
        database.exec("ROLLBACK");
        // The queries are only worth something when they keep rows.
        EXPECT_GT(compared, 20'000u);
    };

    compare(queries_from(stored_texts()));

    // Renamed, moved and removed jobs behind the store's back, and a scan that moves others.
    {
        auto database = raw();
        database.exec("BEGIN");
        SQLite::Statement rename { database, "UPDATE job SET title = ?, company = ? WHERE id = ?" };
        SQLite::Statement move { database, "UPDATE job SET location = ? WHERE id = ?" };
        // Ids are drawn with repetition and renames and moves draw separately, so some jobs change
        // several times and others in one text only. The index has to follow each step, not just
        // the first.
        for (int n = 0; n < 300; ++n) {
            rename.bind(1, text(3, random() % 2 == 0));
            rename.bind(2, text(2, false));
            rename.bind(3, static_cast<std::int64_t>(1 + random() % jobs));
            rename.exec();
            rename.reset();
            move.bind(1, text(2, false));
            move.bind(2, static_cast<std::int64_t>(1 + random() % jobs));
            move.exec();
            move.reset();
        }
        // Deleting rows tests the other direction: an index that kept their texts would offer jobs
        // that no longer exist.
        database.exec("DELETE FROM job WHERE id % 53 = 7");
        // The store writes next on another connection, and SQLite allows one writer at a time, so
        // this transaction has to end first.
        database.exec("COMMIT");
    }
    std::vector<JobDraft> seen_again;
    for (int i = 0; i < jobs; i += 11) {
        // The generated jobs have stored keys of the form "key-3" and other titles, so a draft can
        // reach one of them only by its link. The merge then changes the location and leaves title
        // and company alone.
        auto again = draft("any", "any", fmt::format("https://jobs.example/{}", i));
        again.location = text(2, false);
        seen_again.push_back(std::move(again));
    }
    ASSERT_TRUE(db().upsert_jobs(std::move(seen_again)));
    // The queries are drawn again from the changed texts; the earlier ones would mostly ask for
    // words from before the renames.
    compare(queries_from(stored_texts()));
}

TEST_F(DbJobs, GetJobReadsTheNewestEvaluationAndRefusesMissingIds)
{
    auto missing = db().get_job(42);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "job 42 not found");

    ASSERT_TRUE(db().upsert_jobs({ draft("Acme", "Engineer", "https://acme.example/1") }));
    auto id = only_id();
    // The first two evaluations share a time, so the later id wins and 75.5 is expected. The 99
    // was saved last but is dated a day earlier, which shows that time comes before id.
    evaluate(id, 60.0, "2026-01-06T00:00:00+00:00");
    evaluate(id, 75.5, "2026-01-06T00:00:00+00:00");
    evaluate(id, 99.0, "2026-01-05T00:00:00+00:00");
    auto job = db().get_job(id).value();
    EXPECT_EQ(job.score, 75.5);
    EXPECT_EQ(job.band, "Good Fit");

    // Stored texts the readers cannot interpret map to defined values.
    execute("UPDATE job SET status = 'Bookmarked', posted_at = 'last week', status_at = 'never'");
    // A status time that cannot be read becomes the current time when the job is read, hence the
    // lower bound taken here. An unreadable posting date becomes no date instead.
    auto before = Timestamp::now();
    job = db().get_job(id).value();
    EXPECT_EQ(job.status, Status::Saved);
    EXPECT_EQ(job.posted_at, std::nullopt);
    EXPECT_GE(job.status_at, before);
}

TEST_F(DbJobs, SetStatusWritesHistoryOnlyForARealChange)
{
    auto missing = db().set_status(7, Status::Applied, "");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "job 7 not found");

    ASSERT_TRUE(db().upsert_jobs({ draft("Acme", "Engineer", "https://acme.example/1") }));
    auto id = only_id();
    // A snooze is set by hand so the test can tell a real status change, which clears it, from a
    // repeated one, which must leave it.
    execute("UPDATE job SET follow_up_snooze = '2026-05-01'");
    auto before = db().get_job(id).value();

    // Setting the status a job already has succeeds without writing: no history row, no new status
    // time, and the note "again" is not kept.
    ASSERT_TRUE(db().set_status(id, Status::New, "again"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM status_event"), 1);
    EXPECT_EQ(db().get_job(id).value().status_at, before.status_at);
    EXPECT_EQ(text("SELECT follow_up_snooze FROM job"), "2026-05-01");

    // The previous text is recorded as it was stored, even when it is no status word.
    execute("UPDATE job SET status = 'Sent'");
    ASSERT_TRUE(db().set_status(id, Status::Interview, "phone screen booked"));
    auto after = db().get_job(id).value();
    EXPECT_EQ(after.status, Status::Interview);
    EXPECT_GT(after.status_at, before.status_at);
    EXPECT_EQ(text("SELECT follow_up_snooze FROM job"), "<null>");
    EXPECT_EQ(text("SELECT from_status || '>' || to_status || '|' || note FROM status_event ORDER BY id DESC "
                   "LIMIT 1"),
        "Sent>interview|phone screen booked");
    // Job and history row share one time, so the history can be matched with the current status.
    EXPECT_EQ(
        text("SELECT at FROM status_event ORDER BY id DESC LIMIT 1"), text("SELECT status_at FROM job"));
}

TEST_F(DbJobs, ConditionalStatusMoveLooksAtTheStatusInsideItsTransaction)
{
    // The statuses a job may be moved from. The check and the write belong to one transaction, so
    // a change made elsewhere cannot slip in between.
    Status const fresh[] = { Status::New, Status::Saved };
    auto missing = db().set_status_if(7, fresh, Status::Evaluated, "");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "job 7 not found");

    ASSERT_TRUE(db().upsert_jobs({ draft("Acme", "Engineer", "https://acme.example/1") }));
    auto id = only_id();
    execute("UPDATE job SET follow_up_snooze = '2026-05-01'");
    // The answer is true when the move was made and false when the status was not among the
    // allowed ones. An unknown job is an error, not false.
    EXPECT_EQ(db().set_status_if(id, fresh, Status::Evaluated, ""), true);
    EXPECT_EQ(db().get_job(id).value().status, Status::Evaluated);
    EXPECT_EQ(text("SELECT follow_up_snooze FROM job"), "<null>");
    EXPECT_EQ(text("SELECT from_status || '>' || to_status || '|' || note FROM status_event ORDER BY id DESC "
                   "LIMIT 1"),
        "new>evaluated|");

    // Already there, or moved on by someone else: nothing is written.
    EXPECT_EQ(db().set_status_if(id, fresh, Status::Evaluated, ""), false);
    ASSERT_TRUE(db().set_status(id, Status::Applied, ""));
    auto events = count("SELECT COUNT(*) FROM status_event");
    // The user's "applied" wins over a late automatic move: the call answers false and neither the
    // status nor the history changes.
    EXPECT_EQ(db().set_status_if(id, fresh, Status::Evaluated, ""), false);
    EXPECT_EQ(db().get_job(id).value().status, Status::Applied);
    EXPECT_EQ(count("SELECT COUNT(*) FROM status_event"), events);

    // A stored word the reader maps to saved counts as saved.
    execute("UPDATE job SET status = 'Bookmarked'");
    EXPECT_EQ(db().set_status_if(id, fresh, Status::Evaluated, ""), true);
    // The condition is tested on the status as it is read, but the history keeps the stored word.
    EXPECT_EQ(text("SELECT from_status FROM status_event ORDER BY id DESC LIMIT 1"), "Bookmarked");
}

TEST(BoundedDescription, CutsLongTextAtACharacterAndMarksIt)
{
    using db::bounded_description;
    using db::description_cut_mark;
    using db::max_description_bytes;
    struct Case {
        std::string text;
        bool cut;
    };
    // Two- and four-byte characters so that the cut falls inside one unless it backs up.
    std::string const wide = "\u00e9";
    std::string const emoji = "\U0001F600";
    // Repeats a whole unit until at least `bytes` are reached. The result may run over by part of
    // a unit but never ends inside a character.
    auto repeated = [](std::string const& unit, std::size_t bytes) {
        std::string text;
        while (text.size() < bytes)
            text += unit;
        return text;
    };
    // Text of exactly the limit stays whole, and one byte more is cut. The leading "x" in the last
    // case moves the four-byte characters to offsets 1, 5, 9 and so on, so the cut meets them at
    // another position than in the case before.
    Case const cases[] = {
        { "", false },
        { std::string(max_description_bytes, 'a'), false },
        { std::string(max_description_bytes + 1, 'a'), true },
        { repeated(wide, 5 << 20), true },
        { repeated(emoji, 5 << 20), true },
        { "x" + repeated(emoji, max_description_bytes + 8), true },
    };
    for (auto const& c : cases) {
        auto bounded = bounded_description(c.text);
        // The limit covers the mark as well, so the kept text has to be shorter than the limit by
        // at least the mark's length.
        EXPECT_LE(bounded.size(), max_description_bytes) << c.text.size();
        EXPECT_TRUE(unicode::is_valid_utf8(bounded)) << c.text.size();
        EXPECT_EQ(bounded.ends_with(description_cut_mark), c.cut) << c.text.size();
        // Uncut text must come back unchanged. For cut text, what stands before the mark must be a
        // true beginning of the original, with nothing replaced at the cut.
        if (!c.cut)
            EXPECT_EQ(bounded, c.text);
        else
            EXPECT_TRUE(c.text.starts_with(bounded.substr(0, bounded.size() - description_cut_mark.size())));
    }
}

// Every write of a description keeps the bound: a new posting, a rescan's fresh text and a fetched one.
TEST_F(DbJobs, StoredDescriptionsAreBounded)
{
    std::string const huge(5 << 20, 'w');
    auto fresh = draft("Acme", "Engineer", "https://acme.example/1");
    fresh.description = huge;
    // Stored without a description because set_description fills in a text only where none is
    // stored; otherwise the long text would not be written at all.
    auto empty = draft("Acme", "Designer", "https://acme.example/2");
    empty.description = "";
    ASSERT_TRUE(db().upsert_jobs({ fresh, empty }));
    auto engineer = count("SELECT id FROM job WHERE title = 'Engineer'");
    auto designer = count("SELECT id FROM job WHERE title = 'Designer'");
    EXPECT_EQ(db().get_job(engineer).value().description, db::bounded_description(huge));

    ASSERT_TRUE(db().set_description(designer, huge));
    EXPECT_EQ(db().get_job(designer).value().description, db::bounded_description(huge));

    auto rescan = draft("Acme", "Engineer", "https://acme.example/1");
    rescan.description = std::string(3 << 20, 'v');
    ASSERT_TRUE(db().upsert_jobs({ rescan }));
    // A rescan with text replaces the stored description, in contrast to one without, and the
    // replacement is bounded in the same way.
    EXPECT_EQ(db().get_job(engineer).value().description, db::bounded_description(rescan.description));
    // length() counts characters for text and bytes for a blob, so the cast is what makes this a
    // byte limit. One-byte letters can be cut at any place, so the longest description fills the
    // limit exactly.
    EXPECT_EQ(count("SELECT MAX(length(CAST(description AS BLOB))) FROM job"),
        static_cast<std::int64_t>(db::max_description_bytes));
}

TEST_F(DbJobs, SmallUpdatesAndCounts)
{
    EXPECT_TRUE(db().pipeline_counts().value().empty());
    // Unlike a status change, these small updates do not report an unknown id: no row matches and
    // the call succeeds.
    EXPECT_TRUE(db().set_starred(5, true));
    EXPECT_TRUE(db().set_notes(5, "nothing"));
    EXPECT_TRUE(db().set_description(5, "nothing"));

    auto empty = draft("Acme", "Engineer", "https://acme.example/1");
    empty.description = "";
    ASSERT_TRUE(db().upsert_jobs({ empty, draft("Acme", "Designer", "https://acme.example/2") }));
    auto id = count("SELECT id FROM job WHERE title = 'Engineer'");
    // The first text fills the empty description, and the second call succeeds but changes
    // nothing. A description that came with the posting is kept in the same way.
    ASSERT_TRUE(db().set_description(id, "Fetched later."));
    ASSERT_TRUE(db().set_description(id, "Fetched twice."));
    EXPECT_EQ(db().get_job(id).value().description, "Fetched later.");
    auto other = count("SELECT id FROM job WHERE title = 'Designer'");
    ASSERT_TRUE(db().set_description(other, "Replaced?"));
    EXPECT_EQ(db().get_job(other).value().description, "Build things.");

    ASSERT_TRUE(db().set_starred(id, true));
    EXPECT_TRUE(db().get_job(id).value().starred);
    ASSERT_TRUE(db().set_starred(id, false));
    EXPECT_FALSE(db().get_job(id).value().starred);

    // Each stored text is a group of its own, also when two read as one status.
    execute(fmt::format("UPDATE job SET status = 'bookmarked' WHERE id = {}", other));
    ASSERT_TRUE(db().set_status(id, Status::Saved, ""));
    // The rows are grouped by stored text, so "bookmarked" and "saved" come back as two entries of
    // one job each, though both read as the same status. A caller that wants one number per status
    // has to add them up.
    auto counts = db().pipeline_counts().value();
    ASSERT_EQ(counts.size(), 2u);
    for (auto const& row : counts) {
        EXPECT_EQ(row.status, Status::Saved);
        EXPECT_EQ(row.count, 1);
    }
}
