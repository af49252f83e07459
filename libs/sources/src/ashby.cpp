/*
 * Reads a company's job board from Ashby's posting API and turns its postings into job drafts. The
 * Record specializations tie the JSON keys to members, so the HTTP layer can decode the whole
 * answer into a Board. fetch then moves each Job into map, which drops unlisted postings and those
 * without a link. map calls the helpers for location, salary and description first, because they
 * read the job by reference, and only afterwards moves its members into the draft.
 */
#include <kestrune_sources/ashby.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <kestrune_core/unicode.hpp>
#include <kestrune_sources/rules.hpp>
#include <kestrune_sources/text.hpp>

namespace ashby = kestrune_sources::ashby;

// Every record takes its defaults for absent keys.
template<> struct kestrune_core::json::Record<ashby::Secondary> {
    static constexpr std::string_view name = "Secondary";
    static constexpr bool defaults = true;
    static constexpr auto fields = std::tuple { field("location", &ashby::Secondary::location) };
};

// One part of the pay. salary_of uses the part whose compensationType is "Salary" and takes the
// bounds, currency and interval from that same part.
template<> struct kestrune_core::json::Record<ashby::Component> {
    static constexpr std::string_view name = "Component";
    static constexpr bool defaults = true;
    static constexpr auto fields = std::tuple {
        field("compensationType", &ashby::Component::compensation_type),
        field("interval", &ashby::Component::interval),
        field("currencyCode", &ashby::Component::currency_code),
        field("minValue", &ashby::Component::min_value),
        field("maxValue", &ashby::Component::max_value),
    };
};

template<> struct kestrune_core::json::Record<ashby::Compensation> {
    static constexpr std::string_view name = "Compensation";
    static constexpr bool defaults = true;
    static constexpr auto fields
        = std::tuple { field("summaryComponents", &ashby::Compensation::summary_components) };
};

// A misspelt key here would not be reported as missing, because the record takes defaults: its
// member would simply stay at the default value.
template<> struct kestrune_core::json::Record<ashby::Job> {
    static constexpr std::string_view name = "Job";
    static constexpr bool defaults = true;
    static constexpr auto fields = std::tuple {
        field("id", &ashby::Job::id),
        field("title", &ashby::Job::title),
        field("location", &ashby::Job::location),
        field("secondaryLocations", &ashby::Job::secondary_locations),
        field("department", &ashby::Job::department),
        field("team", &ashby::Job::team),
        field("isRemote", &ashby::Job::is_remote),
        field("workplaceType", &ashby::Job::workplace_type),
        field("employmentType", &ashby::Job::employment_type),
        field("jobUrl", &ashby::Job::job_url),
        field("descriptionPlain", &ashby::Job::description_plain),
        field("descriptionHtml", &ashby::Job::description_html),
        field("publishedAt", &ashby::Job::published_at),
        field("isListed", &ashby::Job::is_listed),
        field("compensation", &ashby::Job::compensation),
    };
};

// The root of the answer. An answer without "jobs" is accepted too and leaves the member at its
// default.
template<> struct kestrune_core::json::Record<ashby::Board> {
    static constexpr std::string_view name = "Board";
    static constexpr bool defaults = true;
    static constexpr auto fields = std::tuple { field("jobs", &ashby::Board::jobs) };
};

