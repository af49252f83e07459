#include "kestrune_desktop_lib/router.hpp"

#include <exception>
#include <fmt/format.h>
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
