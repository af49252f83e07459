// The scan of every enabled board: fetches run on a pool of their own, at most a few in flight per
// scan; finished boards are merged into the store one at a time, in the order they finish, and the
// page hears of each through "scan://progress".
//
// The fetches own everything they touch (their board, their client handle, their keys, and the
// mailbox they post their outcome to), so a scan that ends early because the store failed simply stops
// listening: the fetches still in flight finish on their own and their outcomes are dropped with the
// mailbox.

#include "kestrune_desktop_lib/commands/commands.hpp"

#include "kestrune_desktop_lib/commands/display_error.hpp"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrune_desktop_lib::commands {

using kestrune_core::models::Board;
using kestrune_core::models::JobDraft;
using Outcome = kestrune_sources::http::Result<std::vector<JobDraft>>;

namespace {

// The threads that run board fetches. A worker is started whenever a fetch finds none idle, so two
// scans running at once each keep their own fetches in flight, and idle workers are reused by the
// next scan. The command task pool is never used: its threads are meant for commands, and a scan
// that waited on them could starve them.
class FetchPool {
public:
    static FetchPool& shared()
    {
        // Never destroyed: a fetch still running when the program exits must not find its pool gone.
        static auto* pool = new FetchPool();
        return *pool;
    }

    void run(std::function<void()> job)
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        // Every queued job needs an idle worker of its own: a fetch may block for its whole time limit,
        // so a job waiting behind another would stall its scan.
        if (m_jobs.size() > m_idle)
            std::thread([this] { work(); }).detach();
        else
            m_wake.notify_one();
    }

private:
    void work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_wake.wait(lock, [&] { return !m_jobs.empty(); });
            --m_idle;
            auto job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::size_t m_idle = 0;
};

// Where fetches post their outcomes, in the order they finish.
struct Mailbox {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<std::pair<Board, Outcome>> finished;

    void post(Board board, Outcome outcome)
    {
        {
            std::lock_guard lock(mutex);
            finished.emplace_back(std::move(board), std::move(outcome));
        }
        posted.notify_one();
    }

    std::pair<Board, Outcome> take()
    {
        std::unique_lock lock(mutex);
        posted.wait(lock, [&] { return !finished.empty(); });
        auto next = std::move(finished.front());
        finished.pop_front();
        return next;
    }
};

ScanSeams with_defaults(ScanSeams seams)
{
    if (!seams.fetch)
        seams.fetch = [](kestrune_sources::http::Http const& http, Board const& board,
                          kestrune_sources::Keys const& keys) {
            return kestrune_sources::fetch(http, board.provider, board.slug, board.company, keys);
        };
    if (!seams.keys)
        seams.keys = source_keys;
    if (!seams.now)
        seams.now = kestrune_core::Timestamp::now;
    if (seams.in_flight == 0)
        seams.in_flight = 1;
    return seams;
}

} // namespace

Result<ScanSummary> scan_all_with(AppState const& state, AppHandle const& app, ScanSeams seams)
{
    seams = with_defaults(std::move(seams));
    auto const started_at = seams.now();

    auto boards = TRY(state.db.list_boards());
    std::erase_if(boards, [](Board const& board) { return !board.enabled; });
    ScanSummary summary;
    summary.boards = boards.size();

    auto const keys = seams.keys();
    auto mailbox = std::make_shared<Mailbox>();
    auto fetch = std::make_shared<ScanSeams::Fetch const>(std::move(seams.fetch));

    std::size_t next = 0;
    std::size_t in_flight = 0;
    std::uint64_t done = 0;
    while (done < summary.boards) {
        // Top up in list order before each wait, so a board starts only once an earlier one is handled.
        while (in_flight < seams.in_flight && next < boards.size()) {
            FetchPool::shared().run(
                [mailbox, fetch, http = state.http, keys, board = std::move(boards[next])]() mutable {
                    auto outcome = (*fetch)(http, board, keys);
                    mailbox->post(std::move(board), std::move(outcome));
                });
            ++next;
            ++in_flight;
        }

        auto [board, outcome] = mailbox->take();
        --in_flight;
        ++done;

        ScanProgress progress { done, summary.boards, board.company, 0, std::nullopt };
        if (!outcome) {
            auto text = outcome.error().message();
            ++summary.errors;
            (void)state.db.record_board_run(board.id, std::nullopt, std::string_view(text));
            progress.error = std::move(text);
        } else {
            auto count = outcome->size();
            // A failed merge ends the scan: the fetches in flight are left to finish on their own.
            auto merged = TRY(state.db.upsert_jobs(std::move(*outcome)));
            summary.fetched += count;
            summary.new_jobs += merged.inserted;
            progress.found = merged.inserted;
            (void)state.db.record_board_run(board.id, static_cast<std::int64_t>(count), std::nullopt);
        }
        (void)app.emit(scan_progress_event, kestrune_core::json::write(progress));
    }

    (void)state.db.record_scan_run(started_at, static_cast<std::int64_t>(summary.boards),
        static_cast<std::int64_t>(summary.fetched), static_cast<std::int64_t>(summary.new_jobs),
        static_cast<std::int64_t>(summary.errors));
    return summary;
}

Result<ScanSummary> scan_all(AppHandle app, AppState const& state)
{
    return scan_all_with(state, app, {});
}

} // namespace kestrune_desktop_lib::commands
