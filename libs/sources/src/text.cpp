#include <kestrune_sources/text.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <kestrune_core/regex.hpp>
#include <kestrune_core/unicode.hpp>

// The cleaning steps are written as patterns (SCRIPT, LI_END, LI, BLOCK, TAG, SPACES, BLANKS, NUM):
// "(?is)<(script|style)\b.*?</(script|style)>", "(?i)</li\s*>", "(?i)<li\b[^>]*>",
// "(?i)</?(p|div|br|ul|ol|h[1-6]|tr|section|article)\b[^>]*>", "<[^>]+>", "[ \t\u{a0}]+",
// "\n[ \t]*\n(\s*\n)+" and "&#(x[0-9a-fA-F]+|\d+);". A backtracking engine runs the tag patterns in
// quadratic time over unclosed tags ("<li <li <li ..."), so each step here is a hand scan that finds
// exactly the matches the pattern finds, leftmost first and without overlaps, in one pass. Where a
// pattern's class meets a character outside ASCII ("\w" for "\b", "\s", "\d"), the regex engine itself
// decides, so scan and pattern cannot drift apart; the tests hold the scans against the patterns.

namespace kestrune_sources::text {

namespace regex = kestrune_core::regex;
namespace unicode = kestrune_core::unicode;
using kestrune_core::Timestamp;

namespace {

constexpr auto npos = std::string_view::npos;

// Whether the character at the start of `character` belongs to a class of the regex engine.
bool in_engine_class(std::string_view character, regex::Regex const& probe)
{
    return probe.is_match(character);
}

regex::Regex const& word_probe()
{
    static regex::Regex const probe = regex::Regex::must(R"(\A\w)");
    return probe;
}

regex::Regex const& space_probe()
{
    static regex::Regex const probe = regex::Regex::must(R"(\A\s)");
    return probe;
}

regex::Regex const& digit_probe()
{
    static regex::Regex const probe = regex::Regex::must(R"(\A\d)");
    return probe;
}

bool is_ascii_word(unsigned char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
        || byte == '_';
}

std::size_t character_length(std::string_view text, std::size_t position)
{
    auto end = position;
    unicode::decode(text, end);
    return end - position;
}

// "\w" at `position`: false at the end of the text.
bool is_word_at(std::string_view text, std::size_t position)
{
    if (position >= text.size())
        return false;
    auto byte = static_cast<unsigned char>(text[position]);
    if (byte < 0x80)
        return is_ascii_word(byte);
    return in_engine_class(text.substr(position, character_length(text, position)), word_probe());
}

// "\w" for the character that ends right before `position`: false at the start of the text.
bool is_word_before(std::string_view text, std::size_t position)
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
bool is_boundary(std::string_view text, std::size_t position)
{
    return is_word_before(text, position) != is_word_at(text, position);
}

// The length of the "\s" character at `position`, or 0.
std::size_t space_length_at(std::string_view text, std::size_t position)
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
std::size_t digit_length_at(std::string_view text, std::size_t position)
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
std::size_t match_caseless(std::string_view text, std::size_t position, std::string_view name)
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
bool replace_matches(std::string_view text, std::string& out, std::string_view replacement, Find&& find)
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
std::optional<Found> find_script(std::string_view text, std::size_t from)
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
std::size_t list_item_end_at(std::string_view text, std::size_t open)
{
    auto position = match_caseless(text, open + 2, "li");
    if (position == npos)
        return npos;
    while (auto length = space_length_at(text, position))
        position += length;
    return position < text.size() && text[position] == '>' ? position + 1 : npos;
}

// LI_END: "</li", any "\s", ">".
std::optional<Found> find_list_item_end(std::string_view text, std::size_t from)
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
std::optional<Found> find_tag_named(std::string_view text, std::size_t from, NameEnd&& name_end_at)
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
std::size_t list_item_name_end(std::string_view text, std::size_t position)
{
    auto end = match_caseless(text, position, "li");
    return end != npos && !is_word_at(text, end) ? end : npos;
}

// The end of an optional "/", one of the block names and a word boundary at `position` (right after
// the "<"), or npos. The names begin with different letters, so at most one of them can fit at a place.
std::size_t block_name_end(std::string_view text, std::size_t position)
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
std::optional<Found> find_list_item(std::string_view text, std::size_t from)
{
    return find_tag_named(
        text, from, [&](std::size_t position) { return list_item_name_end(text, position); });
}

// BLOCK: "<" or "</", one of the block names, a word boundary.
std::optional<Found> find_block(std::string_view text, std::size_t from)
{
    return find_tag_named(text, from, [&](std::size_t position) { return block_name_end(text, position); });
}

// TAG: "<", at least one character other than ">", ">".
std::optional<Found> find_any_tag(std::string_view text, std::size_t from)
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

struct NamedReference {
    std::string_view reference;
    std::string_view character;
};

// In the order the rules list them. No reference is a prefix of another and none of the characters
// can be part of a reference, so one left-to-right pass gives what replacing them one after another
// gives.
constexpr std::array<NamedReference, 14> named_references = { {
    { "&nbsp;", " " },
    { "&lt;", "<" },
    { "&gt;", ">" },
    { "&quot;", "\"" },
    { "&#39;", "'" },
    { "&#x27;", "'" },
    { "&rsquo;", "\u2019" },
    { "&lsquo;", "\u2018" },
    { "&ldquo;", "\u201C" },
    { "&rdquo;", "\u201D" },
    { "&mdash;", "\u2014" },
    { "&ndash;", "\u2013" },
    { "&hellip;", "\u2026" },
    { "&bull;", "\u2022" },
} };

// The named reference at `position` (an "&"), or none. The second character tells which few
// references to compare.
NamedReference const* named_reference_at(std::string_view text, std::size_t position)
{
    if (position + 1 >= text.size())
        return nullptr;
    auto fits = [&](std::size_t index) {
        auto const& named = named_references[index];
        return text.substr(position, named.reference.size()) == named.reference;
    };
    auto pick = [&](std::initializer_list<std::size_t> indexes) -> NamedReference const* {
        for (auto index : indexes)
            if (fits(index))
                return &named_references[index];
        return nullptr;
    };
    switch (text[position + 1]) {
    case 'n':
        return pick({ 0, 11 });
    case 'l':
        return pick({ 1, 7, 8 });
    case 'g':
        return pick({ 2 });
    case 'q':
        return pick({ 3 });
    case '#':
        return pick({ 4, 5 });
    case 'r':
        return pick({ 6, 9 });
    case 'm':
        return pick({ 10 });
    case 'h':
        return pick({ 12 });
    case 'b':
        return pick({ 13 });
    default:
        return nullptr;
    }
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

struct NumericReference {
    std::size_t end;
    std::optional<char32_t> character; // none when the digits name no character: the match is removed
};

// NUM at `position` (an "&"): "&#x" and hex digits, or "&#" and "\d" digits, then ";".
std::optional<NumericReference> numeric_reference_at(std::string_view text, std::size_t position)
{
    if (text.substr(position, 2) != "&#")
        return std::nullopt;
    auto digits = position + 2;
    std::uint64_t value = 0;
    bool overflow = false;
    bool readable = true;
    auto end = digits;
    if (digits < text.size() && text[digits] == 'x') {
        end = digits + 1;
        while (end < text.size() && hex_value(text[end]) >= 0) {
            value = value * 16 + static_cast<std::uint64_t>(hex_value(text[end]));
            overflow = overflow || value > std::numeric_limits<std::uint32_t>::max();
            if (overflow)
                value = 0;
            ++end;
        }
        if (end == digits + 1)
            return std::nullopt;
    } else {
        while (auto length = digit_length_at(text, end)) {
            if (length == 1) {
                value = value * 10 + static_cast<std::uint64_t>(text[end] - '0');
                overflow = overflow || value > std::numeric_limits<std::uint32_t>::max();
                if (overflow)
                    value = 0;
            } else {
                readable = false; // a decimal digit of another script: not read as a number
            }
            end += length;
        }
        if (end == digits)
            return std::nullopt;
    }
    if (end >= text.size() || text[end] != ';')
        return std::nullopt;
    NumericReference reference { end + 1, std::nullopt };
    if (readable && !overflow && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF))
        reference.character = static_cast<char32_t>(value);
    return reference;
}

// The named references of the table, then the numeric ones, in one pass.
bool decode_references(std::string_view text, std::string& out)
{
    std::size_t copied = 0;
    bool changed = false;
    auto begin_change = [&] {
        if (!changed) {
            out.clear();
            out.reserve(text.size());
            changed = true;
        }
    };
    for (auto amp = text.find('&'); amp != npos; amp = text.find('&', amp)) {
        std::size_t end = amp;
        if (auto const* named = named_reference_at(text, amp)) {
            begin_change();
            out.append(text.substr(copied, amp - copied));
            out.append(named->character);
            end = amp + named->reference.size();
        } else if (auto numeric = numeric_reference_at(text, amp)) {
            begin_change();
            out.append(text.substr(copied, amp - copied));
            if (numeric->character)
                unicode::encode(*numeric->character, out);
            end = numeric->end;
        } else {
            ++amp;
            continue;
        }
        copied = amp = end;
    }
    if (changed)
        out.append(text.substr(copied));
    return changed;
}

bool decode_ampersands(std::string_view text, std::string& out)
{
    return replace_matches(
        text, out, "&", [](std::string_view text, std::size_t from) -> std::optional<Found> {
            auto at = text.find("&amp;", from);
            if (at == npos)
                return std::nullopt;
            return Found { at, at + 5 };
        });
}

// A text being cleaned, step after step: each step either leaves it or swaps in its new form.
class Steps {
public:
    explicit Steps(std::string text)
        : m_text(std::move(text))
    { }

