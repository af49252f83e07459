// The scan and the job list as the page sees them, through the command router.
//
// - scan_all over the 129 suggested boards, every request answered by an in-process transport after a
//   fixed delay, with the client's real per-host pacing (a short interval, so the run stays short).
//   The floor is what pacing alone forces: the longest chain of requests to one host, spaced by the
//   interval, plus one answer delay. The figure is wall time divided by that floor; aim at most 1.1.
// - list_jobs through the router (JSON text out) for 400 of 50,000 stored jobs, 10,000 of them
//   evaluated: the median of repeated calls; aim under 20 ms.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <kestrune_core_testing/temp_dir.hpp>
#include <kestrune_desktop_lib/commands/router.hpp>
#include <kestrune_sources/http.hpp>
#include <kestrune_sources/providers.hpp>

using kestrune_core_testing::TempDir;
using namespace kestrune_desktop_lib;
using Clock = std::chrono::steady_clock;
namespace http = kestrune_sources::http;

namespace {

// Must stay longer than answer_delay: the floor in bench_scan adds a single answer delay, which
// fits only while an answer comes back before the next request to that host is due.
constexpr auto pacing = std::chrono::milliseconds(40);
constexpr auto answer_delay = std::chrono::milliseconds(10);
// Keep this a multiple of 10,000, since bench_list fills the store in whole batches: 45,000 would
// still store 50,000.
constexpr std::size_t listed_jobs = 50'000;
// Five times this must not exceed listed_jobs, or the stride in bench_list wraps round and
// evaluates some jobs a second time.
constexpr std::size_t evaluated_jobs = 10'000;
constexpr int list_calls = 40;

// Answers every request after the fixed delay: Greenhouse boards with a few postings, every other
// host with 404 (the scan handles a failed board like a fetched one: one run record, one event).
// It counts the requests per host, from which the floor is taken.
class DelayedTransport final : public http::Transport {
public:
    tl::expected<http::Response, http::TransportFailure> perform(http::Request const& request) override
    {
        {
            // The lock covers the count alone. Held over the sleep below, it would make requests
            // to different hosts wait for one another and stretch the wall time far past the
            // floor.
            std::lock_guard lock(m_mutex);
            ++m_per_host[std::string(request.url.host())];
        }
        std::this_thread::sleep_for(answer_delay);
        http::Response response;
        if (request.url.host() == "boards-api.greenhouse.io") {
            auto path = std::string(request.url.path());
            auto jobs = nlohmann::json::array();
            // Ids and titles repeat from board to board; the request's path in the link is what
            // tells the postings of two boards apart.
            for (int i = 0; i < 5; ++i)
                jobs.push_back({ { "id", i }, { "title", fmt::format("Engineer {}", i) },
                    { "absolute_url", fmt::format("https://boards.greenhouse.io{}/{}", path, i) },
                    { "location", { { "name", "Remote" } } }, { "content", "<p>The role.</p>" } });
            response.status = 200;
            response.body = nlohmann::json { { "jobs", jobs } }.dump();
        } else {
            response.status = 404;
        }
        return response;
    }

