#pragma once

// The scans of the HTML cleaning, shared by the step-by-step cleaner and the single pass: the engine's
// character classes at a position, and one scan per pattern of the steps. Each scan promises exactly
// the matches of its pattern, leftmost first and without overlaps, in linear time.
//
// The cleaning steps are written as patterns (SCRIPT, LI_END, LI, BLOCK, TAG, SPACES, BLANKS, NUM):
// "(?is)<(script|style)\b.*?</(script|style)>", "(?i)</li\s*>", "(?i)<li\b[^>]*>",
// "(?i)</?(p|div|br|ul|ol|h[1-6]|tr|section|article)\b[^>]*>", "<[^>]+>", "[ \t\u{a0}]+",
// "\n[ \t]*\n(\s*\n)+" and "&#(x[0-9a-fA-F]+|\d+);". A backtracking engine runs the tag patterns in
// quadratic time over unclosed tags ("<li <li <li ..."), so each step here is a hand scan that finds
// exactly the matches the pattern finds, leftmost first and without overlaps, in one pass. Where a
// pattern's class meets a character outside ASCII ("\w" for "\b", "\s", "\d"), the regex engine itself
// decides, so scan and pattern cannot drift apart; the tests hold the scans against the patterns.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <kestrune_core/regex.hpp>
#include <kestrune_core/unicode.hpp>

