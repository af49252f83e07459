// The cleaning in a single pass over valid UTF-8, for the markup real postings carry: it gives exactly
// what the steps of html_text.cpp give, or answers none and leaves the text to them.

#include "html_one_pass.hpp"

#include "entities.hpp"
#include "html_patterns.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrune_sources::text::detail {

namespace {

// The cleaning in one pass instead of nine, for the markup real postings carry. It gives exactly what
// the steps give, and answers none (the caller then runs the steps) wherever that would take more than
// a local look:
// - Tags. When every "<" left after the script removal has its ">" before the next "<", the tags are
//   disjoint, each of LI_END, LI, BLOCK and TAG can only match one of them whole, and no replacement
//   holds "<" or ">", so no step can join the rest into a new tag: each tag is judged alone, in the
//   steps' order. A "<" inside a tag, a "<" that no ">" follows and "<>" are left to the steps.
// - References are decoded as the text between the tags goes by, although the steps decode them only
//   once the tags are gone. A reference's name or digits can only run across a tag that leaves nothing
//   behind (the others leave a line break, which ends any reference), so an "&" whose letters and
//   digits reach such a tag is left to the steps. The named references make no "&"; a numeric one
//   that makes one of the characters of "&amp;", or that names no character and so brings together
//   what stands on either side of it, is left to the steps. An "&amp;" of the last replacement can
//   then only be one written literally.
// - Spaces, lines and blank lines. After the line trim no line starts or ends with white space, so
//   BLANKS only ever turns three or more line breaks into two. That holds while the only white space
//   is space, tab, no-break space, carriage return and line feed, the characters on which the
//   engine's "\s" and the White_Space property of the trim agree; any other white space, or a control
//   character either might count, is left to the steps.
namespace fused {

// Sixteen bytes at a time where the processor has SSE2 (every x86-64 does), eight at a time in a
// plain 64-bit word elsewhere. A bit mask holds one bit per byte, the byte at the lowest address in the
// lowest bit.
#if defined(__SSE2__)
constexpr std::size_t block_size = 16;
#else
constexpr std::size_t block_size = 8;
#endif

struct Block {
    std::uint32_t stops; // bytes that end a run of plain ASCII, the plain space apart
    std::uint32_t spaces; // plain spaces
};

// Classifies the `block_size` bytes at `position`: a run of plain ASCII stops at a control character,
// "&", "<", DEL and every byte outside ASCII (a character there is checked on its own).
Block classify_block(std::string_view text, std::size_t position)
{
#if defined(__SSE2__)
    auto bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text.data() + position));
    auto equal = [&](char byte) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte)); };
    // Signed, the bytes outside ASCII are negative and so below 0x21 too.
    auto low = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x21));
    auto stops = _mm_or_si128(_mm_or_si128(low, equal('&')), _mm_or_si128(equal('<'), equal(0x7F)));
    auto spaces = static_cast<std::uint32_t>(_mm_movemask_epi8(equal(' ')));
    return { static_cast<std::uint32_t>(_mm_movemask_epi8(stops)) & ~spaces, spaces };
#else
    // Assembled byte by byte so that the first byte is the lowest on any machine; compilers make this
    // one load.
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 8; ++i)
        word |= std::uint64_t { static_cast<unsigned char>(text[position + i]) } << (8 * i);
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    auto equal = [&](unsigned char byte) {
        auto other = word ^ (0x0101010101010101ULL * byte);
        return ~(((other & low7) + low7) | other | low7);
    };
    // The high bit set in each byte below 0x21 (among bytes below 0x80).
    auto low = ~((word & low7) + 0x5F5F5F5F5F5F5F5FULL) & high;
    auto stops = (word & high) | low | equal('&') | equal('<') | equal(0x7F);
    auto spaces = equal(' ');
    auto to_bits = [](std::uint64_t marks) {
        std::uint32_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= static_cast<std::uint32_t>((marks >> (8 * i + 7)) & 1) << i;
        return bits;
    };
    auto space_bits = to_bits(spaces);
    return { to_bits(stops) & ~space_bits, space_bits };
#endif
}

bool is_plain_ascii(unsigned char byte)
{
    return byte > 0x20 && byte < 0x7F && byte != '&' && byte != '<';
}

