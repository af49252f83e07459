/*
 * Fetches the postings of one Lever board and maps them to JobDraft values. The Record
 * specialisations tie the JSON keys to the members of the structs, and fetch uses them to read the
 * answer as a list of Posting. Each posting is then moved into map, which builds the draft with
 * the helpers for location, description, salary period and date. The helpers take strings out of
 * the posting, so a posting is used up by its mapping.
 */
#include <kestrune_sources/lever.hpp>

#include <algorithm>

#include <kestrune_core/json.hpp>
#include <kestrune_core/unicode.hpp>
#include <kestrune_sources/rules.hpp>
#include <kestrune_sources/text.hpp>

namespace kestrune_core::json {

// The Record specialisations stand above fetch because a specialisation must be declared before
// the first use that would instantiate the template.
template<> struct Record<kestrune_sources::lever::Categories> {
    using Categories = kestrune_sources::lever::Categories;
    static constexpr std::string_view name = "Categories";
    static constexpr auto fields = std::tuple { field("location", &Categories::location),
        defaulted_field("allLocations", &Categories::all_locations), field("team", &Categories::team),
        field("department", &Categories::department), field("commitment", &Categories::commitment) };
};

template<> struct Record<kestrune_sources::lever::List> {
    using List = kestrune_sources::lever::List;
    static constexpr std::string_view name = "List";
    static constexpr auto fields
        = std::tuple { field("text", &List::text), field("content", &List::content) };
};

template<> struct Record<kestrune_sources::lever::SalaryRange> {
    using SalaryRange = kestrune_sources::lever::SalaryRange;
    static constexpr std::string_view name = "SalaryRange";
    static constexpr auto fields
        = std::tuple { field("min", &SalaryRange::min), field("max", &SalaryRange::max),
              field("currency", &SalaryRange::currency), field("interval", &SalaryRange::interval) };
};

// The strings are the keys as the JSON spells them, in camel case, and may differ from the member
// names: "hostedUrl" fills hosted_url.
template<> struct Record<kestrune_sources::lever::Posting> {
    using Posting = kestrune_sources::lever::Posting;
    static constexpr std::string_view name = "Posting";
    static constexpr auto fields = std::tuple { field("id", &Posting::id), field("text", &Posting::text),
        field("hostedUrl", &Posting::hosted_url), defaulted_field("categories", &Posting::categories),
        field("workplaceType", &Posting::workplace_type),
        field("descriptionPlain", &Posting::description_plain), field("description", &Posting::description),
        defaulted_field("lists", &Posting::lists), field("additionalPlain", &Posting::additional_plain),
        field("createdAt", &Posting::created_at), field("salaryRange", &Posting::salary_range) };
};

} // namespace kestrune_core::json

