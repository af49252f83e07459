#pragma once

// A TLS server on 127.0.0.1 for the tests of the HTTP clients' libcurl transfers, with a certificate authority made
// at test time: no test reaches beyond the loopback interface, and no test trusts a real CA.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrune_core_testing::loopback {

// A test CA (its certificate written to a temporary directory for libcurl) and a server certificate
// it signed for the given DNS names. The directory goes with the object.
class TestAuthority {
public:
    explicit TestAuthority(std::vector<std::string> const& server_names);
    ~TestAuthority();
    TestAuthority(TestAuthority const&) = delete;
    TestAuthority& operator=(TestAuthority const&) = delete;

    std::string ca_file() const { return (m_directory / "ca.pem").string(); }

    struct Keys;
    Keys const& keys() const { return *m_keys; }

private:
    std::filesystem::path m_directory;
    std::unique_ptr<Keys> m_keys;
};

struct ReceivedRequest {
    std::string method;
    std::string target; // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string header(std::string_view name) const;
};

// What the server sends, piece by piece: each piece after its pause.
struct Piece {
    std::chrono::milliseconds pause { 0 };
    std::string bytes;
};
using Handler = std::function<std::vector<Piece>(ReceivedRequest const&)>;

// "HTTP/1.1 {status line}" with Content-Length and the body, closing the connection after it.
std::string answer(std::string_view status_line, std::string_view body, std::string_view extra_headers = "");

// Serves one connection at a time on its own thread; every connection answers one request and closes.
class TlsServer {
public:
    TlsServer(TestAuthority const& authority, Handler handler);
    ~TlsServer();
    TlsServer(TlsServer const&) = delete;
    TlsServer& operator=(TlsServer const&) = delete;

    std::uint16_t port() const { return m_port; }
    // "host:443:127.0.0.1:port", for libcurl's connect-to list.
    std::string connect_to(std::string_view host) const;
    std::size_t connections() const { return m_connections; }
    std::vector<ReceivedRequest> requests() const;

private:
    void serve();
    void serve_connection(int socket);
    bool pause(std::chrono::milliseconds duration) const;

    struct Context;
    std::unique_ptr<Context> m_context;
    Handler m_handler;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop { false };
    std::atomic<std::size_t> m_connections { 0 };
    mutable std::mutex m_mutex;
    std::vector<ReceivedRequest> m_requests;
    std::thread m_thread;
};

} // namespace kestrune_core_testing::loopback
