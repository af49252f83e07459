// Hosts: IPv4 addresses (in every form the standard reads), IPv6 addresses, domains through ICU's
// UTS #46 processing (or without it, for the plain ASCII ones), and the opaque hosts of non-special URLs.

#include "url_internal.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <unicode/uidna.h>

namespace kestrune_core::url::detail {

namespace {

// IPv4 addresses.

// The IPv4 number parser: decimal, "0x" hexadecimal or "0" octal. Values saturate above 2^32, which is
// out of range for every part.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    int radix = 10;
    // The prefix is looked for only from two characters on, so a lone "0" stays a decimal zero.
    // "0x" with nothing behind it leaves an empty text, skips the loop and counts as 0.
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
        // Refuses digits that the radix does not have: "010" is 8, but "08" has no value.
        if (digit < 0 || digit >= radix)
            return std::nullopt;
        // The cap keeps the next multiplication far below 2^64. Without it a long row of digits
        // could wrap around to a small number and pass the range checks in parse_ipv4.
        value = std::min<std::uint64_t>(
            value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit), std::uint64_t(1) << 33);
    }
    return value;
}

// True when the last label of a domain is a number, which makes the whole domain an IPv4 address.
bool ends_in_a_number(std::string_view domain)
{
    // One final dot is allowed, so "1.2.3.4." counts as an address; after "1.." the last label is
    // empty and does not.
    if (!domain.empty() && domain.back() == '.')
        domain.remove_suffix(1);
    auto last = domain.substr(domain.rfind('.') + 1); // rfind's npos + 1 wraps to 0
    // This test is not covered by the parser call below: "09" fails there as octal, yet it must
    // count as a number so that parse_ipv4 rejects the host instead of it passing as a domain.
    if (!last.empty() && std::all_of(last.begin(), last.end(), ascii::is_digit))
        return true;
    return parse_ipv4_number(last).has_value();
}

// Reads one to four parts, where the last one fills all the bytes that the others leave. address
// is written only on success.
Failure parse_ipv4(std::string_view text, std::uint32_t& address)
{
    if (!text.empty() && text.back() == '.')
        text.remove_suffix(1);
    // With at most three dots there are at most four parts, which keeps numbers[count++] below
    // inside its array.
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
    // Each part but the last stands for a single byte. The loop above stores a number before it
    // can end, so count is at least 1 here.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255)
            return Failure::ipv4_out_of_range_part;
    }
    // The last part has 5 - count bytes to fill. In "127.1" count is 2, so it must be below 2^24;
    // with four parts the limit is 256, and with one it is 2^32.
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

