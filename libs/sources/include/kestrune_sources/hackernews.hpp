#pragma once

// The monthly hiring thread of Hacker News as a search source. The search API names the newest
// stories of the account that posts the thread; the thread's item then comes with its whole comment
// tree. Each top-level comment is one posting whose first line reads "Company | Title | details...",
// and only the comments that match the board's query are kept. Every posting names its own company.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_sources/fetch.hpp>

namespace kestrune_sources::hackernews {

inline constexpr std::string_view SEARCH_API_HOST = "hn.algolia.com";
// Only in the posting links; never contacted.
inline constexpr std::string_view SITE_HOST = "news.ycombinator.com";
inline constexpr std::array<std::string_view, 1> ALLOWED_HOSTS = { SEARCH_API_HOST };

// The answers' records. A hit's `objectID` is required and must be a string; every other key is
// optional, and a list given as null, a value of another JSON type or a key given twice fails the
// whole answer.
struct Hit {
    std::string object_id; // objectID
    std::optional<std::string> title;
};

struct Search {
    std::vector<Hit> hits;
};

// The story and, through `children`, every comment below it.
struct Item {
    std::optional<std::int64_t> id;
    std::optional<std::string> created_at;
    std::optional<std::string> text; // HTML; absent for a deleted comment
    std::vector<Item> children;
};

// The postings of this month's thread that match the query: `query_ok` first (no request on
// failure), then the search; when a hit qualifies, its item. No qualifying hit gives an empty list
// after the one search.
Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view query);

// One top-level comment as a draft; none when it has no id or text, does not match the query, or
// its first line has no company and title.
std::optional<JobDraft> map(Item comment, std::string_view query);

} // namespace kestrune_sources::hackernews
