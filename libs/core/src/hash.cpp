/*
 * Computes SHA-1 and SHA-384 digests and converts bytes to and from hex and base64 text. Each
 * digest goes through one table of libcrypto functions, which the first caller loads and later
 * callers share; a failure there ends the program, so digest callers have no error to handle. The
 * base64 half needs no library, and its decoder answers malformed text with an error instead.
 */
#include <kestrune_core/hash.hpp>

#include <array>
#include <cstdint>
#include <cstdlib>

#include <spdlog/spdlog.h>

#include <kestrune_core/crypto.hpp>
#include <kestrune_core/installation.hpp>

namespace kestrune_core::hash {

namespace {

// libcrypto, loaded by the first digest. Content is named by its digest wherever it is stored, so the
// program cannot go on without it: an installation that lacks the library stops here, with the reason.
crypto::Library const& library()
{
    // A function-local static is initialized once even when several threads ask for the first
    // digest together, and a failed load is kept the same way.
    static auto const answer
        = installation::private_library<crypto::Library>(crypto::library_file, crypto::library_entry);
    if (!answer) {
        spdlog::critical("digests are unavailable: {}", answer.error().message);
        std::abort();
    }
    return **answer;
}

std::string digest(EVP_MD const* algorithm, std::string_view data)
{
    // The buffer fits the largest digest OpenSSL produces; `length` then tells how many bytes this
    // algorithm wrote, 20 for SHA-1 and 48 for SHA-384.
    std::array<unsigned char, EVP_MAX_MD_SIZE> buffer {};
    unsigned int length = 0;
    // A one-shot digest fails only without memory or with a crypto library set up to refuse the
    // algorithm; the program cannot go on without either.
    if (!algorithm
        || library().digest(data.data(), data.size(), buffer.data(), &length, algorithm, nullptr) != 1) {
        spdlog::critical("OpenSSL digest failed");
        std::abort();
    }
    // The length is passed because a raw digest may contain zero bytes, which would cut a C string
    // short.
    return std::string(reinterpret_cast<char const*>(buffer.data()), length);
}

std::string hex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Reading as unsigned keeps bytes from 0x80 up from becoming negative indexes: 0xAF gives 10
    // and 15, so "af".
    for (unsigned char byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of `alphabet`, so the two must change together. The padding sign also answers -1, which
// makes `base64_decode` refuse it anywhere but at the end.
int sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string sha1_hex(std::string_view data)
{
    return hex(digest(library().sha1(), data));
}

std::string sha384(std::string_view data)
{
    return digest(library().sha384(), data);
}

std::string sha384_hex(std::string_view data)
{
    return hex(sha384(data));
}

std::string base64_encode(std::string_view bytes)
{
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form 24 bits, read back as four 6-bit indexes: "Man" is 0x4D616E, giving 19,
        // 22, 5, 46 and so "TWFu".
        std::uint32_t group = (std::uint32_t(std::uint8_t(bytes[i])) << 16)
            | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
        out.push_back(alphabet[group >> 18]);
        out.push_back(alphabet[(group >> 12) & 63]);
        out.push_back(alphabet[(group >> 6) & 63]);
        out.push_back(alphabet[group & 63]);
    }
    auto rest = bytes.size() - i;
    if (rest > 0) {
        // The absent bytes count as zero bits: "M" is 0x4D0000, giving 19 and 16, then two padding
        // signs, "TQ==".
        std::uint32_t group = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (rest == 2)
            group |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        out.push_back(alphabet[group >> 18]);
        out.push_back(alphabet[(group >> 12) & 63]);
        out.push_back(rest == 2 ? alphabet[(group >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// Strict: padding is required, white space is refused, and empty text decodes to an empty string.
Result<std::string> base64_decode(std::string_view text)
{
    auto invalid = [] { return fail("invalid base64"); };
    if (text.size() % 4 != 0)
        return invalid();
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::size_t padding = 0;
        if (last && text[i + 3] == '=')
            padding = text[i + 2] == '=' ? 2 : 1;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // Padded places add zero bits, so the group keeps its 24-bit layout. "TQ==" gives
            // 0x4D0000 and passes the check below; "TR==" gives 0x4D1000 and is refused.
            int value = k < 4 - padding ? sextet(text[i + k]) : 0;
            if (value < 0)
                return invalid();
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // The bits that padding leaves over must be zero, so each byte string has one encoding.
        if ((padding == 1 && (group & 0xFF)) || (padding == 2 && (group & 0xFFFF)))
            return invalid();
        out.push_back(static_cast<char>(group >> 16));
        if (padding < 2)
            out.push_back(static_cast<char>((group >> 8) & 0xFF));
        if (padding < 1)
            out.push_back(static_cast<char>(group & 0xFF));
    }
    return out;
}

} // namespace kestrune_core::hash
