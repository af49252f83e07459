/*
 * Reads, checks, repairs and transforms UTF-8 text. Nearly all of it rests on `decode_at`, which
 * steps over one character or one malformed piece at a time, while long ASCII runs are skipped by
 * a block test of the high bits. Character properties, normalisation and non-ASCII case mapping
 * come from ICU, and text handed to ICU for the latter two is first made well formed by
 * `lossy_utf8`. Functions that return a `string_view` point into the caller's text, which must
 * outlive the result.
 */
#include <kestrune_core/unicode.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

namespace kestrune_core::unicode {

namespace {

// One step of UTF-8 decoding: the code point (U+FFFD when invalid), how many bytes it took and whether
// those bytes were a well-formed sequence (a literal U+FFFD in the text is valid).
struct Decoded {
    char32_t code_point;
    // At least 1 even for an invalid sequence, so a loop that adds it always moves forward.
    std::size_t length;
    bool valid;
};

// The well-formed sequences of the Unicode Standard (table 3-7): the lead byte fixes the length and the
// range of the second byte; every later byte is 80..BF. Bytes 80..C1 and F5..FF never lead.
struct Lead {
    std::uint8_t length;
    // Both bounds of the second byte are inclusive.
    std::uint8_t second_low;
    std::uint8_t second_high;
};

// The narrowed second-byte ranges shut out overlong forms (after E0 and F0), surrogates (after ED)
// and values above U+10FFFF (after F4), so `decode_at` need not check the finished code point. ED
// must be tested before the range E1 to EF that contains it. Length 0 marks a byte that cannot
// lead.
constexpr Lead lead_of(std::uint8_t byte)
{
    if (byte >= 0xC2 && byte <= 0xDF)
        return { 2, 0x80, 0xBF };
    if (byte == 0xE0)
        return { 3, 0xA0, 0xBF };
    if (byte == 0xED)
        return { 3, 0x80, 0x9F };
    if (byte >= 0xE1 && byte <= 0xEF)
        return { 3, 0x80, 0xBF };
    if (byte == 0xF0)
        return { 4, 0x90, 0xBF };
    if (byte >= 0xF1 && byte <= 0xF3)
        return { 4, 0x80, 0xBF };
    if (byte == 0xF4)
        return { 4, 0x80, 0x8F };
    return { 0, 0, 0 };
}

// Decodes at `position < text.size()`. An invalid sequence covers its maximal subpart: the lead byte and
// the continuation bytes that still fit a well-formed sequence, which is how the Encoding Standard counts
// them.
Decoded decode_at(std::string_view text, std::size_t position)
{
    auto byte_at = [&](std::size_t index) { return static_cast<std::uint8_t>(text[index]); };
    auto first = byte_at(position);
    if (first < 0x80)
        return { first, 1, true };
    auto lead = lead_of(first);
    if (lead.length == 0)
        return { replacement_character, 1, false };
    // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
    // 0x07 for four. For E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC.
    char32_t code_point = first & (0x7F >> lead.length);
    for (std::size_t k = 1; k < lead.length; ++k) {
        auto index = position + k;
        std::uint8_t low = k == 1 ? lead.second_low : 0x80;
        std::uint8_t high = k == 1 ? lead.second_high : 0xBF;
        // `k` counts the bytes accepted so far. The byte that did not fit is left for the next
        // step, so E2 82 41 gives one invalid piece of length 2 and then the letter A.
        if (index >= text.size() || byte_at(index) < low || byte_at(index) > high)
            return { replacement_character, k, false };
        code_point = (code_point << 6) | (byte_at(index) & 0x3F);
    }
    return { code_point, lead.length, true };
}

// The length of the ASCII run at the start of `text`, thirty-two and then eight bytes at a time.
std::size_t ascii_prefix(std::string_view text)
{
    std::size_t position = 0;
    for (; position + 32 <= text.size(); position += 32) {
        std::uint64_t words[4];
        // Copied rather than read through a cast pointer, because the text may start at any
        // alignment.
        std::memcpy(words, text.data() + position, 32);
        // A set high bit in any byte means non-ASCII. The position stays at the start of the
        // block, and the finer loops below find the exact byte.
        if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL)
            break;
    }
    for (; position + 8 <= text.size(); position += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + position, 8);
        if (word & 0x8080808080808080ULL)
            break;
    }
    while (position < text.size() && static_cast<std::uint8_t>(text[position]) < 0x80)
        ++position;
    return position;
}

