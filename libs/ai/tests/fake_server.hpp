#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the client's tests: it listens on an ephemeral port,
// records every request it receives and answers each with what the test's handler returns. One
// connection at a time, one request per connection ("Connection: close"), plain http.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kestrune_ai::testing {

struct RecordedRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    // The names of the headers in the order they arrived, lower-cased.
    std::vector<std::string> header_names() const;
};

struct Reply {
    enum class Mode {
        Complete,
        // Sends nothing and holds the connection until the client gives up.
        Stall,
        // Announces more body than it sends, then closes.
        CutShort,
    };

    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    Mode mode = Mode::Complete;

    static Reply json(int status, std::string body);
    static Reply text(int status, std::string body);
    static Reply redirect(int status, std::string location);
};

class FakeServer {
public:
    using Handler = std::function<Reply(RecordedRequest const&)>;

    explicit FakeServer(Handler handler);
    // Answers every request with the same reply.
    explicit FakeServer(Reply reply);
    ~FakeServer();
    FakeServer(FakeServer const&) = delete;
    FakeServer& operator=(FakeServer const&) = delete;

    std::uint16_t port() const { return m_port; }
    // "http://127.0.0.1:{port}"
    std::string url() const;
    std::vector<RecordedRequest> requests() const;

private:
    void serve();
    void handle(int connection);

    Handler m_handler;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop { false };
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
    std::thread m_thread;
};

// A loopback port that refuses connections: bound, never listening, held for the object's lifetime.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(RefusingPort const&) = delete;
    RefusingPort& operator=(RefusingPort const&) = delete;

    std::string url() const;

private:
    int m_socket = -1;
    std::uint16_t m_port = 0;
};

} // namespace kestrune_ai::testing
