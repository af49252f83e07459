#pragma once

// Platsbanken, Sweden's national job board, searched through the public employment service's
// job-search API. A board's value is a query of terms, optionally followed by "@" and a place
// ("utvecklare @ Göteborg"); one request asks for the 100 newest matching ads. Each ad names its own
// employer.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_sources/fetch.hpp>

namespace kestrune_sources::platsbanken {

inline constexpr std::string_view API_HOST = "jobsearch.api.jobtechdev.se";
inline constexpr std::array<std::string_view, 1> ALLOWED_HOSTS = { API_HOST };
// The public site of the ads: an ad's own link must lie there, and an ad without one is linked to
// its page there.
inline constexpr std::string_view SITE_ORIGIN = "https://arbetsformedlingen.se";

// The answer, read in one piece. Every field is optional: absent or null reads as none; a value of
// another JSON kind anywhere fails the whole answer.
struct Text {
    std::optional<std::string> text;
};
struct Employer {
    std::optional<std::string> name;
    std::optional<std::string> workplace;
};
struct Address {
    std::optional<std::string> municipality;
    std::optional<std::string> region;
    std::optional<std::string> country;
};
struct Label {
    std::optional<std::string> label;
};
struct Ad {
    std::optional<std::string> id;
    std::optional<std::string> headline;
    std::optional<std::string> webpage_url;
    std::optional<Text> description;
    std::optional<Employer> employer;
    std::optional<Address> workplace_address;
    std::optional<Label> employment_type;
    std::optional<Label> workplace_model;
    std::optional<Label> occupation_field;
    std::optional<std::string> publication_date;
};
// "hits" may be absent (no ads), not null.
struct Results {
    std::vector<Ad> hits;
};

// "https://jobsearch.api.jobtechdev.se/search?q={search}&limit=100&sort=pubdate-desc", form-encoded;
// the search text is the terms, or the terms, a space and the place.
std::string search_url(std::string_view query);

// `query_ok` on the query (no request when it fails), one GET of the search, then every ad through
// `map`, in the answer's order.
Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view query);

// None for an ad without an id of ASCII digits or without a headline.
std::optional<JobDraft> map(Ad ad, std::string_view query);

} // namespace kestrune_sources::platsbanken
