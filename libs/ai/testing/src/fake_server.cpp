/*
 * Runs a scripted HTTP endpoint on loopback and builds the provider-shaped answers it gives out.
 * Constructing a server binds, listens and starts one thread; that thread accepts a connection,
 * reads a whole request, records it, calls the handler and writes the reply before it accepts the
 * next. The test's thread shares the recorded requests with it, guarded by a mutex, and an atomic
 * stop flag that the destructor sets and the waiting loops check between short polls. The refusing
 * port uses the same bind helpers but skips the listen step.
 */
#include "kestrune_ai_testing/fake_server.hpp"

#include <arpa/inet.h>
#include <cctype>
#include <charconv>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <kestrune_core/json.hpp>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrune_ai::testing {

namespace {

// Bounds how long a wait runs before the stop flag is looked at again, so destroying an idle
// server takes about this long at most.
constexpr int poll_interval_ms = 20;

std::string lower(std::string_view text)
{
    std::string out { text };
    // std::tolower is undefined for negative values, which a byte from 0x80 up would be where char
    // is signed.
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A header value as sent: only the one blank after the colon is dropped, so the tests see exactly
// the bytes the client wrote.
std::string_view raw_value(std::string_view text)
{
    // A value sent with two blanks after the colon is recorded with one of them still in front.
    if (text.starts_with(' '))
        text.remove_prefix(1);
    return text;
}

std::string_view reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    default:
        return "Status";
    }
}

// Port and address go in network byte order. Port 0 asks the kernel for a free port.
sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

std::uint16_t bound_port(int socket)
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("getsockname failed");
    return ntohs(address.sin_port);
}

// The caller owns the returned descriptor and must close it.
int bound_socket()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    auto address = loopback(0);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        throw std::runtime_error("bind failed");
    }
    return fd;
}

void send_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error return; without it SIGPIPE would end the test process.
        auto sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
}

} // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    auto wanted = lower(name);
    for (auto const& [key, value] : headers) {
        if (lower(key) == wanted)
            return value;
    }
    return std::nullopt;
}

std::vector<std::string> RecordedRequest::header_names() const
{
    std::vector<std::string> names;
    for (auto const& header : headers)
        names.push_back(lower(header.first));
    return names;
}

// Content-Length and Connection are left out of the headers in these builders because handle()
// writes both itself.
Reply Reply::json(int status, std::string body)
{
    return Reply { status, { { "Content-Type", "application/json" } }, std::move(body), Mode::Complete };
}

Reply Reply::text(int status, std::string body)
{
    return Reply { status, { { "Content-Type", "text/plain" } }, std::move(body), Mode::Complete };
}

Reply Reply::redirect(int status, std::string location)
{
    return Reply { status, { { "Location", std::move(location) } }, {}, Mode::Complete };
}

// The answer's text is stored as a string value, so JSON inside it is escaped and the client has
// to parse a second time to reach it.
std::string messages_body(ModelAnswer const& answer)
{
    using kestrune_core::json::Json;
    auto body = Json::object();
    body["content"] = Json::array({ Json { { "type", "text" }, { "text", answer.text } } });
    body["model"] = answer.model;
    body["stop_reason"] = "end_turn";
    body["usage"]
        = Json { { "input_tokens", answer.input_tokens }, { "output_tokens", answer.output_tokens } };
    return kestrune_core::json::dump(body);
}

std::string chat_body(ModelAnswer const& answer)
{
    using kestrune_core::json::Json;
    auto message = Json { { "role", "assistant" }, { "content", answer.text } };
    auto body = Json::object();
    body["choices"] = Json::array({ Json { { "finish_reason", "stop" }, { "message", message } } });
    body["model"] = answer.model;
    // The same two counts as in messages_body, under this protocol's names: input becomes prompt,
    // output becomes completion.
    body["usage"]
        = Json { { "prompt_tokens", answer.input_tokens }, { "completion_tokens", answer.output_tokens } };
    return kestrune_core::json::dump(body);
}

Reply model_reply(kestrune_ai::Provider provider, ModelAnswer const& answer)
{
    return Reply::json(
        200, provider == kestrune_ai::Provider::Anthropic ? messages_body(answer) : chat_body(answer));
}

Reply model_reply(kestrune_ai::Provider provider, std::string text)
{
    if (provider == kestrune_ai::Provider::Anthropic)
        return model_reply(provider, ModelAnswer { std::move(text), "claude-answering", 12, 34 });
    return model_reply(provider, ModelAnswer { std::move(text), "gpt-answering", 7, 8 });
}

// The queue and its mutex sit behind shared pointers because std::function copies its target:
// every copy of a sequence then draws from the same replies instead of starting over.
ReplySequence::ReplySequence(std::vector<Reply> replies)
    : m_mutex(std::make_shared<std::mutex>())
    , m_replies(std::make_shared<std::deque<Reply>>(replies.begin(), replies.end()))
{ }

Reply ReplySequence::operator()(RecordedRequest const& request)
{
    std::lock_guard lock(*m_mutex);
    if (m_replies->empty()) {
        // ADD_FAILURE doesn't leave the function, so the client still gets an answer instead of
        // waiting.
        ADD_FAILURE() << "unexpected request " << request.method << " " << request.target;
        return Reply::text(500, "no more replies");
    }
    auto reply = std::move(m_replies->front());
    m_replies->pop_front();
    return reply;
}

