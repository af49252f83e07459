/*
 * Reads JSON text into a tree of `Node`s, converts that tree to and from the in-memory JSON
 * values, and decodes nodes into C++ types. Text goes through `parse_node`, which checks size and
 * UTF-8 before the recursive parser runs; the plain parse functions then turn the tree into a
 * value and drop its offsets. The decoders work on the nodes themselves, with a `Reader` that
 * turns a node's offsets into a line and column for each error. Nesting is limited both when
 * parsing and when building nodes from values, since both recurse.
 */
#include <kestrune_core/json.hpp>

#include <kestrune_core/ascii.hpp>
#include <kestrune_core/unicode.hpp>

#include <charconv>
#include <cmath>
#include <limits>

namespace kestrune_core::json {

namespace {

// A recursive-descent parser that keeps repeated keys and the byte offsets of every value. Its texts
// follow the reading kit's wording ("EOF while parsing a value", "expected `,` or `}`", ...).
class Parser {
public:
    // The parser only views the text, which must outlive it. The nodes it returns own their
    // strings and do not refer back to it.
    Parser(std::string_view text, LoneSurrogate lone)
        : m_text(text)
        , m_lone(lone)
    { }

    Result<Node> parse_document()
    {
        // Checked once up front, so that `parse_string` can copy non-ASCII bytes without decoding
        // them. The position is moved to the bad byte because `error_here` reports from it.
        if (auto invalid = unicode::first_invalid_utf8(m_text); invalid != std::string_view::npos) {
            m_position = invalid;
            return tl::unexpected(error_here("invalid unicode code point"));
        }
        skip_white_space();
        auto node = TRY(parse_value());
        skip_white_space();
        if (m_position != m_text.size())
            return tl::unexpected(error_here("trailing characters"));
        return node;
    }

private:
    bool at_end() const { return m_position >= m_text.size(); }
    // Callers must rule out the end of the text first, as this reads without a check.
    char peek() const { return m_text[m_position]; }

    void skip_white_space()
    {
        while (!at_end()) {
            char c = peek();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                break;
            ++m_position;
        }
    }

    // A failure at the character about to be read (or at the end of the text).
    Error error_here(std::string_view message) const
    {
        // The text's end is reported differently from a character within it; `Reader::at_offset`
        // tells the two apart.
        return Reader { m_text }.at_offset(m_position, message);
    }

    // Expects white space to be skipped already, and leaves the position just past the value.
    // `start` is the value's first byte and `end` the one after its last, so `true` in `[true]`
    // spans 1 to 5.
    Result<Node> parse_value()
    {
        if (at_end())
            return tl::unexpected(error_here("EOF while parsing a value"));
        Node node;
        // The casts to 32 bits lose nothing, because `parse_node` refuses longer texts.
        node.start = static_cast<std::uint32_t>(m_position);
        switch (peek()) {
        case 'n':
            TRY(parse_literal("null"));
            node.kind = Node::Kind::Null;
            break;
        case 't':
            TRY(parse_literal("true"));
            node.kind = Node::Kind::Boolean;
            node.boolean = true;
            break;
        case 'f':
            TRY(parse_literal("false"));
            node.kind = Node::Kind::Boolean;
            break;
        case '"':
            node.kind = Node::Kind::String;
            node.string = TRY(parse_string());
            break;
        case '[':
            TRY(parse_array(node));
            break;
        case '{':
            TRY(parse_object(node));
            break;
        default:
            // Numbers have eleven possible first characters, so they are recognized here instead
            // of by a case each.
            if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
                TRY(parse_number(node));
                break;
            }
            return tl::unexpected(error_here("expected value"));
        }
        node.end = static_cast<std::uint32_t>(m_position);
        return node;
    }

    // Stops at the first character that differs, so "nulx" is reported at the x. What follows the
    // literal is left to the caller: "nullx" fails as trailing characters.
    Result<void> parse_literal(std::string_view literal)
    {
        for (char c : literal) {
            if (at_end())
                return tl::unexpected(error_here("EOF while parsing a value"));
            if (peek() != c)
                return tl::unexpected(error_here("expected ident"));
            ++m_position;
        }
        return {};
    }

    // Called before the bracket is consumed, so the error points at the bracket that went too
    // deep. Each successful return of the array and object parsers lowers the depth again; a
    // failure need not, because it ends the whole parse.
    Result<void> enter()
    {
        if (++m_depth > max_depth)
            return tl::unexpected(error_here("recursion limit exceeded"));
        return {};
    }