namespace kestrune_sources::text::detail {

namespace regex = kestrune_core::regex;
namespace unicode = kestrune_core::unicode;

inline constexpr auto npos = std::string_view::npos;

// Whether the character at the start of `character` belongs to a class of the regex engine.
inline bool in_engine_class(std::string_view character, regex::Regex const& probe)
{
    return probe.is_match(character);
}

inline regex::Regex const& word_probe()
{
    static regex::Regex const probe = regex::Regex::must(R"(\A\w)");
    return probe;
}

inline regex::Regex const& space_probe()
{
    static regex::Regex const probe = regex::Regex::must(R"(\A\s)");
    return probe;
}

inline regex::Regex const& digit_probe()
{
    static regex::Regex const probe = regex::Regex::must(R"(\A\d)");
    return probe;
}

inline bool is_ascii_word(unsigned char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
        || byte == '_';
}

inline std::size_t character_length(std::string_view text, std::size_t position)
{
    auto end = position;
    unicode::decode(text, end);
    return end - position;
}

// "\w" at `position`: false at the end of the text.
inline bool is_word_at(std::string_view text, std::size_t position)
{
    if (position >= text.size())
        return false;
    auto byte = static_cast<unsigned char>(text[position]);
    if (byte < 0x80)
        return is_ascii_word(byte);
    return in_engine_class(text.substr(position, character_length(text, position)), word_probe());
}

// "\w" for the character that ends right before `position`: false at the start of the text.
inline bool is_word_before(std::string_view text, std::size_t position)
{
    if (position == 0)
        return false;
    auto start = position - 1;
    while (start > 0 && position - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    if (start + character_length(text, start) != position)
        start = position - 1; // a stray continuation byte, which the decoder reads as one character
    return is_word_at(text, start);
}

// "\b" at `position`.
inline bool is_boundary(std::string_view text, std::size_t position)
{
    return is_word_before(text, position) != is_word_at(text, position);
}

// The length of the "\s" character at `position`, or 0.
inline std::size_t space_length_at(std::string_view text, std::size_t position)
{
    if (position >= text.size())
        return 0;
    auto byte = static_cast<unsigned char>(text[position]);
    if (byte < 0x80)
        return byte == ' ' || (byte >= '\t' && byte <= '\r') ? 1 : 0;
    auto length = character_length(text, position);
    return in_engine_class(text.substr(position, length), space_probe()) ? length : 0;
}

// The length of the "\d" character at `position`, or 0.
inline std::size_t digit_length_at(std::string_view text, std::size_t position)
{
    if (position >= text.size())
        return 0;
    auto byte = static_cast<unsigned char>(text[position]);
    if (byte < 0x80)
        return byte >= '0' && byte <= '9' ? 1 : 0;
    auto length = character_length(text, position);
    return in_engine_class(text.substr(position, length), digit_probe()) ? length : 0;
}

// Matches `name` (lower-case ASCII) at `position` as "(?i)" does: either ASCII case, and for "s" and
// "k" also the characters outside ASCII that fold to them, U+017F and U+212A. Answers the end of the
// match, or npos.
inline std::size_t match_caseless(std::string_view text, std::size_t position, std::string_view name)
{
    for (char letter : name) {
        if (position >= text.size())
            return npos;
        auto byte = static_cast<unsigned char>(text[position]);
        if (byte >= 'A' && byte <= 'Z')
            byte = static_cast<unsigned char>(byte - 'A' + 'a');
        if (byte == static_cast<unsigned char>(letter)) {
            ++position;
        } else if (letter == 's' && text.substr(position, 2) == "\xC5\xBF") {
            position += 2;
        } else if (letter == 'k' && text.substr(position, 3) == "\xE2\x84\xAA") {
            position += 3;
        } else {
            return npos;
        }
    }
    return position;
}

struct Found {
    std::size_t start;
    std::size_t end;
};

// Replaces every match that `find(text, from)` reports (the first at or after `from`, or none when no
// later match exists) with `replacement`. Answers false, leaving `out` alone, when nothing matched.
template<class Find>
inline bool replace_matches(
    std::string_view text, std::string& out, std::string_view replacement, Find&& find)
{
    std::size_t copied = 0;
    bool changed = false;
    for (std::size_t from = 0; from <= text.size();) {
        auto found = find(text, from);
        if (!found)
            break;
        if (!changed) {
            out.clear();
            out.reserve(text.size());
            changed = true;
        }
        out.append(text.substr(copied, found->start - copied));
        out.append(replacement);
        copied = from = found->end;
    }
    if (changed)
        out.append(text.substr(copied));
    return changed;
}

// SCRIPT: "<script" or "<style" at a word boundary, then everything up to the first "</script>" or
// "</style>" (either name, any letter case). When no closing tag follows one opening, none follows
// any later opening either, so the scan stops there.
inline std::optional<Found> find_script(std::string_view text, std::size_t from)
{
    auto closing_after = [&](std::size_t position) -> std::size_t {
        for (;;) {
            auto slash = text.find("</", position);
            if (slash == npos)
                return npos;
            auto name_end = match_caseless(text, slash + 2, "script");
            if (name_end == npos)
                name_end = match_caseless(text, slash + 2, "style");
            if (name_end != npos && name_end < text.size() && text[name_end] == '>')
                return name_end + 1;
            position = slash + 1;
        }
    };
    for (auto open = text.find('<', from); open != npos; open = text.find('<', open + 1)) {
        auto name_end = match_caseless(text, open + 1, "script");
        if (name_end == npos)
            name_end = match_caseless(text, open + 1, "style");
        if (name_end == npos || is_word_at(text, name_end))
            continue;
        auto end = closing_after(name_end);
        if (end == npos)
            return std::nullopt;
        return Found { open, end };
    }
    return std::nullopt;
}

// LI_END at `open` (the "<" of a "</"): where it ends, or npos.
inline std::size_t list_item_end_at(std::string_view text, std::size_t open)
{
    auto position = match_caseless(text, open + 2, "li");
    if (position == npos)
        return npos;
    while (auto length = space_length_at(text, position))
        position += length;
    return position < text.size() && text[position] == '>' ? position + 1 : npos;
}

// LI_END: "</li", any "\s", ">".
inline std::optional<Found> find_list_item_end(std::string_view text, std::size_t from)
{
    for (auto open = text.find("</", from); open != npos; open = text.find("</", open + 1)) {
        if (auto end = list_item_end_at(text, open); end != npos)
            return Found { open, end };
    }
    return std::nullopt;
}

// An opening "<" + name + "\b" + "[^>]*>" tag, for LI and BLOCK: `name_end_at` answers where a name
// that fits ends (npos when none does), and the tag runs to the next ">". Without a ">" after a name
// no later tag can close either.
template<class NameEnd>
inline std::optional<Found> find_tag_named(std::string_view text, std::size_t from, NameEnd&& name_end_at)
{
    for (auto open = text.find('<', from); open != npos; open = text.find('<', open + 1)) {
        auto name_end = name_end_at(open + 1);
        if (name_end == npos)
            continue;
        auto close = text.find('>', name_end);
        if (close == npos)
            return std::nullopt;
        return Found { open, close + 1 };
    }
    return std::nullopt;
}

// The end of "li" and a word boundary at `position` (right after the "<"), or npos.
inline std::size_t list_item_name_end(std::string_view text, std::size_t position)
{
    auto end = match_caseless(text, position, "li");
    return end != npos && !is_word_at(text, end) ? end : npos;
}

// The end of an optional "/", one of the block names and a word boundary at `position` (right after
// the "<"), or npos. The names begin with different letters, so at most one of them can fit at a place.
inline std::size_t block_name_end(std::string_view text, std::size_t position)
{
    if (position < text.size() && text[position] == '/')
        ++position;
    if (position >= text.size())
        return npos;
    auto first = static_cast<unsigned char>(text[position]);
    if (first >= 'A' && first <= 'Z')
        first = static_cast<unsigned char>(first - 'A' + 'a');
    std::string_view name;
    switch (first) {
    case 'p':
        name = "p";
        break;
    case 'd':
        name = "div";
        break;
    case 'b':
        name = "br";
        break;
    case 'u':
        name = "ul";
        break;
    case 'o':
        name = "ol";
        break;
    case 'h':
        name = "h";
        break;
    case 't':
        name = "tr";
        break;
    case 's':
    case 0xC5: // the long s, which "(?i)" folds to "s"
        name = "section";
        break;
    case 'a':
        name = "article";
        break;
    default:
        return npos;
    }
    auto end = match_caseless(text, position, name);
    if (end == npos)
        return npos;
    if (name == "h") {
        if (end >= text.size() || text[end] < '1' || text[end] > '6')
            return npos;
        ++end;
    }
    return is_word_at(text, end) ? npos : end;
}

// LI: "<li" at a word boundary.
inline std::optional<Found> find_list_item(std::string_view text, std::size_t from)
{
    return find_tag_named(
        text, from, [&](std::size_t position) { return list_item_name_end(text, position); });
}

// BLOCK: "<" or "</", one of the block names, a word boundary.
inline std::optional<Found> find_block(std::string_view text, std::size_t from)
{
    return find_tag_named(text, from, [&](std::size_t position) { return block_name_end(text, position); });
}

// TAG: "<", at least one character other than ">", ">".
inline std::optional<Found> find_any_tag(std::string_view text, std::size_t from)
{
    for (auto open = text.find('<', from); open != npos; open = text.find('<', open + 1)) {
        auto close = text.find('>', open + 1);
        if (close == npos)
            return std::nullopt;
        if (close > open + 1)
            return Found { open, close + 1 };
    }
    return std::nullopt;
}

} // namespace kestrune_sources::text::detail
