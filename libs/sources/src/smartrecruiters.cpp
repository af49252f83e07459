/*
 * Turns the postings of one SmartRecruiters board into JobDraft values and reads a single
 * posting's description on request. fetch pages through the list endpoint, has each answer decoded
 * by the Record tables below and hands the postings to map, which builds the link and drops a
 * posting without a usable id. map leaves the description empty; fetch_description recovers the id
 * from the link and asks the detail endpoint for the text. Both sides therefore rely on one rule:
 * the link's last segment is the id, a hyphen and the title's slug, and the id itself holds no
 * hyphen.
 */
#include <kestrune_sources/smartrecruiters.hpp>

#include <algorithm>

#include <kestrune_core/unicode.hpp>
#include <kestrune_sources/hosts.hpp>
#include <kestrune_sources/rules.hpp>
#include <kestrune_sources/text.hpp>

namespace kestrune_core::json {

// These specializations must be declared before the first get_json_with that uses them, and in the
// namespace of the Record template. The remote flag is a defaulted field because location_of and
// map read it without asking whether it was present.
template<> struct Record<kestrune_sources::smartrecruiters::Location> {
    using Location = kestrune_sources::smartrecruiters::Location;
    static constexpr std::string_view name = "Location";
    static constexpr auto fields
        = std::tuple { field("fullLocation", &Location::full_location), field("city", &Location::city),
              field("country", &Location::country), defaulted_field("remote", &Location::remote) };
};

template<> struct Record<kestrune_sources::smartrecruiters::Company> {
    using Company = kestrune_sources::smartrecruiters::Company;
    static constexpr std::string_view name = "Company";
    static constexpr auto fields = std::tuple { field("identifier", &Company::identifier) };
};

template<> struct Record<kestrune_sources::smartrecruiters::Named> {
    using Named = kestrune_sources::smartrecruiters::Named;
    static constexpr std::string_view name = "Named";
    static constexpr auto fields = std::tuple { field("label", &Named::label) };
};

template<> struct Record<kestrune_sources::smartrecruiters::Posting> {
    using Posting = kestrune_sources::smartrecruiters::Posting;
    static constexpr std::string_view name = "Posting";
    static constexpr auto fields = std::tuple { field("id", &Posting::id), field("name", &Posting::name),
        field("refNumber", &Posting::ref_number), field("releasedDate", &Posting::released_date),
        field("location", &Posting::location), field("company", &Posting::company),
        field("department", &Posting::department), field("typeOfEmployment", &Posting::type_of_employment) };
};

// Both fields are defaulted, as fetch uses them without a presence check.
template<> struct Record<kestrune_sources::smartrecruiters::Page> {
    using Page = kestrune_sources::smartrecruiters::Page;
    static constexpr std::string_view name = "Page";
    static constexpr auto fields = std::tuple { defaulted_field("totalFound", &Page::total_found),
        defaulted_field("content", &Page::content) };
};

// The sections stay raw JSON, so fetch_description can skip one section of an unexpected shape and
// still use the others.
template<> struct Record<kestrune_sources::smartrecruiters::JobAd> {
    using JobAd = kestrune_sources::smartrecruiters::JobAd;
    static constexpr std::string_view name = "JobAd";
    static constexpr auto fields = std::tuple { field("sections", &JobAd::sections) };
};

template<> struct Record<kestrune_sources::smartrecruiters::Detail> {
    using Detail = kestrune_sources::smartrecruiters::Detail;
    static constexpr std::string_view name = "Detail";
    static constexpr auto fields = std::tuple { field("jobAd", &Detail::job_ad) };
};

} // namespace kestrune_core::json