    template<class Step> void apply(Step&& step)
    {
        if (step(std::string_view(m_text), m_scratch))
            std::swap(m_text, m_scratch);
    }

    void replace(std::string_view replacement, auto&& find)
    {
        apply([&](std::string_view text, std::string& out) {
            return replace_matches(text, out, replacement, find);
        });
    }

    std::string& text() { return m_text; }

private:
    std::string m_text;
    std::string m_scratch;
};

void decode_entities_in(Steps& steps)
{
    steps.apply(decode_references);
    steps.apply(decode_ampersands);
}

// SPACES and the line trimming: every run of spaces, tabs and no-break spaces becomes one space, and
// every line is trimmed of white space. A break at the very end adds no empty line.
bool trim_lines(std::string_view text, std::string& out)
{
    out.clear();
    out.reserve(text.size());
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == npos)
            end = text.size();
        if (start > 0)
            out.push_back('\n');
        auto line = unicode::trim(text.substr(start, end - start));
        for (std::size_t i = 0; i < line.size();) {
            auto byte = line[i];
            std::size_t run = byte == ' ' || byte == '\t' ? 1 : line.substr(i, 2) == "\xC2\xA0" ? 2 : 0;
            if (run == 0) {
                out.push_back(byte);
                ++i;
                continue;
            }
            out.push_back(' ');
            for (i += run; i < line.size();) {
                if (line[i] == ' ' || line[i] == '\t')
                    ++i;
                else if (line.substr(i, 2) == "\xC2\xA0")
                    i += 2;
                else
                    break;
            }
        }
        start = end + 1;
    }
    return true;
}

// BLANKS: "\n", spaces or tabs, "\n", then as many runs of "\s" ending in "\n" as there are: from a
// line break followed by an empty line, the match takes the longest run of white space that follows
// up to its last line break.
std::optional<Found> find_blank_lines(std::string_view text, std::size_t from)
{
    for (auto start = text.find('\n', from); start != npos; start = text.find('\n', start + 1)) {
        auto position = start + 1;
        while (position < text.size() && (text[position] == ' ' || text[position] == '\t'))
            ++position;
        if (position >= text.size() || text[position] != '\n')
            continue;
        ++position;
        auto last_break = npos;
        while (auto length = space_length_at(text, position)) {
            if (text[position] == '\n')
                last_break = position;
            position += length;
        }
        if (last_break != npos)
            return Found { start, last_break + 1 };
    }
    return std::nullopt;
}

std::string valid_text(std::string_view text)
{
    return unicode::lossy_utf8(text);
}

