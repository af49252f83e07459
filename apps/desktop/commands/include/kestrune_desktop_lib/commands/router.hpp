#pragma once

// The command router: the single entry point for the application's own commands.
//
// For each call it selects the command by its exact name, hands the handler the context it takes
// (the shared state, the application handle), reads each argument from the call's JSON object under its
// key, runs the handler at once on the main thread or as a task on the task pool, and answers the call
// exactly once with the result as compact JSON text or with the error text. It holds no state of its
// own and no business logic; a command joins its table when its handler exists.

#include "kestrune_core/json.hpp"
#include "kestrune_core/result.hpp"
#include "kestrune_desktop_lib/commands/app.hpp"
#include "kestrune_desktop_lib/commands/display_error.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kestrune_desktop_lib {

// Where a command runs: at once on the main thread (cheap commands), or as a task on the task pool.
enum class Runs { main, task };

// A call may carry raw bytes instead of a JSON object; every command that reads an argument refuses it.
struct BytesPayload {
    std::vector<std::uint8_t> bytes;
};
using Payload = std::variant<nlohmann::json, BytesPayload>;

// The one answer of a call: the result as compact JSON text, or the error text with the kind of the
// failure beside it (empty when it has none; `commands::error_kind`).
struct Answer {
    bool ok { false };
    std::string body;
    std::string kind {};

    static Answer success(std::string json_text) { return { true, std::move(json_text) }; }
    static Answer failure(std::string error_text, std::string kind = {})
    {
        return { false, std::move(error_text), std::move(kind) };
    }
    bool operator==(Answer const&) const = default;
};

// Accepts exactly one answer; later ones are dropped. Safe to send from any thread: the channel's own
// send function carries the answer back to the page.
class Responder {
public:
    using Send = std::function<void(Answer)>;

    Responder() = default;
    explicit Responder(Send send)
        : m_send(std::move(send))
    { }
    Responder(Responder&& other) noexcept
        : m_send(std::exchange(other.m_send, nullptr))
    { }
    Responder& operator=(Responder&& other) noexcept
    {
        m_send = std::exchange(other.m_send, nullptr);
        return *this;
    }
    Responder(Responder const&) = delete;
    Responder& operator=(Responder const&) = delete;

    void send(Answer answer)
    {
        if (auto send = std::exchange(m_send, nullptr))
            send(std::move(answer));
    }
    bool answered() const { return !m_send; }

private:
    Send m_send;
};

// What the channel hands the router for one call.
struct CommandCall {
    std::string name;
    Payload args;
    Responder answer;
    AppHandle context;
};

// One call as the page's bridge sends it: JSON text {"cmd": name, "args": {...}} or {"cmd": name,
// "bytes": [...]}, with "key", the channel key the shell gave the bridge of its own page. The text is
// read by the strict reader, with the nesting limit of all outside text, and a key repeated at any level
// refuses the whole call, so no reader can see another value than the one checked.
struct PageCall {
    std::string name;
    Payload args;
    std::optional<std::string> key;
};

// The largest message the channel reads, 32 MB. The largest real calls are far smaller: pasted resume
// text holds at most 200,000 characters and a resume or letter document a few hundred kilobytes, and
// files travel as paths, never as their bytes (an imported PDF is read, up to its 20 MB, by the command
// itself). A larger message is refused before it is read, so it cannot hold the main thread for seconds.
inline constexpr std::size_t max_page_call_bytes = 32 * 1024 * 1024;

// The call, or "malformed command call", or "command call too large: a call may carry at most 32 MB"
// for a message of more than `max_page_call_bytes`.
tl::expected<PageCall, std::string> parse_page_call(std::string_view message);

// The refusal of a message of more than `max_page_call_bytes`.
std::string call_too_large();

// Runs tasks off the main thread; a task is never cancelled and nobody waits for it.
class TaskRunner {
public:
    virtual ~TaskRunner() = default;
    virtual void spawn(std::function<void()> task) = 0;
};

// One row of the command table: the name, where it runs, and how a call becomes an answer
// (decode the arguments, run the handler, write its result).
struct Command {
    std::string name;
    Runs runs;
    std::function<Answer(CommandCall const&)> run;
};

class Router {
public:
    Router(std::vector<Command> commands, TaskRunner& tasks);

    // True when the name is in the table: the router has taken the call over (the call is moved from)
    // and it, or the task it started, answers it. False leaves the call untouched and unanswered.
    bool route_command(CommandCall& call) const;

    // The error text of a name outside the table: "Command {} not found".
    static std::string not_found(std::string_view name);

private:
    std::shared_ptr<std::vector<Command> const> m_commands;
    TaskRunner& m_tasks;
};

// The command table of the application, in the router's order.
std::vector<Command> command_table();