namespace kestrune_sources::smartrecruiters {

namespace unicode = kestrune_core::unicode;
using kestrune_core::json::Json;
using kestrune_core::models::JobDraft;

namespace {

// The sections of a posting's detail that make up its description, in the order they are shown.
constexpr std::array<std::string_view, 4> description_sections
    = { "companyDescription", "jobDescription", "qualifications", "additionalInformation" };

// Takes a whole code point, so url_slug can test characters outside ASCII without cutting them
// down to a byte first.
bool is_ascii_alphanumeric(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A posting id as the public links and the detail endpoint use it; the empty id passes.
bool id_ok(std::string_view id)
{
    // A hyphen, a slash and each byte of a character outside ASCII fail here. Refusing the hyphen
    // is what lets fetch_description cut the id at the first one.
    return std::all_of(
        id.begin(), id.end(), [](char c) { return is_ascii_alphanumeric(static_cast<unsigned char>(c)); });
}

// The full location when the source gives one, else "{city}, {COUNTRY}" of those present, with the
// remote mark after it.
std::string location_of(Location& location)
{
    std::string text;
    // An empty full location counts as missing, so the city and country still get their turn.
    if (location.full_location && !location.full_location->empty()) {
        text = std::move(*location.full_location);
    } else {
        if (location.city)
            text = std::move(*location.city);
        if (location.country) {
            // Moving the string out above leaves the optional engaged, so this still tells whether
            // a city was given. City "Berlin" and country "de" give "Berlin, DE"; the country
            // alone gives "DE".
            if (location.city)
                text += ", ";
            text += unicode::to_upper(*location.country);
        }
    }
    if (location.remote)
        text = text.empty() ? std::string("Remote") : text + " · Remote";
    return text;
}

} // namespace

std::string url_slug(std::string_view title)
{
    // Every character that is not an ASCII letter or digit separates pieces; a hyphen goes between two
    // pieces only, so runs of separators and separators at either end leave nothing.
    std::string slug;
    bool separated = false;
    // Lower-casing comes first, as the test below keeps letters of either case unchanged. "Café
    // Manager (m/f)" becomes "caf-manager-m-f": the "é" and the space after it make one hyphen,
    // and the closing parenthesis makes none.
    unicode::for_each_code_point(unicode::to_lower(title), [&](char32_t c) {
        if (!is_ascii_alphanumeric(c)) {
            separated = true;
            return;
        }
        if (separated && !slug.empty())
            slug += '-';
        separated = false;
        // Only ASCII gets past the test above, so the narrowing loses nothing.
        slug += static_cast<char>(c);
    });
    return slug;
}

// Takes the posting by value because its strings are moved into the draft.
std::optional<JobDraft> map(Posting posting, std::string_view slug, std::string_view company)
{
    if (!posting.id || !id_ok(*posting.id))
        return std::nullopt;
    // A reference, not a copy: the link must be built from it before the return below may move the
    // id away.
    auto& id = *posting.id;
    // A missing title does not drop the posting; the link then ends in the hyphen after the id.
    auto title = std::move(posting.name).value_or("");

    // A company identifier that would not be safe in the link's path gives way to the board's slug.
    std::string_view link_company = slug;
    if (posting.company && posting.company->identifier && slug_ok(*posting.company->identifier))
        link_company = *posting.company->identifier;
    std::string url = "https://";
    url.append(hosts::smartrecruiters_jobs).append("/").append(link_company).append("/");
    url.append(id).append("-").append(url_slug(title));

    std::string location;
    bool remote = false;
    if (posting.location) {
        location = location_of(*posting.location);
        remote = posting.location->remote;
    }
    std::optional<std::string> employment_type;
    if (posting.type_of_employment)
        employment_type = std::move(posting.type_of_employment->label);
    std::optional<std::string> department;
    if (posting.department)
        department = std::move(posting.department->label);
    std::optional<kestrune_core::Timestamp> posted_at;
    // A date that cannot be read leaves the draft without one instead of dropping it.
    if (posting.released_date)
        posted_at = text::parse_date(*posting.released_date);

    // The external id is the reference number when there is one, else the posting id. It may thus
    // differ from the id in the link, which is why fetch_description works from the link.
    return JobDraft {
        .url = std::move(url),
        .source = "smartrecruiters",
        .board = std::string(slug),
        .external_id = posting.ref_number ? std::move(posting.ref_number) : std::move(posting.id),
        .company = std::string(company),
        .title = std::move(title),
        .location = std::move(location),
        .remote = remote,
        .employment_type = std::move(employment_type),
        .department = std::move(department),
        .description = {},
        .salary = std::nullopt,
        .posted_at = posted_at,
    };
}

Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view slug, std::string_view company)
{
    TRY(slug_ok(slug));

    std::vector<JobDraft> drafts;
    // MAX_PAGES bounds the requests whatever total the server reports; reaching it returns the
    // drafts gathered so far, not an error. A failed request on any page ends the call with its
    // error, and the earlier drafts are lost.
    for (std::uint64_t page = 0; page < MAX_PAGES; ++page) {
        std::string url = "https://";
        url.append(API_HOST).append("/v1/companies/").append(slug).append("/postings?limit=");
        url.append(std::to_string(PAGE_SIZE)).append("&offset=").append(std::to_string(page * PAGE_SIZE));
        auto answer = TRY(http.get_json_with<Page>(url, ALLOWED_HOSTS, {}));
        // Counted as received, before the mapping drops any.
        auto received = answer.content.size();
        for (auto& posting : answer.content)
            if (auto draft = map(std::move(posting), slug, company))
                drafts.push_back(std::move(*draft));
        // A short page is the last one, and the total saves a request when the last page is full.
        // With a page size of 100 and a total of 200, the loop ends after the second page, since 2
        // * 100 >= 200.
        if (received < PAGE_SIZE || (page + 1) * PAGE_SIZE >= answer.total_found)
            break;
    }
    return drafts;
}

Result<std::optional<std::string>> fetch_description(
    Http const& http, std::string_view board, std::string_view url)
{
    TRY(slug_ok(board));
    auto last = url.rfind('/');
    // For a link ending in "/acme/7440001-data-engineer" the part is "7440001-data-engineer" and
    // the id "7440001". A part without a hyphen is taken whole.
    auto part = last == std::string_view::npos ? url : url.substr(last + 1);
    auto id = part.substr(0, part.find('-'));
    // The empty id needs its own test because id_ok lets it pass, and the address below would then
    // name no posting.
    if (id.empty() || !id_ok(id))
        return std::nullopt;

    std::string detail_url = "https://";
    detail_url.append(API_HOST).append("/v1/companies/").append(board).append("/postings/").append(id);
    auto detail = TRY(http.get_json_with<Detail>(detail_url, ALLOWED_HOSTS, {}));
    // A detail without usable sections is a success with no description; only a refused board or a
    // failed request is an error.
    if (!detail.job_ad || !detail.job_ad->sections || !detail.job_ad->sections->is_object())
        return std::nullopt;

    auto const& sections = *detail.job_ad->sections;
    std::string text;
    for (auto key : description_sections) {
        auto section = sections.find(key);
        if (section == sections.end() || !section->is_object())
            continue;
        auto html = section->find("text");
        if (html == section->end() || !html->is_string())
            continue;
        // get_ref throws on a value of another type, so the is_string test above must come first.
        auto plain = text::html_to_text(html->get_ref<std::string const&>());
        if (plain.empty())
            continue;
        // The blank line goes in only once there is text before it, so a skipped section leaves no
        // gap.
        if (!text.empty())
            text += "\n\n";
        text += plain;
    }
    if (text.empty())
        return std::nullopt;
    return text;
}

} // namespace kestrune_sources::smartrecruiters