// Reads exactly `count` ASCII digits at `position`.
std::optional<int> read_digits(std::string_view text, std::size_t position, std::size_t count)
{
    if (position + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        auto c = text[position + i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool starts_whole_characters(std::string_view text, std::size_t length)
{
    return text.size() >= length
        && (text.size() == length || (static_cast<unsigned char>(text[length]) & 0xC0) != 0x80);
}

std::optional<std::int64_t> unix_day(int year, int month, int day)
{
    using namespace std::chrono;
    year_month_day date { std::chrono::year { year }, std::chrono::month { static_cast<unsigned>(month) },
        std::chrono::day { static_cast<unsigned>(day) } };
    if (!date.ok())
        return std::nullopt;
    return sys_days { date }.time_since_epoch().count();
}

std::optional<Timestamp> civil_time(int year, int month, int day, int hour, int minute, int second)
{
    if (hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    auto days = unix_day(year, month, day);
    if (!days)
        return std::nullopt;
    return Timestamp::from_unix_seconds(*days * 86'400 + hour * 3'600 + minute * 60 + second);
}

// "YYYY-MM-DD" followed by `separator` and "HH:MM:SS", exactly 19 bytes.
std::optional<Timestamp> read_date_time(std::string_view text, char separator)
{
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != separator || text[13] != ':'
        || text[16] != ':')
        return std::nullopt;
    auto year = read_digits(text, 0, 4), month = read_digits(text, 5, 2), day = read_digits(text, 8, 2);
    auto hour = read_digits(text, 11, 2), minute = read_digits(text, 14, 2),
         second = read_digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second || *second > 59)
        return std::nullopt;
    return civil_time(*year, *month, *day, *hour, *minute, *second);
}

std::optional<Timestamp> read_date(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    auto year = read_digits(text, 0, 4), month = read_digits(text, 5, 2), day = read_digits(text, 8, 2);
    if (!year || !month || !day)
        return std::nullopt;
    return civil_time(*year, *month, *day, 0, 0, 0);
}

std::optional<Timestamp> read_unix_seconds(std::string_view text)
{
    std::size_t position = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        position = 1;
    }
    if (position == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; position < text.size(); ++position) {
        auto c = text[position];
        if (c < '0' || c > '9')
            return std::nullopt;
        if (value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10)
            return std::nullopt; // does not fit 64 bits
        value = value * 10 + (c - '0');
    }
    if (negative)
        value = -value;
    if (value <= 1'000'000'000 || value >= 10'000'000'000)
        return std::nullopt;
    return Timestamp::from_unix_seconds(value);
}

// RFC 2822 (with the obsolete forms of RFC 5322 section 4.3: two- and three-digit years, zone names,
// comments and folding white space between the tokens): "[Tue,] 5 Mar 2024 10:00[:00] +0000".
class Rfc2822 {
public:
    explicit Rfc2822(std::string_view text)
        : m_text(text)
    { }

    std::optional<Timestamp> read()
    {
        skip_space();
        auto word = letters();
        if (!word.empty()) {
            if (!is_weekday(word))
                return std::nullopt;
            skip_space();
            if (!take(','))
                return std::nullopt;
            skip_space();
        }
        auto day = number(1, 2);
        skip_space();
        auto month = month_number(letters());
        skip_space();
        auto year_digits = m_position;
        auto year = number(2, 4);
        year_digits = m_position - year_digits;
        if (!day || !month || !year || !space_follows())
            return std::nullopt;
        if (year_digits == 2)
            *year += *year < 50 ? 2000 : 1900;
        else if (year_digits == 3)
            *year += 1900;
        skip_space();
        auto hour = number(2, 2);
        skip_space();
        if (!hour || !take(':'))
            return std::nullopt;
        skip_space();
        auto minute = number(2, 2);
        if (!minute)
            return std::nullopt;
        int second = 0;
        auto before_seconds = m_position;
        skip_space();
        if (take(':')) {
            skip_space();
            auto seconds = number(2, 2);
            if (!seconds)
                return std::nullopt;
            second = *seconds;
        } else {
            m_position = before_seconds;
        }
        if (!space_follows())
            return std::nullopt;
        skip_space();
        auto offset = zone();
        skip_space();
        if (!offset || m_position != m_text.size())
            return std::nullopt;
        auto local = civil_time(*year, *month, *day, *hour, *minute, second);
        if (!local)
            return std::nullopt;
        return local->plus_seconds(-*offset);
    }

private:
    bool take(char c)
    {
        if (m_position < m_text.size() && m_text[m_position] == c) {
            ++m_position;
            return true;
        }
        return false;
    }

    bool space_follows() const
    {
        return m_position < m_text.size()
            && (m_text[m_position] == ' ' || m_text[m_position] == '\t' || m_text[m_position] == '\r'
                || m_text[m_position] == '\n' || m_text[m_position] == '(');
    }

    // Folding white space and comments, which may nest.
    void skip_space()
    {
        while (m_position < m_text.size()) {
            auto c = m_text[m_position];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++m_position;
            } else if (c == '(') {
                int depth = 0;
                auto position = m_position;
                for (; position < m_text.size(); ++position) {
                    if (m_text[position] == '\\') {
                        ++position;
                    } else if (m_text[position] == '(') {
                        ++depth;
                    } else if (m_text[position] == ')' && --depth == 0) {
                        break;
                    }
                }
                if (position >= m_text.size())
                    return; // an unclosed comment is left for the caller to refuse
                m_position = position + 1;
            } else {
                return;
            }
        }
    }

    std::string_view letters()
    {
        auto start = m_position;
        while (m_position < m_text.size()
            && ((m_text[m_position] >= 'a' && m_text[m_position] <= 'z')
                || (m_text[m_position] >= 'A' && m_text[m_position] <= 'Z')))
            ++m_position;
        return m_text.substr(start, m_position - start);
    }

    std::optional<int> number(std::size_t least, std::size_t most)
    {
        auto start = m_position;
        int value = 0;
        while (m_position < m_text.size() && m_position - start < most && m_text[m_position] >= '0'
            && m_text[m_position] <= '9')
            value = value * 10 + (m_text[m_position++] - '0');
        if (m_position - start < least
            || (m_position < m_text.size() && m_text[m_position] >= '0' && m_text[m_position] <= '9'))
            return std::nullopt;
        return value;
    }

    static bool equal_caseless(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            auto x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
            if (x != b[i])
                return false;
        }
        return true;
    }

    static bool is_weekday(std::string_view word)
    {
        for (auto name : { "mon", "tue", "wed", "thu", "fri", "sat", "sun" })
            if (equal_caseless(word, name))
                return true;
        return false;
    }

    static std::optional<int> month_number(std::string_view word)
    {
        static constexpr std::array<std::string_view, 12> months
            = { "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec" };
        for (std::size_t i = 0; i < months.size(); ++i)
            if (equal_caseless(word, months[i]))
                return static_cast<int>(i) + 1;
        return std::nullopt;
    }

    // The zone as seconds east of UTC.
    std::optional<std::int64_t> zone()
    {
        if (m_position < m_text.size() && (m_text[m_position] == '+' || m_text[m_position] == '-')) {
            auto sign = m_text[m_position++] == '-' ? -1 : 1;
            auto hours = read_digits(m_text, m_position, 2);
            auto minutes = read_digits(m_text, m_position + 2, 2);
            if (!hours || !minutes || *minutes > 59)
                return std::nullopt;
            m_position += 4;
            if (m_position < m_text.size() && m_text[m_position] >= '0' && m_text[m_position] <= '9')
                return std::nullopt;
            return sign * (*hours * 3'600 + *minutes * 60);
        }
        auto name = letters();
        struct Zone {
            std::string_view name;
            int hours;
        };
        static constexpr std::array<Zone, 12> zones
            = { { { "ut", 0 }, { "utc", 0 }, { "gmt", 0 }, { "z", 0 }, { "est", -5 }, { "edt", -4 },
                { "cst", -6 }, { "cdt", -5 }, { "mst", -7 }, { "mdt", -6 }, { "pst", -8 }, { "pdt", -7 } } };
        for (auto const& zone : zones)
            if (equal_caseless(name, zone.name))
                return zone.hours * 3'600;
        // The other one-letter military zones were defined with the wrong sign; RFC 5322 reads them,
        // like an unknown zone, as "-0000": UTC with the local offset unknown.
        if (name.size() == 1 && name != "j" && name != "J")
            return 0;
        return std::nullopt;
    }

    std::string_view m_text;
    std::size_t m_position = 0;
};