// Building table rows: `command("get_job", Runs::task, commands::get_job, state(),
// required<std::int64_t>("id"))` reads the parameters in the order given and calls the handler with them.
// Each argument is read from its JSON value by the strict reading kit (`kestrune_core::json::Decode<T>`),
// whose failure text fills the last place of "invalid args `{}` for command `{}`: {}"; each result is written
// by its `kestrune_core::json::Encode<T>`.
namespace arguments {

template<class T> struct Required {
    using value_type = T;
    std::string_view key;
};

template<class T> struct Optional {
    using value_type = std::optional<T>;
    std::string_view key;
};

struct State {
    using value_type = std::reference_wrapper<AppState const>;
};

struct App {
    using value_type = AppHandle;
};

template<class T> Required<T> required(std::string_view key)
{
    return { key };
}

template<class T> Optional<T> optional(std::string_view key)
{
    return { key };
}

inline State state()
{
    return {};
}
inline App app()
{
    return {};
}

} // namespace arguments

namespace detail {

std::string missing_key(std::string_view command, std::string_view key);
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);
std::string bytes_payload(std::string_view command, std::string_view key);

// The value under the key, or null when absent (or when the arguments are not an object).
nlohmann::json const* lookup(nlohmann::json const& args, std::string_view key);

template<class T>
tl::expected<T, std::string> decode(arguments::Required<T> const& parameter, CommandCall const& call)
{
    auto const* args = std::get_if<nlohmann::json>(&call.args);
    if (!args)
        return tl::unexpected(
            invalid_args(call.name, parameter.key, bytes_payload(call.name, parameter.key)));
    auto const* value = lookup(*args, parameter.key);
    if (!value)
        return tl::unexpected(invalid_args(call.name, parameter.key, missing_key(call.name, parameter.key)));
    auto read = kestrune_core::json::read_value<T>(*value);
    if (!read)
        return tl::unexpected(invalid_args(call.name, parameter.key, read.error().message));
    return std::move(*read);
}

template<class T>
tl::expected<std::optional<T>, std::string> decode(
    arguments::Optional<T> const& parameter, CommandCall const& call)
{
    auto const* args = std::get_if<nlohmann::json>(&call.args);
    if (!args)
        return tl::unexpected(
            invalid_args(call.name, parameter.key, bytes_payload(call.name, parameter.key)));
    auto const* value = lookup(*args, parameter.key);
    if (!value || value->is_null())
        return std::optional<T> {};
    auto read = kestrune_core::json::read_value<T>(*value);
    if (!read)
        return tl::unexpected(invalid_args(call.name, parameter.key, read.error().message));
    return std::optional<T>(std::move(*read));
}

inline tl::expected<std::reference_wrapper<AppState const>, std::string> decode(
    arguments::State, CommandCall const& call)
{
    return std::cref(call.context.state());
}

inline tl::expected<AppHandle, std::string> decode(arguments::App, CommandCall const& call)
{
    return call.context;
}

template<class T> struct IsExpected : std::false_type { };
template<class T, class E> struct IsExpected<tl::expected<T, E>> : std::true_type { };

// The result as compact JSON text, through the result type's JSON writer.
template<class T> std::string write_result(T const& value)
{
    return kestrune_core::json::to_text(value);
}

inline Answer failure_of(std::string const& error)
{
    return Answer::failure(error);
}
inline Answer failure_of(kestrune_core::Error const& error)
{
    return Answer::failure(error.message, error.kind);
}
inline Answer failure_of(CommandError const& error)
{
    return Answer::failure(error.message, error.kind);
}

template<class Handler, class... Values> Answer answer_of(Handler const& handler, Values&&... values)
{
    using Returned = std::invoke_result_t<Handler const&, Values&&...>;
    if constexpr (std::is_void_v<Returned>) {
        handler(std::forward<Values>(values)...);
        return Answer::success("null");
    } else if constexpr (IsExpected<Returned>::value) {
        auto result = handler(std::forward<Values>(values)...);
        if (!result)
            return failure_of(result.error());
        if constexpr (std::is_void_v<typename Returned::value_type>)
            return Answer::success("null");
        else
            return Answer::success(write_result(*result));
    } else {
        return Answer::success(write_result(handler(std::forward<Values>(values)...)));
    }
}

} // namespace detail

template<class Handler, class... Parameters>
Command command(std::string name, Runs runs, Handler handler, Parameters... parameters)
{
    auto run = [handler = std::move(handler), parameters...](CommandCall const& call) -> Answer {
        // The parameters are read in order; the first failure answers the call and the rest are not read.
        std::optional<std::string> failure;
        [[maybe_unused]] auto read = [&](auto const& parameter) {
            using Value = typename std::decay_t<decltype(parameter)>::value_type;
            std::optional<Value> value;
            if (failure)
                return value;
            auto decoded = detail::decode(parameter, call);
            if (decoded)
                value.emplace(std::move(*decoded));
            else
                failure = std::move(decoded).error();
            return value;
        };
        std::tuple<std::optional<typename Parameters::value_type>...> values { read(parameters)... };
        if (failure)
            return Answer::failure(std::move(*failure));
        return std::apply([&](auto&&... value) { return detail::answer_of(handler, std::move(*value)...); },
            std::move(values));
    };
    return Command { std::move(name), runs, std::move(run) };
}

} // namespace kestrune_desktop_lib
