/*
 * Looks up a job source by its id and decodes the starter boards built into the program.
 */
#include <kestrune_sources/providers.hpp>

#include <cstdlib>

#include <spdlog/spdlog.h>

namespace kestrune_sources {

namespace detail {
// seed_boards.json, embedded by the build.
extern std::string_view const seed_boards_json;
} // namespace detail

std::optional<ProviderInfo> find_provider(std::string_view id)
{
    for (auto const& provider : PROVIDERS)
        if (provider.id == id)
            return provider;
    return std::nullopt;
}

std::vector<SeedBoard> seed_boards()
{
    auto boards = kestrune_core::json::read<std::vector<SeedBoard>>(detail::seed_boards_json);
    // The JSON is part of the program, so a failed read cannot be mended at run time: it ends the
    // process.
    if (!boards) {
        spdlog::critical("valid seed_boards.json: {}", boards.error().message);
        std::abort();
    }
    return std::move(*boards);
}

} // namespace kestrune_sources