// The first "<" or ">" at or after `position`, or npos; `outside_ascii` tells whether a byte outside
// ASCII came before it.
std::size_t angle_bracket_after(std::string_view text, std::size_t position, bool& outside_ascii)
{
    outside_ascii = false;
#if defined(__SSE2__)
    for (; position + 16 <= text.size(); position += 16) {
        auto bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text.data() + position));
        auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
            _mm_cmpeq_epi8(bytes, _mm_set1_epi8('<')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('>')))));
        auto high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
        if (found != 0) {
            outside_ascii = outside_ascii || (high & ((found & (0 - found)) - 1)) != 0;
            return position + static_cast<std::size_t>(std::countr_zero(found));
        }
        outside_ascii = outside_ascii || high != 0;
    }
#endif
    for (; position < text.size(); ++position) {
        if (text[position] == '<' || text[position] == '>')
            return position;
        outside_ascii = outside_ascii || static_cast<unsigned char>(text[position]) >= 0x80;
    }
    return npos;
}

// Whether `literal` stands in `text` at `position`; compilers make this one or two comparisons of words
// where `literal` is a constant.
bool stands_at(std::string_view text, std::size_t position, std::string_view literal)
{
    return text.size() - position >= literal.size()
        && std::memcmp(text.data() + position, literal.data(), literal.size()) == 0;
}

// Copies the bytes from `read` up to the next "&" (or the end) to `write` and answers how many there
// were. The copy may store up to 16 bytes more than that: the caller's buffer must hold as many bytes
// after `write` as the text holds after `read`. In escaped markup an "&" comes every few bytes, too
// close together for calls to memchr and memcpy to pay.
std::size_t copy_to_ampersand(std::string_view text, std::size_t read, char* write)
{
    auto const start = read;
#if defined(__SSE2__)
    for (; read + 16 <= text.size(); read += 16, write += 16) {
        auto bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text.data() + read));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(write), bytes);
        auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('&'))));
        if (found != 0)
            return read - start + static_cast<std::size_t>(std::countr_zero(found));
    }
#endif
    for (; read < text.size() && text[read] != '&'; ++read)
        *write++ = text[read];
    return read - start;
}

// How many ASCII letters and digits stand at `position`, up to eight (longer names are no tag name the
// pass tells apart), written lower-cased to the start of `letters`.
std::size_t ascii_name_at(std::string_view text, std::size_t position, std::array<char, block_size>& letters)
{
    constexpr std::size_t longest = 8;
#if defined(__SSE2__)
    if (position + block_size <= text.size()) {
        auto bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text.data() + position));
        auto between = [](__m128i bytes, char low, char high) {
            return _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(static_cast<char>(low - 1))),
                _mm_cmplt_epi8(bytes, _mm_set1_epi8(static_cast<char>(high + 1))));
        };
        // Setting the 0x20 bit turns exactly the ASCII letters into "a" to "z"; the bytes outside ASCII
        // stay negative and so below both ranges.
        auto const case_bit = _mm_set1_epi8(0x20);
        auto letter = between(_mm_or_si128(bytes, case_bit), 'a', 'z');
        auto name = _mm_or_si128(letter, between(bytes, '0', '9'));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(letters.data()), _mm_or_si128(bytes, _mm_and_si128(letter, case_bit)));
        auto length = std::countr_one(static_cast<unsigned>(_mm_movemask_epi8(name)));
        return std::min(static_cast<std::size_t>(length), longest);
    }