// ICU fails only when its data is missing, which leaves the program unable to read any text correctly.
[[noreturn]] void icu_failure(char const* what, UErrorCode status)
{
    spdlog::critical("ICU {} failed: {}", what, u_errorName(status));
    std::abort();
}

// ASCII text is the same in all four normalisation forms, so it is returned without touching ICU.
// Other text has its malformed bytes replaced by U+FFFD first. The normaliser that `instance`
// returns belongs to ICU and must not be deleted.
std::string normalize(std::string_view text, icu::Normalizer2 const* (*instance)(UErrorCode&))
{
    if (is_ascii(text))
        return std::string(text);
    auto valid = lossy_utf8(text);
    UErrorCode status = U_ZERO_ERROR;
    auto const* normalizer = instance(status);
    if (U_FAILURE(status))
        icu_failure("normaliser", status);
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(valid.size()));
    normalizer->normalizeUTF8(0, valid, sink, nullptr, status);
    if (U_FAILURE(status))
        icu_failure("normalisation", status);
    return out;
}

using CaseMapping
    = void (*)(char const*, std::uint32_t, icu::StringPiece, icu::ByteSink&, icu::Edits*, UErrorCode&);

// The input size is only a hint for the sink, since a mapping can change the length: U+0130 takes
// two bytes, its lower case form three.
std::string map_case(std::string_view text, CaseMapping mapping)
{
    auto valid = lossy_utf8(text);
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(valid.size()));
    UErrorCode status = U_ZERO_ERROR;
    // "" is ICU's root locale: the language-independent mappings, context rules such as final sigma included.
    mapping("", 0, valid, sink, nullptr, status);
    if (U_FAILURE(status))
        icu_failure("case mapping", status);
    return out;
}

} // namespace

// Advances the position by at least one byte while text remains, so loops over it end. At or past
// the end it sets the position to the text's size and returns U+FFFD, which is therefore no sign
// of the end; callers have to compare the position.
char32_t decode(std::string_view text, std::size_t& position)
{
    if (position >= text.size()) {
        position = text.size();
        return replacement_character;
    }
    auto decoded = decode_at(text, position);
    position += decoded.length;
    return decoded.code_point;
}

// Appends to `out`. Surrogates and values above U+10FFFF have no UTF-8 form and are written as
// U+FFFD, so what is appended is well formed.
void encode(char32_t code_point, std::string& out)
{
    if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF)
        code_point = replacement_character;
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        // For 0x20AC the top four bits give E2, the middle six give 82 and the last six give AC.
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

bool is_ascii(std::string_view text)
{
    return ascii_prefix(text) == text.size();
}

bool is_valid_utf8(std::string_view bytes)
{
    return first_invalid_utf8(bytes) == std::string_view::npos;
}

// Returns the byte offset where the first malformed sequence starts, or `npos`: for 41 E2 82 that
// is 1, the lead byte of the cut-off character. A literal U+FFFD in the text does not count as
// malformed.
std::size_t first_invalid_utf8(std::string_view bytes)
{
    // Text is mostly ASCII even where it is not all ASCII, so every run of it is skipped eight bytes at a
    // time, not only the first.
    for (auto position = ascii_prefix(bytes); position < bytes.size();) {
        auto decoded = decode_at(bytes, position);
        if (!decoded.valid)
            return position;
        position += decoded.length;
        // A decoded sequence ends on a character boundary, so the ASCII scan can resume right
        // behind it.
        position += ascii_prefix(bytes.substr(position));
    }
    return std::string_view::npos;
}

