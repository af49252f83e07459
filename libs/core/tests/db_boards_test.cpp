/*
 * Checks how the store keeps followed boards and scan runs. The tests change rows through the
 * database calls and read them back through list_boards() or, for columns no call returns, through
 * raw SQL. Together they pin down what identifies a board, which run facts survive a later change,
 * and that removing a board leaves its jobs alone.
 */
#include "db_fixture.hpp"

using namespace kestrune_core;
using kestrune_test::StoreTest;

using DbBoards = StoreTest;

namespace {

// Returns a copy, so callers may pass the temporary list straight from list_boards(). ADD_FAILURE
// marks the test as failed without stopping it, so a missing id yields a default board and the
// later expectations still run.
models::Board board_with_id(std::vector<models::Board> const& boards, std::int64_t id)
{
    for (auto const& board : boards) {
        if (board.id == id)
            return board;
    }
    ADD_FAILURE() << "no board " << id;
    return {};
}

} // namespace

TEST_F(DbBoards, AddingAFollowedBoardAgainRenamesAndReEnablesIt)
{
    auto id = db().add_board("greenhouse", "acme", "Acme").value();
    // A good run followed by a failed one leaves both a count and an error on the row, so the
    // checks after the second add can show that neither is wiped.
    ASSERT_TRUE(db().record_board_run(id, 12, std::nullopt));
    ASSERT_TRUE(db().record_board_run(id, std::nullopt, "HTTP 500"));
    ASSERT_TRUE(db().set_board_enabled(id, false));
    auto before = board_with_id(db().list_boards().value(), id);
    EXPECT_FALSE(before.enabled);

    // Getting the same id back shows that the existing row was updated, not replaced.
    EXPECT_EQ(db().add_board("greenhouse", "acme", "Acme Corp").value(), id);
    auto after = board_with_id(db().list_boards().value(), id);
    EXPECT_EQ(after.company, "Acme Corp");
    EXPECT_TRUE(after.enabled);
    EXPECT_EQ(after.last_count, 12);
    EXPECT_EQ(after.last_error, "HTTP 500");
    EXPECT_EQ(after.last_run_at, before.last_run_at);

    // The pair is compared exactly: another provider or another letter case is another board.
    auto other_provider = db().add_board("lever", "acme", "Acme").value();
    auto other_case = db().add_board("greenhouse", "Acme", "Acme").value();
    EXPECT_NE(other_provider, id);
    EXPECT_NE(other_case, id);
    EXPECT_NE(other_case, other_provider);
    // The three are greenhouse/acme, lever/acme and greenhouse/Acme; the repeated add made no
    // fourth.
    EXPECT_EQ(db().list_boards().value().size(), 3u);
}

// A plain byte comparison would give Able, Bolt, Zeta, acme, since capitals sort before small
// letters. The paused board must be listed as well.
TEST_F(DbBoards, ListsEveryBoardByCompanyIgnoringAsciiCase)
{
    for (auto company : { "Bolt", "acme", "Able" })
        ASSERT_TRUE(db().add_board("lever", company, company));
    auto paused = db().add_board("lever", "zeta", "Zeta").value();
    ASSERT_TRUE(db().set_board_enabled(paused, false));

    std::vector<std::string> companies;
    auto boards = db().list_boards().value();
    for (auto const& board : boards)
        companies.push_back(board.company);
    EXPECT_EQ(companies, (std::vector<std::string> { "Able", "acme", "Bolt", "Zeta" }));
}

TEST_F(DbBoards, RecordsEachFetchOutcome)
{
    auto id = db().add_board("ashby", "acme", "Acme").value();
    auto fresh = board_with_id(db().list_boards().value(), id);
    EXPECT_FALSE(fresh.last_run_at);
    EXPECT_FALSE(fresh.last_count);
    EXPECT_FALSE(fresh.last_error);

    // The first two fields go into record_board_run, the last two are what the board must show
    // afterwards.
    struct Step {
        std::optional<std::int64_t> count;
        std::optional<std::string_view> error;
        std::optional<std::int64_t> shown_count;
        std::optional<std::string> shown_error;
    };
    // The steps run in order on one row. A failure without a count keeps the earlier 7 and sets
    // the error; the following success with 0 replaces the 7 and clears the error, so zero jobs
    // found is not treated as no count.
    Step const steps[] = {
        { 7, std::nullopt, 7, std::nullopt },
        { std::nullopt, "board not found", 7, "board not found" },
        { 0, std::nullopt, 0, std::nullopt },
    };
    std::optional<Timestamp> previous_run;
    for (auto const& step : steps) {
        auto before = Timestamp::now();
        ASSERT_TRUE(db().record_board_run(id, step.count, step.error));
        auto board = board_with_id(db().list_boards().value(), id);
        EXPECT_EQ(board.last_count, step.shown_count);
        EXPECT_EQ(board.last_error, step.shown_error);
        ASSERT_TRUE(board.last_run_at);
        // Compared with "at least", because two readings of the clock can be equal.
        EXPECT_GE(*board.last_run_at, before);
        if (previous_run) {
            EXPECT_GE(*board.last_run_at, *previous_run);
        }
        previous_run = board.last_run_at;
    }
}

TEST_F(DbBoards, RemovingABoardKeepsItsJobsAndIdsNeedNoRow)
{
    auto id = db().add_board("lever", "acme", "Acme").value();
    auto job = insert_job("Engineer", "applied");
    // Gives the job the same board name and some user data, so that a removal reaching into the
    // job table would show in the text read below.
    execute("UPDATE job SET board = 'acme', starred = 1, notes = 'call back'");
    ASSERT_TRUE(db().remove_board(id));
    EXPECT_TRUE(db().list_boards().value().empty());
    EXPECT_EQ(text(fmt::format("SELECT status || starred || notes FROM job WHERE id = {}", job)),
        "applied1call back");

    // Calls on an id without a row succeed and change nothing.
    EXPECT_TRUE(db().record_board_run(id, 3, std::nullopt));
    EXPECT_TRUE(db().set_board_enabled(id, true));
    EXPECT_TRUE(db().remove_board(id));
    EXPECT_TRUE(db().list_boards().value().empty());

    // Following it again starts a new row without run facts.
    auto again = db().add_board("lever", "acme", "Acme").value();
    // Looks at the run facts and not at the id, as nothing here requires the new row to have a
    // different one.
    auto board = board_with_id(db().list_boards().value(), again);
    EXPECT_FALSE(board.last_run_at);
    EXPECT_FALSE(board.last_count);
}

// The start must come back as the same instant, milliseconds included, with "Z" rewritten as
// "+00:00". The finish is the store's own clock reading, so it has to lie between the two readings
// taken around the call; storing it at a coarser precision could put it below the first.
TEST_F(DbBoards, AScanRunKeepsTheCallersStartAndTheTimeOfTheWrite)
{
    auto started = Timestamp::parse_rfc3339("2026-03-01T09:30:00.250Z").value();
    auto before = Timestamp::now();
    ASSERT_TRUE(db().record_scan_run(started, 5, 120, 17, 1));
    auto after = Timestamp::now();

    EXPECT_EQ(text("SELECT started_at FROM scan_run"), "2026-03-01T09:30:00.250+00:00");
    auto finished = Timestamp::parse_rfc3339(text("SELECT finished_at FROM scan_run")).value();
    EXPECT_GE(finished, before);
    EXPECT_LE(finished, after);
    EXPECT_EQ(text("SELECT boards || ',' || fetched || ',' || new_jobs || ',' || errors FROM scan_run"),
        "5,120,17,1");
}
