// The scan: through the router over the fake transport, and with a scripted fetch for the orderings
// that only a controlled completion order can show.

#include "command_harness.hpp"
#include "kestrune_desktop_lib/commands/commands.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <atomic>
#include <condition_variable>
#include <fmt/format.h>
#include <thread>

using namespace kestrune_desktop_lib;
using namespace kestrune_desktop_lib::testing_support;
using kestrune_core::models::Board;
using kestrune_core::models::JobDraft;
using Recorded = kestrune_sources::fakes::Answer;
using kestrune_desktop_lib::commands::Result;
using nlohmann::json;

namespace {

// The fake transport is given its answers under this address and asked to count requests to it, so
// the string has to equal the one the Greenhouse fetch requests, query included. If the two drift
// apart, the count of 0 for the paused board still passes but proves nothing.
std::string greenhouse_url(std::string_view slug)
{
    return fmt::format("https://boards-api.greenhouse.io/v1/boards/{}/jobs?content=true", slug);
}

// Ids count from 1 by position and also end the link, so { "Data Engineer", "", "SRE" } for acme
// gives jobs 1, 2 and 3, the second with an empty title.
std::string greenhouse_jobs(std::vector<std::string> const& titles, std::string_view slug)
{
    // Starting from an explicit array makes an empty title list serialise as {"jobs":[]} rather
    // than as null.
    auto jobs = json::array();
    for (std::size_t i = 0; i < titles.size(); ++i)
        jobs.push_back({ { "id", i + 1 }, { "title", titles[i] },
            { "absolute_url", fmt::format("https://boards.greenhouse.io/{}/jobs/{}", slug, i + 1) },
            { "location", { { "name", "Berlin" } } } });
    return json { { "jobs", jobs } }.dump();
}

// The index goes into both the link and the title, so the drafts of one company differ from each
// other, and a second call with the same arguments yields the same postings again.
std::vector<JobDraft> drafts_of(std::string_view company, int count)
{
    std::vector<JobDraft> drafts;
    for (int i = 0; i < count; ++i)
        drafts.push_back(draft(fmt::format("https://jobs.example/{}/{}", company, i), "greenhouse",
            std::string(company), fmt::format("{} role {}", company, i)));
    // The third argument of draft() is the board value, not the employer, so the company is set
    // separately. The trigger in AFailedMergeEndsTheScanAtOnce matches on this field.
    for (auto& job : drafts)
        job.company = std::string(company);
    return drafts;
}

// Completion in a chosen order: the fetch of a board waits until its turn comes; a turn passes when
// the previous board's event has been emitted.
struct Turns {
    // Guards turn, starts and log, which the fetches and the event sink change while the scan
    // runs. The order is filled in before the scan starts and is not changed afterwards.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> order;
    // Index into order of the board that may finish next. At order.size() or beyond, nobody waits
    // any longer.
    std::size_t turn = 0;
    // The first board finishes only once this many fetches have started (or after a few seconds).
    std::size_t starts_before_first = 0;
    std::size_t starts = 0;
    // One line per step, "start X" when a fetch begins and "event X" when its progress event is
    // emitted. Both are written under the same mutex, so their positions can be compared.
    std::vector<std::string> log;

    // Blocks the calling fetch until its company is next in order. The start is logged and counted
    // before the wait, because the first board's condition depends on the starts of the others.
    void wait_for(std::string const& company)
    {
        std::unique_lock lock(mutex);
        log.push_back("start " + company);
        ++starts;
        changed.notify_all();
        // The result of the wait is ignored: after five seconds the fetch goes on regardless, so a
        // scan that starts too few boards ends in a failed expectation instead of a hang.
        changed.wait_for(lock, std::chrono::seconds(5), [&] {
            // The extra condition applies to turn 0 alone. With order C, A, G and
            // starts_before_first at 6, C is next from the beginning but stays blocked until six
            // fetches have started; A then needs just its turn.
            return turn >= order.size()
                || (order[turn] == company && (turn > 0 || starts >= starts_before_first));
        });
    }
    // Advances the turn whichever company is named; the name goes into the log and is not compared
    // with order.
    void pass(std::string const& company)
    {
        {
            std::lock_guard lock(mutex);
            log.push_back("event " + company);
            ++turn;
        }
        changed.notify_all();
    }
    // Jumps past the end of order, which makes the wait condition true for whoever is still
    // blocked. After a merge that fails no further event passes the turn on, so this is what frees
    // a remaining fetch before its timeout.
    void release_all()
    {
        {
            std::lock_guard lock(mutex);
            turn = order.size();
        }
        changed.notify_all();
    }
};

// Passes a turn on each progress event, then keeps it like the captured sink.
class TurnEvents final : public EventSink {
public:
    explicit TurnEvents(std::shared_ptr<Turns> turns)
        : m_turns(std::move(turns))
    { }
    // The payload needs a string under "company", since that name is passed on to Turns. Dumping
    // and parsing turns the ordered JSON into the plain json that Event holds.
    kestrune_core::Result<void> emit(std::string_view event, nlohmann::ordered_json const& payload) override
    {
        {
            std::lock_guard lock(m_mutex);
            events.push_back({ std::string(event), json::parse(payload.dump()) });
        }
        // The event is stored before the turn passes, so the next board cannot finish and overtake
        // it in the list. The sink's own lock is already released here, so the two mutexes are not
        // held together.
        m_turns->pass(payload["company"].get<std::string>());
        return {};
    }
    std::mutex m_mutex;
    std::vector<Event> events;

private:
    std::shared_ptr<Turns> m_turns;
};

struct Scan : CommandHarness {
    std::int64_t add(std::string provider, std::string slug, std::string company)
    {
        auto answer
            = result("add_board", { { "provider", provider }, { "slug", slug }, { "company", company } });
        return answer.get<std::int64_t>();
    }

