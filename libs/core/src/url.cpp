#include <kestrune_core/url.hpp>

#include <kestrune_core/ascii.hpp>
#include <kestrune_core/unicode.hpp>

// The parser follows the standard's state machine, but writes the serialisation as it goes instead of
// building a record and serialising it afterwards: the states visit scheme, user info, host, port, path,
// query and fragment in the order they are written, so each part is appended once to `href` and only its
// offsets are remembered. Path segments are written in place and taken back when they turn out to be
// "." or "..". Hosts that are plain ASCII without "xn--" labels are lower-cased here; everything else
// goes through ICU's UTS #46 processing.

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <unicode/uidna.h>

namespace kestrune_core::url {

namespace {

constexpr std::size_t npos = std::string_view::npos;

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
constexpr ByteSet c0_control_set = make_c0_control_set();
constexpr ByteSet fragment_set = with(c0_control_set, " \"<>`");
constexpr ByteSet query_set = with(c0_control_set, " \"#<>");
constexpr ByteSet special_query_set = with(query_set, "'");
constexpr ByteSet path_set = with(query_set, "?^`{}");
constexpr ByteSet userinfo_set = with(path_set, "/:;=@[\\]|");
constexpr ByteSet component_set = with(userinfo_set, "$%&+,");
constexpr ByteSet form_urlencoded_set = with(component_set, "!'()~");

constexpr ByteSet forbidden_host_code_points
    = with(ByteSet {}, std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17));
constexpr ByteSet forbidden_domain_code_points
    = with(with(forbidden_host_code_points, c0_controls()), "%\x7f");

// Where an authority (and the host in it) ends.
constexpr ByteSet authority_ends = with(ByteSet {}, "/?#");
constexpr ByteSet special_authority_ends = with(authority_ends, "\\");
constexpr ByteSet file_host_ends = special_authority_ends;

// Where a path segment ends, in the parser and in the pathname setter (which keeps "?" and "#").
constexpr ByteSet path_ends = with(ByteSet {}, "/?#");
constexpr ByteSet special_path_ends = with(path_ends, "\\");
constexpr ByteSet setter_path_ends = with(ByteSet {}, "/");
constexpr ByteSet special_setter_path_ends = with(setter_path_ends, "\\");
// The bytes the path loop must stop at: segment ends and bytes to encode.
constexpr ByteSet path_stops = with(path_set, path_ends);
constexpr ByteSet special_path_stops = with(path_set, special_path_ends);
constexpr ByteSet setter_path_stops = with(path_set, setter_path_ends);
constexpr ByteSet special_setter_path_stops = with(path_set, special_setter_path_ends);
constexpr ByteSet opaque_path_stops = with(c0_control_set, " ?#");

ByteSet const& set_of(EncodeSet set)
{
    switch (set) {
    case EncodeSet::c0_control:
        return c0_control_set;
    case EncodeSet::fragment:
        return fragment_set;
    case EncodeSet::query:
        return query_set;
    case EncodeSet::special_query:
        return special_query_set;
    case EncodeSet::path:
        return path_set;
    case EncodeSet::userinfo:
        return userinfo_set;
    case EncodeSet::component:
        return component_set;
    case EncodeSet::form_urlencoded:
        break;
    }
    return form_urlencoded_set;
}

constexpr bool is_scheme_code_point(char c)
{
    return ascii::is_alpha(c) || ascii::is_digit(c) || c == '+' || c == '-' || c == '.';
}

constexpr char upper_hex_digits[] = "0123456789ABCDEF";

void append_encoded_byte(std::string& out, char c)
{
    auto byte = static_cast<unsigned char>(c);
    char const encoded[3] = { '%', upper_hex_digits[byte >> 4], upper_hex_digits[byte & 0xF] };
    out.append(encoded, 3);
}

// Appends `text`, percent-encoding the bytes in `set`; runs of bytes that need nothing are copied at once.
void append_encoded(std::string& out, std::string_view text, ByteSet const& set)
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

void append_decimal(std::string& out, std::uint32_t value)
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
std::string_view without_tabs_and_newlines(std::string_view text, std::string& storage)
{
    auto is_tab_or_newline = [](char c) { return c == '\t' || c == '\n' || c == '\r'; };
    auto first = std::find_if(text.begin(), text.end(), is_tab_or_newline);
    if (first == text.end())
        return text;
    storage.assign(text.begin(), first);
    std::copy_if(
        first, text.end(), std::back_inserter(storage), [&](char c) { return !is_tab_or_newline(c); });
    return storage;
}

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

std::string message(Failure failure)
{
    struct Text {
        char const* reason;
        char const* name;
    };
    auto text = [failure]() -> Text {
        switch (failure) {
        case Failure::none:
        case Failure::too_long:
            break;
        case Failure::missing_scheme_non_relative_url:
            return { "it has no scheme and there is no base URL to resolve it against",
                "missing-scheme-non-relative-URL" };
        case Failure::missing_scheme_opaque_base:
            return { "it has no scheme and its base URL has an opaque path",
                "missing-scheme-non-relative-URL" };
        case Failure::host_missing:
            return { "the host is missing", "host-missing" };
        case Failure::port_out_of_range:
            return { "the port is out of range", "port-out-of-range" };
        case Failure::port_invalid:
            return { "the port is not a number", "port-invalid" };
        case Failure::host_invalid_code_point:
            return { "the host contains a forbidden code point", "host-invalid-code-point" };
        case Failure::domain_invalid_code_point:
            return { "the domain contains a forbidden code point", "domain-invalid-code-point" };
        case Failure::domain_to_ascii:
            return { "the domain is not a valid internationalised domain name", "domain-to-ASCII" };
        case Failure::ipv4_too_many_parts:
            return { "the IPv4 address has more than four parts", "IPv4-too-many-parts" };
        case Failure::ipv4_non_numeric_part:
            return { "a part of the IPv4 address is not a number", "IPv4-non-numeric-part" };
        case Failure::ipv4_out_of_range_part:
            return { "a part of the IPv4 address is out of range", "IPv4-out-of-range-part" };
        case Failure::ipv6_unclosed:
            return { "the IPv6 address lacks its closing \"]\"", "IPv6-unclosed" };
        case Failure::ipv6_invalid_compression:
            return { "the IPv6 address starts with a single \":\"", "IPv6-invalid-compression" };
        case Failure::ipv6_too_many_pieces:
            return { "the IPv6 address has more than eight pieces", "IPv6-too-many-pieces" };
        case Failure::ipv6_multiple_compression:
            return { "the IPv6 address has more than one \"::\"", "IPv6-multiple-compression" };
        case Failure::ipv6_invalid_code_point:
            return { "the IPv6 address contains an invalid code point", "IPv6-invalid-code-point" };
        case Failure::ipv6_too_few_pieces:
            return { "the IPv6 address has fewer than eight pieces", "IPv6-too-few-pieces" };
        case Failure::ipv4_in_ipv6_too_many_pieces:
            return { "the IPv6 address has too many pieces before its IPv4 part",
                "IPv4-in-IPv6-too-many-pieces" };
        case Failure::ipv4_in_ipv6_invalid_code_point:
            return { "the IPv4 part of the IPv6 address contains an invalid code point",
                "IPv4-in-IPv6-invalid-code-point" };
        case Failure::ipv4_in_ipv6_out_of_range_part:
            return { "a part of the IPv4 part of the IPv6 address is out of range",
                "IPv4-in-IPv6-out-of-range-part" };
        case Failure::ipv4_in_ipv6_too_few_parts:
            return { "the IPv4 part of the IPv6 address has fewer than four parts",
                "IPv4-in-IPv6-too-few-parts" };
        }
        return { nullptr, nullptr };
    }();
    if (text.reason == nullptr)
        return "invalid URL: it is too long";
    return std::string("invalid URL: ") + text.reason + " (" + text.name + ")";
}

// IPv4 addresses.

// The IPv4 number parser: decimal, "0x" hexadecimal or "0" octal. Values saturate above 2^32, which is
// out of range for every part.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    int radix = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        radix = 16;
    } else if (text.size() >= 2 && text[0] == '0') {
        text.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = radix == 16 ? ascii::hex_value(c) : (ascii::is_digit(c) ? c - '0' : -1);
        if (digit < 0 || digit >= radix)
            return std::nullopt;
        value = std::min<std::uint64_t>(
            value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit), std::uint64_t(1) << 33);
    }
    return value;
}

