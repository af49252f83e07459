#pragma once

// The board commands: the followed boards and saved searches in the store (list, add, remove, switch
// on and off), and the provider table, the suggested boards and link recognition, which touch neither
// the store nor the network. A board is added only once its provider knows it and its value reads as
// a board or search of that provider.

#include "kestrune_core/json.hpp"
#include "kestrune_core/models.hpp"
#include "kestrune_core/result.hpp"
#include "kestrune_desktop_lib/commands/app.hpp"
#include "kestrune_sources/boards.hpp"
#include "kestrune_sources/providers.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune_desktop_lib::commands {

using kestrune_core::Result;

struct SeedBoard {
    std::string provider;
    std::string slug;
    std::string company;
};

Result<std::vector<kestrune_core::models::Board>> list_boards(AppState const& state);
Result<std::int64_t> add_board(
    AppState const& state, std::string provider, std::string slug, std::string company);
Result<void> remove_board(AppState const& state, std::int64_t id);
Result<void> set_board_enabled(AppState const& state, std::int64_t id, bool enabled);
std::vector<kestrune_sources::ProviderInfo> providers();
std::vector<SeedBoard> seed_boards();
std::optional<kestrune_sources::DetectedBoard> detect_board(std::string url);

} // namespace kestrune_desktop_lib::commands

namespace kestrune_core::json {

template<> struct Record<kestrune_desktop_lib::commands::SeedBoard> {
    static constexpr std::string_view name = "SeedBoard";
    static constexpr auto fields
        = std::tuple { field("provider", &kestrune_desktop_lib::commands::SeedBoard::provider),
              field("slug", &kestrune_desktop_lib::commands::SeedBoard::slug),
              field("company", &kestrune_desktop_lib::commands::SeedBoard::company) };
};

} // namespace kestrune_core::json