    Result<void> parse_array(Node& node)
    {
        node.kind = Node::Kind::Array;
        TRY(enter());
        ++m_position;
        skip_white_space();
        // The empty array is settled before the loop, which requires a value first and would
        // refuse the closing bracket.
        if (!at_end() && peek() == ']') {
            ++m_position;
            --m_depth;
            return {};
        }
        for (;;) {
            skip_white_space();
            node.items.push_back(TRY(parse_value()));
            skip_white_space();
            if (at_end())
                return tl::unexpected(error_here("EOF while parsing a list"));
            if (peek() == ']') {
                ++m_position;
                break;
            }
            if (peek() != ',')
                return tl::unexpected(error_here("expected `,` or `]`"));
            ++m_position;
            skip_white_space();
            // Looked for here so that `[1,]` is called a trailing comma; the next `parse_value`
            // would only say that it expected a value.
            if (!at_end() && peek() == ']')
                return tl::unexpected(error_here("trailing comma"));
        }
        --m_depth;
        return {};
    }

    // Members are kept in text order and a repeated key adds another member, which leaves it to
    // the reader of the node to decide what a repeat means.
    Result<void> parse_object(Node& node)
    {
        node.kind = Node::Kind::Object;
        TRY(enter());
        ++m_position;
        skip_white_space();
        if (!at_end() && peek() == '}') {
            ++m_position;
            --m_depth;
            return {};
        }
        for (;;) {
            skip_white_space();
            if (at_end())
                return tl::unexpected(error_here("EOF while parsing an object"));
            if (peek() != '"')
                return tl::unexpected(error_here("key must be a string"));
            Node::Member member;
            member.key = TRY(parse_string());
            // One past the key's closing quote, kept for errors that concern the key and not its
            // value.
            member.key_end = static_cast<std::uint32_t>(m_position);
            skip_white_space();
            if (at_end())
                return tl::unexpected(error_here("EOF while parsing an object"));
            if (peek() != ':')
                return tl::unexpected(error_here("expected `:`"));
            ++m_position;
            skip_white_space();
            // A missing value needs no check here: `parse_value` itself reports the end of the
            // text or an unexpected character.
            member.value = TRY(parse_value());
            node.members.push_back(std::move(member));
            skip_white_space();
            if (at_end())
                return tl::unexpected(error_here("EOF while parsing an object"));
            if (peek() == '}') {
                ++m_position;
                break;
            }
            if (peek() != ',')
                return tl::unexpected(error_here("expected `,` or `}`"));
            ++m_position;
            skip_white_space();
            if (!at_end() && peek() == '}')
                return tl::unexpected(error_here("trailing comma"));
        }
        --m_depth;
        return {};
    }

