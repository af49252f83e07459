#pragma once

// SmartRecruiters boards. A board is one company's public posting list on the SmartRecruiters postings
// API, named by the company's slug there. The list comes in pages of 100 and without descriptions; a
// stored posting's description is fetched on its own later, from the posting's detail.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_core/json.hpp>
#include <kestrune_core/models.hpp>
#include <kestrune_sources/http.hpp>

namespace kestrune_sources::smartrecruiters {

inline constexpr std::string_view API_HOST = "api.smartrecruiters.com";
inline constexpr std::array<std::string_view, 1> ALLOWED_HOSTS = { API_HOST };

// A listing's paging: pages of `PAGE_SIZE` postings, at most `MAX_PAGES` of them per fetch.
inline constexpr std::uint64_t PAGE_SIZE = 100;
inline constexpr std::uint64_t MAX_PAGES = 5;

struct Location {
    std::optional<std::string> full_location;
    std::optional<std::string> city;
    std::optional<std::string> country;
    bool remote = false;
};

struct Company {
    std::optional<std::string> identifier;
};

struct Named {
    std::optional<std::string> label;
};

struct Posting {
    std::optional<std::string> id;
    std::optional<std::string> name; // the title
    std::optional<std::string> ref_number; // the employer's own reference
    std::optional<std::string> released_date;
    std::optional<Location> location;
    std::optional<Company> company;
    std::optional<Named> department;
    std::optional<Named> type_of_employment;
};

// One list page. `total_found` counts the company's postings.
struct Page {
    std::uint64_t total_found = 0;
    std::vector<Posting> content;
};

struct JobAd {
    // Kept as it came: only the "text" of a few named sections is read from it.
    std::optional<kestrune_core::json::Json> sections;
};

// A posting's detail.
struct Detail {
    std::optional<JobAd> job_ad;
};

// The company's postings, page after page in answer order: `slug_ok`, then GETs of
// "/v1/companies/{slug}/postings?limit=100&offset={offset}" with offsets 0, 100, 200 ... until a page
// holds fewer than 100 postings, the next offset reaches that page's "totalFound", or five pages were
// read. Any failed page fails the whole fetch.
Result<std::vector<kestrune_core::models::JobDraft>> fetch(
    Http const& http, std::string_view slug, std::string_view company);

// One posting as a draft, or none when its id is absent or holds anything but ASCII letters and
// digits. The link is on the public job page host, under the posting's company identifier when that
// passes `slug_ok`, else under the board's slug.
std::optional<kestrune_core::models::JobDraft> map(
    Posting posting, std::string_view slug, std::string_view company);

// The last part of a posting's link: the title lower-cased, each character that is not an ASCII letter
// or digit made a hyphen, and runs of hyphens made one with none at either end.
std::string url_slug(std::string_view title);

// The description of a stored posting of the board `board`: the id is the last part of `url` up to its
// first hyphen; none, without a request, when it is empty or not ASCII letters and digits. Else the
// company description, job description, qualifications and additional information of the posting's
// detail, each as text, the empty ones left out, joined by an empty line; none when none is left.
Result<std::optional<std::string>> fetch_description(
    Http const& http, std::string_view board, std::string_view url);

} // namespace kestrune_sources::smartrecruiters
