#pragma once

// Lever boards. A board is one company's posting list on the Lever postings API, named by its slug;
// the EU twin of the API serves the companies hosted in Europe ("lever_eu"). Both answer the whole
// list in one request and the same records, and every draft of either carries the source "lever".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_core/models.hpp>
#include <kestrune_sources/http.hpp>

namespace kestrune_sources::lever {

inline constexpr std::string_view API_HOST = "api.lever.co";
inline constexpr std::string_view EU_API_HOST = "api.eu.lever.co";
// The same two hosts for every request, whichever of them a board asks.
inline constexpr std::array<std::string_view, 2> ALLOWED_HOSTS = { API_HOST, EU_API_HOST };

struct Categories {
    std::optional<std::string> location;
    std::vector<std::string> all_locations;
    std::optional<std::string> team;
    std::optional<std::string> department;
    std::optional<std::string> commitment;
};

// One titled list of a posting ("Requirements" and its items as HTML).
struct List {
    std::optional<std::string> text;
    std::optional<std::string> content;
};

struct SalaryRange {
    std::optional<double> min;
    std::optional<double> max;
    std::optional<std::string> currency;
    std::optional<std::string> interval;
};

struct Posting {
    std::string id;
    std::optional<std::string> text; // the title
    std::optional<std::string> hosted_url; // the public job page
    Categories categories;
    std::optional<std::string> workplace_type;
    std::optional<std::string> description_plain;
    std::optional<std::string> description; // HTML
    std::vector<List> lists;
    std::optional<std::string> additional_plain;
    std::optional<std::int64_t> created_at; // Unix milliseconds
    std::optional<SalaryRange> salary_range;
};

// The board's postings in answer order: `slug_ok`, then one GET of "/v0/postings/{slug}?mode=json" on
// the EU host when `eu` is set, else on the main host.
Result<std::vector<kestrune_core::models::JobDraft>> fetch(
    Http const& http, std::string_view slug, std::string_view company, bool eu);

// One posting as a draft, or none when it has no public job page ("hostedUrl" absent or empty).
std::optional<kestrune_core::models::JobDraft> map(
    Posting posting, std::string_view slug, std::string_view company);

} // namespace kestrune_sources::lever
