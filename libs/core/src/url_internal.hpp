#pragma once

// What the parts of the URL parser share: the standard's byte sets and percent-encoding, its failures
// and their texts, and the entry points of the host parser (url_host.cpp) and the path state
// (url_path.cpp) that the parser (url_parser.cpp) and the setters (url_setters.cpp) both run. Nothing
// outside the URL parser's own files includes this.

#include <kestrune_core/ascii.hpp>
#include <kestrune_core/unicode.hpp>
#include <kestrune_core/url.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune_core::url {

// The parts of a URL as the setters rebuild it from.
struct Url::Parts {
    std::string_view scheme;
    Scheme kind;
    std::string_view username;
    std::string_view password;
    bool has_host;
    std::string_view host;
    std::int32_t port;
    bool opaque_path;
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

namespace detail {

inline constexpr std::size_t npos = std::string_view::npos;

// A set of bytes, looked up by value.
struct ByteSet {
    std::array<bool, 256> members {};

    constexpr bool operator[](char c) const { return members[static_cast<unsigned char>(c)]; }
};

constexpr ByteSet with(ByteSet set, std::string_view bytes)
{
    for (char c : bytes)
        set.members[static_cast<unsigned char>(c)] = true;
    return set;
}

constexpr ByteSet with(ByteSet set, ByteSet const& other)
{
    for (std::size_t byte = 0; byte < 256; ++byte)
        set.members[byte] = set.members[byte] || other.members[byte];
    return set;
}

constexpr ByteSet c0_controls()
{
    ByteSet set;
    for (std::size_t byte = 0; byte < 0x20; ++byte)
        set.members[byte] = true;
    return set;
}

constexpr ByteSet make_c0_control_set()
{
    ByteSet set = c0_controls();
    for (std::size_t byte = 0x7F; byte < 0x100; ++byte)
        set.members[byte] = true;
    return set;
}

// The percent-encode sets.
inline constexpr ByteSet c0_control_set = make_c0_control_set();
inline constexpr ByteSet fragment_set = with(c0_control_set, " \"<>`");
inline constexpr ByteSet query_set = with(c0_control_set, " \"#<>");
inline constexpr ByteSet special_query_set = with(query_set, "'");
inline constexpr ByteSet path_set = with(query_set, "?^`{}");
inline constexpr ByteSet userinfo_set = with(path_set, "/:;=@[\\]|");
inline constexpr ByteSet component_set = with(userinfo_set, "$%&+,");
inline constexpr ByteSet form_urlencoded_set = with(component_set, "!'()~");

inline constexpr ByteSet forbidden_host_code_points
    = with(ByteSet {}, std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17));
inline constexpr ByteSet forbidden_domain_code_points
    = with(with(forbidden_host_code_points, c0_controls()), "%\x7f");

// Where an authority (and the host in it) ends.
inline constexpr ByteSet authority_ends = with(ByteSet {}, "/?#");
inline constexpr ByteSet special_authority_ends = with(authority_ends, "\\");
inline constexpr ByteSet file_host_ends = special_authority_ends;

// Where a path segment ends, in the parser and in the pathname setter (which keeps "?" and "#").
inline constexpr ByteSet path_ends = with(ByteSet {}, "/?#");
inline constexpr ByteSet special_path_ends = with(path_ends, "\\");
inline constexpr ByteSet setter_path_ends = with(ByteSet {}, "/");
inline constexpr ByteSet special_setter_path_ends = with(setter_path_ends, "\\");
// The bytes the path loop must stop at: segment ends and bytes to encode.
inline constexpr ByteSet path_stops = with(path_set, path_ends);
inline constexpr ByteSet special_path_stops = with(path_set, special_path_ends);
inline constexpr ByteSet setter_path_stops = with(path_set, setter_path_ends);
inline constexpr ByteSet special_setter_path_stops = with(path_set, special_setter_path_ends);
inline constexpr ByteSet opaque_path_stops = with(c0_control_set, " ?#");

ByteSet const& set_of(EncodeSet set);

inline constexpr bool is_scheme_code_point(char c)
{
    return ascii::is_alpha(c) || ascii::is_digit(c) || c == '+' || c == '-' || c == '.';
}

inline constexpr char upper_hex_digits[] = "0123456789ABCDEF";

inline void append_encoded_byte(std::string& out, char c)
{
    auto byte = static_cast<unsigned char>(c);
    char const encoded[3] = { '%', upper_hex_digits[byte >> 4], upper_hex_digits[byte & 0xF] };
    out.append(encoded, 3);
}

// Appends `text`, percent-encoding the bytes in `set`; runs of bytes that need nothing are copied at once.
inline void append_encoded(std::string& out, std::string_view text, ByteSet const& set)
{
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!set[text[i]])
            continue;
        out.append(text.data() + run, i - run);
        append_encoded_byte(out, text[i]);
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

inline void append_decimal(std::string& out, std::uint32_t value)
{
    char digits[10];
    std::size_t length = 0;
    do {
        digits[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (length > 0)
        out += digits[--length];
}

// Removes ASCII tabs and newlines, which the standard drops from anywhere in its input.
std::string_view without_tabs_and_newlines(std::string_view text, std::string& storage);

// The standard's failures, named as it names them.
enum class Failure : std::uint8_t {
    none,
    too_long,
    missing_scheme_non_relative_url,
    missing_scheme_opaque_base,
    host_missing,
    port_out_of_range,
    port_invalid,
    host_invalid_code_point,
    domain_invalid_code_point,
    domain_to_ascii,
    ipv4_too_many_parts,
    ipv4_non_numeric_part,
    ipv4_out_of_range_part,
    ipv6_unclosed,
    ipv6_invalid_compression,
    ipv6_too_many_pieces,
    ipv6_multiple_compression,
    ipv6_invalid_code_point,
    ipv6_too_few_pieces,
    ipv4_in_ipv6_too_many_pieces,
    ipv4_in_ipv6_invalid_code_point,
    ipv4_in_ipv6_out_of_range_part,
    ipv4_in_ipv6_too_few_parts,
};

// "invalid URL: {reason} ({the standard's name})".
std::string message(Failure failure);

// The host parser: appends the serialised host to `out`, or fails and leaves `out` as it was.
Failure append_host(std::string_view input, bool special, std::string& out);

inline bool is_windows_drive_letter(std::string_view text)
{
    return text.size() == 2 && ascii::is_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

inline bool is_normalized_windows_drive_letter(std::string_view text)
{
    return text.size() == 2 && ascii::is_alpha(text[0]) && text[1] == ':';
}

inline bool starts_with_windows_drive_letter(std::string_view text)
{
    return text.size() >= 2 && is_windows_drive_letter(text.substr(0, 2))
        && (text.size() == 2 || text[2] == '/' || text[2] == '\\' || text[2] == '?' || text[2] == '#');
}

inline bool is_single_dot_segment(std::string_view segment)
{
    return segment == "." || unicode::equals_ignoring_ascii_case(segment, "%2e");
}

inline bool is_double_dot_segment(std::string_view segment)
{
    switch (segment.size()) {
    case 2:
        return segment == "..";
    case 4:
        return unicode::equals_ignoring_ascii_case(segment, ".%2e")
            || unicode::equals_ignoring_ascii_case(segment, "%2e.");
    case 6:
        return unicode::equals_ignoring_ascii_case(segment, "%2e%2e");
    default:
        return false;
    }
}

// Removes the last segment of the path written in `out` from `path_start` on, except a file URL's lone
// drive letter.
void shorten_path(std::string& out, std::size_t path_start, bool file);

// The path state: appends the segments of `input` from `p` on to the path in `out` that begins at
// `path_start`, resolving "." and ".." segments. Stops at the end or, unless it runs for the pathname
// setter, at "?" or "#"; returns where it stopped.
std::size_t append_path(std::string& out, std::size_t path_start, std::string_view input, std::size_t p,
    bool special, bool file, bool for_setter);

// 80, 443 or 21 for the schemes that have a default port, else -1.
int default_port_of(std::string_view scheme);

} // namespace detail

} // namespace kestrune_core::url
