/*
 * Holds the checks that slugs and queries go through before they are used in a request, and the
 * query handling that the sources share. label_slug_ok builds on slug_ok, and matches_query on
 * split_query, so a change to the inner rule reaches both.
 */
#include <kestrune_sources/rules.hpp>

#include <kestrune_core/unicode.hpp>

namespace kestrune_sources {

namespace unicode = kestrune_core::unicode;

namespace {

bool is_slug_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_';
}

bool is_query_control(char32_t code_point)
{
    return code_point <= 0x1F || (code_point >= 0x7F && code_point <= 0x9F);
}

} // namespace

Result<void> slug_ok(std::string_view slug)
{
    // The limit counts bytes, which equal characters here since only ASCII passes below. Single
    // dots are allowed, ".." is not.
    if (slug.empty() || slug.size() > 100 || slug.find("..") != std::string_view::npos)
        return tl::unexpected(SourceError::invalid_slug(slug));
    for (char c : slug)
        if (!is_slug_character(c))
            return tl::unexpected(SourceError::invalid_slug(slug));
    return {};
}

Result<void> label_slug_ok(std::string_view slug)
{
    TRY(slug_ok(slug));
    // A dot would split the slug into several host labels.
    if (slug.find('.') != std::string_view::npos)
        return tl::unexpected(SourceError::invalid_slug(slug));
    return {};
}

Result<void> query_ok(std::string_view query)
{
    if (unicode::is_blank(query))
        return tl::unexpected(SourceError::invalid_slug(query));
    std::size_t characters = 0;
    bool control = false;
    // Counts code points, not bytes, so "å" takes one of the 120 places although UTF-8 stores it
    // in two bytes.
    unicode::for_each_code_point(query, [&](char32_t code_point) {
        ++characters;
        control = control || is_query_control(code_point);
    });
    if (characters > 120 || control)
        return tl::unexpected(SourceError::invalid_slug(query));
    return {};
}

SplitQuery split_query(std::string_view query)
{
    // Only the first "@" splits: "a@b@c" gives terms "a" and place "b@c", while "a@" gives no
    // place.
    auto at = query.find('@');
    if (at == std::string_view::npos)
        return { unicode::trim(query), std::nullopt };
    auto place = unicode::trim(query.substr(at + 1));
    return { unicode::trim(query.substr(0, at)), place.empty() ? std::nullopt : std::optional(place) };
}

bool matches_query(std::string_view text, std::string_view query)
{
    // Every word must occur somewhere, in any order and also inside longer words: "java" matches
    // "JavaScript". Without terms, as in "@Lund", everything matches.
    auto terms = split_query(query).terms;
    std::optional<std::string> lowered_text;
    std::size_t position = 0;
    while (position < terms.size()) {
        // The next word: a run of characters that are not white space.
        auto start = position;
        while (start < terms.size()) {
            auto next = start;
            if (!unicode::is_white_space(unicode::decode(terms, next)))
                break;
            start = next;
        }
        auto end = start;
        while (end < terms.size()) {
            auto next = end;
            if (unicode::is_white_space(unicode::decode(terms, next)))
                break;
            end = next;
        }
        position = end;
        if (start == end)
            continue;
        // Lowered once, at the first word, and reused for the others.
        if (!lowered_text)
            lowered_text = unicode::to_lower(text);
        if (lowered_text->find(unicode::to_lower(terms.substr(start, end - start))) == std::string::npos)
            return false;
    }
    return true;
}

} // namespace kestrune_sources