std::string lossy_utf8(std::string_view bytes)
{
    auto position = ascii_prefix(bytes);
    // An ASCII run ends on a character boundary, so checking only the rest is enough to copy the
    // input unchanged.
    if (position == bytes.size() || is_valid_utf8(bytes.substr(position)))
        return std::string(bytes);
    std::string out(bytes.substr(0, position));
    // Only a starting guess: one invalid byte can become the three bytes of U+FFFD, and the string
    // grows when that adds up.
    out.reserve(bytes.size() + 8);
    while (position < bytes.size()) {
        auto decoded = decode_at(bytes, position);
        // Each malformed piece becomes one U+FFFD, however many bytes it covers: E2 82 41 turns
        // into U+FFFD and the letter A.
        if (decoded.valid)
            out.append(bytes.substr(position, decoded.length));
        else
            encode(replacement_character, out);
        position += decoded.length;
    }
    return out;
}

// ASCII bytes count one each without decoding. A malformed piece counts as one too, so the result
// equals the count for the text that `lossy_utf8` would make of it.
std::size_t code_point_count(std::string_view text)
{
    auto position = ascii_prefix(text);
    std::size_t count = position;
    for (; position < text.size(); ++count)
        decode(text, position);
    return count;
}

// Cuts between characters and never inside one: for a two-byte letter followed by a three-byte
// sign, a count of 1 keeps two bytes. A count beyond the end returns the whole text.
std::string_view truncate_code_points(std::string_view text, std::size_t count)
{
    std::size_t position = 0;
    for (std::size_t taken = 0; taken < count && position < text.size(); ++taken)
        decode(text, position);
    return text.substr(0, position);
}

std::string nfc(std::string_view text)
{
    return normalize(text, icu::Normalizer2::getNFCInstance);
}
std::string nfd(std::string_view text)
{
    return normalize(text, icu::Normalizer2::getNFDInstance);
}
std::string nfkc(std::string_view text)
{
    return normalize(text, icu::Normalizer2::getNFKCInstance);
}
std::string nfkd(std::string_view text)
{
    return normalize(text, icu::Normalizer2::getNFKDInstance);
}

// The ASCII path gives what ICU's root mappings would give, without the call. On the other path
// malformed bytes come out as U+FFFD, so the result may differ from the input in more than case.
std::string to_lower(std::string_view text)
{
    if (is_ascii(text))
        return ascii_lower(text);
    return map_case(text, icu::CaseMap::utf8ToLower);
}

std::string to_upper(std::string_view text)
{
    if (is_ascii(text)) {
        std::string out(text);
        for (auto& c : out) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
        return out;
    }
    return map_case(text, icu::CaseMap::utf8ToUpper);
}

// Bytes from 0x80 on are left alone, so UTF-8 sequences stay intact and even malformed text keeps
// its length.
std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Non-ASCII bytes must match exactly, so an accented capital differs from its small letter. This
// also lets the size comparison settle unequal lengths at once.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

bool is_white_space(char32_t code_point)
{
    // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
    if (code_point < 0x80)
        return code_point == ' ' || (code_point >= '\t' && code_point <= '\r');
    return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_WHITE_SPACE);
}

bool is_alphabetic(char32_t code_point)
{
    return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_ALPHABETIC);
}