namespace kestrune_sources::lever {

namespace unicode = kestrune_core::unicode;
using kestrune_core::Timestamp;
using kestrune_core::models::JobDraft;
using kestrune_core::models::Salary;

namespace {

// The main location first, then every other location not yet named (compared ignoring ASCII case),
// joined with " · ". Entries are kept as they stand, empty ones included.
std::string location_of(Categories& categories)
{
    std::vector<std::string> places;
    if (categories.location)
        places.push_back(std::move(*categories.location));
    for (auto& place : categories.all_locations) {
        // The search covers everything collected so far, so repeats within all_locations are
        // dropped too. A main location "Berlin" with the others "berlin" and "Paris" gives "Berlin
        // · Paris".
        bool named = std::any_of(places.begin(), places.end(),
            [&](std::string const& known) { return unicode::equals_ignoring_ascii_case(known, place); });
        if (!named)
            places.push_back(std::move(place));
    }
    std::string joined;
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (i > 0)
            joined += " · ";
        joined += places[i];
    }
    return joined;
}

// The plain description, else the HTML one as text; then each titled list with items; then the
// closing section, all trimmed as one text.
std::string description_of(Posting& posting)
{
    std::string text;
    // A plain description of nothing but white space counts as missing, so the HTML one still gets
    // its chance.
    if (posting.description_plain && !unicode::is_blank(*posting.description_plain))
        text = std::move(*posting.description_plain);
    else if (posting.description)
        text = text::html_to_text(*posting.description);

    for (auto const& list : posting.lists) {
        if (!list.content)
            continue;
        auto items = text::html_to_text(*list.content);
        // Tested after conversion, so markup without any text adds no lone title.
        if (items.empty())
            continue;
        // A list without a title still gets its line break before the items. If no description
        // came first, the leading breaks go in the final trim.
        text.append("\n\n").append(list.text.value_or("")).append("\n").append(items);
    }
    if (posting.additional_plain && !unicode::is_blank(*posting.additional_plain))
        text.append("\n\n").append(unicode::trim(*posting.additional_plain));
    return std::string(unicode::trim(text));
}

// Shortens the three known intervals, so "per-hour-wage" becomes "hour". Any other value is passed
// on as it came, and a missing one stays missing.
std::optional<std::string> period_of(std::optional<std::string> interval)
{
    if (!interval)
        return std::nullopt;
    if (*interval == "per-year-salary")
        return "year";
    if (*interval == "per-month-salary")
        return "month";
    if (*interval == "per-hour-wage")
        return "hour";
    return interval;
}

// The creation time is a count of milliseconds since the Unix epoch, not seconds.
std::optional<Timestamp> posted_at_of(std::optional<std::int64_t> created_at)
{
    if (!created_at)
        return std::nullopt;
    return Timestamp::from_unix_millis(*created_at);
}

} // namespace

// The link is the one thing a posting must have: without it there is no draft, while a missing
// title merely becomes an empty string.
std::optional<JobDraft> map(Posting posting, std::string_view slug, std::string_view company)
{
    if (!posting.hosted_url || posting.hosted_url->empty())
        return std::nullopt;

    auto location = location_of(posting.categories);
    // A missing workplace type compares unequal to "remote", which leaves the decision to the
    // wording of the location. The location is read here before it is moved into the draft.
    bool remote = posting.workplace_type == "remote" || text::looks_remote(location);
    // The department is used only when team is absent; a team that is present but empty still
    // wins.
    auto department = posting.categories.team ? std::move(posting.categories.team)
                                              : std::move(posting.categories.department);
    std::optional<Salary> salary;
    if (posting.salary_range) {
        auto& range = *posting.salary_range;
        // A salary range that is present always yields a Salary, even if some of its parts are
        // missing.
        salary = Salary { range.min, range.max, std::move(range.currency),
            period_of(std::move(range.interval)) };
    }
    auto description = description_of(posting);

    return JobDraft {
        .url = std::move(*posting.hosted_url),
        .source = "lever",
        .board = std::string(slug),
        .external_id = std::move(posting.id),
        .company = std::string(company),
        .title = std::move(posting.text).value_or(""),
        .location = std::move(location),
        .remote = remote,
        .employment_type = std::move(posting.categories.commitment),
        .department = std::move(department),
        .description = std::move(description),
        .salary = std::move(salary),
        .posted_at = posted_at_of(posting.created_at),
    };
}

// Any failed check or request is returned as the error of the whole fetch, whereas a posting that
// map rejects is just left out.
Result<std::vector<JobDraft>> fetch(
    Http const& http, std::string_view slug, std::string_view company, bool eu)
{
    // Comes first because the slug is put into the path below without escaping.
    TRY(slug_ok(slug));
    std::string url = "https://";
    // The flag changes only the host; path and query are the same for both. ALLOWED_HOSTS has to
    // cover whichever host is chosen, or the request is refused.
    url.append(eu ? EU_API_HOST : API_HOST).append("/v0/postings/").append(slug).append("?mode=json");
    auto postings = TRY(http.get_json_with<std::vector<Posting>>(url, ALLOWED_HOSTS, {}));

    std::vector<JobDraft> drafts;
    drafts.reserve(postings.size());
    for (auto& posting : postings)
        if (auto draft = map(std::move(posting), slug, company))
            drafts.push_back(std::move(*draft));
    return drafts;
}

} // namespace kestrune_sources::lever
