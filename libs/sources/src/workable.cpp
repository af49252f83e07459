/*
 * Downloads one employer's job list from Workable's widget endpoint and turns it into drafts, one
 * for each distinct board link. `fetch` parses the answer through the `Record` tables and hands
 * the jobs to `merge`. The first job with a given link supplies the whole draft through
 * `draft_of`; later jobs with that link only add their place to its location.
 */
#include <kestrune_sources/workable.hpp>

#include <unordered_map>

#include <fmt/format.h>

#include <kestrune_core/unicode.hpp>
#include <kestrune_sources/rules.hpp>
#include <kestrune_sources/text.hpp>

namespace kestrune_core::json {

using kestrune_sources::workable::Job;
using kestrune_sources::workable::Widget;

// `telecommuting` is read below as a plain bool, so the mapping code needs no presence test for
// it.
template<> struct Record<Job> {
    static constexpr std::string_view name = "Job";
    static constexpr auto fields = std::tuple { field("title", &Job::title),
        field("shortcode", &Job::shortcode), field("shortlink", &Job::shortlink), field("url", &Job::url),
        field("employment_type", &Job::employment_type),
        defaulted_field("telecommuting", &Job::telecommuting), field("department", &Job::department),
        field("city", &Job::city), field("country", &Job::country), field("description", &Job::description),
        field("published_on", &Job::published_on), field("created_at", &Job::created_at) };
};

template<> struct Record<Widget> {
    static constexpr std::string_view name = "Widget";
    static constexpr auto fields = std::tuple { defaulted_field("jobs", &Widget::jobs) };
};

} // namespace kestrune_core::json

namespace kestrune_sources::workable {

namespace unicode = kestrune_core::unicode;

namespace {

constexpr std::string_view separator = " \u00b7 ";

// "https://apply.workable.com/", byte for byte: links elsewhere, over http or in capitals are not
// the employer's postings on this board.
bool is_board_link(std::string_view link)
{
    constexpr std::string_view scheme = "https://";
    // Each `substr` runs only after the check before it has matched, so its start cannot lie past
    // the end. The slash ends the host name, so a longer host with the same beginning does not
    // match.
    return link.starts_with(scheme) && link.substr(scheme.size()).starts_with(hosts::workable_apply)
        && link.substr(scheme.size() + hosts::workable_apply.size()).starts_with('/');
}

// "city, country" of the non-blank parts, each with its own spaces.
std::string place_of(Job const& job)
{
    std::string place;
    for (auto const* part : { &job.city, &job.country }) {
        if (!*part || unicode::is_blank(**part))
            continue;
        // "Berlin" and "Germany" give "Berlin, Germany"; a blank city gives just "Germany", with
        // no stray comma.
        if (!place.empty())
            place += ", ";
        place += **part;
    }
    return place;
}

// Appends a further place unless the location already contains that text, so repeated jobs in one
// city do not repeat it.
void add_place(std::string& location, std::string_view place)
{
    if (place.empty() || location.find(place) != std::string::npos)
        return;
    location = fmt::format("{}{}{}", location, separator, place);
    std::string_view rest = location;
    // An empty location would leave the separator in front. `rest` is a view into `location`, so
    // its length is taken before the erase changes the string.
    while (rest.starts_with(separator))
        rest.remove_prefix(separator.size());
    location.erase(0, location.size() - rest.size());
}

// Makes a present but empty text absent; text made only of spaces is kept.
std::optional<std::string> unless_empty(std::optional<std::string> text)
{
    if (text && text->empty())
        return std::nullopt;
    return text;
}

JobDraft draft_of(
    Job job, std::string link, std::string place, std::string_view slug, std::string_view company)
{
    std::string location = std::move(place);
    // A remote job in "Berlin, Germany" gets "Berlin, Germany · Remote".
    if (job.telecommuting)
        location = location.empty() ? std::string("Remote") : fmt::format("{}{}Remote", location, separator);

    // The publication date decides when it is given, even when it cannot be read.
    std::optional<kestrune_core::Timestamp> posted_at;
    if (job.published_on)
        posted_at = text::parse_date(*job.published_on);
    else if (job.created_at)
        posted_at = text::parse_date(*job.created_at);

    return JobDraft {
        .url = std::move(link),
        .source = "workable",
        .board = std::string(slug),
        .external_id = std::move(job.shortcode),
        .company = std::string(company),
        .title = std::move(job.title).value_or(""),
        .location = std::move(location),
        .remote = job.telecommuting,
        .employment_type = unless_empty(std::move(job.employment_type)),
        .department = unless_empty(std::move(job.department)),
        .description = job.description ? text::html_to_text(*job.description) : std::string(),
        .salary = std::nullopt,
        .posted_at = posted_at,
    };
}

} // namespace

std::vector<JobDraft> merge(std::vector<Job> jobs, std::string_view slug, std::string_view company)
{
    std::vector<JobDraft> drafts;
    // The draft of each link already seen, by its index in `drafts`.
    std::unordered_map<std::string, std::size_t> by_link;
    for (auto& job : jobs) {
        // A present short link wins: `url` is not tried when that link then fails the board check.
        auto link = job.shortlink ? std::move(job.shortlink) : std::move(job.url);
        if (!link || !is_board_link(*link))
            continue;
        auto place = place_of(job);
        if (auto seen = by_link.find(*link); seen != by_link.end()) {
            add_place(drafts[seen->second].location, place);
            continue;
        }
        // Records the index of the draft pushed next, which stays valid when `drafts` reallocates.
        // The key is copied here, before `link` is moved away.
        by_link.emplace(*link, drafts.size());
        drafts.push_back(draft_of(std::move(job), std::move(*link), std::move(place), slug, company));
    }
    return drafts;
}

Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view slug, std::string_view company)
{
    TRY(slug_ok(slug));
    auto url = fmt::format("https://{}/api/v1/widget/accounts/{}?details=true", hosts::workable_apply, slug);
    auto widget = TRY(http.get_json_with<Widget>(url, ALLOWED_HOSTS, {}));
    return merge(std::move(widget.jobs), slug, company);
}

} // namespace kestrune_sources::workable