// Wider than decimal digits: Roman numeral characters and fractions such as U+00BD count too.
bool is_numeric(char32_t code_point)
{
    auto category = u_charType(static_cast<UChar32>(code_point));
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool is_alphanumeric(char32_t code_point)
{
    return is_alphabetic(code_point) || is_numeric(code_point);
}

bool is_control(char32_t code_point)
{
    return u_charType(static_cast<UChar32>(code_point)) == U_CONTROL_CHAR;
}

bool is_invisible(char32_t code_point)
{
    // ASCII is never invisible here, its control characters included; those are the business of
    // `is_control`.
    if (code_point < 0x80)
        return false;
    auto const character = static_cast<UChar32>(code_point);
    // The two tests overlap without being equal: variation selectors are default ignorable, yet
    // are marks and not format characters.
    return u_charType(character) == U_FORMAT_CHAR
        || u_hasBinaryProperty(character, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// Tells apart only Latin and the two shared classes; all remaining scripts, such as Greek or Han,
// and a failed lookup give Other.
Script script(char32_t code_point)
{
    UErrorCode status = U_ZERO_ERROR;
    auto code = uscript_getScript(static_cast<UChar32>(code_point), &status);
    if (U_FAILURE(status))
        return Script::Other;
    switch (code) {
    case USCRIPT_COMMON:
        return Script::Common;
    case USCRIPT_INHERITED:
        return Script::Inherited;
    case USCRIPT_LATIN:
        return Script::Latin;
    default:
        return Script::Other;
    }
}

std::string quoted(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    // A `return` inside the lambda ends the work on one code point only, after its short escape
    // has been written.
    for_each_code_point(text, [&](char32_t code_point) {
        switch (code_point) {
        case U'"':
            out += "\\\"";
            return;
        case U'\\':
            out += "\\\\";
            return;
        case U'\t':
            out += "\\t";
            return;
        case U'\r':
            out += "\\r";
            return;
        case U'\n':
            out += "\\n";
            return;
        case U'\0':
            out += "\\0";
            return;
        default:
            break;
        }
        bool printable = true;
        if (code_point < 0x80) {
            printable = code_point >= 0x20 && code_point < 0x7F;
        } else {
            auto const character = static_cast<UChar32>(code_point);
            switch (u_charType(character)) {
            case U_CONTROL_CHAR:
            case U_FORMAT_CHAR:
            case U_SURROGATE:
            case U_PRIVATE_USE_CHAR:
            case U_UNASSIGNED:
            case U_LINE_SEPARATOR:
            case U_PARAGRAPH_SEPARATOR:
            case U_SPACE_SEPARATOR:
                printable = false;
                break;
            default:
                printable = !u_hasBinaryProperty(character, UCHAR_GRAPHEME_EXTEND);
            }
        }
        if (printable)
            encode(code_point, out);
        else
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(code_point));
    });
    out.push_back('"');
    return out;
}

std::string_view trim_start(std::string_view text)
{
    std::size_t position = 0;
    while (position < text.size()) {
        auto decoded = decode_at(text, position);
        // Malformed bytes are not white space, so trimming stops at them and keeps them.
        if (!decoded.valid || !is_white_space(decoded.code_point))
            break;
        position += decoded.length;
    }
    return text.substr(position);
}

std::string_view trim_end(std::string_view text)
{
    auto end = text.size();
    while (end > 0) {
        // Step back over at most three continuation bytes to the byte that may lead the last character;
        // it is a character only if the sequence from there is well formed and ends exactly at `end`.
        auto start = end - 1;
        while (start > 0 && end - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80)
            --start;
        auto decoded = decode_at(text, start);
        // For the letter a followed by E2 80 83 the walk back goes from 3 to 1, where a three-byte
        // em space ends exactly at 4 and is dropped. For a space followed by a stray 80 it reaches
        // the space, whose one byte does not end at 2, so both stay.
        if (!decoded.valid || start + decoded.length != end || !is_white_space(decoded.code_point))
            break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text)
{
    return trim_end(trim_start(text));
}

// True for empty text. Zero-width characters such as U+200B lack the white space property, so text
// made of them is not blank.
bool is_blank(std::string_view text)
{
    return trim_start(text).empty();
}

std::vector<std::string_view> split_white_space(std::string_view text)
{
    std::vector<std::string_view> words;
    std::size_t start = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        auto decoded = decode_at(text, position);
        if (decoded.valid && is_white_space(decoded.code_point)) {
            // `start` is where the current word began. After a white space character it equals the
            // next position, so runs of spaces and leading ones produce no empty words.
            if (start < position)
                words.push_back(text.substr(start, position - start));
            start = position + decoded.length;
        }
        // Malformed bytes are stepped over as part of the word they stand in.
        position += decoded.length;
    }
    // The last word has no white space behind it to close it; after trailing white space `start`
    // equals the size and nothing is added.
    if (start < text.size())
        words.push_back(text.substr(start));
    return words;
}

} // namespace kestrune_core::unicode