#endif
    std::size_t length = 0;
    for (; position + length < text.size() && length < longest; ++length) {
        auto byte = static_cast<unsigned char>(text[position + length]);
        if (byte >= 'A' && byte <= 'Z')
            byte = static_cast<unsigned char>(byte - 'A' + 'a');
        else if (!((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')))
            break;
        letters[length] = static_cast<char>(byte);
    }
    return length;
}

// White space or a control character outside the five the pass handles, on which the engine's classes
// and the trim might disagree. Generous on purpose: a false alarm only costs the slow path.
bool is_space_the_classes_may_disagree_on(char32_t c)
{
    if (c < 0x20)
        return c != '\t' && c != '\n' && c != '\r';
    if (c < 0x80)
        return c == 0x7F;
    return (c >= 0x80 && c <= 0x9F) || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200F)
        || (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x2064) || c == 0x3000 || c == 0xFEFF;
}

bool is_valid(std::string_view bytes)
{
    return unicode::first_invalid_utf8(bytes) == npos;
}

// SPACES, the line trim, BLANKS and the final trim, applied as the text is written: a run of spaces
// waits until visible text follows on its line, and line breaks until visible text follows at all.
// The spaces and carriage returns that wait are written at once, after the last visible text, and
// taken back when a line break comes first; the text is cut after its last visible character at the
// end.
class Lines {
public:
    // Writes to `out`, sized at first for as much text as `input`, the text being cleaned, holds.
    Lines(std::string& out, std::string_view input)
        : m_out(out)
        , m_input(input)
    {
        m_out.resize(input.size() + slack);
    }

    // Visible text of the current line.
    void text(std::string_view visible)
    {
        auto* write = begin_text(visible.size());
        std::copy(visible.begin(), visible.end(), write);
        end_text(visible.size());
    }
    // Visible text of the current line as it stands in the input at `position`. Most runs are a few
    // words long, too short for a call to memcpy to pay: where the input holds a whole block after the
    // run, they are copied a block at a time, the bytes past the run to be written over or cut.
    void input_text(std::size_t position, std::size_t length)
    {
        auto* write = begin_text(length);
        auto const* read = m_input.data() + position;
#if defined(__SSE2__)
        if (position + length + block <= m_input.size()) {
            for (std::size_t i = 0; i < length; i += block)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(write + i),
                    _mm_loadu_si128(reinterpret_cast<__m128i const*>(read + i)));
            end_text(length);
            return;
        }
#endif
        std::copy(read, read + length, write);
        end_text(length);
    }
    // Space, tab or no-break space: a run of them is one space, between visible text only.
    void space()
    {
        if (m_started && m_breaks == 0 && (m_size == m_visible || m_out[m_size - 1] != ' '))
            put_waiting(' ');
    }
    // A carriage return is trimmed at the ends of a line and kept inside it.
    void carriage_return()
    {
        if (m_started && m_breaks == 0)
            put_waiting('\r');
    }
    void line_break()
    {
        m_size = m_visible;
        if (m_started)
            ++m_breaks;
    }
    // Cuts the text after its last visible character.
    void finish()
    {
        m_out.resize(m_visible);
    }

private:
    static constexpr std::size_t block = 16;
    static constexpr std::size_t slack = 64;

    // Where visible text of `length` bytes goes, after the line breaks that wait (no spaces wait
    // behind a line break) or the spaces that do.
    char* begin_text(std::size_t length)
    {
        auto* write = room(length + 2);
        if (m_breaks > 0) {
            write[0] = '\n';
            write[1] = '\n';
            auto breaks = m_breaks > 1 ? 2 : 1;
            write += breaks;
            m_size += breaks;
            m_breaks = 0;
        }
        return write;
    }
    void end_text(std::size_t length)
    {
        m_size += length;
        m_visible = m_size;
        m_started = true;
    }
    void put_waiting(char c)
    {
        *room(1) = c;
        ++m_size;
    }
    // Where the next `length` bytes go, with room for a block after them.
    char* room(std::size_t length)
    {
        if (m_out.size() - m_size < length + block)
            m_out.resize(std::max(m_out.size() * 2, m_size + length + slack));
        return m_out.data() + m_size;
    }

    std::string& m_out;
    std::string_view m_input;
    std::size_t m_size = 0; // the bytes written, the spaces that wait among them
    std::size_t m_visible = 0; // the bytes up to the last visible character
    std::size_t m_breaks = 0;
    bool m_started = false;
};

// A letter, digit or "#", or a byte of a character outside ASCII (a decimal digit of another script
// among them): what a reference's name or digits are made of, up to its ";".
bool is_reference_byte(unsigned char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
        || byte == '#' || byte >= 0x80;
}

// The pass checks that the text is valid UTF-8 as it goes: every character outside ASCII in the visible
// text is decoded, and a tag, script or reference holding a byte outside ASCII is checked whole before
// it is judged. The caller makes invalid text valid first and runs the pass again.
class Cleaner {
public:
    Cleaner(std::string_view text, std::string& out)
        : m_text(text)
        , m_lines(out, text)
    { }

