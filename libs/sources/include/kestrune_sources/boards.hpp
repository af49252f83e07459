#pragma once

// What stands between the user and the board list: validation of a board before it is stored, and
// recognition of a careers-page link as a board. Both read only their arguments: no network.

#include <optional>
#include <string>
#include <string_view>

#include <kestrune_core/json.hpp>
#include <kestrune_sources/http.hpp>

namespace kestrune_sources {

// A careers-page link recognised as a board: a board-kind provider id and a slug that passes
// `slug_ok`.
struct DetectedBoard {
    std::string provider;
    std::string slug;

    bool operator==(DetectedBoard const&) const = default;
};

// Accepts exactly the boards their adapter would fetch: an id outside the provider table is
// `UnknownProvider`; the value must pass the adapter's own check (the Workday slug form; for Adzuna
// the query rule and a known country prefix; the query rule for other search sources; the slug rule
// for boards, with no "." at all for Recruitee, Personio and Teamtailor, whose slug is a host label).
// Every refusal of a value is `InvalidSlug` with the value.
Result<void> validate(std::string_view provider, std::string_view value);

// The board of a careers-page link: an https link on a host of one of the board providers, with the
// slug taken from its path, its host or (Greenhouse embeds) its "for" query pair. None for anything
// else; never fails.
std::optional<DetectedBoard> detect(std::string_view link);

} // namespace kestrune_sources

namespace kestrune_core::json {

template<> struct Record<kestrune_sources::DetectedBoard> {
    static constexpr std::string_view name = "DetectedBoard";
    static constexpr auto fields = std::tuple { field("provider", &kestrune_sources::DetectedBoard::provider),
        field("slug", &kestrune_sources::DetectedBoard::slug) };
};

} // namespace kestrune_core::json