// The cleaning in one pass instead of nine, for the markup real postings carry. It gives exactly what
// the steps give, and answers none (the caller then runs the steps) wherever that would take more than
// a local look:
// - Tags. When every "<" left after the script removal has its ">" before the next "<", the tags are
//   disjoint, each of LI_END, LI, BLOCK and TAG can only match one of them whole, and no replacement
//   holds "<" or ">", so no step can join the rest into a new tag: each tag is judged alone, in the
//   steps' order. A "<" inside a tag, a "<" that no ">" follows and "<>" are left to the steps.
// - References are decoded as the text between the tags goes by, although the steps decode them only
//   once the tags are gone. A reference's name or digits can only run across a tag that leaves nothing
//   behind (the others leave a line break, which ends any reference), so an "&" whose letters and
//   digits reach such a tag is left to the steps. The named references make no "&"; a numeric one
//   that makes one of the characters of "&amp;", or that names no character and so brings together
//   what stands on either side of it, is left to the steps. An "&amp;" of the last replacement can
//   then only be one written literally.
// - Spaces, lines and blank lines. After the line trim no line starts or ends with white space, so
//   BLANKS only ever turns three or more line breaks into two. That holds while the only white space
//   is space, tab, no-break space, carriage return and line feed, the characters on which the
//   engine's "\s" and the White_Space property of the trim agree; any other white space, or a control
//   character either might count, is left to the steps.
namespace fused {

// Sixteen bytes at a time where the processor has SSE2 (every x86-64 does), eight at a time in a
// plain 64-bit word elsewhere. A bit mask holds one bit per byte, the byte at the lowest address in the
// lowest bit.
#if defined(__SSE2__)
constexpr std::size_t block_size = 16;
#else
constexpr std::size_t block_size = 8;
#endif

struct Block {
    std::uint32_t stops; // bytes that end a run of plain ASCII, the plain space apart
    std::uint32_t spaces; // plain spaces
};

// Classifies the `block_size` bytes at `position`: a run of plain ASCII stops at a control character,
// "&", "<", DEL and every byte outside ASCII (a character there is checked on its own).
Block classify_block(std::string_view text, std::size_t position)
{
#if defined(__SSE2__)
    auto bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text.data() + position));
    auto equal = [&](char byte) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte)); };
    // Signed, the bytes outside ASCII are negative and so below 0x21 too.
    auto low = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x21));
    auto stops = _mm_or_si128(_mm_or_si128(low, equal('&')), _mm_or_si128(equal('<'), equal(0x7F)));
    auto spaces = static_cast<std::uint32_t>(_mm_movemask_epi8(equal(' ')));
    return { static_cast<std::uint32_t>(_mm_movemask_epi8(stops)) & ~spaces, spaces };
#else
    // Assembled byte by byte so that the first byte is the lowest on any machine; compilers make this
    // one load.
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 8; ++i)
        word |= std::uint64_t { static_cast<unsigned char>(text[position + i]) } << (8 * i);
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    auto equal = [&](unsigned char byte) {
        auto other = word ^ (0x0101010101010101ULL * byte);
        return ~(((other & low7) + low7) | other | low7);
    };
    // The high bit set in each byte below 0x21 (among bytes below 0x80).
    auto low = ~((word & low7) + 0x5F5F5F5F5F5F5F5FULL) & high;
    auto stops = (word & high) | low | equal('&') | equal('<') | equal(0x7F);
    auto spaces = equal(' ');
    auto to_bits = [](std::uint64_t marks) {
        std::uint32_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= static_cast<std::uint32_t>((marks >> (8 * i + 7)) & 1) << i;
        return bits;
    };
    auto space_bits = to_bits(spaces);
    return { to_bits(stops) & ~space_bits, space_bits };
#endif
}

bool is_plain_ascii(unsigned char byte)
{
    return byte > 0x20 && byte < 0x7F && byte != '&' && byte != '<';
}

// The first "<" or ">" at or after `position`, or npos; `outside_ascii` tells whether a byte outside
// ASCII came before it.
std::size_t angle_bracket_after(std::string_view text, std::size_t position, bool& outside_ascii)
{
    outside_ascii = false;
#if defined(__SSE2__)
    for (; position + 16 <= text.size(); position += 16) {
        auto bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text.data() + position));
        auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
            _mm_cmpeq_epi8(bytes, _mm_set1_epi8('<')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('>')))));
        auto high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
        if (found != 0) {
            outside_ascii = outside_ascii || (high & ((found & (0 - found)) - 1)) != 0;
            return position + static_cast<std::size_t>(std::countr_zero(found));
        }
        outside_ascii = outside_ascii || high != 0;
    }
#endif
    for (; position < text.size(); ++position) {
        if (text[position] == '<' || text[position] == '>')
            return position;
        outside_ascii = outside_ascii || static_cast<unsigned char>(text[position]) >= 0x80;
    }
    return npos;
}

// Whether `literal` stands in `text` at `position`; compilers make this one or two comparisons of words
// where `literal` is a constant.
bool stands_at(std::string_view text, std::size_t position, std::string_view literal)
{
    return text.size() - position >= literal.size()
        && std::memcmp(text.data() + position, literal.data(), literal.size()) == 0;
}