    // Reads the list from the store again on each call, so a test sees the state after the latest
    // command. An unknown id records a test failure and yields a default Board, and the test
    // carries on.
    Board board(std::int64_t id)
    {
        auto boards = state().db.list_boards().value();
        for (auto const& board : boards)
            if (board.id == id)
                return board;
        ADD_FAILURE() << "no board " << id;
        return {};
    }

    // Opens its own read-only connection to the database file, so it sees what was committed
    // rather than what the commands report. Each row reads boards, fetched, new_jobs, errors, the
    // order of the expected tuples.
    std::vector<std::vector<std::int64_t>> scan_runs()
    {
        SQLite::Database raw(db_path.string());
        SQLite::Statement query(raw, "SELECT boards, fetched, new_jobs, errors FROM scan_run ORDER BY id");
        std::vector<std::vector<std::int64_t>> rows;
        while (query.executeStep())
            rows.push_back({ query.getColumn(0).getInt64(), query.getColumn(1).getInt64(),
                query.getColumn(2).getInt64(), query.getColumn(3).getInt64() });
        return rows;
    }

    // The limit of -1 has to let every row through, as one test counts 160 postings this way.
    std::int64_t job_count()
    {
        return static_cast<std::int64_t>(state()
                                             .db
                                             .list_jobs({ .statuses = std::nullopt,
                                                 .query = std::nullopt,
                                                 .min_score = std::nullopt,
                                                 .limit = -1 })
                                             ->size());
    }

    // A scan over a scripted fetch whose boards finish in `order`; the fetch answers `outcome`.
    std::pair<Result<commands::ScanSummary>, std::shared_ptr<Turns>> scripted_scan(
        std::vector<std::string> order,
        std::function<kestrune_sources::http::Result<std::vector<JobDraft>>(Board const&)> outcome)
    {
        auto turns = std::make_shared<Turns>();
        turns->order = std::move(order);
        // The first board cannot wait for more starts than there are boards: seven boards give 6,
        // five give 5. A fixed 6 would make a scan of five boards sit out the whole timeout.
        turns->starts_before_first = std::min<std::size_t>(6, turns->order.size());
        auto sink = std::make_shared<TurnEvents>(turns);
        // The scan gets the fixture's state directly, while this separate handle sends its events
        // to the turn-passing sink instead of the fixture's own.
        AppHandle scripted { std::make_shared<StateRegistry>(), sink };
        commands::ScanSeams seams;
        // The closure holds the shared Turns and its own copy of outcome, so both stay valid for
        // as long as the scan keeps the function.
        seams.fetch = [turns, outcome](kestrune_sources::http::Http const&, Board const& board,
                          kestrune_sources::Keys const&) {
            turns->wait_for(board.company);
            return outcome(board);
        };
        seams.keys = [] { return kestrune_sources::Keys {}; };
        auto summary = commands::scan_all_with(state(), scripted, seams);
        turns->release_all();
        scripted_events = sink->events;
        return { std::move(summary), turns };
    }

    std::vector<Event> scripted_events;
};

} // namespace

