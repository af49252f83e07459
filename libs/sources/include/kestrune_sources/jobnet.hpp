#pragma once

// Searches of Jobnet, the Danish national job board. A board's value is a query of terms, optionally
// "@" and a place: "udvikler @ Aarhus". Jobnet takes the place as part of its one free-text field.
// One request reads the first page of 100 ads, newest first.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_core/json.hpp>
#include <kestrune_sources/fetch.hpp>
#include <kestrune_sources/http.hpp>

namespace kestrune_sources::jobnet {

inline constexpr std::string_view SITE_HOST = "jobnet.dk";
inline constexpr std::array<std::string_view, 1> ALLOWED_HOSTS = { SITE_HOST };

// The answer records. Text keys may be absent or null; `jobAds` and `workHourPartTime` may be absent,
// never null.
struct Ad {
    std::optional<std::string> jobAdId;
    std::optional<std::string> title;
    std::optional<std::string> hiringOrgName;
    std::optional<std::string> occupation;
    std::optional<std::string> municipality;
    std::optional<std::string> postalDistrictName;
    std::optional<std::string> country;
    bool workHourPartTime = false;
    std::optional<std::string> jobAdUrl;
    std::optional<std::string> description; // HTML
    std::optional<std::string> publicationDate;
};

struct Results {
    std::vector<Ad> jobAds;
};

// The ads of the first page for the query, in answer order. The query is checked with `query_ok`
// before any request and becomes every draft's `board` as it stands.
Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view query);

// One ad as a draft, or none when its id is missing or holds anything but ASCII hexadecimal digits
// and "-", or its title is blank. The link is `jobAdUrl` when it is https, else the ad's page on the
// Jobnet site, named by its id; an ad that would need that page but has an empty id is skipped too,
// since every such ad would get the same link, and the store, which recognises a posting by its link,
// would fold them all into one job.
std::optional<JobDraft> map(Ad ad, std::string_view query);

} // namespace kestrune_sources::jobnet

namespace kestrune_core::json {

template<> struct Record<kestrune_sources::jobnet::Ad> {
    using Ad = kestrune_sources::jobnet::Ad;
    static constexpr std::string_view name = "Ad";
    static constexpr bool defaults = true;
    static constexpr auto fields = std::tuple { field("jobAdId", &Ad::jobAdId), field("title", &Ad::title),
        field("hiringOrgName", &Ad::hiringOrgName), field("occupation", &Ad::occupation),
        field("municipality", &Ad::municipality), field("postalDistrictName", &Ad::postalDistrictName),
        field("country", &Ad::country), field("workHourPartTime", &Ad::workHourPartTime),
        field("jobAdUrl", &Ad::jobAdUrl), field("description", &Ad::description),
        field("publicationDate", &Ad::publicationDate) };
};

template<> struct Record<kestrune_sources::jobnet::Results> {
    static constexpr std::string_view name = "Results";
    static constexpr bool defaults = true;
    static constexpr auto fields = std::tuple { field("jobAds", &kestrune_sources::jobnet::Results::jobAds) };
};

} // namespace kestrune_core::json
