/*
 * Reads the Remote OK feed and keeps the postings that match a query. The request does not carry
 * the query, so the filtering happens here: fetch decodes the elements one by one, and map checks
 * each posting, matches its text against the query and builds the draft. The query is also stored
 * as the draft's board.
 */
#include <kestrune_sources/remoteok.hpp>

#include <kestrune_core/unicode.hpp>
#include <kestrune_sources/rules.hpp>
#include <kestrune_sources/text.hpp>

namespace kestrune_core::json {

template<> struct Record<kestrune_sources::remoteok::Job> {
    using Job = kestrune_sources::remoteok::Job;
    static constexpr std::string_view name = "Job";
    static constexpr auto fields = std::tuple { field("id", &Job::id), field("url", &Job::url),
        field("position", &Job::position), field("company", &Job::company), field("location", &Job::location),
        field("description", &Job::description), field("date", &Job::date),
        defaulted_field("tags", &Job::tags), field("salary_min", &Job::salary_min),
        field("salary_max", &Job::salary_max) };
};

} // namespace kestrune_core::json

namespace kestrune_sources::remoteok {

namespace json = kestrune_core::json;
namespace unicode = kestrune_core::unicode;

namespace {

// Zero and negative amounts are treated as not given, so a posting with 0 for both bounds gets no
// salary instead of one of nothing.
std::optional<double> counted(std::optional<double> amount)
{
    if (amount && *amount > 0)
        return amount;
    return std::nullopt;
}

// The id as compact JSON without the quotes around it: a text gives its characters, a number its
// digits.
std::string external_id_of(json::Json const& id)
{
    // The text "123" is written with quotes and the number 123 without them; after stripping, both
    // give the same id, 123.
    auto const written = json::dump(id);
    std::string_view text = written;
    while (text.starts_with('"'))
        text.remove_prefix(1);
    while (text.ends_with('"'))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view query)
{
    // An unusable query is turned away before the feed is downloaded.
    TRY(query_ok(query));
    // The feed is read as plain values first and each element as a posting after, so that one
    // element that does not read costs only itself.
    auto elements = TRY(http.get_json<std::vector<json::Json>>(FEED_URL, ALLOWED_HOSTS));
    std::vector<JobDraft> drafts;
    for (auto const& element : elements) {
        auto job = json::read_value<Job>(element);
        if (!job)
            continue;
        if (auto draft = map(std::move(*job), query))
            drafts.push_back(std::move(*draft));
    }
    return drafts;
}

std::optional<JobDraft> map(Job job, std::string_view query)
{
    // The address is lowered only for the comparison, so capitals in it do not matter and the
    // draft keeps the original spelling. POSTING_PREFIX itself has to be in lower case, or nothing
    // would match.
    if (!job.url || !unicode::to_lower(*job.url).starts_with(POSTING_PREFIX))
        return std::nullopt;
    if (!job.position || unicode::is_blank(*job.position))
        return std::nullopt;

    auto description = job.description ? text::html_to_text(*job.description) : std::string();
    // The query is matched against title, tags and description together, so its words may be
    // spread over them. The spaces keep the end of one part from joining the start of the next
    // into a false word. Company and location are not searched.
    std::string haystack = *job.position;
    haystack.push_back(' ');
    for (std::size_t i = 0; i < job.tags.size(); ++i) {
        if (i > 0)
            haystack.push_back(' ');
        haystack += job.tags[i];
    }
    haystack.push_back(' ');
    haystack += description;
    // Only the part of the query before an "@" is compared; a place after it does not narrow the
    // result.
    if (!matches_query(haystack, query))
        return std::nullopt;

    std::optional<Salary> salary;
    auto min = counted(job.salary_min);
    auto max = counted(job.salary_max);
    // Currency and period are fixed values, not read from the posting; one positive bound is
    // enough.
    if (min || max)
        salary = Salary { min, max, "USD", "year" };

    std::string location = "Remote";
    // A location of "Europe" gives "Remote · Europe"; a missing or blank one leaves "Remote", with
    // no trailing separator.
    if (job.location && !unicode::is_blank(*job.location)) {
        location += " \u00B7 ";
        location += *job.location;
    }

    std::optional<std::string> external_id;
    if (job.id)
        external_id = external_id_of(*job.id);

    return JobDraft {
        .url = std::move(*job.url),
        .source = "remoteok",
        .board = std::string(query),
        .external_id = std::move(external_id),
        .company = job.company.value_or(""),
        .title = std::move(*job.position),
        .location = std::move(location),
        .remote = true,
        .employment_type = std::nullopt,
        .department = std::nullopt,
        .description = std::move(description),
        .salary = std::move(salary),
        .posted_at = job.date ? text::parse_date(*job.date) : std::nullopt,
    };
}

} // namespace kestrune_sources::remoteok
