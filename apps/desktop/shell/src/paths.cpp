/*
 * Works out where the program keeps its data and its configuration. Both public functions go
 * through base_dir, which reads variables and the account's home through an Environment, and then
 * append the program's identifier. The paths are only computed here; nothing is created on disk.
 */
#include "kestrune_desktop_lib/shell/paths.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace kestrune_desktop_lib::paths {

namespace {

kestrune_core::Result<std::filesystem::path> base_dir(
    Environment const& environment, char const* variable, std::filesystem::path const& under_home)
{
    // A relative value counts as unset. With no usable XDG_DATA_HOME and HOME=/home/u, the data
    // base becomes /home/u/.local/share.
    if (auto value = environment.variable(variable); value && std::filesystem::path(*value).is_absolute())
        return std::filesystem::path(*value);
    auto home = environment.variable("HOME");
    if (!home || home->empty())
        home = environment.account_home();
    if (home && !home->empty())
        return std::filesystem::path(*home) / under_home;
    return kestrune_core::fail("unknown path");
}

} // namespace

Environment process_environment()
{
    return {
        [](char const* name) -> std::optional<std::string> {
            if (char const* value = std::getenv(name))
                return std::string(value);
            return std::nullopt;
        },
        []() -> std::optional<std::string> {
            std::vector<char> buffer(16384);
            passwd entry {};
            passwd* found = nullptr;
            // A missing account returns 0 with found left null, so both are checked. The strings
            // of the entry lie in buffer, hence the copy before returning.
            if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found
                || !found->pw_dir)
                return std::nullopt;
            return std::string(found->pw_dir);
        },
    };
}

kestrune_core::Result<std::filesystem::path> app_data_dir(Environment const& environment)
{
    return base_dir(environment, "XDG_DATA_HOME", ".local/share").map([](auto base) {
        return base / identifier;
    });
}

kestrune_core::Result<std::filesystem::path> app_config_dir(Environment const& environment)
{
    return base_dir(environment, "XDG_CONFIG_HOME", ".config").map([](auto base) {
        return base / identifier;
    });
}

} // namespace kestrune_desktop_lib::paths