// True when the last label of a domain is a number, which makes the whole domain an IPv4 address.
bool ends_in_a_number(std::string_view domain)
{
    if (!domain.empty() && domain.back() == '.')
        domain.remove_suffix(1);
    auto last = domain.substr(domain.rfind('.') + 1); // rfind's npos + 1 wraps to 0
    if (!last.empty() && std::all_of(last.begin(), last.end(), ascii::is_digit))
        return true;
    return parse_ipv4_number(last).has_value();
}

Failure parse_ipv4(std::string_view text, std::uint32_t& address)
{
    if (!text.empty() && text.back() == '.')
        text.remove_suffix(1);
    if (std::count(text.begin(), text.end(), '.') > 3)
        return Failure::ipv4_too_many_parts;
    std::array<std::uint64_t, 4> numbers {};
    std::size_t count = 0;
    for (std::size_t start = 0;;) {
        auto dot = text.find('.', start);
        auto number = parse_ipv4_number(text.substr(start, dot == npos ? npos : dot - start));
        if (!number)
            return Failure::ipv4_non_numeric_part;
        numbers[count++] = *number;
        if (dot == npos)
            break;
        start = dot + 1;
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255)
            return Failure::ipv4_out_of_range_part;
    }
    if (numbers[count - 1] >= std::uint64_t(1) << (8 * (5 - count)))
        return Failure::ipv4_out_of_range_part;
    std::uint64_t value = numbers[count - 1];
    for (std::size_t i = 0; i + 1 < count; ++i)
        value += numbers[i] << (8 * (3 - i));
    address = static_cast<std::uint32_t>(value);
    return Failure::none;
}

void serialize_ipv4(std::uint32_t address, std::string& out)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        append_decimal(out, (address >> shift) & 0xFF);
        if (shift != 0)
            out += '.';
    }
}

// IPv6 addresses.

using Ipv6Address = std::array<std::uint16_t, 8>;

