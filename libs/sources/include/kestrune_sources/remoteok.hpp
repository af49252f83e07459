#pragma once

// Remote OK searches. Remote OK publishes one feed of all its current remote postings and takes no
// query, so the adapter fetches the whole feed and keeps the postings whose text holds every word of
// the board's query. Each posting names its own employer.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_core/json.hpp>
#include <kestrune_sources/fetch.hpp>

namespace kestrune_sources::remoteok {

inline constexpr std::string_view HOST = "remoteok.com";
inline constexpr std::array<std::string_view, 1> ALLOWED_HOSTS = { HOST };
inline constexpr std::string_view FEED_URL = "https://remoteok.com/api";
// Where every posting kept lies: the site's https origin and a slash, compared lower-cased.
inline constexpr std::string_view POSTING_PREFIX = "https://remoteok.com/";
static_assert(FEED_URL.substr(8, HOST.size()) == HOST && POSTING_PREFIX.substr(8, HOST.size()) == HOST);

// One element of the feed: an object read by key, or an array of exactly these ten values in this
// order. Every field may be absent; `tags` absent reads as empty, but null fails the element.
struct Job {
    std::optional<kestrune_core::json::Json> id; // a text, a number or anything else
    std::optional<std::string> url;
    std::optional<std::string> position; // the title
    std::optional<std::string> company;
    std::optional<std::string> location;
    std::optional<std::string> description; // HTML
    std::optional<std::string> date;
    std::vector<std::string> tags;
    std::optional<double> salary_min;
    std::optional<double> salary_max;
};

// `query_ok` on the query (no request when it fails), one GET of the feed, then every element that
// reads as a `Job` through `map`, in feed order. Only a feed that is not a JSON array fails the board;
// an element that does not read is skipped.
Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view query);

// None for a posting without a url on the Remote OK site, without a title, or whose text does not
// match the query (`matches_query` over title, tags and description).
std::optional<JobDraft> map(Job job, std::string_view query);

} // namespace kestrune_sources::remoteok