// Copies the bytes from `read` up to the next "&" (or the end) to `write` and answers how many there
// were. The copy may store up to 16 bytes more than that: the caller's buffer must hold as many bytes
// after `write` as the text holds after `read`. In escaped markup an "&" comes every few bytes, too
// close together for calls to memchr and memcpy to pay.
std::size_t copy_to_ampersand(std::string_view text, std::size_t read, char* write)
{
    auto const start = read;
#if defined(__SSE2__)
    for (; read + 16 <= text.size(); read += 16, write += 16) {
        auto bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text.data() + read));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(write), bytes);
        auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('&'))));
        if (found != 0)
            return read - start + static_cast<std::size_t>(std::countr_zero(found));
    }
#endif
    for (; read < text.size() && text[read] != '&'; ++read)
        *write++ = text[read];
    return read - start;
}

// How many ASCII letters and digits stand at `position`, up to eight (longer names are no tag name the
// pass tells apart), written lower-cased to the start of `letters`.
std::size_t ascii_name_at(std::string_view text, std::size_t position, std::array<char, block_size>& letters)
{
    constexpr std::size_t longest = 8;
#if defined(__SSE2__)
    if (position + block_size <= text.size()) {
        auto bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text.data() + position));
        auto between = [](__m128i bytes, char low, char high) {
            return _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(static_cast<char>(low - 1))),
                _mm_cmplt_epi8(bytes, _mm_set1_epi8(static_cast<char>(high + 1))));
        };
        // Setting the 0x20 bit turns exactly the ASCII letters into "a" to "z"; the bytes outside ASCII
        // stay negative and so below both ranges.
        auto const case_bit = _mm_set1_epi8(0x20);
        auto letter = between(_mm_or_si128(bytes, case_bit), 'a', 'z');
        auto name = _mm_or_si128(letter, between(bytes, '0', '9'));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(letters.data()), _mm_or_si128(bytes, _mm_and_si128(letter, case_bit)));
        auto length = std::countr_one(static_cast<unsigned>(_mm_movemask_epi8(name)));
        return std::min(static_cast<std::size_t>(length), longest);
    }
#endif
    std::size_t length = 0;
    for (; position + length < text.size() && length < longest; ++length) {
        auto byte = static_cast<unsigned char>(text[position + length]);
        if (byte >= 'A' && byte <= 'Z')
            byte = static_cast<unsigned char>(byte - 'A' + 'a');
        else if (!((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')))
            break;
        letters[length] = static_cast<char>(byte);
    }
    return length;
}

// White space or a control character outside the five the pass handles, on which the engine's classes
// and the trim might disagree. Generous on purpose: a false alarm only costs the slow path.
bool is_doubtful(char32_t c)
{
    if (c < 0x20)
        return c != '\t' && c != '\n' && c != '\r';
    if (c < 0x80)
        return c == 0x7F;
    return (c >= 0x80 && c <= 0x9F) || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200F)
        || (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x2064) || c == 0x3000 || c == 0xFEFF;
}

bool is_valid(std::string_view bytes)
{
    return unicode::first_invalid_utf8(bytes) == npos;
}

// SPACES, the line trim, BLANKS and the final trim, applied as the text is written: a run of spaces
// waits until visible text follows on its line, and line breaks until visible text follows at all.
// The spaces and carriage returns that wait are written at once, after the last visible text, and
// taken back when a line break comes first; the text is cut after its last visible character at the
// end.
class Lines {
public:
    // Writes to `out`, sized at first for as much text as `input`, the text being cleaned, holds.
    Lines(std::string& out, std::string_view input)
        : m_out(out)
        , m_input(input)
    {
        m_out.resize(input.size() + slack);
    }

    // Visible text of the current line.
    void text(std::string_view visible)
    {
        auto* write = begin_text(visible.size());
        std::copy(visible.begin(), visible.end(), write);
        end_text(visible.size());
    }
    // Visible text of the current line as it stands in the input at `position`. Most runs are a few
    // words long, too short for a call to memcpy to pay: where the input holds a whole block after the
    // run, they are copied a block at a time, the bytes past the run to be written over or cut.
    void input_text(std::size_t position, std::size_t length)
    {
        auto* write = begin_text(length);
        auto const* read = m_input.data() + position;
#if defined(__SSE2__)
        if (position + length + block <= m_input.size()) {
            for (std::size_t i = 0; i < length; i += block)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(write + i),
                    _mm_loadu_si128(reinterpret_cast<__m128i const*>(read + i)));
            end_text(length);
            return;
        }
#endif
        std::copy(read, read + length, write);
        end_text(length);
    }
    // Space, tab or no-break space: a run of them is one space, between visible text only.
    void space()
    {
        if (m_started && m_breaks == 0 && (m_size == m_visible || m_out[m_size - 1] != ' '))
            put_waiting(' ');
    }
    // A carriage return is trimmed at the ends of a line and kept inside it.
    void carriage_return()
    {
        if (m_started && m_breaks == 0)
            put_waiting('\r');
    }
    void line_break()
    {
        m_size = m_visible;
        if (m_started)
            ++m_breaks;
    }
    // Cuts the text after its last visible character.
    void finish()
    {
        m_out.resize(m_visible);
    }

private:
    static constexpr std::size_t block = 16;
    static constexpr std::size_t slack = 64;

    // Where visible text of `length` bytes goes, after the line breaks that wait (no spaces wait
    // behind a line break) or the spaces that do.
    char* begin_text(std::size_t length)
    {
        auto* write = room(length + 2);
        if (m_breaks > 0) {
            write[0] = '\n';
            write[1] = '\n';
            auto breaks = m_breaks > 1 ? 2 : 1;
            write += breaks;
            m_size += breaks;
            m_breaks = 0;
        }
        return write;
    }
    void end_text(std::size_t length)
    {
        m_size += length;
        m_visible = m_size;
        m_started = true;
    }
    void put_waiting(char c)
    {
        *room(1) = c;
        ++m_size;
    }
    // Where the next `length` bytes go, with room for a block after them.
    char* room(std::size_t length)
    {
        if (m_out.size() - m_size < length + block)
            m_out.resize(std::max(m_out.size() * 2, m_size + length + slack));
        return m_out.data() + m_size;
    }

    std::string& m_out;
    std::string_view m_input;
    std::size_t m_size = 0; // the bytes written, the spaces that wait among them
    std::size_t m_visible = 0; // the bytes up to the last visible character
    std::size_t m_breaks = 0;
    bool m_started = false;
};

// A letter, digit or "#", or a byte of a character outside ASCII (a decimal digit of another script
// among them): what a reference's name or digits are made of, up to its ";".
bool is_reference_byte(unsigned char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
        || byte == '#' || byte >= 0x80;
}