// Expects the text without its brackets. Pieces are stored from the front, compress remembers the
// index after a "::", and the pieces that follow it are moved to the back at the end. address is
// changed even when this fails.
Failure parse_ipv6(std::string_view input, Ipv6Address& address)
{
    address.fill(0);
    // Returns -1 past the end, so the code can look ahead without range checks. The cast to
    // unsigned char keeps a byte of 0xFF from looking like that -1.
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
        // The "::" takes up one piece itself, which stays zero, so compress is the index of the
        // first piece after it.
        compress = ++piece_index;
    }
    while (at(p) != -1) {
        // Guards the writes to address below, which has eight elements.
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
        // Stops at four digits, so value fits into 16 bits; a fifth digit is then refused below as
        // an invalid code point.
        while (length < 4 && at(p) != -1 && ascii::hex_value(static_cast<char>(at(p))) >= 0) {
            value = value * 16 + static_cast<unsigned>(ascii::hex_value(static_cast<char>(at(p))));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0)
                return Failure::ipv4_in_ipv6_invalid_code_point;
            // The digits just read as hexadecimal belong to a decimal number, so they are read
            // again from their start and value is dropped.
            p -= length;
            // The IPv4 part fills two pieces, so it can start at index 6 at the latest.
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
                    // A part that is already 0 may not take another digit, which rules out leading
                    // zeros such as "01". The range is tested after each digit, so ipv4_piece
                    // cannot overflow.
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
                // Two numbers share a piece, the first in the high byte: 192 and 168 give 192 *
                // 256 + 168 = 0xC0A8. This relies on the zero fill at the start, and the index
                // moves on after the second and fourth number.
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return Failure::ipv4_in_ipv6_too_few_parts;
            break;
        }
        // A single ":" must be followed by something, so "1:" fails. In "1::" the second colon is
        // still there and is handled at the top of the loop.
        if (at(p) == ':') {
            ++p;
            if (at(p) == -1)
                return Failure::ipv6_invalid_code_point;
        } else if (at(p) != -1) {
            return Failure::ipv6_invalid_code_point;
        }
        address[piece_index++] = static_cast<std::uint16_t>(value);
    }
    // Swaps the pieces after the "::" to the end, last one first, leaving zeros between. For
    // "1::2", compress is 2 and piece_index 3, so one swap exchanges address[2] with address[7].
    // Without a "::" all eight pieces must be present.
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
    // An index of 8 matches no piece and so means "no compression". Starting longest at 1 leaves a
    // single zero piece as "0", and the strict comparison below keeps the first of two equally
    // long runs.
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
            // After an earlier piece its separating ":" is already written, so one more completes
            // the "::"; at the start both are needed. The loop's own increment covers the last
            // piece of the run.
            out += i == 0 ? "::" : ":";
            i += longest - 1;
            continue;
        }
        char digits[4];
        std::size_t length = 0;
        unsigned piece = address[i];
        // Digits come out lowest first and are written in reverse. The do loop runs at least once,
        // so a zero piece still gives "0".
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
    // Created on first use, once even with several threads. A failure to open is kept as a null
    // pointer for the rest of the process, and append_domain_through_icu then fails for each
    // domain.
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
    // The size limit keeps the cast to ICU's 32-bit length in range.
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
    // On overflow ICU returns the length it needs, so the second call gets a buffer of just that
    // size. status must be reset first, because ICU functions do nothing when they are handed a
    // failed status. No terminating zero fits then, which is only a warning, and the view below
    // uses the length instead.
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
    // Tests the output rather than the input, because the mapping can turn other characters into
    // ASCII ones, such as the fullwidth "％" into "%", and with STD3 rules off ICU does not reject
    // them.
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
        // The size test keeps the reads up to i + 3 inside the domain. "xn--" matters only at the
        // start of a label, in either case; such labels go to ICU, which checks their Punycode.
        if (label_start && domain.size() - i >= 4 && ascii::to_lower(c) == 'x'
            && ascii::to_lower(domain[i + 1]) == 'n' && domain[i + 2] == '-' && domain[i + 3] == '-')
            return false;
        label_start = c == '.';
    }
    return true;
}

// The forbidden characters are tested before anything is written. Other bytes are only
// percent-encoded as needed: the case stays, and existing escapes are not decoded.
Failure append_opaque_host(std::string_view input, std::string& out)
{
    if (std::any_of(input.begin(), input.end(), [](char c) { return forbidden_host_code_points[c]; }))
        return Failure::host_invalid_code_point;
    append_encoded(out, input, c0_control_set);
    return Failure::none;
}

} // namespace

// Appends the serialized host to out and leaves out as it was on failure. An empty input appends
// nothing and returns none, so a caller that requires a host has to test for that itself.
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
    // From here on the host is a domain or an IPv4 address. A non-special URL skips all of that,
    // so "1.2.3" stays plain text there.
    if (!special)
        return append_opaque_host(input, out);

    // Declared outside the block because domain may point into it until the end.
    std::string decoded;
    std::string_view domain = input;
    if (domain.find('%') != npos) {
        decoded = percent_decode(domain);
        domain = decoded;
    }
    std::size_t start = out.size();
    if (is_plain_ascii_domain(domain)) {
        // Runs on the decoded text, so a forbidden character written as an escape is caught as
        // well.
        if (std::any_of(domain.begin(), domain.end(), [](char c) { return forbidden_domain_code_points[c]; }))
            return Failure::domain_invalid_code_point;
        out.append(domain);
        // Lowers only what was just appended; the text already in out before start is not touched.
        std::transform(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(),
            out.begin() + static_cast<std::ptrdiff_t>(start), ascii::to_lower);
    } else if (auto failure = append_domain_through_icu(domain, out); failure != Failure::none) {
        return failure;
    }
    // The number test needs the finished ASCII form, as ICU may have mapped other digits to ASCII
    // ones. The view is taken after the appends because they can move out's buffer.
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

} // namespace kestrune_core::url::detail
