/*
 * Searches Jobnet for one query and maps the ads found to JobDraft values. fetch validates and
 * splits the query, requests a single page of up to 100 results and hands each ad to map, which
 * leaves out ads it cannot identify, name or link to. A failed check or request ends the fetch
 * with its error, while an unusable ad is merely skipped.
 */
#include <kestrune_sources/jobnet.hpp>

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <kestrune_core/unicode.hpp>
#include <kestrune_core/url.hpp>
#include <kestrune_sources/rules.hpp>
#include <kestrune_sources/text.hpp>

namespace kestrune_sources::jobnet {

namespace unicode = kestrune_core::unicode;
namespace url = kestrune_core::url;

namespace {

// The address is built from constants, so a parse failure is a programming error and ends the
// process instead of being returned.
url::Url search_url()
{
    auto parsed = url::parse(fmt::format("https://{}/bff/FindJob/Search", SITE_HOST));
    if (!parsed) {
        spdlog::critical("static url");
        std::abort();
    }
    return std::move(*parsed);
}

bool is_id_character(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

// The postal district, else the municipality, with the country after it unless that is Denmark.
std::string location_of(Ad const& ad)
{
    std::string place;
    if (ad.postalDistrictName)
        place = *ad.postalDistrictName;
    else if (ad.municipality)
        place = *ad.municipality;
    if (!ad.country || *ad.country == "Danmark")
        return place;
    // Without a place the country stands alone, which avoids a leading comma.
    if (place.empty())
        return *ad.country;
    return fmt::format("{}, {}", place, *ad.country);
}

} // namespace

Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view query)
{
    TRY(query_ok(query));
    auto split = split_query(query);
    // The place is searched as one more word: terms "nurse" and place "Aarhus" become "nurse
    // Aarhus".
    auto search = split.place ? fmt::format("{} {}", split.terms, *split.place) : std::string(split.terms);

    auto address = search_url();
    address.set_query(url::form_urlencoded::serialize({
        { "searchString", std::move(search) },
        { "resultsPerPage", "100" },
        { "pageNumber", "1" },
        { "orderType", "PublicationDate" },
    }));

    http::Header const headers[] = { { "x-csrf", "1" } };
    auto answer = TRY(http.get_json_with<Results>(address.href(), ALLOWED_HOSTS, headers));
    std::vector<JobDraft> drafts;
    drafts.reserve(answer.jobAds.size());
    for (auto& ad : answer.jobAds)
        if (auto draft = map(std::move(ad), query))
            drafts.push_back(std::move(*draft));
    return drafts;
}

std::optional<JobDraft> map(Ad ad, std::string_view query)
{
    // The characters are checked because the identifier may become part of a link's path. An empty
    // one passes, as all_of is true for no elements.
    if (!ad.jobAdId || !std::all_of(ad.jobAdId->begin(), ad.jobAdId->end(), is_id_character))
        return std::nullopt;
    if (!ad.title)
        return std::nullopt;
    // This is a view into ad.title, which must stay unchanged until the title is copied into the
    // draft.
    auto title = unicode::trim(*ad.title);
    if (title.empty())
        return std::nullopt;

    std::string link;
    // An ad with its own https link needs no identifier; otherwise the link is built from it, and
    // an empty one drops the ad.
    if (ad.jobAdUrl && ad.jobAdUrl->starts_with("https://"))
        link = std::move(*ad.jobAdUrl);
    else if (ad.jobAdId->empty())
        return std::nullopt;
    else
        link = fmt::format("https://{}/find-job/{}", SITE_HOST, *ad.jobAdId);

    auto location = location_of(ad);
    JobDraft draft;
    draft.url = std::move(link);
    draft.source = "jobnet";
    draft.board = std::string(query);
    draft.external_id = *ad.jobAdId;
    draft.company = ad.hiringOrgName.value_or("");
    draft.title = std::string(title);
    // Has to come before the move of location on the next line.
    draft.remote = text::looks_remote(location);
    draft.location = std::move(location);
    draft.employment_type = ad.workHourPartTime ? "Deltid" : "Fuldtid";
    draft.department = std::move(ad.occupation);
    draft.description = ad.description ? text::html_to_text(*ad.description) : std::string();
    draft.salary = std::nullopt;
    draft.posted_at = ad.publicationDate ? text::parse_date(*ad.publicationDate) : std::nullopt;
    return draft;
}

} // namespace kestrune_sources::jobnet
