#pragma once

// Workday career sites. A followed Workday board is one slug of three parts joined by ".": the tenant,
// the data-centre label beginning with "wd", and the career-site name, as in "acme.wd5.External",
// which stands for the site https://acme.wd5.myworkdayjobs.com/External.
//
// The site's JSON endpoints list postings in pages of 20, without descriptions and with a posting's
// age in words ("Posted 3 Days Ago") in place of a date; a stored posting's description is fetched on
// its own later, from its detail endpoint.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_core/models.hpp>
#include <kestrune_core/timestamp.hpp>
#include <kestrune_sources/http.hpp>

namespace kestrune_sources::workday {

inline constexpr std::string_view CAREER_SITE_DOMAIN = "myworkdayjobs.com";
// Every Workday request: a tenant label and a data-centre label in front of the career-site domain.
inline constexpr std::array<std::string_view, 1> ALLOWED_HOSTS = { "*.*.myworkdayjobs.com" };

// A parsed slug: views into the slug text, which must outlive it.
struct Site {
    std::string_view tenant;
    std::string_view wd;
    std::string_view site;

    // `slug_ok` (its error unchanged), then exactly three parts: a non-empty tenant, a middle part of at
    // least 2 characters beginning with "wd", a non-empty site; else `InvalidSlug` with the slug.
    static Result<Site> parse(std::string_view slug);

    // "https://{tenant}.{wd}.myworkdayjobs.com"
    std::string origin() const;
    // "{origin}/wday/cxs/{tenant}/{site}": the base of the site's JSON endpoints.
    std::string cxs() const;

    bool operator==(Site const&) const = default;
};

// A locale segment of five bytes such as "en-US": two lower-case ASCII letters, "-", two upper-case.
bool is_locale(std::string_view segment);

// The slug of a career-site link, from its host (lower case) and its non-empty path segments: the host
// must be a tenant label and a "wd" label in front of the career-site domain; the site is the only
// segment, the fourth of a "/wday/cxs/{tenant}/{site}/..." link, or the first (the second after a
// locale). None unless `Site::parse` accepts the slug.
std::optional<std::string> detect(std::string_view host, std::span<std::string_view const> segments);

// A listing's paging: pages of `PAGE_SIZE` postings, at most `MAX_PAGES` of them per fetch.
inline constexpr std::uint64_t PAGE_SIZE = 20;
inline constexpr std::uint64_t MAX_PAGES = 10;

// One entry of a list page.
struct Posting {
    std::optional<std::string> title;
    std::optional<std::string> external_path; // below the site, "/job/..."
    std::optional<std::string> locations_text;
    std::optional<std::string> posted_on; // the posting's age in words
    std::vector<std::string> bullet_fields; // the first is the posting's reference
};

// One list page. `total` counts the site's postings.
struct Page {
    std::uint64_t total = 0;
    std::vector<Posting> job_postings;
};

struct DetailInfo {
    std::optional<std::string> job_description; // HTML
    std::optional<std::string> time_type;
};

// A posting's detail.
struct Detail {
    DetailInfo job_posting_info;
};

// The site's postings, page after page in answer order: `Site::parse`, then POSTs of "{cxs}/jobs" with
// offsets 0, 20, 40 ... until a page holds fewer than 20 postings, the next offset reaches the total
// that the first page reported, or ten pages were read. Any failed page fails the whole fetch.
// Postings are dated relative to `now`; the overload without it uses the current time.
Result<std::vector<kestrune_core::models::JobDraft>> fetch(
    Http const& http, std::string_view slug, std::string_view company);
Result<std::vector<kestrune_core::models::JobDraft>> fetch(
    Http const& http, std::string_view slug, std::string_view company, kestrune_core::Timestamp now);

// One posting as a draft, or none when its "externalPath" does not begin with "/job/". Its date is
// `now` minus the days its age in words names ("today" 0, "yesterday" 1, else the first whole number);
// none when it names none, or when the date would lie outside the RFC 3339 years.
std::optional<kestrune_core::models::JobDraft> map(Posting posting, Site const& site, std::string_view slug,
    std::string_view company, kestrune_core::Timestamp now);

// The description of a stored posting of the board `slug`: none, without a request, unless `url` lies
// under "{origin}/{site}/job/"; else the detail of the same path under "{cxs}/job/", as text led by
// its time type ("Full time\n\n..."), and none when that text is blank.
Result<std::optional<std::string>> fetch_description(
    Http const& http, std::string_view slug, std::string_view url);

} // namespace kestrune_sources::workday