    Result<unsigned> parse_hex_escape()
    {
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end())
                return tl::unexpected(error_here("EOF while parsing a string"));
            char c = peek();
            int digit = ascii::hex_value(c);
            if (digit < 0)
                return tl::unexpected(error_here("invalid escape"));
            value = value * 16 + static_cast<unsigned>(digit);
            ++m_position;
        }
        return value;
    }

    // Starts on the opening quote and ends past the closing one, returning the text with its
    // escapes resolved. Each turn of the loop copies a run of plain ASCII, then handles the one
    // thing that stopped it: a quote, a control character, non-ASCII bytes or an escape.
    Result<std::string> parse_string()
    {
        ++m_position; // the opening quote
        std::string out;
        for (;;) {
            auto run_start = m_position;
            while (!at_end()) {
                // The byte is made unsigned so that the comparisons with 0x20 and 0x80 hold where
                // `char` is signed.
                auto c = static_cast<unsigned char>(peek());
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
                    break;
                ++m_position;
            }
            out.append(m_text.substr(run_start, m_position - run_start));
            if (at_end())
                return tl::unexpected(error_here("EOF while parsing a string"));
            auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++m_position;
                return out;
            }
            if (c < 0x20)
                return tl::unexpected(
                    error_here("control character (\\u0000-\\u001F) found while parsing a string"));
            if (c >= 0x80) {
                // The whole text was checked to be UTF-8 before parsing began.
                auto run = m_position;
                // Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so the run cannot
                // end inside a character.
                while (!at_end() && static_cast<unsigned char>(peek()) >= 0x80)
                    ++m_position;
                out.append(m_text.substr(run, m_position - run));
                continue;
            }
            // An escape.
            ++m_position;
            if (at_end())
                return tl::unexpected(error_here("EOF while parsing a string"));
            char escape = peek();
            ++m_position;
            switch (escape) {
            case '"':
                out.push_back('"');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '/':
                out.push_back('/');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            // Code points above U+FFFF are written as two escapes, a leading half (D800 to DBFF)
            // and then a trailing half (DC00 to DFFF). A half without its partner is an error or
            // becomes the replacement character, as `m_lone` says.
            case 'u': {
                auto unit = TRY(parse_hex_escape());
                char32_t code_point = unit;
                bool const replace = m_lone == LoneSurrogate::replaced;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    // Remembered because the next escape must be read to learn whether it is the
                    // other half, and given back if it is not.
                    auto const after_leading = m_position;
                    std::optional<unsigned> low;
                    if (m_position + 1 < m_text.size() && m_text[m_position] == '\\'
                        && m_text[m_position + 1] == 'u') {
                        m_position += 2;
                        low = TRY(parse_hex_escape());
                    }
                    if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                        // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                        // 0x200 = 0x1F600.
                        code_point = 0x10000 + ((unit - 0xD800) << 10) + (*low - 0xDC00);
                    } else if (replace) {
                        // The escape after the lone half, if any, reads on its own.
                        m_position = after_leading;
                        code_point = unicode::replacement_character;
                    } else {
                        return tl::unexpected(error_here("lone leading surrogate in hex escape"));
                    }
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    // A trailing half met here has no leading half before it, since a proper pair
                    // is consumed together above.
                    if (!replace)
                        return tl::unexpected(error_here("invalid unicode code point"));
                    code_point = unicode::replacement_character;
                }
                unicode::encode(code_point, out);
                break;
            }
            default:
                // Steps back onto the character after the backslash, so that the error points at
                // it.
                --m_position;
                return tl::unexpected(error_here("invalid escape"));
            }
        }
    }

    // Walks the JSON number grammar first and converts afterwards, because `from_chars` alone
    // would accept forms that JSON forbids, such as "01". The result is an Integer, an Unsigned or
    // a Double, and any fraction or exponent makes it a Double: "1.0" and "1e2" are not integers
    // here.
    Result<void> parse_number(Node& node)
    {
        auto start = m_position;
        bool negative = peek() == '-';
        if (negative)
            ++m_position;
        // Skips a run of digits and answers how many there were; zero marks a place where the
        // grammar requires at least one.
        auto digits = [&] {
            std::size_t count = 0;
            while (!at_end() && peek() >= '0' && peek() <= '9') {
                ++m_position;
                ++count;
            }
            return count;
        };
        if (at_end())
            return tl::unexpected(error_here("EOF while parsing a value"));
        // A leading zero must stand alone: "0" and "0.5" pass, "01" is refused at the 1.
        if (peek() == '0') {
            ++m_position;
            if (!at_end() && peek() >= '0' && peek() <= '9')
                return tl::unexpected(error_here("invalid number"));
        } else if (digits() == 0) {
            return tl::unexpected(error_here("invalid number"));
        }
        bool integral = true;
        if (!at_end() && peek() == '.') {
            integral = false;
            ++m_position;
            if (digits() == 0)
                return tl::unexpected(error_here(at_end() ? "EOF while parsing a value" : "invalid number"));
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            integral = false;
            ++m_position;
            if (!at_end() && (peek() == '+' || peek() == '-'))
                ++m_position;
            if (digits() == 0)
                return tl::unexpected(error_here(at_end() ? "EOF while parsing a value" : "invalid number"));
        }
        auto text = m_text.substr(start, m_position - start);
        if (integral) {
            if (negative) {
                std::int64_t value = 0;
                auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
                if (error == std::errc {} && end == text.data() + text.size()) {
                    node.kind = Node::Kind::Integer;
                    node.integer = value;
                    return {};
                }
            } else {
                std::uint64_t value = 0;
                auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
                if (error == std::errc {} && end == text.data() + text.size()) {
                    // Unsigned is used only for values above the signed maximum, so
                    // 9223372036854775807 is an Integer and 9223372036854775808 an Unsigned. The
                    // integer decoders rely on this split.
                    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                        node.kind = Node::Kind::Integer;
                        node.integer = static_cast<std::int64_t>(value);
                    } else {
                        node.kind = Node::Kind::Unsigned;
                        node.unsigned_integer = value;
                    }
                    return {};
                }
            }
            // Integers beyond 64 bits are read as doubles.
        }
        double value = 0;
        // `from_chars` ignores the locale, so the decimal separator is a point wherever the
        // program runs. It reports too large and too small with the same error code and leaves
        // `value` untouched, which is why the text itself is examined next.
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc::result_out_of_range) {
            // Underflow reads as zero; overflow is refused.
            bool overflow = false;
            for (char c : text) {
                if (c == 'e' || c == 'E')
                    break;
                if (c >= '1' && c <= '9') {
                    overflow = true;
                    break;
                }
            }
            auto exponent = text.find_first_of("eE");
            if (exponent != std::string_view::npos && exponent + 1 < text.size() && text[exponent + 1] == '-')
                overflow = false;
            if (overflow)
                return tl::unexpected(error_here("number out of range"));
            // The sign survives on zero: "-1e-400" reads as -0.0.
            value = negative ? -0.0 : 0.0;
        } else if (error != std::errc {} || end != text.data() + text.size() || !std::isfinite(value)) {
            return tl::unexpected(error_here("number out of range"));
        }
        node.kind = Node::Kind::Double;
        node.number = value;
        return {};
    }

    std::string_view m_text;
    LoneSurrogate m_lone;
    // Byte offset of the next character to read, and the place any error is reported at, so it
    // must be set before `error_here` is called.
    std::size_t m_position = 0;
    // Arrays and objects open at the moment, compared with `max_depth` in `enter`.
    std::size_t m_depth = 0;
};