// The pass checks that the text is valid UTF-8 as it goes: every character outside ASCII in the visible
// text is decoded, and a tag, script or reference holding a byte outside ASCII is checked whole before
// it is judged. The caller makes invalid text valid first and runs the pass again.
class Cleaner {
public:
    Cleaner(std::string_view text, std::string& out)
        : m_text(text)
        , m_lines(out, text)
    { }

    // Cleans the whole text into `out`; false when it needs the steps or is not valid UTF-8.
    bool run()
    {
        auto const text = m_text;
        std::size_t position = 0;
        while (position < text.size()) {
            auto byte = static_cast<unsigned char>(text[position]);
            if (byte == '<') {
                auto tag = tag_at(position);
                if (!tag)
                    return false;
                if (tag->kind == Tag::item) {
                    m_lines.line_break();
                    m_lines.text("\u2022");
                    m_lines.space();
                } else if (tag->kind == Tag::block) {
                    m_lines.line_break();
                }
                position = tag->end;
            } else if (byte == '&') {
                if (!reference(position))
                    return false;
            } else if (auto end = visible_run_end(position); end != position) {
                m_lines.input_text(position, end - position);
                position = end;
            } else if (byte < 0x80) {
                if (!put(byte))
                    return false;
                ++position;
            } else {
                // A character the run refused: invalid, white space or a control character.
                char32_t c = 0;
                auto length = character_at(position, c);
                if (length == 0 || c != 0xA0)
                    return false;
                m_lines.space();
                position += length;
            }
        }
        m_lines.finish();
        return true;
    }

private:
    // What a tag turns into: nothing (TAG, LI_END and whole scripts), a list item's "\n• " or a block's
    // line break; or a script that is not valid UTF-8.
    enum class Tag : std::uint8_t { removed, item, block, invalid };
    struct TagAt {
        Tag kind;
        std::size_t end;
    };

    // The length of the valid character at `position` (a byte outside ASCII) and the character, or 0
    // when the bytes there are not valid UTF-8.
    std::size_t character_at(std::size_t position, char32_t& c) const
    {
        auto end = position;
        c = unicode::decode(m_text, end);
        if (c == 0xFFFD && m_text.substr(position, end - position) != "\xEF\xBF\xBD")
            return 0;
        return end - position;
    }

    // Where the run of visible text from `position` ends: printable ASCII other than "&" and "<", and
    // the valid characters outside ASCII that are neither white space nor doubtful, with single spaces
    // between them (none at either end, as what follows a space is not known to be visible). That is
    // `position` itself when no visible character stands there. The blocks are looked at one after
    // another without waiting on each other's result, so the scan runs at the speed of memory; a
    // character outside ASCII is decoded where the scan meets it, and the last bytes of the text are
    // looked at one by one.
    std::size_t visible_run_end(std::size_t position) const
    {
        auto const text = m_text;
        auto const start = position;
        if (text[position] == ' ')
            return position;
        std::uint32_t space_before = 0; // whether the byte before `position` is a space
        while (position < text.size()) {
            if (position + block_size <= text.size()) {
                auto [stops, spaces] = classify_block(text, position);
                stops |= spaces & ((spaces << 1) | space_before);
                if (stops == 0) {
                    space_before = spaces >> (block_size - 1);
                    position += block_size;
                    continue;
                }
                position += static_cast<std::size_t>(std::countr_zero(stops));
            } else {
                auto byte = static_cast<unsigned char>(text[position]);
                if (is_plain_ascii(byte) || (byte == ' ' && text[position - 1] != ' ')) {
                    ++position;
                    continue;
                }
            }
            // The byte at `position` ends plain ASCII; a visible character outside ASCII goes on.
            auto length = visible_length_at(position);
            if (length == 0)
                break;
            position += length;
            space_before = 0;
        }
        if (position > start && text[position - 1] == ' ')
            --position;
        return position;
    }

    // The length of the visible character at `position` when it is outside ASCII, else 0.
    std::size_t visible_length_at(std::size_t position) const
    {
        auto const lead = static_cast<unsigned char>(m_text[position]);
        if (lead < 0x80)
            return 0;
        // Most letters of European languages take two bytes, and none of U+00C0 to U+07FF is white space
        // or doubtful.
        if (lead >= 0xC3 && lead <= 0xDF && position + 1 < m_text.size()
            && (static_cast<unsigned char>(m_text[position + 1]) & 0xC0) == 0x80)
            return 2;
        char32_t c = 0;
        auto length = character_at(position, c);
        return length == 0 || c == 0xA0 || is_doubtful(c) ? 0 : length;
    }

    // The tag at `open` (a "<"), or none when the steps must judge it.
    std::optional<TagAt> tag_at(std::size_t open)
    {
        auto const text = m_text;
        auto const after = open + 1 < text.size() ? static_cast<unsigned char>(text[open + 1]) : 0;
        if (m_scripts_possible && (after == 's' || after == 'S' || after == 0xC5)) {
            if (auto script = script_at(open))
                return script->kind == Tag::invalid ? std::nullopt : script;
        }
        // The ">" that closes the tag, with no "<" before it.
        bool outside_ascii = false;
        auto close = angle_bracket_after(text, open + 1, outside_ascii);
        if (close == npos || text[close] == '<' || close == open + 1)
            return std::nullopt;
        if (outside_ascii)
            return tag_outside_ascii(open, close);
        if (auto kind = simple_tag_kind(open, close))
            return TagAt { *kind, close + 1 };
        return general_tag(open, close);
    }

    // A whole script or style at `open`, when one starts and closes there: none otherwise, and none
    // after it either once one has no closing tag.
    std::optional<TagAt> script_at(std::size_t open)
    {
        auto const text = m_text;
        auto name_end = match_caseless(text, open + 1, "script");
        if (name_end == npos)
            name_end = match_caseless(text, open + 1, "style");
        if (name_end == npos || is_word_at(text, name_end))
            return std::nullopt;
        if (auto script = find_script(text, open); script && script->start == open) {
            // Checked whole here, as the pass skips it.
            if (!is_valid(text.substr(open, script->end - open)))
                return TagAt { Tag::invalid, script->end };
            return TagAt { Tag::removed, script->end };
        }
        // No closing tag follows, so no later script can close either.
        m_scripts_possible = false;
        return std::nullopt;
    }

    std::optional<TagAt> tag_outside_ascii(std::size_t open, std::size_t close) const
    {
        if (!is_valid(m_text.substr(open, close - open)))
            return std::nullopt;
        return general_tag(open, close);
    }

