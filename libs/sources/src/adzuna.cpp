#include <kestrune_sources/adzuna.hpp>

#include <kestrune_core/unicode.hpp>

namespace kestrune_sources::adzuna {

namespace unicode = kestrune_core::unicode;

Result<ParsedQuery> parse_query(std::string_view query)
{
    auto colon = query.find(':');
    if (colon == std::string_view::npos)
        return tl::unexpected(SourceError::invalid_slug(query));
    auto prefix = unicode::to_lower(unicode::trim(query.substr(0, colon)));
    for (auto const& country : COUNTRIES)
        if (prefix == country.code)
            return ParsedQuery { country.code, country.currency, unicode::trim(query.substr(colon + 1)) };
    return tl::unexpected(SourceError::invalid_slug(query));
}

} // namespace kestrune_sources::adzuna