// `depth` counts the arrays and objects around `value`; the same limit as the parser's applies, so that a
// value built in memory (not read from text) cannot exhaust the stack either.
template<class Value> Result<Node> node_from(Value const& value, std::size_t depth = 0)
{
    Node node;
    // `depth` is this call's own copy, so raising it affects the children only and siblings start
    // from the same count.
    if ((value.is_array() || value.is_object()) && ++depth > max_depth)
        return fail("recursion limit exceeded");
    switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
        node.kind = Node::Kind::Null;
        break;
    case nlohmann::json::value_t::boolean:
        node.kind = Node::Kind::Boolean;
        node.boolean = value.template get<bool>();
        break;
    case nlohmann::json::value_t::number_integer:
        node.kind = Node::Kind::Integer;
        node.integer = value.template get<std::int64_t>();
        break;
    case nlohmann::json::value_t::number_unsigned: {
        auto number = value.template get<std::uint64_t>();
        // Follows the parser's split between Integer and Unsigned, so that a number decodes alike
        // whether it was read from text or built in memory.
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            node.kind = Node::Kind::Integer;
            node.integer = static_cast<std::int64_t>(number);
        } else {
            node.kind = Node::Kind::Unsigned;
            node.unsigned_integer = number;
        }
        break;
    }
    case nlohmann::json::value_t::number_float:
        node.kind = Node::Kind::Double;
        node.number = value.template get<double>();
        break;
    case nlohmann::json::value_t::string:
        node.kind = Node::Kind::String;
        node.string = value.template get_ref<std::string const&>();
        break;
    case nlohmann::json::value_t::array:
        node.kind = Node::Kind::Array;
        node.items.reserve(value.size());
        for (auto const& item : value)
            node.items.push_back(TRY(node_from(item, depth)));
        break;
    case nlohmann::json::value_t::object:
        node.kind = Node::Kind::Object;
        node.members.reserve(value.size());
        // The zero stands for the key's end: a value built in memory has no text to point into.
        for (auto it = value.begin(); it != value.end(); ++it)
            node.members.push_back(Node::Member { it.key(), 0, TRY(node_from(it.value(), depth)) });
        break;
    // JSON has no binary type, so the bytes become an array of integers: 0x01 0xFF is written as
    // [1, 255].
    case nlohmann::json::value_t::binary:
        node.kind = Node::Kind::Array;
        for (auto byte : value.get_binary()) {
            Node item;
            item.kind = Node::Kind::Integer;
            item.integer = byte;
            node.items.push_back(std::move(item));
        }
        break;
    }
    return node;
}

