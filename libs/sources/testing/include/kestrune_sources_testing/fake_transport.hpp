#pragma once

// A fake network behind the real `Http`, for this library's tests and the adapters': requests are
// answered from recorded answers keyed by method and URL (and body, for a POST), and any request that
// matches no recording fails the running test and gets a transport failure. Admission, pacing, the
// status rule, decoding and the error texts stay the production code.
//
//     auto fake = kestrune_sources::fakes::fake_http();
//     fake.transport->on_get("https://boards-api.greenhouse.io/v1/boards/acme/jobs?content=true",
//         Answer::json(read_fixture(KESTRUNE_TEST_DATA_DIR "/greenhouse_jobs.json")));
//     auto drafts = greenhouse::fetch(fake.http, "acme", "Acme");
//     EXPECT_EQ(fake.transport->requests().size(), 1u);

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <kestrune_sources/http.hpp>

namespace kestrune_sources::fakes {

struct Answer {
    std::uint16_t status = 200;
    std::string body;
    std::vector<http::Header> headers;
    // A transport failure in place of an answer.
    std::optional<http::TransportFailure> failure;

    static Answer json(std::string body, std::uint16_t status = 200);
    static Answer text(std::string body, std::uint16_t status = 200);
    // An answer of that status; its body does not matter, since bodies outside 2xx are never read.
    static Answer status_only(std::uint16_t status);
    static Answer failing(http::TransportFailure::Stage stage, std::string detail);
};

// A request as the fake received it.
struct Received {
    std::string method;
    std::string url; // the URL parser's serialisation, query included
    std::vector<http::Header> headers;
    std::string body;
    std::chrono::steady_clock::time_point at;
};

class FakeTransport final : public http::Transport {
public:
    // Every GET of this URL gets the answer, as often as it comes. The URL is compared after the URL
    // parser's serialisation, so write it as the adapter would. Recording a key again replaces it.
    FakeTransport& on_get(std::string_view url, Answer answer);
    // Every POST of this URL whose body is exactly `body` (compact JSON, keys in ascending order).
    FakeTransport& on_post(std::string_view url, std::string body, Answer answer);
    // Runs with each request before it is answered, on the requesting thread (to block or observe).
    FakeTransport& before_answer(std::function<void(http::Request const&)> hook);

    tl::expected<http::Response, http::TransportFailure> perform(http::Request const& request) override;

    std::vector<Received> requests() const;
    std::size_t count(std::string_view method, std::string_view url) const;

private:
    struct Recording {
        std::string method;
        std::string url;
        std::optional<std::string> body;
        Answer answer;
    };

    mutable std::mutex m_mutex;
    std::vector<Recording> m_recordings;
    std::vector<Received> m_received;
    std::function<void(http::Request const&)> m_before_answer;
};

struct FakeHttp {
    std::shared_ptr<FakeTransport> transport;
    http::Http http;
};

// An `Http` over a new fake transport; no pacing unless asked for.
FakeHttp fake_http(std::chrono::nanoseconds min_interval = std::chrono::nanoseconds::zero());

// The whole content of a fixture file; fails the running test when it cannot be read.
std::string read_fixture(std::string const& path);

} // namespace kestrune_sources::fakes

namespace kestrune_sources::http {

// Lets GoogleTest show a `SourceError` by its display text.
inline void PrintTo(SourceError const& error, std::ostream* out)
{
    *out << error.message();
}

} // namespace kestrune_sources::http