namespace kestrune_sources::ashby {

namespace unicode = kestrune_core::unicode;

namespace {

// The primary place, then each secondary place not already listed (compared byte for byte), joined
// with " · ". Places are taken as they are, empty ones included.
std::string join_places(Job const& job)
{
    // These are views into the strings of the job, so the job must stay unchanged until the join
    // below has copied them.
    std::vector<std::string_view> places;
    if (job.location)
        places.push_back(*job.location);
    for (auto const& secondary : job.secondary_locations) {
        if (!secondary.location)
            continue;
        std::string_view place = *secondary.location;
        // The search covers all places so far, not just the last: Berlin with the secondary places
        // Munich and Berlin gives "Berlin · Munich". "berlin" would count as a different place.
        if (std::find(places.begin(), places.end(), place) == places.end())
            places.push_back(place);
    }
    return fmt::format("{}", fmt::join(places, " \u00B7 "));
}

// Ashby writes intervals such as "1 YEAR" or "1 HOUR"; any other word is kept as it stands.
std::string period_of(std::string_view interval)
{
    // The word is looked for anywhere in the text and in upper case only, so the number is
    // dropped: "1 YEAR" gives "year". "1 WEEK" matches none of the three and comes back unchanged.
    if (interval.find("YEAR") != std::string_view::npos)
        return "year";
    if (interval.find("MONTH") != std::string_view::npos)
        return "month";
    if (interval.find("HOUR") != std::string_view::npos)
        return "hour";
    return std::string(interval);
}

// No salary is reported when the job has no compensation or none of its components is of type
// "Salary". Otherwise the bounds and the currency are copied as they stand, and only the interval
// is reworded.
std::optional<Salary> salary_of(Job const& job)
{
    if (!job.compensation)
        return std::nullopt;
    auto const* component = salary_component(job.compensation->summary_components);
    if (!component)
        return std::nullopt;
    return Salary {
        .min = component->min_value,
        .max = component->max_value,
        .currency = component->currency_code,
        .period = component->interval ? std::optional(period_of(*component->interval)) : std::nullopt,
    };
}

std::string description_of(Job const& job)
{
    // A plain text of nothing but white space counts as missing, so the HTML version gets its
    // chance. With neither, the description is empty and the job is still kept.
    if (job.description_plain && !unicode::is_blank(*job.description_plain))
        return *job.description_plain;
    if (job.description_html)
        return text::html_to_text(*job.description_html);
    return {};
}

} // namespace

// Returns the first component of type "Salary", or nullptr when there is none. The pointer leads
// into the caller's vector, so it must not be used after that vector is changed or destroyed.
Component const* salary_component(std::vector<Component> const& components)
{
    auto found = std::find_if(components.begin(), components.end(),
        [](Component const& component) { return component.compensation_type == "Salary"; });
    return found == components.end() ? nullptr : &*found;
}

Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view slug, std::string_view company)
{
    // The slug goes into the path below as it is, without encoding, so it has to be checked before
    // the address is built.
    TRY(slug_ok(slug));
    // The query asks for the compensation data that salary_of reads.
    auto url
        = fmt::format("https://{}/posting-api/job-board/{}?includeCompensation=true", POSTING_API_HOST, slug);
    auto board = TRY(http.get_json<Board>(url, ALLOWED_HOSTS));

    std::vector<JobDraft> drafts;
    drafts.reserve(board.jobs.size());
    // Each job is moved into map, so the board's jobs must not be read after this loop. The
    // company name comes from the caller and is the same in every draft.
    for (auto& job : board.jobs)
        if (auto draft = map(std::move(job), slug, company))
            drafts.push_back(std::move(*draft));
    return drafts;
}

std::optional<JobDraft> map(Job job, std::string_view slug, std::string_view company)
{
    if (job.is_listed == false)
        return std::nullopt;
    // The draft below dereferences job_url without another test and relies on this check.
    if (!job.job_url || job.job_url->empty())
        return std::nullopt;

    auto location = join_places(job);
    // Any one of the three signs is enough: a false flag does not outweigh a workplace type of
    // "Remote" or a location text that looks remote. The text tested is the joined one, so
    // secondary places count as well.
    auto remote = job.is_remote == true || job.workplace_type == "Remote" || text::looks_remote(location);
    auto salary = salary_of(job);
    auto description = description_of(job);
    // A date that cannot be read leaves posted_at empty and does not drop the posting.
    auto posted_at = job.published_at ? text::parse_date(*job.published_at) : std::nullopt;
    // The team stands in only when the department is absent; an empty department text counts as
    // present and is kept.
    auto department = job.department ? std::move(job.department) : std::move(job.team);

    // A missing title becomes an empty one, and the employment type is passed on in the wording of
    // the answer. Each member of the job is moved out once at most, so the order of the entries
    // does not matter.
    return JobDraft {
        .url = std::move(*job.job_url),
        .source = "ashby",
        .board = std::string(slug),
        .external_id = std::move(job.id),
        .company = std::string(company),
        .title = std::move(job.title).value_or(""),
        .location = std::move(location),
        .remote = remote,
        .employment_type = std::move(job.employment_type),
        .department = std::move(department),
        .description = std::move(description),
        .salary = std::move(salary),
        .posted_at = posted_at,
    };
}

} // namespace kestrune_sources::ashby