    // Cleans the whole text into `out`; false when it needs the steps or is not valid UTF-8.
    bool run()
    {
        auto const text = m_text;
        std::size_t position = 0;
        while (position < text.size()) {
            auto byte = static_cast<unsigned char>(text[position]);
            if (byte == '<') {
                auto tag = tag_at(position);
                if (!tag)
                    return false;
                if (tag->kind == Tag::item) {
                    m_lines.line_break();
                    m_lines.text("\u2022");
                    m_lines.space();
                } else if (tag->kind == Tag::block) {
                    m_lines.line_break();
                }
                position = tag->end;
            } else if (byte == '&') {
                if (!reference(position))
                    return false;
            } else if (auto end = visible_run_end(position); end != position) {
                m_lines.input_text(position, end - position);
                position = end;
            } else if (byte < 0x80) {
                if (!put(byte))
                    return false;
                ++position;
            } else {
                // A character the run refused: invalid, white space or a control character.
                char32_t c = 0;
                auto length = character_at(position, c);
                if (length == 0 || c != 0xA0)
                    return false;
                m_lines.space();
                position += length;
            }
        }
        m_lines.finish();
        return true;
    }

private:
    // What a tag turns into: nothing (TAG, LI_END and whole scripts), a list item's "\n• " or a block's
    // line break; or a script that is not valid UTF-8.
    enum class Tag : std::uint8_t { removed, item, block, invalid };
    struct TagAt {
        Tag kind;
        std::size_t end;
    };

    // The length of the valid character at `position` (a byte outside ASCII) and the character, or 0
    // when the bytes there are not valid UTF-8.
    std::size_t character_at(std::size_t position, char32_t& c) const
    {
        auto end = position;
        c = unicode::decode(m_text, end);
        if (c == 0xFFFD && m_text.substr(position, end - position) != "\xEF\xBF\xBD")
            return 0;
        return end - position;
    }

    // Where the run of visible text from `position` ends: printable ASCII other than "&" and "<", and
    // the valid characters outside ASCII that are neither white space nor doubtful, with single spaces
    // between them (none at either end, as what follows a space is not known to be visible). That is
    // `position` itself when no visible character stands there. The blocks are looked at one after
    // another without waiting on each other's result, so the scan runs at the speed of memory; a
    // character outside ASCII is decoded where the scan meets it, and the last bytes of the text are
    // looked at one by one.
    std::size_t visible_run_end(std::size_t position) const
    {
        auto const text = m_text;
        auto const start = position;
        if (text[position] == ' ')
            return position;
        std::uint32_t space_before = 0; // whether the byte before `position` is a space
        while (position < text.size()) {
            if (position + block_size <= text.size()) {
                auto [stops, spaces] = classify_block(text, position);
                stops |= spaces & ((spaces << 1) | space_before);
                if (stops == 0) {
                    space_before = spaces >> (block_size - 1);
                    position += block_size;
                    continue;
                }
                position += static_cast<std::size_t>(std::countr_zero(stops));
            } else {
                auto byte = static_cast<unsigned char>(text[position]);
                if (is_plain_ascii(byte) || (byte == ' ' && text[position - 1] != ' ')) {
                    ++position;
                    continue;
                }
            }
            // The byte at `position` ends plain ASCII; a visible character outside ASCII goes on.
            auto length = visible_length_at(position);
            if (length == 0)
                break;
            position += length;
            space_before = 0;
        }
        if (position > start && text[position - 1] == ' ')
            --position;
        return position;
    }

    // The length of the visible character at `position` when it is outside ASCII, else 0.
    std::size_t visible_length_at(std::size_t position) const
    {
        auto const lead = static_cast<unsigned char>(m_text[position]);
        if (lead < 0x80)
            return 0;
        // Most letters of European languages take two bytes, and none of U+00C0 to U+07FF is white space
        // or doubtful.
        if (lead >= 0xC3 && lead <= 0xDF && position + 1 < m_text.size()
            && (static_cast<unsigned char>(m_text[position + 1]) & 0xC0) == 0x80)
            return 2;
        char32_t c = 0;
        auto length = character_at(position, c);
        return length == 0 || c == 0xA0 || is_space_the_classes_may_disagree_on(c) ? 0 : length;
    }

