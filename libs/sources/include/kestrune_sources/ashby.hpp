#pragma once

// Ashby job boards. A board is one company's public board, named by its slug; one request to the
// posting API lists every posting with its compensation summary, from which the salary range comes.
// The company of every draft is the one configured for the board.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_sources/fetch.hpp>

namespace kestrune_sources::ashby {

inline constexpr std::string_view POSTING_API_HOST = "api.ashbyhq.com";
inline constexpr std::array<std::string_view, 1> ALLOWED_HOSTS = { POSTING_API_HOST };

// The answer's records (JSON keys in camel case). Every key is optional and null reads as absent,
// except for the lists: an absent list is empty, a null one fails the whole answer, as does a value
// of another JSON type or a key given twice.
struct Secondary {
    std::optional<std::string> location;
};

struct Component {
    std::optional<std::string> compensation_type; // compensationType
    std::optional<std::string> interval;
    std::optional<std::string> currency_code; // currencyCode
    std::optional<double> min_value; // minValue
    std::optional<double> max_value; // maxValue
};

struct Compensation {
    std::vector<Component> summary_components; // summaryComponents
};

struct Job {
    std::optional<std::string> id;
    std::optional<std::string> title;
    std::optional<std::string> location;
    std::vector<Secondary> secondary_locations; // secondaryLocations
    std::optional<std::string> department;
    std::optional<std::string> team;
    std::optional<bool> is_remote; // isRemote
    std::optional<std::string> workplace_type; // workplaceType
    std::optional<std::string> employment_type; // employmentType
    std::optional<std::string> job_url; // jobUrl
    std::optional<std::string> description_plain; // descriptionPlain
    std::optional<std::string> description_html; // descriptionHtml
    std::optional<std::string> published_at; // publishedAt
    std::optional<bool> is_listed; // isListed
    std::optional<Compensation> compensation;
};

struct Board {
    std::vector<Job> jobs;
};

// The board's postings in answer order: `slug_ok` first (no request on failure), then one GET of
// "/posting-api/job-board/{slug}?includeCompensation=true"; unlisted postings and postings without a
// link are skipped.
Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view slug, std::string_view company);

// One posting as a draft; none when `isListed` is false or `jobUrl` is absent or empty.
std::optional<JobDraft> map(Job job, std::string_view slug, std::string_view company);

// The first component whose `compensationType` is exactly "Salary".
Component const* salary_component(std::vector<Component> const& components);

} // namespace kestrune_sources::ashby
