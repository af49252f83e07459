#pragma once

// The per-user directories the program uses, named after the application identifier: the data
// directory (which holds the store) and the configuration directory (which holds the window state).
// A base directory comes from its XDG variable when that holds an absolute path, else from the home
// directory (`HOME`, else the user account's entry); with neither, the path is unknown.

#include "kestrune_core/result.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune_desktop_lib::paths {

inline constexpr std::string_view identifier = "app.kestrune.desktop";

// Where the directories come from: the environment's variables and the user account's home directory.
struct Environment {
    std::function<std::optional<std::string>(char const* name)> variable;
    std::function<std::optional<std::string>()> account_home;
};
Environment process_environment();

// `XDG_DATA_HOME` (absolute) or `$HOME/.local/share`, joined with the identifier; "unknown path" without
// either.
kestrune_core::Result<std::filesystem::path> app_data_dir(
    Environment const& environment = process_environment());

// `XDG_CONFIG_HOME` (absolute) or `$HOME/.config`, joined with the identifier; "unknown path" without either.
kestrune_core::Result<std::filesystem::path> app_config_dir(
    Environment const& environment = process_environment());

} // namespace kestrune_desktop_lib::paths