    // The tag at `open` (a "<"), or none when the steps must judge it.
    std::optional<TagAt> tag_at(std::size_t open)
    {
        auto const text = m_text;
        auto const after = open + 1 < text.size() ? static_cast<unsigned char>(text[open + 1]) : 0;
        if (m_scripts_possible && (after == 's' || after == 'S' || after == 0xC5)) {
            if (auto script = script_at(open))
                return script->kind == Tag::invalid ? std::nullopt : script;
        }
        // The ">" that closes the tag, with no "<" before it.
        bool outside_ascii = false;
        auto close = angle_bracket_after(text, open + 1, outside_ascii);
        if (close == npos || text[close] == '<' || close == open + 1)
            return std::nullopt;
        if (outside_ascii)
            return tag_outside_ascii(open, close);
        if (auto kind = simple_tag_kind(open, close))
            return TagAt { *kind, close + 1 };
        return general_tag(open, close);
    }

    // A whole script or style at `open`, when one starts and closes there: none otherwise, and none
    // after it either once one has no closing tag.
    std::optional<TagAt> script_at(std::size_t open)
    {
        auto const text = m_text;
        auto name_end = match_caseless(text, open + 1, "script");
        if (name_end == npos)
            name_end = match_caseless(text, open + 1, "style");
        if (name_end == npos || is_word_at(text, name_end))
            return std::nullopt;
        if (auto script = find_script(text, open); script && script->start == open) {
            // Checked whole here, as the pass skips it.
            if (!is_valid(text.substr(open, script->end - open)))
                return TagAt { Tag::invalid, script->end };
            return TagAt { Tag::removed, script->end };
        }
        // No closing tag follows, so no later script can close either.
        m_scripts_possible = false;
        return std::nullopt;
    }

    std::optional<TagAt> tag_outside_ascii(std::size_t open, std::size_t close) const
    {
        if (!is_valid(m_text.substr(open, close - open)))
            return std::nullopt;
        return general_tag(open, close);
    }

    TagAt general_tag(std::size_t open, std::size_t close) const
    {
        // The tag alone, so that no name or white space is read past its ">". Its one "<" is at
        // `open`, so each pattern matches it whole or not at all; LI_END needs the "/" that LI lacks.
        auto tag = m_text.substr(0, close + 1);
        bool const closing = tag[open + 1] == '/';
        if (closing && list_item_end_at(tag, open) != npos)
            return TagAt { Tag::removed, close + 1 };
        if (!closing && list_item_name_end(tag, open + 1) != npos)
            return TagAt { Tag::item, close + 1 };
        if (block_name_end(tag, open + 1) != npos)
            return TagAt { Tag::block, close + 1 };
        return TagAt { Tag::removed, close + 1 };
    }

    // What the tag from `open` to `close` (its ">") turns into, told without the general scans when its
    // name is ASCII letters and digits after "<" or "</", ended by ASCII that is no word character:
    // then "(?i)" is plain ASCII case and the name's end is a word boundary, so each pattern fits just
    // when the whole name is its own. None for other tags.
    std::optional<Tag> simple_tag_kind(std::size_t open, std::size_t close) const
    {
        auto const text = m_text;
        bool const closing = text[open + 1] == '/';
        auto const start = open + 1 + (closing ? 1 : 0);
        std::array<char, block_size> letters {};
        auto const end = start + ascii_name_at(text, start, letters);
        auto const ender = static_cast<unsigned char>(text[end]);
        if (ender >= 0x80 || is_ascii_word(ender))
            return std::nullopt;
        std::string_view const name(letters.data(), end - start);
        if (name == "li") {
            if (!closing)
                return Tag::item;
            // LI_END when only white space stands between the name and the ">", else a plain tag.
            auto position = end;
            while (position < close
                && (text[position] == ' ' || (text[position] >= '\t' && text[position] <= '\r')))
                ++position;
            if (position < close && static_cast<unsigned char>(text[position]) >= 0x80)
                return std::nullopt;
            return Tag::removed;
        }
        bool const heading = name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
        if (heading || name == "p" || name == "div" || name == "br" || name == "ul" || name == "ol"
            || name == "tr" || name == "section" || name == "article")
            return Tag::block;
        return Tag::removed;
    }