Failure parse_ipv6(std::string_view input, Ipv6Address& address)
{
    address.fill(0);
    auto at = [input](std::size_t i) -> int {
        return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
    };
    auto is_digit = [](int c) { return c >= '0' && c <= '9'; };
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    if (at(p) == ':') {
        if (at(p + 1) != ':')
            return Failure::ipv6_invalid_compression;
        p += 2;
        compress = ++piece_index;
    }
    while (at(p) != -1) {
        if (piece_index == 8)
            return Failure::ipv6_too_many_pieces;
        if (at(p) == ':') {
            if (compress)
                return Failure::ipv6_multiple_compression;
            ++p;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && at(p) != -1 && ascii::hex_value(static_cast<char>(at(p))) >= 0) {
            value = value * 16 + static_cast<unsigned>(ascii::hex_value(static_cast<char>(at(p))));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0)
                return Failure::ipv4_in_ipv6_invalid_code_point;
            p -= length;
            if (piece_index > 6)
                return Failure::ipv4_in_ipv6_too_many_pieces;
            int numbers_seen = 0;
            while (at(p) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return Failure::ipv4_in_ipv6_invalid_code_point;
                }
                if (!is_digit(at(p)))
                    return Failure::ipv4_in_ipv6_invalid_code_point;
                while (is_digit(at(p))) {
                    int number = at(p) - '0';
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return Failure::ipv4_in_ipv6_invalid_code_point;
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255)
                        return Failure::ipv4_in_ipv6_out_of_range_part;
                    ++p;
                }
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return Failure::ipv4_in_ipv6_too_few_parts;
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (at(p) == -1)
                return Failure::ipv6_invalid_code_point;
        } else if (at(p) != -1) {
            return Failure::ipv6_invalid_code_point;
        }
        address[piece_index++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return Failure::ipv6_too_few_pieces;
    }
    return Failure::none;
}

// Writes "[...]" with lower-case hex pieces, the first longest run of two or more zero pieces as "::".
void serialize_ipv6(Ipv6Address const& address, std::string& out)
{
    std::size_t compress = 8;
    std::size_t longest = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && address[end] == 0)
            ++end;
        if (end - i > longest) {
            longest = end - i;
            compress = i;
        }
        i = end;
    }
    out += '[';
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == compress) {
            out += i == 0 ? "::" : ":";
            i += longest - 1;
            continue;
        }
        char digits[4];
        std::size_t length = 0;
        unsigned piece = address[i];
        do {
            digits[length++] = "0123456789abcdef"[piece & 0xF];
            piece >>= 4;
        } while (piece != 0);
        while (length > 0)
            out += digits[--length];
        if (i != 7)
            out += ':';
    }
    out += ']';
}

// Domains.

// UTS #46 as the standard's "domain to ASCII" wants it with beStrict false: non-transitional,
// CheckBidi and CheckJoiners on, STD3 rules off; CheckHyphens and VerifyDnsLength are off, which ICU
// expresses as errors to disregard (below). The instance is immutable and safe to share between threads.
UIDNA const* uts46()
{
    static UIDNA* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII
                | UIDNA_NONTRANSITIONAL_TO_UNICODE,
            &status);
        return U_SUCCESS(status) ? idna : nullptr;
    }();
    return instance;
}

constexpr std::uint32_t disregarded_idna_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG
    | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN
    | UIDNA_ERROR_HYPHEN_3_4;

Failure append_domain_through_icu(std::string_view domain, std::string& out)
{
    UIDNA const* idna = uts46();
    if (idna == nullptr
        || domain.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 4))
        return Failure::domain_to_ascii;
    auto length_of_input = static_cast<std::int32_t>(domain.size());
    std::array<char, 256> stack;
    std::string heap;
    char* result = stack.data();
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    std::int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), length_of_input, result,
        static_cast<std::int32_t>(stack.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        heap.resize(static_cast<std::size_t>(length));
        result = heap.data();
        status = U_ZERO_ERROR;
        info = UIDNA_INFO_INITIALIZER;
        length = uidna_nameToASCII_UTF8(idna, domain.data(), length_of_input, result, length, &info, &status);
    }
    if (U_FAILURE(status) || (info.errors & ~disregarded_idna_errors) != 0 || length <= 0)
        return Failure::domain_to_ascii;
    std::string_view ascii(result, static_cast<std::size_t>(length));
    if (std::any_of(ascii.begin(), ascii.end(), [](char c) { return forbidden_domain_code_points[c]; }))
        return Failure::domain_invalid_code_point;
    out.append(ascii);
    return Failure::none;
}

// An ASCII domain without a label starting "xn--" comes out of UTS #46 lower-cased and otherwise
// unchanged, so it needs no ICU.
bool is_plain_ascii_domain(std::string_view domain)
{
    bool label_start = true;
    for (std::size_t i = 0; i < domain.size(); ++i) {
        char c = domain[i];
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
        if (label_start && domain.size() - i >= 4 && ascii::to_lower(c) == 'x'
            && ascii::to_lower(domain[i + 1]) == 'n' && domain[i + 2] == '-' && domain[i + 3] == '-')
            return false;
        label_start = c == '.';
    }
    return true;
}

Failure append_opaque_host(std::string_view input, std::string& out)
{
    if (std::any_of(input.begin(), input.end(), [](char c) { return forbidden_host_code_points[c]; }))
        return Failure::host_invalid_code_point;
    append_encoded(out, input, c0_control_set);
    return Failure::none;
}