// Recurses without a depth check of its own; trees from the parser or `node_from` are already
// within `max_depth`.
template<class Value> Value value_from(Node const& node)
{
    switch (node.kind) {
    case Node::Kind::Null:
        return nullptr;
    case Node::Kind::Boolean:
        return node.boolean;
    case Node::Kind::Integer:
        return node.integer;
    case Node::Kind::Unsigned:
        return node.unsigned_integer;
    case Node::Kind::Double:
        return node.number;
    case Node::Kind::String:
        return node.string;
    case Node::Kind::Array: {
        auto array = Value::array();
        for (auto const& item : node.items)
            array.push_back(value_from<Value>(item));
        return array;
    }
    case Node::Kind::Object: {
        auto object = Value::object();
        // Assigning by key lets the last of several equal keys win: `{"a":1,"a":2}` becomes
        // `{"a":2}`. Code that must notice the repeat has to work on the node.
        for (auto const& member : node.members)
            object[member.key] = value_from<Value>(member.value);
        return object;
    }
    }
    return nullptr;
}

// Quotes a string for an error message, which keeps the message on one line whatever the input
// holds. Bytes of non-ASCII characters pass through unchanged.
std::string debug_quoted(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
            else
                out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

// Words the choices to follow "expected" in a message: two give "`a` or `b`", three give "one of
// `a`, `b`, `c`".
std::string one_of(std::span<std::string_view const> words)
{
    switch (words.size()) {
    case 0:
        return "there are no variants";
    case 1:
        return fmt::format("`{}`", words[0]);
    case 2:
        return fmt::format("`{}` or `{}`", words[0], words[1]);
    default: {
        std::string out = "one of ";
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (i > 0)
                out += ", ";
            out += fmt::format("`{}`", words[i]);
        }
        return out;
    }
    }
}

} // namespace

Result<Node> parse_node(std::string_view text, LoneSurrogate lone)
{
    // Nodes store offsets in 32 bits, and a node's end may equal the text's size, so the size
    // itself must fit too.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max())
        return fail("JSON text too large");
    return Parser { text, lone }.parse_document();
}

// The offsets are lost here, so a caller that wants errors with positions while decoding should
// keep the node from `parse_node` instead.
Result<Json> parse(std::string_view text)
{
    return value_from<Json>(TRY(parse_node(text)));
}

Result<OrderedJson> parse_ordered(std::string_view text)
{
    return value_from<OrderedJson>(TRY(parse_node(text)));
}

Result<Json> parse_lossy(std::string_view bytes)
{
    // Replacement happens in two places: bytes before parsing, as the parser refuses invalid
    // UTF-8, and lone surrogate escapes during it. Broken JSON syntax still fails.
    return value_from<Json>(TRY(parse_node(unicode::lossy_utf8(bytes), LoneSurrogate::replaced)));
}

// Fails only when the value is nested too deeply. The nodes get no offsets, as there is no source
// text.
Result<Node> to_node(Json const& value)
{
    return node_from(value);
}

Result<Node> to_node(OrderedJson const& value)
{
    return node_from(value);
}

OrderedJson to_ordered(Node const& node)
{
    return value_from<OrderedJson>(node);
}

