// Percent-encoding and the application/x-www-form-urlencoded format.

#include "url_internal.hpp"

#include <algorithm>

namespace kestrune_core::url {

using namespace detail;

// The reservation covers text that needs no escapes; each escaped byte makes the string grow
// beyond it.
std::string percent_encode(std::string_view text, EncodeSet set)
{
    std::string out;
    out.reserve(text.size());
    append_encoded(out, text, set_of(set));
    return out;
}

// Decodes in a single pass and does not look at its own output again, so "%2541" becomes "%41" and
// not "A". A "%" without two hex digits after it is kept as it stands. The result is raw bytes,
// which may include zero bytes or broken UTF-8.
std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // i + 2 < text.size() must be tested first, as it keeps both digit reads inside the text.
        // "%41" gives 4 * 16 + 1 = 65, the letter "A".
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

// The "+" and "%" forms are resolved in the same pass, so "%2B" yields a real plus that is not
// turned into a space afterwards. UTF-8 is repaired only once all bytes are there, because one
// character can span several escapes, as in "%C3%A9". The shortcut needs the repair too, since
// unescaped text can also be malformed.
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

// run marks the start of the bytes not yet written. They are appended in one block when a byte of
// the set turns up and once more at the end: in "a b", the space at 1 flushes "a", writes "+" and
// moves run to 2, and the last append adds "b".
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

// Splitting comes before decoding, so an escaped "&" or "=" stays part of its name or value. Order
// and duplicates are kept.
std::vector<Pair> parse(std::string_view input)
{
    std::vector<Pair> pairs;
    for (std::size_t start = 0; start <= input.size();) {
        // find gives npos for the last piece, and min turns that into the end of the input; start
        // then becomes size + 1, which ends the loop. Empty pieces, as in "a=1&&b=2" or an empty
        // input, add no pair.
        auto end = std::min(input.find('&', start), input.size());
        auto piece = input.substr(start, end - start);
        start = end + 1;
        if (piece.empty())
            continue;
        // Only the first "=" divides the piece: "a=b=c" gives "a" and "b=c", "=x" an empty name,
        // and "a" an empty value, since substr with npos takes the whole piece as the name.
        auto equals = piece.find('=');
        auto name = piece.substr(0, equals);
        auto value = equals == npos ? std::string_view() : piece.substr(equals + 1);
        pairs.emplace_back(decode_component(name), decode_component(value));
    }
    return pairs;
}

// The "=" is written even for an empty value, so the pair "a" and "" becomes "a=".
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
