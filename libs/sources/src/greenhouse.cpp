#include <kestrune_sources/greenhouse.hpp>

#include <fmt/format.h>

#include <kestrune_sources/rules.hpp>
#include <kestrune_sources/text.hpp>

namespace greenhouse = kestrune_sources::greenhouse;

// The answer's records, read by the strict JSON kit: a posting's `id` is required, everything else
// optional.
template<> struct kestrune_core::json::Record<greenhouse::Named> {
    static constexpr std::string_view name = "Named";
    static constexpr bool defaults = true;
    static constexpr auto fields = std::tuple { field("name", &greenhouse::Named::name) };
};

template<> struct kestrune_core::json::Record<greenhouse::Job> {
    static constexpr std::string_view name = "Job";
    static constexpr auto fields = std::tuple {
        field("id", &greenhouse::Job::id),
        field("title", &greenhouse::Job::title),
        field("absolute_url", &greenhouse::Job::absolute_url),
        field("location", &greenhouse::Job::location),
        field("first_published", &greenhouse::Job::first_published),
        field("updated_at", &greenhouse::Job::updated_at),
        field("content", &greenhouse::Job::content),
        defaulted_field("departments", &greenhouse::Job::departments),
    };
};

template<> struct kestrune_core::json::Record<greenhouse::Board> {
    static constexpr std::string_view name = "Board";
    static constexpr bool defaults = true;
    static constexpr auto fields = std::tuple { field("jobs", &greenhouse::Board::jobs) };
};

namespace kestrune_sources::greenhouse {

namespace json = kestrune_core::json;

namespace {

// The posting id as text: its compact JSON form without the quotes around it, so the number 127 and
// the string "127" both give 127 (and null gives null).
std::string id_text(json::Json const& id)
{
    auto text = json::dump(id);
    auto first = text.find_first_not_of('"');
    if (first == std::string::npos)
        return {};
    auto last = text.find_last_not_of('"');
    return text.substr(first, last - first + 1);
}

// The first department with a name, an empty one included.
std::optional<std::string> first_department(std::vector<Named>& departments)
{
    for (auto& department : departments)
        if (department.name)
            return std::move(department.name);
    return std::nullopt;
}

// `first_published` decides by presence: when it holds a text that does not read, the posting has no
// date, even if `updated_at` would read.
std::optional<kestrune_core::Timestamp> posted_at(Job const& job)
{
    if (job.first_published)
        return text::parse_date(*job.first_published);
    if (job.updated_at)
        return text::parse_date(*job.updated_at);
    return std::nullopt;
}

} // namespace

Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view slug, std::string_view company)
{
    TRY(slug_ok(slug));
    auto url = fmt::format("https://{}/v1/boards/{}/jobs?content=true", hosts::greenhouse_api, slug);
    auto board = TRY(http.get_json<Board>(url, ALLOWED_HOSTS));

    std::vector<JobDraft> drafts;
    drafts.reserve(board.jobs.size());
    for (auto& job : board.jobs)
        if (auto draft = map(std::move(job), slug, company))
            drafts.push_back(std::move(*draft));
    return drafts;
}

std::optional<JobDraft> map(Job job, std::string_view slug, std::string_view company)
{
    if (!job.absolute_url || job.absolute_url->empty())
        return std::nullopt;

    std::string location;
    if (job.location && job.location->name)
        location = std::move(*job.location->name);
    auto remote = text::looks_remote(location);
    auto date = posted_at(job);

    return JobDraft {
        .url = std::move(*job.absolute_url),
        .source = "greenhouse",
        .board = std::string(slug),
        .external_id = id_text(job.id),
        .company = std::string(company),
        .title = std::move(job.title).value_or(""),
        .location = std::move(location),
        .remote = remote,
        .employment_type = std::nullopt,
        .department = first_department(job.departments),
        .description = job.content ? text::html_to_text(*job.content) : std::string(),
        .salary = std::nullopt,
        .posted_at = date,
    };
}

} // namespace kestrune_sources::greenhouse
