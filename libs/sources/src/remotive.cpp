/*
 * Asks the Remotive API for postings that match a query and turns each one into a job draft.
 * search_url builds the address, fetch decodes the answer into Feed through the Record tables, and
 * map converts the jobs one at a time. Nothing is filtered on this side: map returns a plain
 * draft, not an optional, so a decoded job always yields one.
 */
#include <kestrune_sources/remotive.hpp>

#include <algorithm>

#include <kestrune_core/json.hpp>
#include <kestrune_core/url.hpp>
#include <kestrune_sources/text.hpp>

namespace kestrune_core::json {

template<> struct Record<kestrune_sources::remotive::Job> {
    using Job = kestrune_sources::remotive::Job;
    static constexpr std::string_view name = "Job";
    static constexpr auto fields
        = std::tuple { field("id", &Job::id), field("url", &Job::url), field("title", &Job::title),
              field("company_name", &Job::company_name), field("category", &Job::category),
              field("job_type", &Job::job_type), field("publication_date", &Job::publication_date),
              field("candidate_required_location", &Job::candidate_required_location),
              field("description", &Job::description) };
};

template<> struct Record<kestrune_sources::remotive::Feed> {
    using Feed = kestrune_sources::remotive::Feed;
    static constexpr std::string_view name = "Feed";
    static constexpr auto fields = std::tuple { defaulted_field("jobs", &Feed::jobs) };
};

} // namespace kestrune_core::json

namespace kestrune_sources::remotive {

namespace form_urlencoded = kestrune_core::url::form_urlencoded;

std::string search_url(std::string_view query)
{
    std::string url = "https://";
    url.append(HOST);
    url.append("/api/remote-jobs?");
    // serialize encodes the query, so spaces, "&" or "=" in it stay part of the search value and
    // cannot start another parameter. One request asks for at most 100 jobs, and no further pages
    // are fetched.
    url.append(form_urlencoded::serialize({ { "search", std::string(query) }, { "limit", "100" } }));
    return url;
}

Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view query)
{
    auto feed = TRY(http.get_json<Feed>(search_url(query), ALLOWED_HOSTS));
    std::vector<JobDraft> drafts;
    // Job and draft counts are equal here, so the reserved size is exact.
    drafts.reserve(feed.jobs.size());
    for (auto& job : feed.jobs)
        drafts.push_back(map(std::move(job), query));
    return drafts;
}

JobDraft map(Job job, std::string_view query)
{
    // Every Remotive posting is remote; the location names where candidates must live.
    std::string location = "Remote";
    // A value of "Europe" gives "Remote · Europe"; without one the location is just "Remote".
    if (job.candidate_required_location) {
        location += " \u00B7 ";
        location += *job.candidate_required_location;
    }
    // Changed in place, "full_time" becoming "full time", so it has to happen before the text is
    // moved into the draft below.
    if (job.job_type)
        std::replace(job.job_type->begin(), job.job_type->end(), '_', ' ');

    return JobDraft {
        .url = std::move(job.url),
        .source = "remotive",
        .board = std::string(query),
        .external_id = std::to_string(job.id),
        .company = std::move(job.company_name),
        .title = std::move(job.title),
        .location = std::move(location),
        .remote = true,
        .employment_type = std::move(job.job_type),
        .department = std::move(job.category),
        .description = job.description ? text::html_to_text(*job.description) : std::string(),
        .salary = std::nullopt,
        .posted_at = job.publication_date ? text::parse_date(*job.publication_date) : std::nullopt,
    };
}

} // namespace kestrune_sources::remotive