std::string dump(OrderedJson const& value)
{
    // An indent of -1 writes everything on one line, and non-ASCII text is left unescaped. The
    // replace handler matters because the library's default throws on a string that is not valid
    // UTF-8.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dump(Json const& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dump_pretty(OrderedJson const& value)
{
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string format_double(double value)
{
    // The JSON writer keeps a fraction on whole numbers, so 1.0 gives "1.0" and stays distinct
    // from the integer 1. A value that is not finite gives "null".
    return OrderedJson(value).dump();
}

// Names what was found, for the first half of an "invalid type" or "invalid value" message.
// Scalars show their value; arrays and objects show only their kind, so a message does not grow
// with their contents.
std::string describe(Node const& node)
{
    switch (node.kind) {
    case Node::Kind::Null:
        return "null";
    case Node::Kind::Boolean:
        return node.boolean ? "boolean `true`" : "boolean `false`";
    case Node::Kind::Integer:
        return fmt::format("integer `{}`", node.integer);
    case Node::Kind::Unsigned:
        return fmt::format("integer `{}`", node.unsigned_integer);
    case Node::Kind::Double:
        return fmt::format("floating point `{}`", format_double(node.number));
    case Node::Kind::String:
        return fmt::format("string {}", debug_quoted(node.string));
    case Node::Kind::Array:
        return "sequence";
    case Node::Kind::Object:
        return "map";
    }
    return "value";
}

namespace {

// `line` counts from 1, but `column` is the number of bytes before the place, so a caller pointing
// at a character adds one. Bytes are counted, not characters.
struct Position {
    std::size_t line;
    std::size_t column;
};

// Line of the byte at `index`, and how many bytes of that line come before it.
Position position_of(std::string_view text, std::size_t index)
{
    auto head = text.substr(0, index);
    auto last_newline = head.rfind('\n');
    std::size_t start_of_line = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    std::size_t line = 1;
    for (std::size_t i = 0; i < start_of_line; ++i)
        line += text[i] == '\n';
    return { line, index - start_of_line };
}

} // namespace

Error Reader::at_offset(std::size_t offset, std::string_view message) const
{
    if (!m_has_positions)
        return Error { std::string { message } };
    if (offset >= m_text.size())
        return with_position(m_text.size(), std::string { message });
    auto position = position_of(m_text, offset);
    return Error { fmt::format("{} at line {} column {}", message, position.line, position.column + 1) };
}

// Made for offsets one past the thing meant: the count of bytes before such an offset is the
// 1-based column of the last byte. For `true` in `[true]` the end is 5, and column 5 is its e.
Error Reader::with_position(std::size_t index, std::string message) const
{
    if (!m_has_positions)
        return Error { std::move(message) };
    // Clamped so that an offset past the text reports the text's end.
    auto position = position_of(m_text, std::min(index, m_text.size()));
    return Error { fmt::format("{} at line {} column {}", message, position.line, position.column) };
}

Error Reader::at(Node const& node, std::string message) const
{
    return with_position(node.end, std::move(message));
}

// Points at the key's closing quote, where `at` would point at the end of a value.
Error Reader::after_key(Node::Member const& member, std::string message) const
{
    return with_position(member.key_end, std::move(message));
}

Error Reader::at_end(Node const& node, std::string message) const
{
    return with_position(node.end, std::move(message));
}

Error Reader::trailing(Node const& extra) const
{
    // One is added because `with_position` names the byte before its index: in `[1, 2]` an extra 2
    // starts at 4 and is reported at column 5.
    return with_position(extra.start + 1, "trailing characters");
}

// For a value of the wrong kind, such as a string where a boolean belongs; `invalid_value` is for
// the right kind with content that cannot be taken.
Error Reader::invalid_type(Node const& node, std::string_view expected) const
{
    return at(node, fmt::format("invalid type: {}, expected {}", describe(node), expected));
}

Error Reader::invalid_value(Node const& node, std::string_view expected) const
{
    return at(node, fmt::format("invalid value: {}, expected {}", describe(node), expected));
}

Error Reader::invalid_length(Node const& node, std::size_t length, std::string_view expected) const
{
    // The caller supplies the length, since what counts as an element depends on what it was
    // decoding.
    return at_end(node, fmt::format("invalid length {}, expected {}", length, expected));
}

// Accepts a bare string or an object whose single key is the word and whose value is null, so
// "word" and `{"word": null}` mean the same. The answer is an index into `words`; callers that
// cast it to an enum, as the decoder of `followup::Action` does, need the words in the enum's
// order.
Result<std::size_t> decode_variant(
    Reader const& reader, Node const& node, std::span<std::string_view const> words)
{
    auto find = [&](std::string const& word, Node const& where) -> Result<std::size_t> {
        for (std::size_t i = 0; i < words.size(); ++i) {
            // The match is exact, including case, and an unknown word is answered with the full
            // list of choices.
            if (words[i] == word)
                return i;
        }
        return tl::unexpected(
            reader.at(where, fmt::format("unknown variant `{}`, expected {}", word, one_of(words))));
    };
    if (node.is_string())
        return find(node.string, node);
    if (node.is_object()) {
        if (node.members.size() != 1)
            return tl::unexpected(reader.invalid_value(node, "map with a single key"));
        auto const& member = node.members.front();
        // A key is not a node, so one is made that ends where the key does, which places an
        // unknown-variant error at the key.
        Node key_node;
        key_node.kind = Node::Kind::String;
        key_node.start = key_node.end = member.key_end;
        auto index = TRY(find(member.key, key_node));
        if (!member.value.is_null())
            return tl::unexpected(reader.invalid_type(member.value, "unit"));
        return index;
    }
    return tl::unexpected(reader.invalid_type(node, "string or map"));
}

Result<std::string> Decode<std::string>::decode(Reader const& reader, Node const& node)
{
    // Nothing is converted: a number or boolean is refused, not turned into text.
    if (!node.is_string())
        return tl::unexpected(reader.invalid_type(node, "a string"));
    return node.string;
}

Result<bool> Decode<bool>::decode(Reader const& reader, Node const& node)
{
    // Only `true` and `false` count; 0, 1 and the string "true" are refused.
    if (node.kind != Node::Kind::Boolean)
        return tl::unexpected(reader.invalid_type(node, "a boolean"));
    return node.boolean;
}

// Whole numbers are accepted, as JSON writers often drop the fraction. Integers beyond 2^53 may be
// rounded to the nearest double.
Result<double> Decode<double>::decode(Reader const& reader, Node const& node)
{
    switch (node.kind) {
    case Node::Kind::Integer:
        return static_cast<double>(node.integer);
    case Node::Kind::Unsigned:
        return static_cast<double>(node.unsigned_integer);
    case Node::Kind::Double:
        return node.number;
    default:
        return tl::unexpected(reader.invalid_type(node, "f64"));
    }
}

Result<std::int64_t> Decode<std::int64_t>::decode(Reader const& reader, Node const& node)
{
    switch (node.kind) {
    case Node::Kind::Integer:
        return node.integer;
    // Unsigned holds only numbers above the signed maximum, so the kind is right and the size is
    // not. A Double is a type error even when whole, such as 1.0.
    case Node::Kind::Unsigned:
        return tl::unexpected(reader.invalid_value(node, "i64"));
    default:
        return tl::unexpected(reader.invalid_type(node, "i64"));
    }
}

Result<std::uint32_t> Decode<std::uint32_t>::decode(Reader const& reader, Node const& node)
{
    switch (node.kind) {
    case Node::Kind::Integer:
        // Both bounds are compared before the cast, which would otherwise wrap: 4294967295 passes,
        // 4294967296 and -1 are refused.
        if (node.integer < 0 || node.integer > std::numeric_limits<std::uint32_t>::max())
            return tl::unexpected(reader.invalid_value(node, "u32"));
        return static_cast<std::uint32_t>(node.integer);
    case Node::Kind::Unsigned:
        return tl::unexpected(reader.invalid_value(node, "u32"));
    default:
        return tl::unexpected(reader.invalid_type(node, "u32"));
    }
}

Result<std::uint64_t> Decode<std::uint64_t>::decode(Reader const& reader, Node const& node)
{
    switch (node.kind) {
    case Node::Kind::Integer:
        // Integer carries every negative number, so this is the only sign check needed; Unsigned
        // values fit as they are.
        if (node.integer < 0)
            return tl::unexpected(reader.invalid_value(node, "u64"));
        return static_cast<std::uint64_t>(node.integer);
    case Node::Kind::Unsigned:
        return node.unsigned_integer;
    default:
        return tl::unexpected(reader.invalid_type(node, "u64"));
    }
}

Result<Json> Decode<Json>::decode(Reader const&, Node const& node)
{
    // Any node is acceptable, so this cannot fail and needs no reader. Repeated keys collapse to
    // the last one here.
    return value_from<Json>(node);
}

Result<Timestamp> Decode<Timestamp>::decode(Reader const& reader, Node const& node)
{
    if (!node.is_string())
        return tl::unexpected(reader.invalid_type(node, "an RFC 3339 time stamp"));
    // A string that does not parse is an invalid value, while anything but a string is an invalid
    // type, so the message tells the two mistakes apart.
    auto stamp = Timestamp::parse_rfc3339(node.string);
    if (!stamp)
        return tl::unexpected(reader.invalid_value(node, "an RFC 3339 time stamp"));
    return *stamp;
}

OrderedJson Encode<Json>::encode(Json const& value)
{
    // Every value this program holds was read within the nesting limit; one deeper is written as null
    // rather than recursing without bound.
    auto node = to_node(value);
    // Going through a node gives one conversion path for both value types, and it is `node_from`
    // that notices excessive depth.
    return node ? to_ordered(*node) : OrderedJson(nullptr);
}

} // namespace kestrune_core::json
