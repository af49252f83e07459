#pragma once

// Adzuna searches. An Adzuna board's value is a query of a country prefix, ":" and the search, which
// may end in "@" and a place: "in:backend engineer @ Bengaluru". Adzuna needs the user's application
// id and key; they travel in the query of the request URL, and no error text of this module or of
// `Http` ever shows that query.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_core/json.hpp>
#include <kestrune_sources/fetch.hpp>
#include <kestrune_sources/http.hpp>

namespace kestrune_sources::adzuna {

inline constexpr std::string_view API_HOST = "api.adzuna.com";
// What every link to a posting on one of Adzuna's national sites begins with, up to the dot before the
// country's domain ending.
inline constexpr std::string_view COUNTRY_SITE_PREFIX = "https://www.adzuna.";
inline constexpr std::array<std::string_view, 1> ALLOWED_HOSTS = { API_HOST };

struct Country {
    std::string_view code; // in the request path
    std::string_view name;
    std::string_view currency; // ISO 4217, given to every salary found under the country
};

inline constexpr std::array<Country, 19> COUNTRIES = { {
    { "us", "United States", "USD" },
    { "gb", "United Kingdom", "GBP" },
    { "in", "India", "INR" },
    { "de", "Germany", "EUR" },
    { "nl", "Netherlands", "EUR" },
    { "fr", "France", "EUR" },
    { "at", "Austria", "EUR" },
    { "be", "Belgium", "EUR" },
    { "ch", "Switzerland", "CHF" },
    { "es", "Spain", "EUR" },
    { "it", "Italy", "EUR" },
    { "pl", "Poland", "PLN" },
    { "ca", "Canada", "CAD" },
    { "au", "Australia", "AUD" },
    { "nz", "New Zealand", "NZD" },
    { "sg", "Singapore", "SGD" },
    { "za", "South Africa", "ZAR" },
    { "br", "Brazil", "BRL" },
    { "mx", "Mexico", "MXN" },
} };

struct ParsedQuery {
    std::string_view country; // the row's code
    std::string_view currency; // the row's currency
    std::string_view search; // the text after the first ":", trimmed (a view into the query)

    bool operator==(ParsedQuery const&) const = default;
};

// The text before the first ":", trimmed and lower-cased, must be a code of `COUNTRIES`; else (also
// without any ":") `InvalidSlug` with the whole query.
Result<ParsedQuery> parse_query(std::string_view query);

// The answer records. Every key is optional and a null counts as absent; `results` must be an array
// when present.
struct Named {
    std::optional<std::string> display_name;
};

struct Labelled {
    std::optional<std::string> label;
};

struct Ad {
    std::optional<std::string> id;
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<std::string> created;
    std::optional<std::string> redirect_url;
    std::optional<Named> company;
    std::optional<Named> location;
    std::optional<Labelled> category;
    std::optional<std::string> contract_time;
    std::optional<double> salary_min;
    std::optional<double> salary_max;
    // Any JSON value; only the text "1" and the integer 1 mean that the salary is Adzuna's estimate.
    std::optional<kestrune_core::json::Json> salary_is_predicted;
};

struct Results {
    std::vector<Ad> results;
};

// Page 1 of the search, 50 postings at most, none older than 30 days, newest first. Checks the query
// (`query_ok`), then that the key pair is there (`MissingKey` "Adzuna"), then the country prefix, all
// before any request. `query` becomes every draft's `board` as it stands.
Result<std::vector<JobDraft>> fetch(
    Http const& http, std::string_view query, std::optional<KeyPair> const& keys);

// One result as a draft, or none when it has no link on an Adzuna national site or no title. A salary
// is kept only when it is not predicted and names an amount; it is in `currency`, per year.
std::optional<JobDraft> map(Ad ad, std::string_view query, std::string_view currency);

} // namespace kestrune_sources::adzuna

namespace kestrune_core::json {

template<> struct Record<kestrune_sources::adzuna::Named> {
    static constexpr std::string_view name = "Named";
    static constexpr bool defaults = true;
    static constexpr auto fields
        = std::tuple { field("display_name", &kestrune_sources::adzuna::Named::display_name) };
};

template<> struct Record<kestrune_sources::adzuna::Labelled> {
    static constexpr std::string_view name = "Labelled";
    static constexpr bool defaults = true;
    static constexpr auto fields = std::tuple { field("label", &kestrune_sources::adzuna::Labelled::label) };
};

template<> struct Record<kestrune_sources::adzuna::Ad> {
    using Ad = kestrune_sources::adzuna::Ad;
    static constexpr std::string_view name = "Ad";
    static constexpr bool defaults = true;
    static constexpr auto fields = std::tuple { field("id", &Ad::id), field("title", &Ad::title),
        field("description", &Ad::description), field("created", &Ad::created),
        field("redirect_url", &Ad::redirect_url), field("company", &Ad::company),
        field("location", &Ad::location), field("category", &Ad::category),
        field("contract_time", &Ad::contract_time), field("salary_min", &Ad::salary_min),
        field("salary_max", &Ad::salary_max), field("salary_is_predicted", &Ad::salary_is_predicted) };
};

template<> struct Record<kestrune_sources::adzuna::Results> {
    static constexpr std::string_view name = "Results";
    static constexpr bool defaults = true;
    static constexpr auto fields
        = std::tuple { field("results", &kestrune_sources::adzuna::Results::results) };
};

} // namespace kestrune_core::json