    TagAt general_tag(std::size_t open, std::size_t close) const
    {
        // The tag alone, so that no name or white space is read past its ">". Its one "<" is at
        // `open`, so each pattern matches it whole or not at all; LI_END needs the "/" that LI lacks.
        auto tag = m_text.substr(0, close + 1);
        bool const closing = tag[open + 1] == '/';
        if (closing && list_item_end_at(tag, open) != npos)
            return TagAt { Tag::removed, close + 1 };
        if (!closing && list_item_name_end(tag, open + 1) != npos)
            return TagAt { Tag::item, close + 1 };
        if (block_name_end(tag, open + 1) != npos)
            return TagAt { Tag::block, close + 1 };
        return TagAt { Tag::removed, close + 1 };
    }

    // What the tag from `open` to `close` (its ">") turns into, told without the general scans when its
    // name is ASCII letters and digits after "<" or "</", ended by ASCII that is no word character:
    // then "(?i)" is plain ASCII case and the name's end is a word boundary, so each pattern fits just
    // when the whole name is its own. None for other tags.
    std::optional<Tag> simple_tag_kind(std::size_t open, std::size_t close) const
    {
        auto const text = m_text;
        bool const closing = text[open + 1] == '/';
        auto const start = open + 1 + (closing ? 1 : 0);
        std::array<char, block_size> letters {};
        auto const end = start + ascii_name_at(text, start, letters);
        auto const ender = static_cast<unsigned char>(text[end]);
        if (ender >= 0x80 || is_ascii_word(ender))
            return std::nullopt;
        std::string_view const name(letters.data(), end - start);
        if (name == "li") {
            if (!closing)
                return Tag::item;
            // LI_END when only white space stands between the name and the ">", else a plain tag.
            auto position = end;
            while (position < close
                && (text[position] == ' ' || (text[position] >= '\t' && text[position] <= '\r')))
                ++position;
            if (position < close && static_cast<unsigned char>(text[position]) >= 0x80)
                return std::nullopt;
            return Tag::removed;
        }
        bool const heading = name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
        if (heading || name == "p" || name == "div" || name == "br" || name == "ul" || name == "ol"
            || name == "tr" || name == "section" || name == "article")
            return Tag::block;
        return Tag::removed;
    }

    // The reference or literal "&" at `position`, which moves past it.
    bool reference(std::size_t& position)
    {
        auto const text = m_text;
        // The references of the table end in ";", where the look below for a name or digits that run
        // on into a tag stops too.
        if (auto const* named = named_reference_at(text, position)) {
            // A plain space, "<", ">", a quote, an apostrophe, or a mark outside ASCII.
            if (named->character == " ")
                m_lines.space();
            else
                m_lines.text(named->character);
            position += named->reference.size();
            return true;
        }
        auto reach = position + 1;
        bool outside_ascii = false;
        while (reach < text.size() && is_reference_byte(static_cast<unsigned char>(text[reach]))) {
            outside_ascii = outside_ascii || static_cast<unsigned char>(text[reach]) >= 0x80;
            ++reach;
        }
        if (outside_ascii && !is_valid(text.substr(position, reach - position)))
            return false;
        if (reach < text.size() && text[reach] == '<') {
            auto tag = tag_at(reach);
            if (!tag || tag->kind == Tag::removed)
                return false;
        }
        std::size_t end = position + 1;
        if (auto numeric = numeric_reference_at(text, position)) {
            if (!numeric->character)
                return false;
            auto c = *numeric->character;
            if (c == '&' || c == 'a' || c == 'm' || c == 'p' || c == ';' || !put(c))
                return false;
            end = numeric->end;
        } else {
            // A literal "&", or the "&amp;" that the last replacement turns into one.
            m_lines.text("&");
            if (text.substr(position, 5) == "&amp;")
                end = position + 5;
        }
        position = end;
        return true;
    }

    // One character of the decoded text; false for a character left to the steps.
    bool put(char32_t c)
    {
        if (c == ' ' || c == '\t' || c == 0xA0)
            m_lines.space();
        else if (c == '\n')
            m_lines.line_break();
        else if (c == '\r')
            m_lines.carriage_return();
        else if (is_doubtful(c))
            return false;
        else {
            m_scratch.clear();
            unicode::encode(c, m_scratch);
            m_lines.text(m_scratch);
        }
        return true;
    }

    std::string_view m_text;
    Lines m_lines;
    std::string m_scratch;
    bool m_scripts_possible = true;
};

// decode_references and decode_ampersands in one pass, where that gives what the two give: false when a
// numeric reference makes one of the characters of "&amp;" or names no character, either of which can
// bring together an "&amp;" that only the second pass would see.
//
// No reference decodes to more bytes than it is written with (a numeric one needs six to name a
// character of two bytes, seven for three, eight for four), so the decoded text fits in the input's
// size and its write position never passes the read position: the plain bytes can be copied a whole
// block at a time into a buffer of that size, and the buffer is cut to the decoded size at the end.
bool decode_in_one_pass(std::string_view text, std::string& out)
{
    out.assign(text.size(), '\0');
    char* const begin = out.data();
    char* write = begin;
    auto put = [&](std::string_view bytes) {
        std::copy(bytes.begin(), bytes.end(), write);
        write += bytes.size();
    };
    std::size_t read = 0;
    while (read < text.size()) {
        auto plain = copy_to_ampersand(text, read, write);
        read += plain;
        write += plain;
        if (read == text.size())
            break;
        // The "&lt;", "&gt;" and "&amp;" of escaped markup first, then the rest of the table, the
        // numeric references and a literal "&".
        if (stands_at(text, read, "&lt;") || stands_at(text, read, "&gt;")) {
            *write++ = text[read + 1] == 'l' ? '<' : '>';
            read += 4;
        } else if (stands_at(text, read, "&amp;")) {
            *write++ = '&';
            read += 5;
        } else if (auto const* named = named_reference_at(text, read)) {
            put(named->character);
            read += named->reference.size();
        } else if (auto numeric = numeric_reference_at(text, read)) {
            if (!numeric->character)
                return false;
            auto c = *numeric->character;
            if (c == '&' || c == 'a' || c == 'm' || c == 'p' || c == ';')
                return false;
            std::string character;
            unicode::encode(c, character);
            put(character);
            read = numeric->end;
        } else {
            *write++ = '&';
            ++read;
        }
    }
    out.resize(static_cast<std::size_t>(write - begin));
    return true;
}

} // namespace fused

