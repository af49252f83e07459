// The two HTTP clients' real libcurl transfers, against servers on the loopback interface.
//
// - The job sources' client: GET requests over TLS (the tests' certificate authority, libcurl's
//   connect-to entries routing the board's host to 127.0.0.1), each on a connection of its own as the
//   loopback server closes every one, so a TLS handshake with a resumed session each time. One at a
//   time, and six at once as a scan fetches. Aim: median under 5 ms a request.
// - The AI client: POST requests of a 4 KB prompt over plain http to a local server. Aim: median under
//   2 ms a request.
// Both report the median and the 90th percentile of one request's wall time, and the requests a second.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <kestrune_ai/http_client.hpp>
#include <kestrune_ai_testing/fake_server.hpp>
#include <kestrune_sources/http.hpp>
#include <kestrune_core_testing/loopback_tls.hpp>

#include "statistics.hpp"

using Clock = std::chrono::steady_clock;
namespace http = kestrune_sources::http;
namespace loopback = kestrune_core_testing::loopback;

namespace {

constexpr int requests = 300;
constexpr std::string_view board_host = "boards-api.greenhouse.io";

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

void report(std::string_view what, std::vector<double> times, Clock::duration wall, int count, double aim)
{
    std::sort(times.begin(), times.end());
    auto const median = times[times.size() / 2];
    auto const p90 = times[times.size() * 9 / 10];
    fmt::print("  {:<34} median {:6.3f} ms, p90 {:6.3f} ms, {:7.0f} requests/s   aim: median < {} ms   load "
               "{:.1f}\n",
        what, median, p90, count / std::chrono::duration<double>(wall).count(), aim,
        kestrune_bench::load_average());
}

void bench_sources()
{
    loopback::TestAuthority authority({ std::string(board_host) });
    std::string const body(8 * 1024, 'j');
    loopback::TlsServer server(authority, [&](loopback::ReceivedRequest const&) {
        return std::vector<loopback::Piece> { { {},
            loopback::answer("200 OK", body, "Content-Type: application/json\r\n") } };
    });
    http::CurlOptions options;
    options.ca_file = authority.ca_file();
    options.connect_to = { server.connect_to(board_host) };
    http::Http client(std::chrono::nanoseconds(0), http::curl_transport(options));
    std::string_view const allowed[] = { board_host };
    auto const url = fmt::format("https://{}/v1/boards/acme/jobs", board_host);

    auto fetch = [&] {
        auto answer = client.get_text(url, allowed);
        if (!answer || answer->size() != body.size()) {
            fmt::print(stderr, "bench_http: the sources' request failed: {}\n",
                answer ? "short body" : answer.error().message());
            std::exit(1);
        }
    };
    fetch(); // libcurl loaded, the first session made

    fmt::print("job sources' client, GET of 8 KB over TLS to 127.0.0.1, {} requests\n", requests);
    std::vector<double> times;
    auto const started = Clock::now();
    for (int i = 0; i < requests; ++i) {
        auto const before = Clock::now();
        fetch();
        times.push_back(milliseconds(Clock::now() - before));
    }
    report("one at a time", times, Clock::now() - started, requests, 5);

    // Six at once, as a scan's fetches run; the loopback server answers one connection at a time, so
    // this shows what the client's own locks and pool add under contention.
    times.clear();
    std::mutex mutex;
    auto const parallel_started = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < requests / 6; ++i) {
                auto const before = Clock::now();
                fetch();
                std::lock_guard lock(mutex);
                times.push_back(milliseconds(Clock::now() - before));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    report("six at once", times, Clock::now() - parallel_started, requests / 6 * 6, 30);
}

void bench_ai()
{
    kestrune_ai::testing::FakeServer server(
        kestrune_ai::testing::Reply::json(200, std::string(2048, ' ') + "{}"));
    kestrune_ai::HttpClient client(std::chrono::seconds(30));
    auto const url = server.url() + "/v1/messages";
    std::string const prompt(4096, 'p');

    auto post = [&] {
        auto answer = client.post(url, { { "content-type", "application/json" } }, prompt);
        if (!answer || answer->status != 200) {
            fmt::print(stderr, "bench_http: the AI request failed: {}\n",
                answer ? "status" : answer.error().message);
            std::exit(1);
        }
    };
    post();

    fmt::print("AI client, POST of 4 KB over http to 127.0.0.1, {} requests\n", requests);
    std::vector<double> times;
    auto const started = Clock::now();
    for (int i = 0; i < requests; ++i) {
        auto const before = Clock::now();
        post();
        times.push_back(milliseconds(Clock::now() - before));
    }
    report("one at a time", times, Clock::now() - started, requests, 2);
}

} // namespace

int main()
{
    bench_sources();
    bench_ai();
}