// Five boards are added and one is paused, so four are scanned. Acme brings 3 postings and Beta 0,
// which makes fetched 3; Gone and the Adzuna search make errors 2.
TEST_F(Scan, MergesEveryEnabledBoardAndTellsThePageAfterEach)
{
    // Without a stored key the Adzuna board must end in its own error instead of stopping the
    // scan.
    keychain->entries.clear();
    fake.transport->on_get(
        greenhouse_url("acme"), Recorded::json(greenhouse_jobs({ "Data Engineer", "", "SRE" }, "acme")));
    fake.transport->on_get(greenhouse_url("beta"), Recorded::json(greenhouse_jobs({}, "beta")));
    fake.transport->on_get(greenhouse_url("gone"), Recorded::status_only(404));
    auto acme = add("greenhouse", "acme", "Acme");
    auto beta = add("greenhouse", "beta", "Beta");
    auto gone = add("greenhouse", "gone", "Gone");
    auto paused = add("greenhouse", "paused", "Paused");
    auto adzuna = add("adzuna", "gb:data engineer", "Adzuna search");
    EXPECT_EQ(call("set_board_enabled", { { "id", paused }, { "enabled", false } }), Answer::success("null"));
    // Gives the board an earlier count of 7, so the check after its 404 can tell a kept count from
    // an overwritten one.
    ASSERT_TRUE(state().db.record_board_run(gone, 7, std::nullopt));
    auto paused_before = board(paused);

    EXPECT_EQ(result("scan_all"), json::parse(R"({"boards":4,"fetched":3,"new_jobs":2,"errors":2})"));

    // The untitled posting counts as fetched but is never stored.
    EXPECT_EQ(job_count(), 2);
    // The this-> is needed: the new local is already in scope in its own initialiser and would
    // hide the fixture's member.
    auto events = this->events->events();
    ASSERT_EQ(events.size(), 4u);
    // Boards may complete in different orders, so done is checked by position, but the other
    // fields are looked up by company.
    std::map<std::string, json> by_company;
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].name, "scan://progress");
        EXPECT_EQ(events[i].payload["done"], i + 1);
        EXPECT_EQ(events[i].payload["total"], 4);
        by_company[events[i].payload["company"]] = events[i].payload;
    }
    // The done value is copied from the payload itself because it depends on completion order. The
    // found value is 2 although last_count becomes 3: the untitled posting is left out of one and
    // counted in the other.
    EXPECT_EQ(by_company["Acme"],
        json::parse(R"({"done":)" + std::to_string(by_company["Acme"]["done"].get<int>())
            + R"(,"total":4,"company":"Acme","found":2,"error":null})"));
    EXPECT_EQ(by_company["Beta"]["found"], 0);
    EXPECT_EQ(by_company["Gone"]["error"], "HTTP 404 Not Found");
    EXPECT_EQ(by_company["Adzuna search"]["error"], "add your Adzuna API key in Settings to use this source");
    EXPECT_FALSE(by_company.contains("Paused"));

    EXPECT_EQ(board(acme).last_count, 3);
    EXPECT_EQ(board(beta).last_count, 0);
    EXPECT_EQ(board(beta).last_error, std::nullopt);
    EXPECT_EQ(board(gone).last_count, 7);
    EXPECT_EQ(board(gone).last_error, "HTTP 404 Not Found");
    EXPECT_TRUE(board(adzuna).last_run_at);
    EXPECT_EQ(board(paused).last_run_at, paused_before.last_run_at);
    EXPECT_EQ(fake.transport->count("GET", greenhouse_url("paused")), 0u);
    EXPECT_EQ(scan_runs(), (std::vector<std::vector<std::int64_t>> { { 4, 3, 2, 2 } }));

    // Scanning again finds nothing new: the postings are refreshed, not inserted twice.
    EXPECT_EQ(result("scan_all"), json::parse(R"({"boards":4,"fetched":3,"new_jobs":0,"errors":2})"));
    EXPECT_EQ(job_count(), 2);
}

// A run with nothing to scan still succeeds and leaves a scan_run row of zeros, once with no
// boards and once with a single disabled one.
TEST_F(Scan, NoBoardsOrNonEnabledGivesAnEmptyRunAndNoEvent)
{
    EXPECT_EQ(result("scan_all"), json::parse(R"({"boards":0,"fetched":0,"new_jobs":0,"errors":0})"));
    auto id = add("greenhouse", "acme", "Acme");
    EXPECT_EQ(call("set_board_enabled", { { "id", id }, { "enabled", false } }), Answer::success("null"));
    EXPECT_EQ(result("scan_all"), json::parse(R"({"boards":0,"fetched":0,"new_jobs":0,"errors":0})"));
    EXPECT_TRUE(events->events().empty());
    EXPECT_EQ(scan_runs(), (std::vector<std::vector<std::int64_t>> { { 0, 0, 0, 0 }, { 0, 0, 0, 0 } }));
    EXPECT_TRUE(fake.transport->requests().empty());
}

