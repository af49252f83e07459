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

// The text as the scrub compares it: letters A to Z in lower case and every invisible character left
// out, so a key echoed in another case or split by zero-width characters reads as the key. Each byte
// kept knows where its character stands in the text, so that what is found is replaced there.
struct Folded {
    std::string text;
    std::vector<std::size_t> begin;
    std::vector<std::size_t> end;
};

Folded fold(std::string_view text)
{
    Folded folded;
    folded.text.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        auto const start = at;
        if (unicode::is_invisible(unicode::decode(text, at)))
            continue;
        for (auto byte : text.substr(start, at - start)) {
            folded.text += byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
            folded.begin.push_back(start);
            folded.end.push_back(at);
        }
    }
    return folded;
}

// The runs of the folded text found to show a credential: for each byte, 0 or the number of its run.
class Found {
public:
    explicit Found(std::size_t size)
        : m_run(size, 0)
    { }

    bool any(std::size_t from, std::size_t to) const
    {
        return std::any_of(m_run.begin() + from, m_run.begin() + to, [](int run) { return run != 0; });
    }
    bool at(std::size_t position) const { return m_run[position] != 0; }
    void add(std::size_t from, std::size_t to)
    {
        std::fill(m_run.begin() + from, m_run.begin() + to, ++m_runs);
    }
    int run(std::size_t position) const { return m_run[position]; }

private:
    std::vector<int> m_run;
    int m_runs = 0;
};

// Marks each place of the folded text where the form stands whole, apart from those already found.
void find_all(std::string_view text, std::string_view form, Found& found)
{
    if (form.empty())
        return;
    for (auto at = text.find(form); at != std::string_view::npos; at = text.find(form, at + 1)) {
        if (found.any(at, at + form.size()))
            continue;
        found.add(at, at + form.size());
    }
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
    std::vector<std::string> usable;
    std::vector<std::string> forms;
    for (auto secret : secrets) {
        if (unicode::is_blank(secret))
            continue;
        auto trimmed = unicode::trim(secret);
        usable.push_back(fold(trimmed).text);
        if (usable.back().size() < min_secret_size)
            continue;
        for (auto form : { secret, trimmed })
            forms.push_back(fold(form).text);
        for (bool upper : { true, false })
            for (bool plus : { true, false })
                forms.push_back(fold(percent_encoded(trimmed, upper, plus)).text);
    }
    // Longer forms first, so that no shorter one cuts a longer one in two and leaves a piece behind.
    std::ranges::sort(forms, [](auto const& a, auto const& b) { return a.size() > b.size(); });
    std::vector<std::string_view> compared { usable.begin(), usable.end() };

    auto const folded = fold(text);
    std::string_view const view = folded.text;
    Found found { view.size() };
    for (auto const& form : forms)
        find_all(view, form, found);

    // Then every token that shows a secret or is a credential by its place; what was found above
    // separates tokens as the space around a word does.
    for (std::size_t at = 0; at < view.size();) {
        if (found.at(at) || !is_token_byte(static_cast<unsigned char>(view[at]))) {
            ++at;
            continue;
        }
        auto start = at;
        while (at < view.size() && !found.at(at) && is_token_byte(static_cast<unsigned char>(view[at])))
            ++at;
        auto token = view.substr(start, at - start);
        // A sentence's full stop or a list's comma after a token is not part of it.
        auto bare = token;
        while (!bare.empty() && bare.back() == '.' && !bare.ends_with("..."))
            bare.remove_suffix(1);
        bool const after_found = start > 0 && found.at(start - 1);
        if ((!after_found && is_credential_by_place(view, start)) || shows_secret(bare, compared))
            found.add(start, start + bare.size());
    }

    // Each run found, from the first character it covers to the last, becomes `redacted`; the text
    // between runs, invisible characters included, stays as it was.
    std::string result;
    result.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t at = 0; at < view.size();) {
        if (!found.at(at)) {
            ++at;
            continue;
        }
        auto const run = found.run(at);
        auto const first = at;
        while (at < view.size() && found.run(at) == run)
            ++at;
        auto const from = std::max(copied, folded.begin[first]);
        result.append(text, copied, from - copied);
        result += redacted;
        copied = folded.end[at - 1];
    }
    result.append(text, copied);
    return result;
}

std::string scrub(std::string_view text, std::initializer_list<std::string_view> secrets)
{
    return scrub(text, std::span<std::string_view const> { secrets.begin(), secrets.size() });
}

} // namespace kestrune_core::secrets