// html_to_text in one pass over valid UTF-8; none when the input needs the step-by-step path.
std::optional<std::string> html_to_text_fused(std::string_view html)
{
    std::string text;
    if (!fused::Cleaner(html, text).run())
        return std::nullopt;
    return text;
}

// decode_entities over valid UTF-8.
std::string decode_valid(std::string_view text)
{
    std::string decoded;
    if (fused::decode_in_one_pass(text, decoded))
        return decoded;
    Steps steps { std::string(text) };
    decode_entities_in(steps);
    return std::move(steps.text());
}

} // namespace

std::string decode_entities(std::string_view text)
{
    if (unicode::is_valid_utf8(text))
        return decode_valid(text);
    return decode_valid(valid_text(text));
}

std::string html_to_text(std::string_view html)
{
    if (unicode::is_blank(html))
        return {};
    // What most sources send, markup in valid UTF-8, takes the one pass, which checks the text as it
    // goes. Text made valid or unescaped first takes it next, and the steps do the rest.
    bool const escaped = html.find('<') == npos && html.find("&lt;") != npos;
    if (escaped) {
        // Decoding turns ASCII into whole characters and copies every other byte, so it makes valid
        // UTF-8 of neither more nor less than it was: the pass's check of the unescaped text holds for
        // the text as it came.
        std::string decoded;
        if (fused::decode_in_one_pass(html, decoded)) {
            if (auto fast = html_to_text_fused(decoded))
                return std::move(*fast);
        }
    } else if (auto fast = html_to_text_fused(html)) {
        return std::move(*fast);
    }
    std::string copy;
    std::string_view text = html;
    if (!unicode::is_valid_utf8(html)) {
        copy = valid_text(html);
        text = copy;
    }
    if (escaped) {
        copy = decode_valid(text);
        text = copy;
    }
    if (text.data() != html.data()) {
        if (auto fast = html_to_text_fused(text))
            return std::move(*fast);
    }

    Steps steps { std::string(text) };
    steps.replace("", find_script);
    steps.replace("", find_list_item_end);
    steps.replace("\n\u2022 ", find_list_item);
    steps.replace("\n", find_block);
    steps.replace("", find_any_tag);
    decode_entities_in(steps);
    steps.apply(trim_lines);
    steps.replace("\n\n", find_blank_lines);
    return std::string(unicode::trim(steps.text()));
}

std::vector<std::string_view> xml_blocks(std::string_view feed, std::string_view tag)
{
    // "(?s)<{tag}\b[^>]*>(.*?)</{tag}>" with the tag taken literally. When an opening tag has no ">"
    // or its block no closing tag, no later element can have one either.
    std::vector<std::string_view> blocks;
    std::string closing = "</";
    closing.append(tag);
    closing.push_back('>');
    for (auto open = feed.find('<'); open != npos; open = feed.find('<', open + 1)) {
        auto name_end = open + 1 + tag.size();
        if (feed.substr(open + 1, tag.size()) != tag || !is_boundary(feed, name_end))
            continue;
        auto content = feed.find('>', name_end);
        if (content == npos)
            break;
        ++content;
        auto close = feed.find(closing, content);
        if (close == npos)
            break;
        blocks.push_back(feed.substr(content, close - content));
        open = close + closing.size() - 1;
    }
    return blocks;
}

std::string xml_text(std::string_view feed, std::string_view tag)
{
    auto blocks = xml_blocks(feed, tag);
    if (blocks.empty())
        return {};
    auto block = unicode::trim(blocks.front());
    constexpr std::string_view cdata_open = "<![CDATA[";
    constexpr std::string_view cdata_close = "]]>";
    if (block.size() >= cdata_open.size() + cdata_close.size() && block.starts_with(cdata_open)
        && block.ends_with(cdata_close))
        block = block.substr(cdata_open.size(), block.size() - cdata_open.size() - cdata_close.size());
    return std::string(unicode::trim(decode_entities(block)));
}

namespace {

// When the text is a date and time of day followed by a zone ("Z", "+02:00", or "+0200" as some feeds
// write it), its RFC 3339 spelling. Such a text is read with its zone or is no date; it never falls
// back to being read as UTC wall time.
std::optional<std::string> with_zone(std::string_view text)
{
    auto digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':'
        || (text[10] != 'T' && text[10] != 't' && text[10] != ' '))
        return std::nullopt;
    std::size_t position = 19;
    if (text[position] == '.') {
        ++position;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9')
            ++position;
    }
    auto zone = text.substr(position);
    if (zone == "Z" || zone == "z")
        return std::string(text);
    if (zone.empty() || (zone[0] != '+' && zone[0] != '-'))
        return std::nullopt;
    if (zone.size() == 6 && zone[3] == ':' && digits(zone.substr(1, 2)) && digits(zone.substr(4)))
        return std::string(text);
    if (zone.size() == 5 && digits(zone.substr(1)))
        return std::string(text.substr(0, text.size() - 2)) + ':' + std::string(zone.substr(3));
    return std::nullopt;
}

std::optional<Timestamp> read_any_date(std::string_view text)
{
    if (auto stamp = Timestamp::parse_rfc3339(text))
        return *stamp;
    if (auto zoned = with_zone(text)) {
        auto stamp = Timestamp::parse_rfc3339(*zoned);
        return stamp ? std::optional<Timestamp>(*stamp) : std::nullopt;
    }
    if (auto stamp = Rfc2822(text).read())
        return stamp;
    if (starts_whole_characters(text, 19)) {
        auto head = text.substr(0, 19);
        if (auto stamp = read_date_time(head, 'T'))
            return stamp;
        if (auto stamp = read_date_time(head, ' '))
            return stamp;
    }
    if (auto stamp = read_unix_seconds(text))
        return stamp;
    if (starts_whole_characters(text, 10))
        return read_date(text.substr(0, 10));
    return std::nullopt;
}

} // namespace

std::optional<Timestamp> parse_date(std::string_view text)
{
    // A time outside the years 0000 to 9999 cannot be stored as text that sorts, so it is no date.
    auto stamp = read_any_date(unicode::trim(text));
    if (stamp && !stamp->in_rfc3339_range())
        return std::nullopt;
    return stamp;
}

bool looks_remote(std::string_view text)
{
    static regex::Regex const remote
        = regex::Regex::must(R"((?i)\b(remote|anywhere|distributed|work from home|wfh|telecommute)\b)");
    if (unicode::is_valid_utf8(text))
        return remote.is_match(text);
    return remote.is_match(unicode::lossy_utf8(text));
}

} // namespace kestrune_sources::text
