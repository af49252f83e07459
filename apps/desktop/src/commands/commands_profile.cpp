// The profile commands and the AI token usage: reads and writes of the store, nothing more.

#include "kestrune_desktop_lib/commands/commands_profile.hpp"

#include "kestrune_desktop_lib/commands/display_error.hpp"

namespace kestrune_desktop_lib::commands {

Result<kestrune_core::profile::Profile> get_profile(AppState const& state)
{
    auto current = TRY(as_command_result(state.db.current_profile()));
    return std::move(current.profile);
}

Result<std::int64_t> save_profile(AppState const& state, kestrune_core::profile::Profile profile)
{
    return as_command_result(state.db.save_profile(profile));
}

Result<std::vector<UsageRow>> token_usage(AppState const& state)
{
    auto usage = TRY(as_command_result(state.db.token_usage()));
    std::vector<UsageRow> rows;
    rows.reserve(usage.size());
    for (auto& model : usage)
        rows.push_back({ std::move(model.model), model.calls, model.input_tokens, model.output_tokens });
    return rows;
}

} // namespace kestrune_desktop_lib::commands
