#pragma once

// A small HTTP/1.1 server on 127.0.0.1 standing in for a language model: it listens on an ephemeral
// port, records every request it receives and answers each with what the test's handler returns. One
// connection at a time, one request per connection ("Connection: close"), plain http. The AI layer's
// own tests and the command tests point the AI settings' base URL at it.
//
//     FakeServer server { model_reply(Provider::Anthropic, R"({"subject":"s","body":"b"})") };
//     LlmConfig config { Provider::Anthropic, "some-model", server.url(), std::nullopt };

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <kestrune_ai/config.hpp>
#include <memory>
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

// What the model says in a successful answer: its text (the JSON the caller asked for, as text), the
// model the provider names and the token counts it reports.
struct ModelAnswer {
    std::string text;
    std::string model;
    std::int64_t input_tokens = 0;
    std::int64_t output_tokens = 0;
};

// The response body of a finished answer in the Messages protocol ("end_turn", one text block) and
// in the chat-completions protocol ("stop", one assistant message).
std::string messages_body(ModelAnswer const& answer);
std::string chat_body(ModelAnswer const& answer);

// A 200 answer in the protocol the provider speaks. Without a model and counts it names
// "claude-answering" (12 in, 34 out) for Anthropic and "gpt-answering" (7 in, 8 out) otherwise.
Reply model_reply(kestrune_ai::Provider provider, ModelAnswer const& answer);
Reply model_reply(kestrune_ai::Provider provider, std::string text);

// Answers requests with the given replies in order; a request after the last one gets a 500 and
// fails the running test.
class ReplySequence {
public:
    explicit ReplySequence(std::vector<Reply> replies);
    Reply operator()(RecordedRequest const& request);

private:
    std::shared_ptr<std::mutex> m_mutex;
    std::shared_ptr<std::deque<Reply>> m_replies;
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