FakeServer::FakeServer(Handler handler)
    : m_handler(std::move(handler))
{
    m_listener = bound_socket();
    if (listen(m_listener, 16) != 0)
        throw std::runtime_error("listen failed");
    m_port = bound_port(m_listener);
    // Started last: the thread uses the handler and the listener at once. As the socket already
    // listens, a client may connect as soon as the constructor returns.
    m_thread = std::thread([this] { serve(); });
}

FakeServer::FakeServer(Reply reply)
    : FakeServer([reply = std::move(reply)](RecordedRequest const&) { return reply; })
{ }

FakeServer::~FakeServer()
{
    // The order matters: the thread must have ended before the listener is closed, or it could
    // poll a descriptor number that has been reused.
    m_stop = true;
    m_thread.join();
    close(m_listener);
}

std::string FakeServer::url() const
{
    return fmt::format("http://127.0.0.1:{}", m_port);
}

std::vector<RecordedRequest> FakeServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void FakeServer::serve()
{
    while (!m_stop) {
        pollfd wait { m_listener, POLLIN, 0 };
        // A timeout and an error both go back to the loop condition, which is where a stop is
        // noticed.
        if (poll(&wait, 1, poll_interval_ms) <= 0)
            continue;
        int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        handle(connection);
        // Closing here covers every early return in handle().
        close(connection);
    }
}

void FakeServer::handle(int connection)
{
    // Reads more of the request; false when the peer closed or the server is stopping.
    std::string data;
    auto read_more = [&] {
        while (!m_stop) {
            pollfd wait { connection, POLLIN, 0 };
            int ready = poll(&wait, 1, poll_interval_ms);
            if (ready == 0)
                continue;
            if (ready < 0)
                return false;
            char buffer[16384];
            auto received = recv(connection, buffer, sizeof buffer, 0);
            if (received <= 0)
                return false;
            data.append(buffer, static_cast<std::size_t>(received));
            return true;
        }
        return false;
    };

    std::size_t head_end;
    // The head may arrive in pieces, so the whole buffer is searched again after each read. A
    // client that leaves before the blank line is not recorded.
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
        if (!read_more())
            return;
    }

    RecordedRequest request;
    // A view into data, valid only until the next append may move the buffer. Everything kept from
    // it is copied into the request before the body is read.
    std::string_view head { data.data(), head_end };
    auto line_end = head.find("\r\n");
    auto request_line = head.substr(0, line_end);
    auto first_space = request_line.find(' ');
    auto second_space = request_line.find(' ', first_space + 1);
    request.method = std::string { request_line.substr(0, first_space) };
    // For "POST /v1/messages HTTP/1.1" the spaces are at 4 and 17, so 17 - 4 - 1 = 12 characters
    // are taken from position 5.
    request.target = std::string { request_line.substr(first_space + 1, second_space - first_space - 1) };
    std::size_t content_length = 0;
    // The last header has no line break after it within head, so the search gives npos and the
    // loop ends once that line is handled.
    while (line_end != std::string_view::npos) {
        auto start = line_end + 2;
        line_end = head.find("\r\n", start);
        auto line = head.substr(
            start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        auto name = std::string { line.substr(0, colon) };
        auto value = std::string { raw_value(line.substr(colon + 1)) };
        if (lower(name) == "content-length")
            std::from_chars(value.data(), value.data() + value.size(), content_length);
        request.headers.emplace_back(std::move(name), std::move(value));
    }
    // The 4 is the blank line's own bytes: with the head ending at 60 and a length of 20, it reads
    // until 84 bytes are there.
    while (data.size() < head_end + 4 + content_length) {
        if (!read_more())
            return;
    }
    request.body = data.substr(head_end + 4, content_length);

    {
        // Recorded before the reply goes out, so a client that has its answer finds the request in
        // requests(). The lock is released before the handler runs, which may therefore call
        // requests() itself.
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    auto reply = m_handler(request);

    if (reply.mode == Reply::Mode::Stall) {
        // Hold the connection until the client hangs up.
        data.clear();
        while (read_more())
            data.clear();
        return;
    }

    // In CutShort mode a body of 20 bytes is announced as 120, so the client is still waiting for
    // 100 when the connection closes.
    auto announced = reply.body.size() + (reply.mode == Reply::Mode::CutShort ? 100 : 0);
    std::string response = fmt::format("HTTP/1.1 {} {}\r\n", reply.status, reason(reply.status));
    for (auto const& [name, value] : reply.headers)
        response += fmt::format("{}: {}\r\n", name, value);
    response += fmt::format("Content-Length: {}\r\nConnection: close\r\n\r\n", announced);
    response += reply.body;
    send_all(connection, response);
}

// The port is read from the socket, so m_socket has to stay declared before m_port.
RefusingPort::RefusingPort()
    : m_socket(bound_socket())
    , m_port(bound_port(m_socket))
{ }

RefusingPort::~RefusingPort()
{
    close(m_socket);
}

std::string RefusingPort::url() const
{
    return fmt::format("http://127.0.0.1:{}", m_port);
}

} // namespace kestrune_ai::testing
