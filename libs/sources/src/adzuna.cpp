/*
 * Turns one country-prefixed search into a single Adzuna API request and its answer into job
 * drafts. The fetch checks the query and the keys, splits off the country, then splits the rest
 * into terms and place, so every refusal up to there costs no request. The country found in the
 * table supplies both the address code and the currency that each ad's salary is given in. Ads are
 * converted one by one in answer order, and one that yields no draft is left out without failing
 * the rest.
 */
#include <kestrune_sources/adzuna.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <kestrune_core/unicode.hpp>
#include <kestrune_core/url.hpp>
#include <kestrune_sources/rules.hpp>
#include <kestrune_sources/text.hpp>

namespace kestrune_sources::adzuna {

namespace unicode = kestrune_core::unicode;
namespace url = kestrune_core::url;
using kestrune_core::json::Json;

namespace {

// Adzuna flags a salary it estimated itself with "1", as text or as an integer; any other value, a
// fraction included, leaves the salary as given.
bool is_predicted(std::optional<Json> const& flag)
{
    if (!flag)
        return false;
    if (flag->is_string())
        return flag->get_ref<std::string const&>() == "1";
    // The integer test below is also true for unsigned values, so these are taken first and only
    // signed ones reach it. A 1.0 is neither and gives false.
    if (flag->is_number_unsigned())
        return flag->get<std::uint64_t>() == 1;
    if (flag->is_number_integer())
        return flag->get<std::int64_t>() == 1;
    return false;
}

// The search address of a country, from fixed text and a table code only.
url::Url search_url(std::string_view country)
{
    auto parsed = url::parse(fmt::format("https://{}/v1/api/jobs/{}/search/1", API_HOST, country));
    // The country code comes from the table, never from the user's text, so a failed parse means a
    // broken constant and not bad input.
    if (!parsed) {
        spdlog::critical("static url");
        std::abort();
    }
    return std::move(*parsed);
}

} // namespace

Result<ParsedQuery> parse_query(std::string_view query)
{
    // Only the first colon splits. With "gb" in the table, " GB : c++: senior" gives that country
    // and the search "c++: senior".
    auto colon = query.find(':');
    if (colon == std::string_view::npos)
        return tl::unexpected(SourceError::invalid_slug(query));
    auto prefix = unicode::to_lower(unicode::trim(query.substr(0, colon)));
    for (auto const& country : COUNTRIES)
        if (prefix == country.code)
            return ParsedQuery { country.code, country.currency, unicode::trim(query.substr(colon + 1)) };
    return tl::unexpected(SourceError::invalid_slug(query));
}

Result<std::vector<JobDraft>> fetch(
    Http const& http, std::string_view query, std::optional<KeyPair> const& keys)
{
    TRY(query_ok(query));
    // A query that fails the check above is reported as such even when the keys are missing too.
    if (!keys)
        return tl::unexpected(SourceError::missing_key("Adzuna"));
    auto parsed = TRY(parse_query(query));
    auto search = split_query(parsed.search);

    std::vector<url::form_urlencoded::Pair> pairs = {
        { "app_id", keys->app_id },
        { "app_key", keys->app_key },
        { "what", std::string(search.terms) },
        { "results_per_page", "50" },
        { "max_days_old", "30" },
        { "sort_by", "date" },
    };
    if (search.place)
        pairs.emplace_back("where", std::string(*search.place));
    auto address = search_url(parsed.country);
    address.set_query(url::form_urlencoded::serialize(pairs));

    auto answer = TRY(http.get_json<Results>(address.href(), ALLOWED_HOSTS));
    std::vector<JobDraft> drafts;
    drafts.reserve(answer.results.size());
    for (auto& ad : answer.results)
        if (auto draft = map(std::move(ad), query, parsed.currency))
            drafts.push_back(std::move(*draft));
    return drafts;
}

std::optional<JobDraft> map(Ad ad, std::string_view query, std::string_view currency)
{
    if (!ad.redirect_url || !ad.redirect_url->starts_with(COUNTRY_SITE_PREFIX))
        return std::nullopt;
    if (!ad.title)
        return std::nullopt;
    auto title = text::html_to_text(*ad.title);
    // Tested after cleaning, so a title of nothing but tags, such as "<b></b>", drops the ad.
    if (title.empty())
        return std::nullopt;

    std::optional<Salary> salary;
    // One bound is enough, and the other stays empty. An estimated salary is left out, but the ad
    // is kept.
    if (!is_predicted(ad.salary_is_predicted) && (ad.salary_min || ad.salary_max))
        salary = Salary { ad.salary_min, ad.salary_max, std::string(currency), "year" };

    auto location = ad.location ? ad.location->display_name.value_or("") : std::string();
    auto employment_type = ad.contract_time;
    // "full_time" becomes "full time".
    if (employment_type)
        std::replace(employment_type->begin(), employment_type->end(), '_', ' ');

    JobDraft draft;
    draft.url = std::move(*ad.redirect_url);
    draft.source = "adzuna";
    // The whole query with its country prefix, not just the search part.
    draft.board = std::string(query);
    draft.external_id = std::move(ad.id);
    draft.company = ad.company ? ad.company->display_name.value_or("") : std::string();
    draft.title = std::move(title);
    // Must come before the location is moved into the draft on the next line.
    draft.remote = text::looks_remote(location);
    draft.location = std::move(location);
    draft.employment_type = std::move(employment_type);
    draft.department = ad.category ? std::move(ad.category->label) : std::nullopt;
    draft.description = ad.description ? text::html_to_text(*ad.description) : std::string();
    draft.salary = std::move(salary);
    draft.posted_at = ad.created ? text::parse_date(*ad.created) : std::nullopt;
    return draft;
}

} // namespace kestrune_sources::adzuna