// The host parser: appends the serialised host to `out`, or fails and leaves `out` as it was.
Failure append_host(std::string_view input, bool special, std::string& out)
{
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']')
            return Failure::ipv6_unclosed;
        Ipv6Address address;
        if (auto failure = parse_ipv6(input.substr(1, input.size() - 2), address); failure != Failure::none)
            return failure;
        serialize_ipv6(address, out);
        return Failure::none;
    }
    if (!special)
        return append_opaque_host(input, out);

    std::string decoded;
    std::string_view domain = input;
    if (domain.find('%') != npos) {
        decoded = percent_decode(domain);
        domain = decoded;
    }
    std::size_t start = out.size();
    if (is_plain_ascii_domain(domain)) {
        if (std::any_of(domain.begin(), domain.end(), [](char c) { return forbidden_domain_code_points[c]; }))
            return Failure::domain_invalid_code_point;
        out.append(domain);
        std::transform(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(),
            out.begin() + static_cast<std::ptrdiff_t>(start), ascii::to_lower);
    } else if (auto failure = append_domain_through_icu(domain, out); failure != Failure::none) {
        return failure;
    }
    std::string_view ascii(out.data() + start, out.size() - start);
    if (ends_in_a_number(ascii)) {
        std::uint32_t address = 0;
        auto failure = parse_ipv4(ascii, address);
        out.resize(start);
        if (failure != Failure::none)
            return failure;
        serialize_ipv4(address, out);
    }
    return Failure::none;
}

// Paths.

