/*
 * Searches one remote-job site and turns each hit into a draft. The query is checked and encoded,
 * a single request brings the feed, and each hit is then mapped by itself: first its link is
 * judged, then date, location and salary are worked out by small helpers. A hit without a usable
 * link is dropped, while other gaps leave a field empty or at a default.
 */
#include <kestrune_sources/himalayas.hpp>

#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include <kestrune_core/url.hpp>
#include <kestrune_sources/rules.hpp>
#include <kestrune_sources/text.hpp>

namespace himalayas = kestrune_sources::himalayas;

// This specialization has to stand before the first use of get_json that needs it, which is why it
// comes ahead of the adapter's own namespace.
template<> struct kestrune_core::json::Record<himalayas::Job> {
    static constexpr std::string_view name = "Job";
    static constexpr bool defaults = true;
    static constexpr auto fields = std::tuple {
        field("title", &himalayas::Job::title),
        field("companyName", &himalayas::Job::company_name),
        field("employmentType", &himalayas::Job::employment_type),
        field("minSalary", &himalayas::Job::min_salary),
        field("maxSalary", &himalayas::Job::max_salary),
        field("salaryPeriod", &himalayas::Job::salary_period),
        field("currency", &himalayas::Job::currency),
        field("locationRestrictions", &himalayas::Job::location_restrictions),
        field("description", &himalayas::Job::description),
        field("pubDate", &himalayas::Job::pub_date),
        field("applicationLink", &himalayas::Job::application_link),
        field("guid", &himalayas::Job::guid),
    };
};

template<> struct kestrune_core::json::Record<himalayas::Feed> {
    static constexpr std::string_view name = "Feed";
    static constexpr bool defaults = true;
    static constexpr auto fields = std::tuple { field("jobs", &himalayas::Feed::jobs) };
};

namespace kestrune_sources::himalayas {

namespace json = kestrune_core::json;
namespace url = kestrune_core::url;

namespace {

using kestrune_core::Timestamp;

// Only postings on the site itself are taken.
bool is_site_link(std::string_view link)
{
    // The order matters: each test proves the text long enough for the next substr, which would
    // throw past the end. The slash after the host refuses a longer host name that merely begins
    // with the same letters, and also a bare host without a path.
    return link.starts_with("https://") && link.substr(8).starts_with(SITE_HOST)
        && link.substr(8 + SITE_HOST.size()).starts_with('/');
}

// `pubDate` arrives as Unix seconds or as a date text. A fraction, an integer beyond 64 signed bits,
// seconds outside the years RFC 3339 can write and every other JSON type give no date.
std::optional<Timestamp> date_of(json::Json const& pub_date)
{
    std::optional<Timestamp> stamp;
    // Must come before the is_number_integer test, which is true for unsigned numbers as well.
    if (pub_date.is_number_unsigned()) {
        auto seconds = pub_date.get<std::uint64_t>();
        // Without this bound the cast would wrap: 18446744073709551615 would become -1 and pass as
        // a date one second before 1970.
        if (seconds <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            stamp = Timestamp::from_unix_seconds(static_cast<std::int64_t>(seconds));
    } else if (pub_date.is_number_integer()) {
        // Only negative numbers get here, so -86400 gives the last day of 1969.
        stamp = Timestamp::from_unix_seconds(pub_date.get<std::int64_t>());
    } else if (pub_date.is_string()) {
        // Returns at once, so the range check below applies to numbers only.
        return text::parse_date(pub_date.get_ref<std::string const&>());
    }
    // A stamp in milliseconds, such as 1700000000000, would fall past the year 55000 and so gives
    // no date.
    if (!stamp || !stamp->in_rfc3339_range())
        return std::nullopt;
    return stamp;
}

// "Remote · " and the places the posting is open to, or "Anywhere" when it names none.
std::string location_of(std::vector<std::string> const& restrictions)
{
    // Two restrictions, Germany and France, would read "Remote · Germany, France".
    if (restrictions.empty())
        return "Remote \u00B7 Anywhere";
    return fmt::format("Remote \u00B7 {}", fmt::join(restrictions, ", "));
}

// A salary only when the hit gives at least one amount.
std::optional<Salary> salary_of(Job& job)
{
    if (!job.min_salary && !job.max_salary)
        return std::nullopt;
    // Moves the period, and below the currency, out of the job, so this can be asked only once per
    // job.
    auto period = std::move(job.salary_period);
    // Only this spelling is changed; any other period passes through as it came.
    if (period == "annual")
        period = "year";
    return Salary {
        .min = job.min_salary,
        .max = job.max_salary,
        .currency = std::move(job.currency),
        .period = std::move(period),
    };
}

} // namespace

Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view query)
{
    TRY(query_ok(query));
    // Encoding keeps the query inside its own parameter: "R&D" is sent as "R%26D", where a bare
    // "&" would start a new one. No further page is requested after this one.
    auto pairs = url::form_urlencoded::serialize({ { "q", std::string(query) }, { "limit", "100" } });
    auto feed = TRY(
        http.get_json<Feed>(fmt::format("https://{}/jobs/api/search?{}", SITE_HOST, pairs), ALLOWED_HOSTS));

    std::vector<JobDraft> drafts;
    drafts.reserve(feed.jobs.size());
    // Hits that map refuses are skipped without an error, so the result can be shorter than the
    // feed.
    for (auto& job : feed.jobs)
        if (auto draft = map(std::move(job), query))
            drafts.push_back(std::move(*draft));
    return drafts;
}

std::optional<JobDraft> map(Job job, std::string_view query)
{
    // The choice is made on presence: a `guid` off the site drops the hit, whatever the other link is.
    auto& link = job.guid ? job.guid : job.application_link;
    // The link is a reference into the job, not a copy, so the move into the draft's url takes the
    // text from the job itself.
    if (!link || !is_site_link(*link))
        return std::nullopt;

    auto posted_at = date_of(job.pub_date);
    auto location = location_of(job.location_restrictions);
    auto salary = salary_of(job);

    // A missing company or title becomes empty text and does not drop the hit. The remote flag is
    // fixed, in line with the location text, which starts with "Remote" in both its forms.
    return JobDraft {
        .url = std::move(*link),
        .source = "himalayas",
        .board = std::string(query),
        .external_id = std::nullopt,
        .company = std::move(job.company_name).value_or(""),
        .title = std::move(job.title).value_or(""),
        .location = std::move(location),
        .remote = true,
        .employment_type = std::move(job.employment_type),
        .department = std::nullopt,
        .description = job.description ? text::html_to_text(*job.description) : std::string(),
        .salary = std::move(salary),
        .posted_at = posted_at,
    };
}

} // namespace kestrune_sources::himalayas
