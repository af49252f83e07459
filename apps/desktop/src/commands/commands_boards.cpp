// The board commands: the followed boards and saved searches in the store, and the provider table,
// the suggested boards and link recognition, which touch neither the store nor the network.

#include "kestrune_desktop_lib/commands/commands_boards.hpp"

#include "kestrune_desktop_lib/commands/display_error.hpp"

#include "kestrune_core/unicode.hpp"

namespace kestrune_desktop_lib::commands {

Result<std::vector<kestrune_core::models::Board>> list_boards(AppState const& state)
{
    return as_command_result(state.db.list_boards());
}

Result<std::int64_t> add_board(
    AppState const& state, std::string provider, std::string slug, std::string company)
{
    auto value = std::string(kestrune_core::unicode::trim(slug));
    // The provider id is checked exactly as received, so a stray blank or capital is named back to the
    // user rather than silently mended.
    auto valid = kestrune_sources::validate(provider, value);
    if (!valid) {
        if (valid.error().kind == kestrune_sources::http::SourceError::Kind::UnknownProvider)
            return kestrune_core::fail("Unknown source " + kestrune_core::unicode::quoted(provider));
        return kestrune_core::fail(
            "That doesn't look like a valid board or search. Check the link or keywords and try again.");
    }
    auto name = std::string(kestrune_core::unicode::trim(company));
    if (name.empty())
        name = value;
    return as_command_result(state.db.add_board(provider, value, name));
}

Result<void> remove_board(AppState const& state, std::int64_t id)
{
    return as_command_result(state.db.remove_board(id));
}

Result<void> set_board_enabled(AppState const& state, std::int64_t id, bool enabled)
{
    return as_command_result(state.db.set_board_enabled(id, enabled));
}

std::vector<kestrune_sources::ProviderInfo> providers()
{
    return { kestrune_sources::PROVIDERS.begin(), kestrune_sources::PROVIDERS.end() };
}

std::vector<SeedBoard> seed_boards()
{
    std::vector<SeedBoard> boards;
    for (auto& board : kestrune_sources::seed_boards())
        boards.push_back({ std::move(board.provider), std::move(board.slug), std::move(board.company) });
    return boards;
}

std::optional<kestrune_sources::DetectedBoard> detect_board(std::string url)
{
    return kestrune_sources::detect(url);
}

} // namespace kestrune_desktop_lib::commands