    // The reference or literal "&" at `position`, which moves past it.
    bool reference(std::size_t& position)
    {
        auto const text = m_text;
        // The references of the table end in ";", where the look below for a name or digits that run
        // on into a tag stops too.
        if (auto const* named = named_reference_at(text, position)) {
            // A plain space, "<", ">", a quote, an apostrophe, or a mark outside ASCII.
            if (named->character == " ")
                m_lines.space();
            else
                m_lines.text(named->character);
            position += named->reference.size();
            return true;
        }
        auto reach = position + 1;
        bool outside_ascii = false;
        while (reach < text.size() && is_reference_byte(static_cast<unsigned char>(text[reach]))) {
            outside_ascii = outside_ascii || static_cast<unsigned char>(text[reach]) >= 0x80;
            ++reach;
        }
        if (outside_ascii && !is_valid(text.substr(position, reach - position)))
            return false;
        if (reach < text.size() && text[reach] == '<') {
            auto tag = tag_at(reach);
            if (!tag || tag->kind == Tag::removed)
                return false;
        }
        std::size_t end = position + 1;
        if (auto numeric = numeric_reference_at(text, position)) {
            if (!numeric->character)
                return false;
            auto c = *numeric->character;
            if (c == '&' || c == 'a' || c == 'm' || c == 'p' || c == ';' || !put(c))
                return false;
            end = numeric->end;
        } else {
            // A literal "&", or the "&amp;" that the last replacement turns into one.
            m_lines.text("&");
            if (text.substr(position, 5) == "&amp;")
                end = position + 5;
        }
        position = end;
        return true;
    }

    // One character of the decoded text; false for a character left to the steps.
    bool put(char32_t c)
    {
        if (c == ' ' || c == '\t' || c == 0xA0)
            m_lines.space();
        else if (c == '\n')
            m_lines.line_break();
        else if (c == '\r')
            m_lines.carriage_return();
        else if (is_space_the_classes_may_disagree_on(c))
            return false;
        else {
            m_scratch.clear();
            unicode::encode(c, m_scratch);
            m_lines.text(m_scratch);
        }
        return true;
    }

    std::string_view m_text;
    Lines m_lines;
    std::string m_scratch;
    bool m_scripts_possible = true;
};

// decode_references and decode_ampersands in one pass, where that gives what the two give: false when a
// numeric reference makes one of the characters of "&amp;" or names no character, either of which can
// bring together an "&amp;" that only the second pass would see.
//
// No reference decodes to more bytes than it is written with (a numeric one needs six to name a
// character of two bytes, seven for three, eight for four), so the decoded text fits in the input's
// size and its write position never passes the read position: the plain bytes can be copied a whole
// block at a time into a buffer of that size, and the buffer is cut to the decoded size at the end.
bool decode_in_one_pass(std::string_view text, std::string& out)
{
    out.assign(text.size(), '\0');
    char* const begin = out.data();
    char* write = begin;
    auto put = [&](std::string_view bytes) {
        std::copy(bytes.begin(), bytes.end(), write);
        write += bytes.size();
    };
    std::size_t read = 0;
    while (read < text.size()) {
        auto plain = copy_to_ampersand(text, read, write);
        read += plain;
        write += plain;
        if (read == text.size())
            break;
        // The "&lt;", "&gt;" and "&amp;" of escaped markup first, then the rest of the table, the
        // numeric references and a literal "&".
        if (stands_at(text, read, "&lt;") || stands_at(text, read, "&gt;")) {
            *write++ = text[read + 1] == 'l' ? '<' : '>';
            read += 4;
        } else if (stands_at(text, read, "&amp;")) {
            *write++ = '&';
            read += 5;
        } else if (auto const* named = named_reference_at(text, read)) {
            put(named->character);
            read += named->reference.size();
        } else if (auto numeric = numeric_reference_at(text, read)) {
            if (!numeric->character)
                return false;
            auto c = *numeric->character;
            if (c == '&' || c == 'a' || c == 'm' || c == 'p' || c == ';')
                return false;
            std::string character;
            unicode::encode(c, character);
            put(character);
            read = numeric->end;
        } else {
            *write++ = '&';
            ++read;
        }
    }
    out.resize(static_cast<std::size_t>(write - begin));
    return true;
}

} // namespace fused

} // namespace

// html_to_text in one pass over valid UTF-8; none when the input needs the step-by-step path.
std::optional<std::string> html_to_text_fused(std::string_view html)
{
    std::string text;
    if (!fused::Cleaner(html, text).run())
        return std::nullopt;
    return text;
}

bool decode_in_one_pass(std::string_view text, std::string& out)
{
    return fused::decode_in_one_pass(text, out);
}

} // namespace kestrune_sources::text::detail