bool is_windows_drive_letter(std::string_view text)
{
    return text.size() == 2 && ascii::is_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text)
{
    return text.size() == 2 && ascii::is_alpha(text[0]) && text[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view text)
{
    return text.size() >= 2 && is_windows_drive_letter(text.substr(0, 2))
        && (text.size() == 2 || text[2] == '/' || text[2] == '\\' || text[2] == '?' || text[2] == '#');
}

bool is_single_dot_segment(std::string_view segment)
{
    return segment == "." || unicode::equals_ignoring_ascii_case(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment)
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
void shorten_path(std::string& out, std::size_t path_start, bool file)
{
    std::string_view path(out.data() + path_start, out.size() - path_start);
    if (path.empty())
        return;
    if (file && path.size() == 3 && is_normalized_windows_drive_letter(path.substr(1)))
        return;
    out.resize(path_start + path.rfind('/'));
}

// The path state: appends the segments of `input` from `p` on to the path in `out` that begins at
// `path_start`, resolving "." and ".." segments. Stops at the end or, unless it runs for the pathname
// setter, at "?" or "#"; returns where it stopped.
std::size_t append_path(std::string& out, std::size_t path_start, std::string_view input, std::size_t p,
    bool special, bool file, bool for_setter)
{
    ByteSet const& ends = for_setter ? (special ? special_setter_path_ends : setter_path_ends)
                                     : (special ? special_path_ends : path_ends);
    ByteSet const& stops = for_setter ? (special ? special_setter_path_stops : setter_path_stops)
                                      : (special ? special_path_stops : path_stops);
    std::size_t segment_start = out.size();
    out += '/';
    for (;;) {
        std::size_t run = p;
        while (p < input.size() && !stops[input[p]])
            ++p;
        out.append(input.data() + run, p - run);
        if (p < input.size() && !ends[input[p]]) {
            append_encoded_byte(out, input[p++]);
            continue;
        }
        bool slash = p < input.size() && (input[p] == '/' || input[p] == '\\');
        std::string_view segment(out.data() + segment_start + 1, out.size() - segment_start - 1);
        if (is_double_dot_segment(segment)) {
            out.resize(segment_start);
            shorten_path(out, path_start, file);
            if (!slash)
                out += '/';
        } else if (is_single_dot_segment(segment)) {
            out.resize(segment_start);
            if (!slash)
                out += '/';
        } else if (file && segment_start == path_start && is_windows_drive_letter(segment)) {
            out[segment_start + 2] = ':';
        }
        if (!slash)
            return p;
        ++p;
        segment_start = out.size();
        out += '/';
    }
}

int default_port_of(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return -1;
}

} // namespace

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

// The basic URL parser without state override. Each state is a member function that receives the
// position of its first code point and returns the failure, if any, of the rest of the parse.
struct Url::Parser {
    std::string_view input;
    Url const* base;
    Url url;
    std::string cleaned;

    enum class Through { authority, path, query };

    std::string& out() { return url.m_href; }
    bool special() const { return url.m_scheme != Scheme::other; }
    bool file() const { return url.m_scheme == Scheme::file; }
    int at(std::size_t p) const { return p < input.size() ? static_cast<unsigned char>(input[p]) : -1; }
    static std::uint32_t offset(std::size_t position) { return static_cast<std::uint32_t>(position); }

    static Scheme classify(std::string_view scheme)
    {
        if (scheme == "http")
            return Scheme::http;
        if (scheme == "https")
            return Scheme::https;
        if (scheme == "ws")
            return Scheme::ws;
        if (scheme == "wss")
            return Scheme::wss;
        if (scheme == "ftp")
            return Scheme::ftp;
        if (scheme == "file")
            return Scheme::file;
        return Scheme::other;
    }

    Failure run()
    {
        while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
            input.remove_prefix(1);
        while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20)
            input.remove_suffix(1);
        input = without_tabs_and_newlines(input, cleaned);

        if (!input.empty() && ascii::is_alpha(input[0])) {
            std::size_t end = 1;
            while (end < input.size() && is_scheme_code_point(input[end]))
                ++end;
            if (end < input.size() && input[end] == ':') {
                out().reserve(input.size() + 8);
                out().assign(input.substr(0, end));
                std::transform(out().begin(), out().end(), out().begin(), ascii::to_lower);
                url.m_scheme = classify(out());
                url.m_scheme_end = offset(end);
                out() += ':';
                return after_scheme(end + 1);
            }
        }
        return no_scheme();
    }

    Failure after_scheme(std::size_t p)
    {
        if (file())
            return file_state(p);
        if (special()) {
            if (base != nullptr && base->m_scheme == url.m_scheme) {
                // The special relative or authority state.
                if (at(p) == '/' && at(p + 1) == '/')
                    return special_authority_ignore_slashes(p + 2);
                return relative(p);
            }
            // The special authority slashes state.
            if (at(p) == '/' && at(p + 1) == '/')
                p += 2;
            return special_authority_ignore_slashes(p);
        }
        if (at(p) == '/') {
            // The path or authority state.
            if (at(p + 1) == '/')
                return authority(p + 2);
            set_no_host();
            url.m_path_start = offset(out().size());
            return path(p + 1);
        }
        set_no_host();
        return opaque_path(p);
    }

    Failure no_scheme()
    {
        if (base == nullptr)
            return Failure::missing_scheme_non_relative_url;
        if (base->m_opaque_path) {
            if (at(0) != '#')
                return Failure::missing_scheme_opaque_base;
            copy_base(Through::query);
            url.m_opaque_path = true;
            return fragment(1);
        }
        if (base->m_scheme == Scheme::file)
            return file_state(0);
        return relative(0);
    }

    void set_no_host()
    {
        auto end = offset(out().size());
        url.m_username_end = url.m_password_end = url.m_host_start = url.m_host_end = end;
        url.m_has_host = false;
    }

    // Starts the URL as a copy of the base's scheme and authority, and of its path and query as asked.
    // A reference read on the base from the code point `c` at `p`: a query keeps the base's path, a
    // fragment or the end its path and query, each read to the end. Any other code point starts from the
    // base's path, which the caller trims as its state asks before reading on; then nothing is answered.
    std::optional<Failure> rest_on_base(int c, std::size_t p)
    {
        if (c == '?') {
            copy_base(Through::path);
            return query(p + 1);
        }
        if (c == '#') {
            copy_base(Through::query);
            return fragment(p + 1);
        }
        if (c == -1) {
            copy_base(Through::query);
            return finish();
        }
        copy_base(Through::path);
        return std::nullopt;
    }

    void copy_base(Through through)
    {
        Url const& from = *base;
        auto& href = out();
        href.clear();
        href.reserve(from.m_href.size() + input.size() + 8);
        href.append(from.m_href, 0, from.prefix_end());
        url.m_scheme = from.m_scheme;
        url.m_scheme_end = from.m_scheme_end;
        url.m_username_end = from.m_username_end;
        url.m_password_end = from.m_password_end;
        url.m_host_start = from.m_host_start;
        url.m_host_end = from.m_host_end;
        url.m_port = from.m_port;
        url.m_has_host = from.m_has_host;
        url.m_path_start = offset(href.size());
        if (through != Through::authority)
            href.append(from.path());
        if (through == Through::query && from.m_query_start != npos) {
            url.m_query_start = offset(href.size());
            href += '?';
            href.append(*from.query());
        }
    }

    Failure relative(std::size_t p)
    {
        url.m_scheme = base->m_scheme;
        out().assign(base->scheme());
        url.m_scheme_end = offset(out().size());
        out() += ':';
        int c = at(p);
        if (c == '/' || (special() && c == '\\'))
            return relative_slash(p + 1);
        if (auto done = rest_on_base(c, p))
            return *done;
        shorten_path(out(), url.m_path_start, false);
        return path(p);
    }

    Failure relative_slash(std::size_t p)
    {
        int c = at(p);
        if (special() && (c == '/' || c == '\\'))
            return special_authority_ignore_slashes(p + 1);
        if (c == '/')
            return authority(p + 1);
        copy_base(Through::authority);
        return path(p);
    }

    Failure special_authority_ignore_slashes(std::size_t p)
    {
        while (at(p) == '/' || at(p) == '\\')
            ++p;
        return authority(p);
    }

    // The authority state, reading ahead to the end of the authority: everything before its last "@" is
    // user info, split at its first ":" into user name and password.
    Failure authority(std::size_t p)
    {
        ByteSet const& ends = special() ? special_authority_ends : authority_ends;
        std::size_t end = p;
        while (end < input.size() && !ends[input[end]])
            ++end;
        auto& href = out();
        href += "//";
        url.m_has_host = true;
        auto authority = input.substr(p, end - p);
        auto at_sign = authority.rfind('@');
        if (at_sign != std::string_view::npos) {
            auto userinfo = authority.substr(0, at_sign);
            auto colon = userinfo.find(':');
            std::size_t username_start = href.size();
            append_encoded(href, userinfo.substr(0, colon), userinfo_set);
            url.m_username_end = offset(href.size());
            if (colon != std::string_view::npos && colon + 1 < userinfo.size()) {
                href += ':';
                append_encoded(href, userinfo.substr(colon + 1), userinfo_set);
            }
            url.m_password_end = offset(href.size());
            if (href.size() > username_start)
                href += '@';
            p += at_sign + 1;
            if (p == end)
                return Failure::host_missing;
        } else {
            url.m_username_end = url.m_password_end = offset(href.size());
        }
        url.m_host_start = offset(href.size());
        return host(p, end);
    }

    Failure host(std::size_t p, std::size_t end)
    {
        std::size_t colon = p;
        bool inside_brackets = false;
        for (; colon < end; ++colon) {
            char c = input[colon];
            if (c == ':' && !inside_brackets)
                break;
            if (c == '[')
                inside_brackets = true;
            else if (c == ']')
                inside_brackets = false;
        }
        auto text = input.substr(p, colon - p);
        if (text.empty() && (colon < end || special()))
            return Failure::host_missing;
        if (auto failure = append_host(text, special(), out()); failure != Failure::none)
            return failure;
        url.m_host_end = offset(out().size());
        if (colon < end)
            return port(colon + 1, end);
        return path_start(end);
    }

    Failure port(std::size_t p, std::size_t end)
    {
        std::uint32_t value = 0;
        std::size_t i = p;
        for (; i < end && ascii::is_digit(input[i]); ++i)
            value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(input[i] - '0'), 65536);
        if (i < end)
            return Failure::port_invalid;
        if (i > p) {
            if (value > 65535)
                return Failure::port_out_of_range;
            if (static_cast<int>(value) != default_port_of(url.scheme())) {
                url.m_port = static_cast<std::int32_t>(value);
                out() += ':';
                append_decimal(out(), value);
            }
        }
        return path_start(end);
    }

    Failure file_state(std::size_t p)
    {
        url.m_scheme = Scheme::file;
        out().assign("file://");
        url.m_scheme_end = 4;
        url.m_has_host = true;
        url.m_username_end = url.m_password_end = url.m_host_start = url.m_host_end = offset(out().size());
        int c = at(p);
        if (c == '/' || c == '\\')
            return file_slash(p + 1);
        if (base != nullptr && base->m_scheme == Scheme::file) {
            if (auto done = rest_on_base(c, p))
                return *done;
            if (starts_with_windows_drive_letter(input.substr(p)))
                out().resize(url.m_path_start);
            else
                shorten_path(out(), url.m_path_start, true);
            return path(p);
        }
        url.m_path_start = offset(out().size());
        return path(p);
    }

    Failure file_slash(std::size_t p)
    {
        int c = at(p);
        if (c == '/' || c == '\\')
            return file_host(p + 1);
        if (base != nullptr && base->m_scheme == Scheme::file) {
            out().append(base->host());
            url.m_host_end = offset(out().size());
            url.m_path_start = offset(out().size());
            auto base_path = base->path();
            if (!starts_with_windows_drive_letter(input.substr(p)) && base_path.size() >= 3
                && is_normalized_windows_drive_letter(base_path.substr(1, 2))
                && (base_path.size() == 3 || base_path[3] == '/'))
                out().append(base_path.substr(0, 3));
            return path(p);
        }
        url.m_path_start = offset(out().size());
        return path(p);
    }

    Failure file_host(std::size_t p)
    {
        std::size_t end = p;
        while (end < input.size() && !file_host_ends[input[end]])
            ++end;
        auto buffer = input.substr(p, end - p);
        if (is_windows_drive_letter(buffer)) {
            // A drive letter where the host would be: it starts the path.
            url.m_path_start = offset(out().size());
            return path(p);
        }
        if (!buffer.empty()) {
            if (auto failure = append_host(buffer, true, out()); failure != Failure::none)
                return failure;
            if (std::string_view(out()).substr(url.m_host_start) == "localhost")
                out().resize(url.m_host_start);
            url.m_host_end = offset(out().size());
        }
        return path_start(end);
    }

    Failure path_start(std::size_t p)
    {
        url.m_path_start = offset(out().size());
        int c = at(p);
        if (special())
            return path(c == '/' || c == '\\' ? p + 1 : p);
        if (c == '?')
            return query(p + 1);
        if (c == '#')
            return fragment(p + 1);
        if (c != -1)
            return path(c == '/' ? p + 1 : p);
        return finish();
    }

    Failure path(std::size_t p)
    {
        std::size_t stop = append_path(out(), url.m_path_start, input, p, special(), file(), false);
        if (at(stop) == '?')
            return query(stop + 1);
        if (at(stop) == '#')
            return fragment(stop + 1);
        return finish();
    }

    // A space is kept unless a query or fragment follows it: an opaque path never ends in a raw space,
    // so removing the query or fragment later cannot change how the URL reads back.
    Failure opaque_path(std::size_t p)
    {
        url.m_opaque_path = true;
        url.m_path_start = offset(out().size());
        auto& href = out();
        for (;;) {
            std::size_t run = p;
            while (p < input.size() && !opaque_path_stops[input[p]])
                ++p;
            href.append(input.data() + run, p - run);
            if (p == input.size())
                return finish();
            char c = input[p];
            if (c == '?')
                return query(p + 1);
            if (c == '#')
                return fragment(p + 1);
            if (c == ' ')
                href += at(p + 1) == '?' || at(p + 1) == '#' ? "%20" : " ";
            else
                append_encoded_byte(href, c);
            ++p;
        }
    }

    Failure query(std::size_t p)
    {
        url.m_query_start = offset(out().size());
        out() += '?';
        auto end = std::min(input.find('#', p), input.size());
        append_encoded(out(), input.substr(p, end - p), special() ? special_query_set : query_set);
        if (end < input.size())
            return fragment(end + 1);
        return finish();
    }

    Failure fragment(std::size_t p)
    {
        url.m_fragment_start = offset(out().size());
        out() += '#';
        append_encoded(out(), input.substr(p), fragment_set);
        return finish();
    }

    Failure finish()
    {
        auto& href = out();
        if (href.size() >= npos32)
            return Failure::too_long;
        if (!url.m_has_host && !url.m_opaque_path && href.compare(url.m_path_start, 2, "//") == 0) {
            href.insert(url.m_path_start, "/.");
            url.m_path_start += 2;
            if (url.m_query_start != npos32)
                url.m_query_start += 2;
            if (url.m_fragment_start != npos32)
                url.m_fragment_start += 2;
        }
        return Failure::none;
    }

    static constexpr std::uint32_t npos32 = Url::npos;
};

