#pragma once

// Adzuna searches. An Adzuna board's value is a query of a country prefix, ":" and the search, which
// may end in "@" and a place: "in:backend engineer @ Bengaluru".

#include <array>
#include <string_view>

#include <kestrune_sources/http.hpp>

namespace kestrune_sources::adzuna {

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

} // namespace kestrune_sources::adzuna
