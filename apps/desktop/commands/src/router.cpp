#include "kestrune_desktop_lib/commands/router.hpp"

#include <algorithm>
#include <exception>
#include <fmt/format.h>
#include <set>
#include <spdlog/spdlog.h>

namespace kestrune_desktop_lib {

namespace {

// A handler that throws still answers its call, so the page never waits forever. Only the command's
// name is logged, never its arguments (they may hold keys).
Answer run_command(Command const& command, CommandCall const& call)
{
    try {
        return command.run(call);
    } catch (std::exception const& error) {
        spdlog::error("command {} failed: {}", command.name, error.what());
        return Answer::failure(error.what());
    } catch (...) {
        spdlog::error("command {} failed", command.name);
        return Answer::failure(fmt::format("command {} failed", command.name));
    }
}

} // namespace

Router::Router(std::vector<Command> commands, TaskRunner& tasks)
    : m_commands(std::make_shared<std::vector<Command> const>(std::move(commands)))
    , m_tasks(tasks)
{ }

std::string Router::not_found(std::string_view name)
{
    return fmt::format("Command {} not found", name);
}

bool Router::route_command(CommandCall& call) const
{
    Command const* command = nullptr;
    for (auto const& candidate : *m_commands) {
        if (candidate.name == call.name) {
            command = &candidate;
            break;
        }
    }
    if (!command)
        return false;

    if (command->runs == Runs::main) {
        auto taken = std::move(call);
        taken.answer.send(run_command(*command, taken));
        return true;
    }

    // The task keeps the table alive, so a task still running when the router goes away stays sound.
    m_tasks.spawn([commands = m_commands, command, taken = std::make_shared<CommandCall>(std::move(call))] {
        taken->answer.send(run_command(*command, *taken));
    });
    return true;
}

namespace {

// True when no object, at any level, names a key twice: the in-memory value keeps only the last one.
bool keys_unique(kestrune_core::json::Node const& node)
{
    using Kind = kestrune_core::json::Node::Kind;
    if (node.kind == Kind::Array)
        return std::all_of(node.items.begin(), node.items.end(), keys_unique);
    if (node.kind != Kind::Object)
        return true;
    std::set<std::string_view> seen;
    for (auto const& member : node.members) {
        if (!seen.insert(member.key).second || !keys_unique(member.value))
            return false;
    }
    return true;
}

} // namespace

std::string call_too_large()
{
    return fmt::format("command call too large: a call may carry at most {} MB", max_page_call_bytes >> 20);
}

tl::expected<PageCall, std::string> parse_page_call(std::string_view message)
{
    using Kind = kestrune_core::json::Node::Kind;
    if (message.size() > max_page_call_bytes)
        return tl::unexpected(call_too_large());
    auto const malformed = tl::unexpected(std::string("malformed command call"));
    auto parsed = kestrune_core::json::parse_node(message);
    if (!parsed || !parsed->is_object() || !keys_unique(*parsed))
        return malformed;

    PageCall call { {}, nlohmann::json::object(), std::nullopt };
    kestrune_core::json::Node const* name = nullptr;
    kestrune_core::json::Node const* args = nullptr;
    kestrune_core::json::Node const* bytes = nullptr;
    for (auto const& member : parsed->members) {
        if (member.key == "cmd")
            name = &member.value;
        else if (member.key == "args")
            args = &member.value;
        else if (member.key == "bytes")
            bytes = &member.value;
        else if (member.key == "key" && member.value.is_string())
            call.key = member.value.string;
    }
    if (!name || !name->is_string())
        return malformed;
    call.name = name->string;
    if (bytes && bytes->is_array()) {
        BytesPayload raw;
        raw.bytes.reserve(bytes->items.size());
        for (auto const& byte : bytes->items) {
            std::uint64_t value = byte.kind == Kind::Unsigned     ? byte.unsigned_integer
                : byte.kind == Kind::Integer && byte.integer >= 0 ? static_cast<std::uint64_t>(byte.integer)
                                                                  : 0;
            raw.bytes.push_back(static_cast<std::uint8_t>(value & 0xff));
        }
        call.args = std::move(raw);
    } else if (args) {
        // The arguments' own text, read again into the in-memory value the commands take.
        auto value = kestrune_core::json::parse(message.substr(args->start, args->end - args->start));
        if (!value)
            return malformed;
        call.args = std::move(*value);
    }
    return call;
}

namespace detail {

std::string missing_key(std::string_view command, std::string_view key)
{
    return fmt::format("command {} missing required key {}", command, key);
}

std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason)
{
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string bytes_payload(std::string_view command, std::string_view key)
{
    return fmt::format(
        "command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

nlohmann::json const* lookup(nlohmann::json const& args, std::string_view key)
{
    if (!args.is_object())
        return nullptr;
    auto found = args.find(key);
    return found == args.end() ? nullptr : &*found;
}

} // namespace detail

} // namespace kestrune_desktop_lib
