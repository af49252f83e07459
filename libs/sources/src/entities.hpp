#pragma once

// The character references of the cleaning: the named ones of the table and the numeric ones (NUM),
// found at an "&" and decoded in a left-to-right pass, then "&amp;" last. Shared by both cleaners.

#include "html_patterns.hpp"

#include <kestrune_core/ascii.hpp>
#include <limits>

namespace kestrune_sources::text::detail {

struct NamedReference {
    std::string_view reference;
    std::string_view character;
};

// In the order the rules list them. No reference is a prefix of another and none of the characters
// can be part of a reference, so one left-to-right pass gives what replacing them one after another
// gives.
inline constexpr std::array<NamedReference, 14> named_references = { {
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
inline NamedReference const* named_reference_at(std::string_view text, std::size_t position)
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

struct NumericReference {
    std::size_t end;
    std::optional<char32_t> character; // none when the digits name no character: the match is removed
};

// NUM at `position` (an "&"): "&#x" and hex digits, or "&#" and "\d" digits, then ";".
inline std::optional<NumericReference> numeric_reference_at(std::string_view text, std::size_t position)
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
        while (end < text.size() && kestrune_core::ascii::hex_value(text[end]) >= 0) {
            value = value * 16 + static_cast<std::uint64_t>(kestrune_core::ascii::hex_value(text[end]));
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
inline bool decode_references(std::string_view text, std::string& out)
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

inline bool decode_ampersands(std::string_view text, std::string& out)
{
    return replace_matches(
        text, out, "&", [](std::string_view text, std::size_t from) -> std::optional<Found> {
            auto at = text.find("&amp;", from);
            if (at == npos)
                return std::nullopt;
            return Found { at, at + 5 };
        });
}

} // namespace kestrune_sources::text::detail
