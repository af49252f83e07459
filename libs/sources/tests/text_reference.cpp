/*
 * Cleans text by running replacements over the whole string, one rule at a time, so each step sees
 * the output of the one before and their order is part of the result. html_to_text decodes
 * entities after removing the tags, and also before that when the markup itself arrived escaped.
 * xml_blocks stands apart and builds its pattern from the tag on each call, while the fixed
 * patterns are compiled once, on first use.
 */
#include <array>
#include <cstdint>
#include <limits>

#include <kestrune_core/regex.hpp>
#include <kestrune_core/unicode.hpp>

#include "text_reference.hpp"

namespace kestrune_sources::text::reference {

namespace regex = kestrune_core::regex;
namespace unicode = kestrune_core::unicode;

namespace {

// Replaces from left to right and never searches the inserted text again, so "&amp;amp;" with
// "&amp;" turned into "&" gives "&amp;". The searched text must not be empty, or the position
// would never advance.
std::string replace_substring(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    std::size_t copied = 0;
    for (auto at = text.find(from); at != std::string_view::npos; at = text.find(from, copied)) {
        out.append(text.substr(copied, at - copied)).append(to);
        copied = at + from.size();
    }
    return out.append(text.substr(copied));
}

} // namespace

std::string decode_entities(std::string_view input)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> named = { {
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
    // Only a lower-case x marks hexadecimal, so "&#X41;" stays as it is. \d also matches digits of
    // other scripts, which the callback then turns into nothing.
    static regex::Regex const NUM = regex::Regex::must(R"(&#(x[0-9a-fA-F]+|\d+);)");
    std::string text = unicode::lossy_utf8(input);
    for (auto [reference, character] : named)
        text = replace_substring(text, reference, character);
    text = NUM.replace_all(text, [](regex::Match const& match) -> std::string {
        auto digits = *match.group(1);
        bool hex = digits.front() == 'x';
        if (hex)
            digits.remove_prefix(1);
        std::uint64_t value = 0;
        for (char c : digits) {
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return ""; // not an ASCII digit
            value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
            // Checking after each digit keeps the value within 32 bits, so the next multiplication
            // cannot overflow 64. Leading zeros do no harm, however many there are.
            if (value > std::numeric_limits<std::uint32_t>::max())
                return "";
        }
        if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return "";
        std::string out;
        unicode::encode(static_cast<char32_t>(value), out);
        return out;
    });
    // Ampersands come last so that "&amp;lt;" ends as "&lt;" and not as "<".
    return replace_substring(text, "&amp;", "&");
}

std::string html_to_text(std::string_view input)
{
    static regex::Regex const SCRIPT = regex::Regex::must(R"((?is)<(script|style)\b.*?</(script|style)>)");
    static regex::Regex const LI_END = regex::Regex::must(R"((?i)</li\s*>)");
    static regex::Regex const LI = regex::Regex::must(R"((?i)<li\b[^>]*>)");
    static regex::Regex const BLOCK
        = regex::Regex::must(R"((?i)</?(p|div|br|ul|ol|h[1-6]|tr|section|article)\b[^>]*>)");
    static regex::Regex const TAG = regex::Regex::must(R"(<[^>]+>)");
    static regex::Regex const SPACES = regex::Regex::must("[ \\t\\x{a0}]+");
    static regex::Regex const BLANKS = regex::Regex::must(R"(\n[ \t]*\n(\s*\n)+)");

    if (unicode::is_blank(input))
        return {};
    std::string text = unicode::lossy_utf8(input);
    // Without a real "<" the markup was escaped as a whole and must be decoded for the tag steps
    // to see it. The price is that "x &lt; y and y &gt; z" becomes "x z".
    if (text.find('<') == std::string::npos && text.find("&lt;") != std::string::npos)
        text = decode_entities(text);
    // Scripts and styles go first, while their tags still mark where the content ends; stripping
    // tags earlier would leave the code behind as text.
    text = SCRIPT.replace_all(text, "");
    text = LI_END.replace_all(text, "");
    text = LI.replace_all(text, "\n\u2022 ");
    text = BLOCK.replace_all(text, "\n");
    text = TAG.replace_all(text, "");
    // Decoding waits until the tags are gone, so an escaped tag beside real markup stays visible
    // as text.
    text = decode_entities(text);
    text = SPACES.replace_all(text, " ");
    // Lines as a line iterator gives them: a break at the very end adds no empty line.
    std::string joined;
    std::string_view rest = text;
    bool first = true;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        if (!first)
            joined.push_back('\n');
        first = false;
        joined.append(unicode::trim(rest.substr(0, end)));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    // The pattern needs at least three line breaks, so a single empty line survives and longer
    // gaps shrink to one.
    text = BLANKS.replace_all(joined, "\n\n");
    return std::string(unicode::trim(text));
}

std::vector<std::string_view> xml_blocks(std::string_view feed, std::string_view tag)
{
    auto escaped = regex::escape(tag);
    // The shortest match ends at the first closing tag, so nested elements are cut there. The word
    // boundary rejects "items" for "item" but accepts "item-list".
    auto pattern = regex::Regex::must("(?s)<" + escaped + R"(\b[^>]*>(.*?)</)" + escaped + ">");
    std::vector<std::string_view> blocks;
    // The blocks are views into the feed, which must outlive them.
    for (auto const& match : pattern.find_all(feed))
        blocks.push_back(*match.group(1));
    return blocks;
}

} // namespace kestrune_sources::text::reference