    // The largest request count of one host, 0 before the first request. Read it once the scan is
    // over, as the counts grow with each request.
    std::size_t longest_chain() const
    {
        std::lock_guard lock(m_mutex);
        std::size_t longest = 0;
        for (auto const& [host, count] : m_per_host)
            longest = std::max(longest, count);
        return longest;
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::size_t> m_per_host;
};

// Runs the task on the calling thread, so spawn returns only when the work is done. call() depends
// on this.
class InlineTasks final : public TaskRunner {
public:
    void spawn(std::function<void()> task) override { task(); }
};

// Drops each event and reports success, so the sender carries on and delivery costs nothing in the
// figures.
class NoEvents final : public EventSink {
public:
    kestrune_core::Result<void> emit(std::string_view, nlohmann::ordered_json const&) override { return {}; }
};

// Builds an app over a store in `file`, ending the process if it can't be opened. The transport is
// shared, so a caller that keeps its own pointer can read the counts afterwards.
AppHandle app_over(std::filesystem::path const& file, std::shared_ptr<http::Transport> transport)
{
    auto db = kestrune_core::db::Db::open(file);
    if (!db) {
        std::fprintf(stderr, "open failed: %s\n", db.error().message.c_str());
        std::exit(1);
    }
    AppHandle app { std::make_shared<StateRegistry>(), std::make_shared<NoEvents>() };
    app.manage(AppState { std::move(*db), http::Http { pacing, std::move(transport) },
        kestrune_ai::Llm { std::chrono::seconds(5) } });
    return app;
}

// Turns the router's callback into a return value. The responder writes to a local by reference,
// so the command has to answer before route_command returns; a runner that used another thread
// could write after the local is gone. Without an answer the result is a default Answer.
Answer call(Router const& router, AppHandle const& app, std::string name, nlohmann::json args)
{
    std::optional<Answer> answer;
    CommandCall call { std::move(name), std::move(args), Responder([&](Answer a) { answer = std::move(a); }),
        app };
    router.route_command(call);
    return answer.value_or(Answer {});
}

void bench_scan()
{
    // Declared before the app, so the directory outlives the store opened inside it.
    TempDir dir { "kestrune-bench" };
    auto transport = std::make_shared<DelayedTransport>();
    auto app = app_over(dir.file(), transport);
    for (auto const& board : kestrune_sources::seed_boards())
        (void)app.state().db.add_board(board.provider, board.slug, board.company);
    InlineTasks tasks;
    Router router { command_table(), tasks };

    // The clock starts after the boards are stored and the command table is built, so neither
    // counts towards the scan.
    auto started = Clock::now();
    auto answer = call(router, app, "scan_all", nlohmann::json::object());
    auto wall = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    if (!answer.ok) {
        std::fprintf(stderr, "scan failed: %s\n", answer.body.c_str());
        std::exit(1);
    }
    auto chain = transport->longest_chain();
    // The first request needs no wait, so n requests have n - 1 gaps: a chain of 50 gives 49 * 40
    // + 10 = 1,970 ms.
    auto floor = std::chrono::duration<double, std::milli>(pacing * (chain - 1) + answer_delay).count();
    fmt::print("scan_all, 129 suggested boards, pacing {} ms per host, answers after {} ms\n", pacing.count(),
        answer_delay.count());
    fmt::print("  summary {}\n", answer.body);
    fmt::print("  wall {:.0f} ms, floor {:.0f} ms (longest chain {} requests)  ratio {:.3f}  (aim <= 1.1)\n",
        wall, floor, chain, wall / floor);
}

// Makes `count` drafts numbered from `offset`; the number in title and link keeps them distinct
// across batches. Number 7 is "Product Designer 7" at Globex in Berlin, since 7 % 5 = 2, 7 % 6 = 1
// and 7 % 3 = 1.
std::vector<kestrune_core::models::JobDraft> drafts(std::size_t count, std::size_t offset)
{
    static char const* const companies[] = { "Acme", "Globex", "Initech", "Umbrella", "Hooli", "Soylent" };
    static char const* const titles[]
        = { "Backend Engineer", "Data Engineer", "Product Designer", "Site Reliability Engineer", "Analyst" };
    std::string description;
    // Twenty sentences of 79 characters, so about 1.6 KB for each job.
    for (int i = 0; i < 20; ++i)
        description += "We build systems that people rely on every day, and we care about the details. ";
    std::vector<kestrune_core::models::JobDraft> out;
    out.reserve(count);
    for (std::size_t i = offset; i < offset + count; ++i) {
        kestrune_core::models::JobDraft job;
        job.company = companies[i % 6];
        job.title = fmt::format("{} {}", titles[i % 5], i);
        job.url = fmt::format("https://jobs.example/{}/{}?utm_source=x", job.company, i);
        job.source = "greenhouse";
        job.board = "acme";
        job.location = i % 3 == 0 ? "Remote" : "Berlin";
        job.remote = i % 3 == 0;
        job.description = description;
        // One second apart, so no two jobs tie on their posting date.
        job.posted_at
            = kestrune_core::Timestamp::from_unix_seconds(1'760'000'000 + static_cast<std::int64_t>(i));
        out.push_back(std::move(job));
    }
    return out;
}

void bench_list()
{
    TempDir dir { "kestrune-bench" };
    auto app = app_over(dir.file(), std::make_shared<DelayedTransport>());
    for (std::size_t offset = 0; offset < listed_jobs; offset += 10'000)
        if (!app.state().db.upsert_jobs(drafts(10'000, offset))) {
            std::fprintf(stderr, "filling the store failed\n");
            std::exit(1);
        }
    {
        // A second connection to the same file, waiting up to 5,000 ms for a lock. The block
        // closes it before the measuring begins.
        SQLite::Database database { dir.file().string(), SQLite::OPEN_READWRITE, 5'000 };
        // One transaction for all rows; otherwise each insert would be committed on its own, which
        // is far slower.
        database.exec("BEGIN");
        SQLite::Statement insert { database,
            "INSERT INTO evaluation (job_id, profile_version, score, band, payload, model, input_tokens, "
            "output_tokens, created_at) VALUES (?, 1, ?, 'Good Fit', '{}', 'model', 1000, 200, ?)" };
        // A fixed seed gives the same scores on each run, so runs can be compared.
        std::mt19937 random { 11 };
        for (std::size_t i = 0; i < evaluated_jobs; ++i) {
            // Takes every fifth job id from 1: 1, 6, 11, up to 49,996 for the last i. This counts
            // on the fresh store numbering its jobs from 1 without gaps.
            insert.bind(1, static_cast<std::int64_t>(1 + (i * 5) % listed_jobs));
            // Scores run from 0.0 to 99.9 in steps of 0.1.
            insert.bind(2, static_cast<double>(random() % 1000) / 10.0);
            insert.bind(3,
                kestrune_core::Timestamp::from_unix_seconds(1'767'225'600 + static_cast<std::int64_t>(i))
                    .to_store_text());
            insert.exec();
            // A statement that has been run must be reset before it takes new values.
            insert.reset();
        }
        // Until this commit the app's own connection can't see the evaluations.
        database.exec("COMMIT");
    }

    InlineTasks tasks;
    Router router { command_table(), tasks };
    nlohmann::json args { { "filter",
        { { "remote_only", false }, { "starred_only", false }, { "limit", 400 } } } };
    std::vector<double> milliseconds;
    std::size_t bytes = 0;
    for (int i = 0; i < list_calls; ++i) {
        auto started = Clock::now();
        auto answer = call(router, app, "list_jobs", args);
        // The time is taken before the answer is checked or freed, so it covers the command and
        // the copy of its arguments.
        milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        if (!answer.ok) {
            std::fprintf(stderr, "list_jobs failed: %s\n", answer.body.c_str());
            std::exit(1);
        }
        bytes = answer.body.size();
    }
    // Sorting lets the figures be read by position: of 40 calls, index 20 is the median (the upper
    // of the middle two) and index 36 the p90.
    std::sort(milliseconds.begin(), milliseconds.end());
    // The store's share of it: the same query without the router and the JSON text.
    auto filter = kestrune_core::json::read_value<kestrune_core::models::JobFilter>(args["filter"]).value();
    std::vector<double> store_ms;
    for (int i = 0; i < list_calls; ++i) {
        auto started = Clock::now();
        // The rows live until the end of the loop body, so freeing them falls outside the measured
        // time.
        auto rows = app.state().db.list_jobs(filter);
        store_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
    std::sort(store_ms.begin(), store_ms.end());
    fmt::print("list_jobs through the router, 400 of {} jobs ({} evaluated), {} KB of JSON\n", listed_jobs,
        evaluated_jobs, bytes / 1024);
    fmt::print("  median {:.2f} ms, p90 {:.2f} ms over {} calls  (aim < 20 ms)\n",
        milliseconds[milliseconds.size() / 2], milliseconds[milliseconds.size() * 9 / 10], list_calls);
    fmt::print("  of which the store's query: median {:.2f} ms\n", store_ms[store_ms.size() / 2]);
}

} // namespace

// Each part builds its own store, so neither affects the other's data; a failure in the first ends
// the run before the second.
int main()
{
    bench_scan();
    bench_list();
}