TEST_F(Scan, EveryBoardFailingCountsEachAndKeepsTheirLastCounts)
{
    std::vector<std::int64_t> ids;
    for (auto slug : { "a", "b", "c" }) {
        fake.transport->on_get(greenhouse_url(slug), Recorded::status_only(500));
        ids.push_back(add("greenhouse", slug, slug));
        // The earlier count of 5 must survive the failed fetch, while last_error takes the new
        // text.
        ASSERT_TRUE(state().db.record_board_run(ids.back(), 5, std::nullopt));
    }
    EXPECT_EQ(result("scan_all"), json::parse(R"({"boards":3,"fetched":0,"new_jobs":0,"errors":3})"));
    for (auto id : ids) {
        EXPECT_EQ(board(id).last_count, 5);
        EXPECT_EQ(board(id).last_error, "HTTP 500 Internal Server Error");
    }
    EXPECT_EQ(scan_runs(), (std::vector<std::vector<std::int64_t>> { { 3, 0, 0, 3 } }));
}

TEST_F(Scan, TheSeventhBoardStartsOnlyAfterOneOfTheFirstSixIsHandled)
{
    std::vector<std::string> companies { "A", "B", "C", "D", "E", "F", "G" };
    for (auto const& company : companies)
        add("greenhouse", company, company);

    // C ends first and frees the place that G needs. G is third in the order, so it has to be
    // started while B, D, E and F are still waiting.
    auto [summary, turns] = scripted_scan({ "C", "A", "G", "B", "D", "E", "F" },
        [](Board const& board) { return drafts_of(board.company, 1); });

    ASSERT_TRUE(summary);
    EXPECT_EQ(*summary, (commands::ScanSummary { 7, 7, 7, 0 }));
    auto const& log = turns->log;
    auto first_event = std::find(log.begin(), log.end(), "event C");
    auto seventh = std::find(log.begin(), log.end(), "start G");
    ASSERT_NE(first_event, log.end());
    // Exactly six starts precede the first event. A lower limit would run into C's timeout and
    // show fewer starts here.
    EXPECT_EQ(
        std::count_if(log.begin(), first_event, [](auto const& line) { return line.starts_with("start"); }),
        6);
    EXPECT_LT(first_event, seventh);
    std::vector<std::string> completed;
    for (auto const& event : scripted_events)
        completed.push_back(event.payload["company"]);
    EXPECT_EQ(completed, turns->order);
}

TEST_F(Scan, AFailedMergeEndsTheScanAtOnce)
{
    for (auto company : { "A", "B", "C", "D", "E" })
        add("greenhouse", company, company);
    {
        // The trigger makes the insert of a posting from company C fail inside SQLite, so the
        // fetch itself succeeds and the error arises in the merge.
        SQLite::Database raw(db_path.string(), SQLite::OPEN_READWRITE);
        raw.exec("CREATE TRIGGER poison BEFORE INSERT ON job WHEN NEW.company = 'C' "
                 "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
    }

    // B and A are merged with 2 postings each, which gives the 4 stored jobs. C then fails before
    // its event, so the turn stays at 2 and D and E are not merged.
    auto [summary, turns] = scripted_scan(
        { "B", "A", "C", "D", "E" }, [](Board const& board) { return drafts_of(board.company, 2); });

    ASSERT_FALSE(summary);
    EXPECT_NE(summary.error().message.find("disk is full"), std::string::npos) << summary.error().message;
    ASSERT_EQ(scripted_events.size(), 2u);
    EXPECT_EQ(scripted_events[1].payload["company"], "A");
    // A scan that ends in an error leaves no scan_run row, yet the boards merged before the
    // failure keep their postings and run times.
    EXPECT_TRUE(scan_runs().empty());
    EXPECT_EQ(job_count(), 4);
    auto boards = state().db.list_boards().value();
    for (auto const& b : boards)
        EXPECT_EQ(b.last_run_at.has_value(), b.company == "A" || b.company == "B") << b.company;
}

// Eight boards with 20 postings give 160 fetched in each scan. How the new ones split between the
// scans depends on timing, so the test checks their sum.
TEST_F(Scan, TwoScansAtOnceStoreEachPostingOnce)
{
    for (auto company : { "A", "B", "C", "D", "E", "F", "G", "H" })
        add("greenhouse", company, company);
    commands::ScanSeams seams;
    seams.fetch = [](kestrune_sources::http::Http const&, Board const& board, kestrune_sources::Keys const&) {
        return kestrune_sources::http::Result<std::vector<JobDraft>>(drafts_of(board.company, 20));
    };
    seams.keys = [] { return kestrune_sources::Keys {}; };

    Result<commands::ScanSummary> first, second;
    // The thread writes second and the test reads it after join(), so the result needs no lock.
    std::thread other([&] { second = commands::scan_all_with(state(), app, seams); });
    first = commands::scan_all_with(state(), app, seams);
    other.join();

    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(first->fetched, 160u);
    EXPECT_EQ(second->fetched, 160u);
    EXPECT_EQ(first->new_jobs + second->new_jobs, 160u);
    EXPECT_EQ(job_count(), 160);
    EXPECT_EQ(events->events().size(), 16u);
    EXPECT_EQ(scan_runs().size(), 2u);
}
