#pragma once

// Himalayas, a site of remote jobs, as a search source. One request runs the board's query on the
// site's search API and asks for at most 100 hits; every hit names its own company and every posting
// counts as remote. The query is sent whole: it is not split into terms and a place.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_core/json.hpp>
#include <kestrune_sources/fetch.hpp>

namespace kestrune_sources::himalayas {

inline constexpr std::string_view SITE_HOST = "himalayas.app";
inline constexpr std::array<std::string_view, 1> ALLOWED_HOSTS = { SITE_HOST };

// The answer's records (JSON keys in camel case). No key is required; a list given as null or holding
// anything but texts, a value of another JSON type or a key given twice fails the whole answer.
struct Job {
    std::optional<std::string> title;
    std::optional<std::string> company_name; // companyName
    std::optional<std::string> employment_type; // employmentType
    std::optional<double> min_salary; // minSalary
    std::optional<double> max_salary; // maxSalary
    std::optional<std::string> salary_period; // salaryPeriod
    std::optional<std::string> currency;
    std::vector<std::string> location_restrictions; // locationRestrictions
    std::optional<std::string> description; // HTML
    kestrune_core::json::Json pub_date; // pubDate: any JSON value; null when absent
    std::optional<std::string> application_link; // applicationLink
    std::optional<std::string> guid;
};

struct Feed {
    std::vector<Job> jobs;
};

// The hits of the query in answer order: `query_ok` first (no request on failure), then one GET of
// "/jobs/api/search" with the form-encoded pairs q = the query and limit = 100; hits whose link is not
// on the site are skipped.
Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view query);

// One hit as a draft; none unless its link (`guid`, else `applicationLink`) is a page of the site.
std::optional<JobDraft> map(Job job, std::string_view query);

} // namespace kestrune_sources::himalayas
