/*
 * Turns one search query into job drafts from the Platsbanken search API. fetch checks the query,
 * requests the address built by search_url, reads the answer into Results through the Record
 * tables and hands each hit to map, which returns a draft or drops the ad. The tables are template
 * specializations, so they have to stand before the code that first reads Results. The query
 * itself is kept as the board of each draft.
 */
#include <kestrune_sources/platsbanken.hpp>

#include <algorithm>

#include <kestrune_core/json.hpp>
#include <kestrune_core/unicode.hpp>
#include <kestrune_core/url.hpp>
#include <kestrune_sources/rules.hpp>
#include <kestrune_sources/text.hpp>

namespace kestrune_core::json {

namespace platsbanken = kestrune_sources::platsbanken;

template<> struct Record<platsbanken::Text> {
    static constexpr std::string_view name = "Text";
    static constexpr auto fields = std::tuple { field("text", &platsbanken::Text::text) };
};

template<> struct Record<platsbanken::Employer> {
    static constexpr std::string_view name = "Employer";
    static constexpr auto fields = std::tuple { field("name", &platsbanken::Employer::name),
        field("workplace", &platsbanken::Employer::workplace) };
};

template<> struct Record<platsbanken::Address> {
    static constexpr std::string_view name = "Address";
    static constexpr auto fields = std::tuple { field("municipality", &platsbanken::Address::municipality),
        field("region", &platsbanken::Address::region), field("country", &platsbanken::Address::country) };
};

template<> struct Record<platsbanken::Label> {
    static constexpr std::string_view name = "Label";
    static constexpr auto fields = std::tuple { field("label", &platsbanken::Label::label) };
};

template<> struct Record<platsbanken::Ad> {
    using Ad = platsbanken::Ad;
    static constexpr std::string_view name = "Ad";
    static constexpr auto fields = std::tuple { field("id", &Ad::id), field("headline", &Ad::headline),
        field("webpage_url", &Ad::webpage_url), field("description", &Ad::description),
        field("employer", &Ad::employer), field("workplace_address", &Ad::workplace_address),
        field("employment_type", &Ad::employment_type), field("workplace_model", &Ad::workplace_model),
        field("occupation_field", &Ad::occupation_field), field("publication_date", &Ad::publication_date) };
};

template<> struct Record<platsbanken::Results> {
    static constexpr std::string_view name = "Results";
    static constexpr auto fields = std::tuple { defaulted_field("hits", &platsbanken::Results::hits) };
};

} // namespace kestrune_core::json

namespace kestrune_sources::platsbanken {

namespace form_urlencoded = kestrune_core::url::form_urlencoded;
namespace unicode = kestrune_core::unicode;

namespace {

// The ad's number in the API and in its page's path: digits only, or empty.
bool is_ad_id(std::string_view id)
{
    return std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string location_of(std::optional<Address> const& address, bool remote)
{
    std::string location;
    if (address) {
        // The region stands in only when the municipality is absent. When both are absent, a
        // foreign country stands alone, without a comma in front.
        auto const& place = address->municipality ? address->municipality : address->region;
        if (place)
            location = *place;
        // Ads in Sweden name the country only when it is another one.
        if (address->country && *address->country != "Sverige") {
            if (place)
                location += ", ";
            location += *address->country;
        }
    }
    if (!remote)
        return location;
    // Municipality "Oslo", country "Norge" and a remote ad give "Oslo, Norge · Distans"; a remote
    // ad without an address gives "Distans" alone, with no separator before it.
    if (location.empty())
        return "Distans";
    return location + " \u00B7 Distans";
}

// Folds two kinds of absence, no label object and an object without its text, into one empty
// optional.
std::optional<std::string> label_of(std::optional<Label> const& label)
{
    return label ? label->label : std::nullopt;
}

} // namespace

std::string search_url(std::string_view query)
{
    // Terms and place go out as one free text: "python @ Lund" is sent as q = "python Lund".
    // Encoding is left to serialize, so the raw text may hold spaces or "&".
    auto [terms, place] = split_query(query);
    std::string search(terms);
    if (place) {
        search.push_back(' ');
        search.append(*place);
    }
    std::string url = "https://";
    url.append(API_HOST);
    url.append("/search?");
    url.append(form_urlencoded::serialize(
        { { "q", std::move(search) }, { "limit", "100" }, { "sort", "pubdate-desc" } }));
    return url;
}

Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view query)
{
    // Runs before the request, so a blank, overlong or control-bearing query returns its error
    // without any traffic.
    TRY(query_ok(query));
    auto results = TRY(http.get_json<Results>(search_url(query), ALLOWED_HOSTS));
    std::vector<JobDraft> drafts;
    for (auto& ad : results.hits)
        if (auto draft = map(std::move(ad), query))
            drafts.push_back(std::move(*draft));
    return drafts;
}

std::optional<JobDraft> map(Ad ad, std::string_view query)
{
    // An empty id passes is_ad_id, because all_of holds for an empty range; the address choice
    // below deals with it. A missing id ends here, which is what makes the later uses of *ad.id
    // valid.
    if (!ad.id || !is_ad_id(*ad.id))
        return std::nullopt;
    if (!ad.headline || unicode::is_blank(*ad.headline))
        return std::nullopt;

    // An ad counts as remote only through this label, compared in lower case; without a workplace
    // model it is not remote.
    auto model = label_of(ad.workplace_model);
    bool const remote = model && unicode::to_lower(*model).find("distans") != std::string::npos;

    std::string url;
    // The slash belongs to the test: without it, a longer host name that merely begins with the
    // site's origin would match too.
    if (ad.webpage_url && ad.webpage_url->starts_with(std::string(SITE_ORIGIN) + '/'))
        url = std::move(*ad.webpage_url);
    else if (ad.id->empty())
        // Without its number the fallback page address names no ad: every such ad would share it and
        // merge into one stored job.
        return std::nullopt;
    else
        url = std::string(SITE_ORIGIN) + "/platsbanken/annonser/" + *ad.id;

    std::string company;
    // The workplace is used only when the employer has no name; with neither, the company stays an
    // empty string and the ad is kept.
    if (ad.employer && ad.employer->name)
        company = *ad.employer->name;
    else if (ad.employer && ad.employer->workplace)
        company = *ad.employer->workplace;

    std::string description;
    if (ad.description && ad.description->text)
        description = unicode::trim(*ad.description->text);

    auto posted_at = ad.publication_date ? text::parse_date(*ad.publication_date) : std::nullopt;
    return JobDraft {
        .url = std::move(url),
        .source = "platsbanken",
        .board = std::string(query),
        .external_id = std::move(ad.id),
        .company = std::move(company),
        .title = std::move(*ad.headline),
        .location = location_of(ad.workplace_address, remote),
        .remote = remote,
        .employment_type = label_of(ad.employment_type),
        .department = label_of(ad.occupation_field),
        .description = std::move(description),
        .salary = std::nullopt,
        .posted_at = posted_at,
    };
}

} // namespace kestrune_sources::platsbanken
