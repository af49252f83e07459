#include <algorithm>
#include <array>
#include <kestrune_core/secrets.hpp>
#include <kestrune_core/unicode.hpp>
#include <vector>

namespace kestrune_core::secrets {

namespace {

// Below this a secret is matched only as a whole token: a shorter text occurs inside ordinary words.
constexpr std::size_t min_secret_size = 4;
// A piece of a secret shown on its own, unmasked, counts as a leak from this many bytes on.
constexpr std::size_t min_fragment_size = 6;
// A masked form must keep at least this much of the secret visible to be recognised as its.
constexpr std::size_t min_visible_size = 4;

constexpr std::string_view ellipsis = "\xE2\x80\xA6"; // U+2026, as providers print masked keys

// URL parameters whose value is a credential wherever they occur, compared without letter case.
constexpr std::array<std::string_view, 9> credential_parameters = {
    "access_token",
    "api_key",
    "apikey",
    "app_id",
    "app_key",
    "key",
    "password",
    "secret",
    "token",
};

// The authorization scheme whose next word is a credential, compared without letter case.
constexpr std::string_view bearer = "bearer";

bool is_ascii_alphanumeric(unsigned char byte)
{
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

bool is_unreserved(unsigned char byte)
{
    return is_ascii_alphanumeric(byte) || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// The bytes a key, a token or a masked key is made of. "=" and "&" are left out so that the value of
// a URL parameter stands as a token of its own.
bool is_token_byte(unsigned char byte)
{
    return is_unreserved(byte) || byte == '*' || byte == '+' || byte == '/' || byte == '%' || byte >= 0x80;
}

std::string percent_encoded(std::string_view text, bool upper_hex, bool space_as_plus)
{
    constexpr std::string_view upper = "0123456789ABCDEF";
    constexpr std::string_view lower = "0123456789abcdef";
    auto const& digits = upper_hex ? upper : lower;
    std::string out;
    for (unsigned char byte : text) {
        if (is_unreserved(byte)) {
            out += static_cast<char>(byte);
        } else if (byte == ' ' && space_as_plus) {
            out += '+';
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        }
    }
    return out;
}

void replace_all(std::string& text, std::string_view form)
{
    if (form.empty())
        return;
    std::string out;
    std::size_t from = 0;
    for (auto found = text.find(form); found != std::string::npos; found = text.find(form, from)) {
        out.append(text, from, found - from);
        out += redacted;
        from = found + form.size();
    }
    if (from == 0)
        return;
    out.append(text, from);
    text = std::move(out);
}

// Where the first and the last mask run of a token start and end: "...", U+2026 or two or more "*".
struct Mask {
    std::size_t begin = std::string_view::npos;
    std::size_t end = 0;
};

Mask find_mask(std::string_view token)
{
    Mask mask;
    for (std::size_t at = 0; at < token.size();) {
        std::size_t length = 0;
        if (token.substr(at).starts_with("...") || token.substr(at).starts_with(ellipsis)) {
            length = token[at] == '.' ? 3 : ellipsis.size();
        } else if (token[at] == '*' && at + 1 < token.size() && token[at + 1] == '*') {
            length = 2;
        }
        if (length == 0) {
            ++at;
            continue;
        }
        while (at + length < token.size()
            && (token[at + length] == '*' || token[at + length] == '.'
                || token.substr(at + length).starts_with(ellipsis)))
            length += token[at + length] == '\xE2' ? ellipsis.size() : 1;
        mask.begin = std::min(mask.begin, at);
        mask.end = at + length;
        at += length;
    }
    return mask;
}

// True when the token shows one of the secrets: a long enough piece of it, or its head and tail
// around a mask.
bool shows_secret(std::string_view token, std::span<std::string_view const> secrets)
{
    for (auto secret : secrets) {
        if (secret.size() < min_secret_size) {
            if (token == secret)
                return true;
            continue;
        }
        if (token.size() >= std::min(min_fragment_size, secret.size()) && secret.find(token) != secret.npos)
            return true;
        auto mask = find_mask(token);
        if (mask.begin == std::string_view::npos)
            continue;
        auto head = token.substr(0, mask.begin);
        auto tail = token.substr(mask.end);
        if (head.size() + tail.size() >= min_visible_size && head.size() + tail.size() < secret.size()
            && secret.starts_with(head) && secret.ends_with(tail))
            return true;
    }
    return false;
}

bool ends_word(std::string_view text, std::size_t end, std::string_view word)
{
    if (end < word.size())
        return false;
    auto start = end - word.size();
    if (!unicode::equals_ignoring_ascii_case(text.substr(start, word.size()), word))
        return false;
    return start == 0 || !is_ascii_alphanumeric(static_cast<unsigned char>(text[start - 1]));
}

// True when the token at `start` is a credential by its place: after "Bearer ", or as the
// value of a credential parameter ("app_key=...").
bool is_credential_by_place(std::string_view text, std::size_t start)
{
    if (start > 0 && text[start - 1] == '=') {
        auto name_end = start - 1;
        auto name_start = name_end;
        while (name_start > 0
            && (is_ascii_alphanumeric(static_cast<unsigned char>(text[name_start - 1]))
                || text[name_start - 1] == '_'))
            --name_start;
        auto name = text.substr(name_start, name_end - name_start);
        return std::ranges::any_of(credential_parameters,
            [&](std::string_view parameter) { return unicode::equals_ignoring_ascii_case(name, parameter); });
    }
    auto gap_end = start;
    while (gap_end > 0 && text[gap_end - 1] == ' ')
        --gap_end;
    if (gap_end == start)
        return false;
    return ends_word(text, gap_end, bearer);
}

} // namespace

std::string scrub(std::string_view text, std::span<std::string_view const> secrets)
{
    std::vector<std::string_view> usable;
    std::vector<std::string> forms;
    for (auto secret : secrets) {
        if (unicode::is_blank(secret))
            continue;
        auto trimmed = unicode::trim(secret);
        usable.push_back(trimmed);
        if (trimmed.size() < min_secret_size)
            continue;
        for (auto form : { secret, trimmed })
            forms.emplace_back(form);
        for (bool upper : { true, false })
            for (bool plus : { true, false })
                forms.push_back(percent_encoded(trimmed, upper, plus));
    }
    // Longer forms first, so that no shorter one cuts a longer one in two and leaves a piece behind.
    std::ranges::sort(forms, [](auto const& a, auto const& b) { return a.size() > b.size(); });

    std::string out { text };
    for (auto const& form : forms)
        replace_all(out, form);

    std::string result;
    result.reserve(out.size());
    std::string_view view = out;
    for (std::size_t at = 0; at < view.size();) {
        if (!is_token_byte(static_cast<unsigned char>(view[at]))) {
            result += view[at++];
            continue;
        }
        auto start = at;
        while (at < view.size() && is_token_byte(static_cast<unsigned char>(view[at])))
            ++at;
        auto token = view.substr(start, at - start);
        // A sentence's full stop or a list's comma after a token is not part of it.
        auto bare = token;
        while (!bare.empty() && bare.back() == '.' && !bare.ends_with("..."))
            bare.remove_suffix(1);
        if (is_credential_by_place(view, start) || shows_secret(bare, usable)) {
            result += redacted;
            result += token.substr(bare.size());
        } else {
            result += token;
        }
    }
    return result;
}

std::string scrub(std::string_view text, std::initializer_list<std::string_view> secrets)
{
    return scrub(text, std::span<std::string_view const> { secrets.begin(), secrets.size() });
}

} // namespace kestrune_core::secrets