Result<Url> parse(std::string_view input, Url const* base)
{
    Url::Parser parser { input, base, Url {}, {} };
    if (auto failure = parser.run(); failure != Failure::none)
        return fail(message(failure));
    return std::move(parser.url);
}

std::string_view Url::password() const
{
    return m_password_end > m_username_end ? slice(m_username_end + 1u, m_password_end) : std::string_view();
}

std::optional<std::uint16_t> Url::port() const
{
    if (m_port < 0)
        return std::nullopt;
    return static_cast<std::uint16_t>(m_port);
}

std::optional<std::uint16_t> Url::port_or_default() const
{
    if (m_port >= 0)
        return static_cast<std::uint16_t>(m_port);
    int port = default_port_of(scheme());
    if (port < 0)
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

std::size_t Url::path_end() const
{
    if (m_query_start != npos)
        return m_query_start;
    if (m_fragment_start != npos)
        return m_fragment_start;
    return m_href.size();
}

std::size_t Url::prefix_end() const
{
    return !m_has_host && m_path_start == m_scheme_end + 3u ? m_path_start - 2u : m_path_start;
}

std::optional<std::string_view> Url::query() const
{
    if (m_query_start == npos)
        return std::nullopt;
    return slice(m_query_start + 1u, m_fragment_start != npos ? m_fragment_start : m_href.size());
}

std::optional<std::string_view> Url::fragment() const
{
    if (m_fragment_start == npos)
        return std::nullopt;
    return slice(m_fragment_start + 1u, m_href.size());
}

std::string Url::origin() const
{
    switch (m_scheme) {
    case Scheme::http:
    case Scheme::https:
    case Scheme::ws:
    case Scheme::wss:
    case Scheme::ftp: {
        std::string origin;
        origin.reserve(m_path_start);
        origin.append(scheme());
        origin += "://";
        origin.append(host());
        if (m_port >= 0) {
            origin += ':';
            append_decimal(origin, static_cast<std::uint32_t>(m_port));
        }
        return origin;
    }
    case Scheme::file:
        break;
    case Scheme::other:
        if (scheme() == "blob") {
            auto inner = url::parse(path());
            if (inner && (inner->m_scheme == Scheme::http || inner->m_scheme == Scheme::https))
                return inner->origin();
        }
        break;
    }
    return "null";
}

Url::Parts Url::parts() const
{
    return { scheme(), m_scheme, username(), password(), m_has_host, host(), m_port, m_opaque_path, path(),
        query(), fragment() };
}

void Url::assign(Parts const& parts)
{
    std::string href;
    href.reserve(m_href.size() + parts.host.size() + parts.path.size() + parts.query.value_or("").size()
        + parts.fragment.value_or("").size() + 8);
    href.append(parts.scheme);
    m_scheme_end = static_cast<std::uint32_t>(href.size());
    href += ':';
    if (parts.has_host) {
        href += "//";
        href.append(parts.username);
        m_username_end = static_cast<std::uint32_t>(href.size());
        if (!parts.password.empty()) {
            href += ':';
            href.append(parts.password);
        }
        m_password_end = static_cast<std::uint32_t>(href.size());
        if (!parts.username.empty() || !parts.password.empty())
            href += '@';
        m_host_start = static_cast<std::uint32_t>(href.size());
        href.append(parts.host);
        m_host_end = static_cast<std::uint32_t>(href.size());
        if (parts.port >= 0) {
            href += ':';
            append_decimal(href, static_cast<std::uint32_t>(parts.port));
        }
    } else {
        m_username_end = m_password_end = m_host_start = m_host_end = static_cast<std::uint32_t>(href.size());
        if (!parts.opaque_path && parts.path.starts_with("//"))
            href += "/.";
    }
    m_path_start = static_cast<std::uint32_t>(href.size());
    href.append(parts.path);
    m_query_start = npos;
    if (parts.query) {
        m_query_start = static_cast<std::uint32_t>(href.size());
        href += '?';
        href.append(*parts.query);
    }
    m_fragment_start = npos;
    if (parts.fragment) {
        m_fragment_start = static_cast<std::uint32_t>(href.size());
        href += '#';
        href.append(*parts.fragment);
    }
    m_scheme = parts.kind;
    m_has_host = parts.has_host;
    m_port = parts.port;
    m_opaque_path = parts.opaque_path;
    m_href = std::move(href);
}

bool Url::set_host(std::string_view value)
{
    if (m_opaque_path)
        return false;
    std::string cleaned;
    value = without_tabs_and_newlines(value, cleaned);
    std::string host;
    Parts next = parts();
    next.has_host = true;
    if (m_scheme == Scheme::file) {
        // The file host state: no port, and "localhost" is the empty host.
        auto buffer = value.substr(0, value.find_first_of("/\\?#"));
        if (!buffer.empty()) {
            if (append_host(buffer, true, host) != Failure::none)
                return false;
            if (host == "localhost")
                host.clear();
        }
        next.host = host;
        assign(next);
        return true;
    }

    ByteSet const& ends = is_special() ? special_authority_ends : authority_ends;
    std::size_t end = 0;
    bool inside_brackets = false;
    for (; end < value.size(); ++end) {
        char c = value[end];
        if ((c == ':' && !inside_brackets) || ends[c])
            break;
        if (c == '[')
            inside_brackets = true;
        else if (c == ']')
            inside_brackets = false;
    }
    auto buffer = value.substr(0, end);
    bool has_port = end < value.size() && value[end] == ':';
    if (buffer.empty()) {
        if (has_port || is_special())
            return false;
        if (!username().empty() || !password().empty() || m_port >= 0)
            return false;
    }
    if (append_host(buffer, is_special(), host) != Failure::none)
        return false;
    next.host = host;
    if (has_port) {
        std::size_t digits_end = end + 1;
        std::uint32_t port = 0;
        for (; digits_end < value.size() && ascii::is_digit(value[digits_end]); ++digits_end)
            port = std::min<std::uint32_t>(
                port * 10 + static_cast<std::uint32_t>(value[digits_end] - '0'), 65536);
        if (digits_end > end + 1 && port <= 65535)
            next.port
                = static_cast<int>(port) == default_port_of(scheme()) ? -1 : static_cast<std::int32_t>(port);
    }
    assign(next);
    return true;
}

bool Url::set_path(std::string_view value)
{
    if (m_opaque_path)
        return false;
    std::string cleaned;
    value = without_tabs_and_newlines(value, cleaned);
    std::string path;
    if (is_special()) {
        std::size_t start = !value.empty() && (value[0] == '/' || value[0] == '\\') ? 1 : 0;
        append_path(path, 0, value, start, true, m_scheme == Scheme::file, true);
    } else if (!value.empty()) {
        append_path(path, 0, value, value[0] == '/' ? 1 : 0, false, false, true);
    } else if (!m_has_host) {
        path = "/";
    }
    Parts next = parts();
    next.path = path;
    assign(next);
    return true;
}

void Url::set_query(std::optional<std::string_view> value)
{
    std::string encoded;
    Parts next = parts();
    next.query = std::nullopt;
    if (value) {
        append_encoded(encoded, *value, is_special() ? special_query_set : query_set);
        next.query = encoded;
    }
    assign(next);
}

void Url::set_fragment(std::optional<std::string_view> value)
{
    std::string encoded;
    Parts next = parts();
    next.fragment = std::nullopt;
    if (value) {
        append_encoded(encoded, *value, fragment_set);
        next.fragment = encoded;
    }
    assign(next);
}

std::string percent_encode(std::string_view text, EncodeSet set)
{
    std::string out;
    out.reserve(text.size());
    append_encoded(out, text, set_of(set));
    return out;
}

std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && ascii::hex_value(text[i + 1]) >= 0
            && ascii::hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(ascii::hex_value(text[i + 1]) * 16 + ascii::hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace form_urlencoded {

namespace {

std::string decode_component(std::string_view text)
{
    if (std::none_of(text.begin(), text.end(), [](char c) { return c == '+' || c == '%'; }))
        return unicode::lossy_utf8(text);
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < text.size() && ascii::hex_value(text[i + 1]) >= 0
            && ascii::hex_value(text[i + 2]) >= 0) {
            bytes += static_cast<char>(ascii::hex_value(text[i + 1]) * 16 + ascii::hex_value(text[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return unicode::lossy_utf8(bytes);
}

void append_component(std::string& out, std::string_view text)
{
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!form_urlencoded_set[text[i]])
            continue;
        out.append(text.data() + run, i - run);
        if (text[i] == ' ')
            out += '+';
        else
            append_encoded_byte(out, text[i]);
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

} // namespace

std::vector<Pair> parse(std::string_view input)
{
    std::vector<Pair> pairs;
    for (std::size_t start = 0; start <= input.size();) {
        auto end = std::min(input.find('&', start), input.size());
        auto piece = input.substr(start, end - start);
        start = end + 1;
        if (piece.empty())
            continue;
        auto equals = piece.find('=');
        auto name = piece.substr(0, equals);
        auto value = equals == npos ? std::string_view() : piece.substr(equals + 1);
        pairs.emplace_back(decode_component(name), decode_component(value));
    }
    return pairs;
}

std::string serialize(std::vector<Pair> const& pairs)
{
    std::string out;
    bool first = true;
    for (auto const& [name, value] : pairs) {
        if (!first)
            out += '&';
        first = false;
        append_component(out, name);
        out += '=';
        append_component(out, value);
    }
    return out;
}

} // namespace form_urlencoded

} // namespace kestrune_core::url
