#include <kestrune_sources/hackernews.hpp>

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include <kestrune_core/ascii.hpp>
#include <kestrune_core/unicode.hpp>
#include <kestrune_sources/rules.hpp>
#include <kestrune_sources/text.hpp>

namespace hackernews = kestrune_sources::hackernews;

template<> struct kestrune_core::json::Record<hackernews::Hit> {
    static constexpr std::string_view name = "Hit";
    static constexpr auto fields = std::tuple {
        field("objectID", &hackernews::Hit::object_id),
        field("title", &hackernews::Hit::title),
    };
};

template<> struct kestrune_core::json::Record<hackernews::Search> {
    static constexpr std::string_view name = "Search";
    static constexpr bool defaults = true;
    static constexpr auto fields = std::tuple { field("hits", &hackernews::Search::hits) };
};

template<> struct kestrune_core::json::Record<hackernews::Item> {
    static constexpr std::string_view name = "Item";
    static constexpr bool defaults = true;
    static constexpr auto fields = std::tuple {
        field("id", &hackernews::Item::id),
        field("created_at", &hackernews::Item::created_at),
        field("text", &hackernews::Item::text),
        field("children", &hackernews::Item::children),
    };
};

namespace kestrune_sources::hackernews {

namespace unicode = kestrune_core::unicode;

namespace {

// The search is fixed: the newest ten stories of the account that posts the hiring threads. The
// board's query is never sent; it filters the comments.
constexpr std::string_view search_path
    = "/api/v1/search_by_date?tags=story,author_whoishiring&hitsPerPage=10";

// The id goes into the item path, so it must be digits and nothing else. An empty id would pass a test
// of "every character is a digit" and ask for the item list itself.
bool is_story_id(std::string_view id)
{
    return !id.empty() && std::all_of(id.begin(), id.end(), kestrune_core::ascii::is_digit);
}

// A piece of the first line without its links: the words that begin with "http" are dropped (a word
// in capitals such as HTTP stays) and the rest joined with single spaces.
std::string clean(std::string_view piece)
{
    std::string cleaned;
    for (auto word : unicode::split_white_space(piece)) {
        if (word.starts_with("http"))
            continue;
        if (!cleaned.empty())
            cleaned += ' ';
        cleaned += word;
    }
    return cleaned;
}

// The pieces of the first line between vertical bars, trimmed, the empty ones dropped.
std::vector<std::string_view> pieces_of(std::string_view line)
{
    std::vector<std::string_view> pieces;
    for (;;) {
        auto bar = line.find('|');
        auto piece = unicode::trim(line.substr(0, bar));
        if (!piece.empty())
            pieces.push_back(piece);
        if (bar == std::string_view::npos)
            return pieces;
        line.remove_prefix(bar + 1);
    }
}

// Up to two of the pieces after the title, each cleaned and shorter than 60 bytes; longer pieces are
// prose rather than a place.
std::string location_of(std::span<std::string_view const> details)
{
    std::vector<std::string> places;
    for (auto piece : details) {
        auto place = clean(piece);
        if (place.empty() || place.size() >= 60)
            continue;
        places.push_back(std::move(place));
        if (places.size() == 2)
            break;
    }
    return fmt::format("{}", fmt::join(places, " \u00B7 "));
}

// The thread among the hits, newest first: the first whose title holds "Who is hiring"
// (case-sensitive) and whose id can stand in the item path.
Hit const* pick_thread(std::vector<Hit> const& hits)
{
    auto found = std::find_if(hits.begin(), hits.end(), [](Hit const& hit) {
        return hit.title && hit.title->find("Who is hiring") != std::string::npos
            && is_story_id(hit.object_id);
    });
    return found == hits.end() ? nullptr : &*found;
}

} // namespace

Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view query)
{
    TRY(query_ok(query));
    auto search = TRY(
        http.get_json<Search>(fmt::format("https://{}{}", SEARCH_API_HOST, search_path), ALLOWED_HOSTS));
    auto const* thread = pick_thread(search.hits);
    if (!thread)
        return std::vector<JobDraft> {};

    auto story = TRY(http.get_json<Item>(
        fmt::format("https://{}/api/v1/items/{}", SEARCH_API_HOST, thread->object_id), ALLOWED_HOSTS));
    std::vector<JobDraft> drafts;
    for (auto& comment : story.children)
        if (auto draft = map(std::move(comment), query))
            drafts.push_back(std::move(*draft));
    return drafts;
}

std::optional<JobDraft> map(Item comment, std::string_view query)
{
    if (!comment.id || !comment.text)
        return std::nullopt;
    auto description = text::html_to_text(*comment.text);
    if (!matches_query(description, query))
        return std::nullopt;

    std::string_view comment_text = description;
    auto first_line = unicode::trim(comment_text.substr(0, comment_text.find('\n')));
    auto pieces = pieces_of(first_line);
    if (pieces.size() < 2)
        return std::nullopt;
    auto company = clean(pieces[0]);
    auto title = clean(pieces[1]);
    if (company.empty() || title.empty())
        return std::nullopt;
    auto location = location_of(std::span(pieces).subspan(2));
    auto remote = text::looks_remote(first_line);
    auto id = std::to_string(*comment.id);
    auto posted_at = comment.created_at ? text::parse_date(*comment.created_at) : std::nullopt;

    return JobDraft {
        .url = fmt::format("https://{}/item?id={}", SITE_HOST, id),
        .source = "hackernews",
        .board = std::string(query),
        .external_id = std::move(id),
        .company = std::move(company),
        .title = std::move(title),
        .location = std::move(location),
        .remote = remote,
        .employment_type = std::nullopt,
        .department = std::nullopt,
        .description = std::move(description),
        .salary = std::nullopt,
        .posted_at = posted_at,
    };
}

} // namespace kestrune_sources::hackernews
