#pragma once

// Unicode helpers over ICU: UTF-8 decoding that reads each maximal invalid subpart as one U+FFFD (the
// Unicode Standard's "substitution of maximal subparts"), the four normalisation forms, full case
// mapping in the root locale, code point properties and trimming by the White_Space property.
//
// Every function taking text accepts any bytes. Where a result is new text, invalid input is first read
// lossily, so results are always valid UTF-8. Pure ASCII text takes fast paths that skip ICU.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune_core::unicode {

inline constexpr char32_t replacement_character = U'\uFFFD';

// Decodes the code point at `position` and moves `position` past it. An invalid sequence gives U+FFFD
// and moves past its maximal subpart (at least one byte). At or past the end: U+FFFD, position = size.
char32_t decode(std::string_view text, std::size_t& position);
// Appends the UTF-8 form of a code point; a surrogate or a value beyond U+10FFFF appends U+FFFD.
void encode(char32_t code_point, std::string& out);

// Calls `visit(code_point)` for each code point in order, reading invalid subparts as U+FFFD.
template<class Visit> void for_each_code_point(std::string_view text, Visit&& visit)
{
    for (std::size_t position = 0; position < text.size();)
        visit(decode(text, position));
}

bool is_ascii(std::string_view text);
bool is_valid_utf8(std::string_view bytes);
// The offset of the first byte that does not start a well-formed sequence, or npos for valid UTF-8.
std::size_t first_invalid_utf8(std::string_view bytes);
// The bytes with one U+FFFD for each maximal invalid subpart; valid input comes back unchanged.
std::string lossy_utf8(std::string_view bytes);
// Counts code points as `decode` reads them (an invalid subpart counts as one).
std::size_t code_point_count(std::string_view text);
// The first `count` code points of the text (all of it when it has fewer).
std::string_view truncate_code_points(std::string_view text, std::size_t count);

std::string nfc(std::string_view text);
std::string nfd(std::string_view text);
std::string nfkc(std::string_view text);
std::string nfkd(std::string_view text);

// Full Unicode case mapping in the root locale: to_lower("ΣΑΣ") is "σας", to_upper("straße") "STRASSE".
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
// Lower-cases A to Z only; every other byte stays as it is.
std::string ascii_lower(std::string_view text);
// True when both texts have the same bytes but for the letter case of A to Z.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

bool is_white_space(char32_t code_point); // White_Space
bool is_alphabetic(char32_t code_point); // Alphabetic
bool is_numeric(char32_t code_point); // general category Nd, Nl or No
bool is_alphanumeric(char32_t code_point); // alphabetic or numeric
bool is_control(char32_t code_point); // general category Cc
// A character that shows nothing where it stands: general category Cf (format characters such as the
// zero-width space and joiners, the soft hyphen, the byte order mark, the bidirectional controls) or
// Default_Ignorable_Code_Point (variation selectors, the Hangul fillers, ...).
bool is_invisible(char32_t code_point);

// The Script property, reduced to the values the system tells apart.
enum class Script { Common, Inherited, Latin, Other };
Script script(char32_t code_point);

// The text between double quotes, as error texts show a value taken from outside: a double quote and a
// backslash are preceded by a backslash; tab, carriage return, line feed and NUL are written \t, \r,
// \n and \0; characters that are not printable (controls, format characters, separators other than
// the space, surrogates, private use and unassigned code points) and combining marks (Grapheme_Extend)
// are written \u{hex} in lower-case hexadecimal; every other character stands as it is.
std::string quoted(std::string_view text);

// Views without the White_Space code points at the start, the end or both.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
// True when the text is empty or only white space.
bool is_blank(std::string_view text);
// The runs of non-white-space code points, in order, as views into the text (as `str::split_whitespace`).
std::vector<std::string_view> split_white_space(std::string_view text);

} // namespace kestrune_core::unicode
