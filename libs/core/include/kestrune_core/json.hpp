#pragma once

// The strict JSON reading kit and the writers every record uses.
//
// Reading follows one set of rules for every record: keys match field names exactly; a key that names
// no field is skipped; a field given twice fails with "duplicate field `{}`"; an absent field takes its
// default or fails with "missing field `{}`"; `null` is accepted only by optional fields; a wrong type
// fails with "invalid type: {}, expected {}". A record may also arrive as an array of its field values in
// declaration order. Reading from text appends " at line {} column {}" to a failure; reading an
// in-memory value carries no position.
//
// To make a record readable and writable, specialise `Record`:
//
//     template<> struct json::Record<Language> {
//         static constexpr std::string_view name = "Language";
//         static constexpr bool defaults = true; // every absent field takes its default
//         static constexpr auto fields = std::tuple { field("name", &Language::name), field("level",
//         &Language::level) };
//     };
//
// Writers emit every field in declaration order, absent optional values as `null`, doubles in their
// shortest round-trip form with ".0" kept for whole numbers and `null` when not finite.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <kestrune_core/result.hpp>
#include <kestrune_core/timestamp.hpp>

namespace kestrune_core::json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Nesting deeper than this fails the parse ("recursion limit exceeded"), so hostile input cannot
// exhaust the stack.
inline constexpr std::size_t max_depth = 128;

// A parsed JSON value that keeps what a strict reader needs and an in-memory value loses: every member
// of an object in text order, repeated keys included, and where each value stood in its text.
struct Node {
    enum class Kind : std::uint8_t { Null, Boolean, Integer, Unsigned, Double, String, Array, Object };
    struct Member;

    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer = 0;
    double number = 0;
    std::string string;
    std::vector<Node> items;
    std::vector<Member> members;
    // Byte offsets of the value in its source text: first byte and one past the last. Nodes made from an
    // in-memory value have no source and carry none.
    std::uint32_t start = 0;
    std::uint32_t end = 0;

    bool is_null() const { return kind == Kind::Null; }
    bool is_number() const { return kind == Kind::Integer || kind == Kind::Unsigned || kind == Kind::Double; }
    bool is_string() const { return kind == Kind::String; }
    bool is_array() const { return kind == Kind::Array; }
    bool is_object() const { return kind == Kind::Object; }
};

struct Node::Member {
    std::string key;
    std::uint32_t key_end = 0; // one past the closing quote of the key
    Node value;
};

// What a string's \u escape of one half of a surrogate pair without its other half reads as: refused
// as the strict reader refuses it ("lone leading surrogate in hex escape", "invalid unicode code
// point"), or replaced by U+FFFD, as text from outside reads such a half encoded in UTF-8.
enum class LoneSurrogate { refused, replaced };

// Strict parse of one JSON text: exactly one value with optional white space around it.
Result<Node> parse_node(std::string_view text, LoneSurrogate lone = LoneSurrogate::refused);
// The same parse into an in-memory value; a repeated key keeps its last value.
Result<Json> parse(std::string_view text);
Result<OrderedJson> parse_ordered(std::string_view text);
// For text from outside (HTTP bodies, AI answers): invalid UTF-8 is replaced by U+FFFD before parsing,
// and so is each lone surrogate escape.
Result<Json> parse_lossy(std::string_view bytes);

// An in-memory value as a node; nesting deeper than `max_depth` fails ("recursion limit exceeded").
Result<Node> to_node(Json const& value);
Result<Node> to_node(OrderedJson const& value);
OrderedJson to_ordered(Node const& node);

// Compact text (no white space), invalid UTF-8 in strings replaced rather than thrown on.
std::string dump(OrderedJson const& value);
std::string dump(Json const& value);
// Two-space indentation, ": " between key and value; used only inside AI prompts.
std::string dump_pretty(OrderedJson const& value);

// How a failure names a value it did not expect: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"abc\"", "sequence", "map".
std::string describe(Node const& node);
// A double in the writers' form: shortest round trip, ".0" for whole numbers.
std::string format_double(double value);

// The reading context: it knows the source text, if any, to place a failure in it.
class Reader {
public:
    // A reader of an in-memory value: failures carry no position.
    Reader() = default;
    // A reader of a value parsed from `text`: failures say where in the text they arose.
    explicit Reader(std::string_view text)
        : m_text(text)
        , m_has_positions(true)
    { }

    bool has_positions() const { return m_has_positions; }

    // A failure found once the value was read (invalid type, unknown variant, invalid value).
    Error at(Node const& node, std::string message) const;
    // A failure found right after an object key (duplicate field).
    Error after_key(Node::Member const& member, std::string message) const;
    // A failure found at the closing bracket of an object or array (missing field, invalid length).
    Error at_end(Node const& node, std::string message) const;
    // Trailing characters: an array holding more elements than the record has fields, read from text.
    Error trailing(Node const& extra) const;
    // A failure at the byte at `offset` of the text (or at its end), as the parser reports its own.
    Error at_offset(std::size_t offset, std::string_view message) const;

    Error invalid_type(Node const& node, std::string_view expected) const;
    Error invalid_value(Node const& node, std::string_view expected) const;
    Error invalid_length(Node const& node, std::size_t length, std::string_view expected) const;

private:
    // Places a failure after the first `index` bytes of the text.
    Error with_position(std::size_t index, std::string message) const;

    std::string_view m_text;
    bool m_has_positions = false;
};

// Reads a value of `T` from a node; specialise for types with rules of their own.
template<class T> struct Decode;

// Writes a value of `T`; specialise for types with a form of their own.
template<class T> struct Encode;

// A record's description for reading and writing: see the top of this file.
template<class T> struct Record;

template<class Owner, class Member> struct Field {
    std::string_view key;
    Member Owner::*member;
    // True when an absent key takes the field's default value even in a record without defaults.
    bool defaulted = false;
};

template<class Owner, class Member>
constexpr Field<Owner, Member> field(std::string_view key, Member Owner::*member)
{
    return { key, member, false };
}

// A field that takes its default when absent, in a record whose other fields are required.
template<class Owner, class Member>
constexpr Field<Owner, Member> defaulted_field(std::string_view key, Member Owner::*member)
{
    return { key, member, true };
}

template<class T>
concept IsRecord = requires
{
    Record<T>::fields;
};

template<class T> struct IsOptional : std::false_type { };
template<class T> struct IsOptional<std::optional<T>> : std::true_type { };

// Reads an enumeration given by its words: a string equal to one of them exactly, or an object with
// that word as its single key and `null` as its value. Answers the word's index.
Result<std::size_t> decode_variant(
    Reader const& reader, Node const& node, std::span<std::string_view const> words);

template<> struct Decode<std::string> {
    static Result<std::string> decode(Reader const& reader, Node const& node);
};
template<> struct Decode<bool> {
    static Result<bool> decode(Reader const& reader, Node const& node);
};
template<> struct Decode<double> {
    static Result<double> decode(Reader const& reader, Node const& node);
};
template<> struct Decode<std::int64_t> {
    static Result<std::int64_t> decode(Reader const& reader, Node const& node);
};
template<> struct Decode<std::uint32_t> {
    static Result<std::uint32_t> decode(Reader const& reader, Node const& node);
};
template<> struct Decode<std::uint64_t> {
    static Result<std::uint64_t> decode(Reader const& reader, Node const& node);
};
template<> struct Decode<Json> {
    static Result<Json> decode(Reader const& reader, Node const& node);
};
template<> struct Decode<Timestamp> {
    static Result<Timestamp> decode(Reader const& reader, Node const& node);
};

template<class T> struct Decode<std::optional<T>> {
    static Result<std::optional<T>> decode(Reader const& reader, Node const& node)
    {
        if (node.is_null())
            return std::optional<T> {};
        return std::optional<T> { TRY(Decode<T>::decode(reader, node)) };
    }
};

template<class T> struct Decode<std::vector<T>> {
    static Result<std::vector<T>> decode(Reader const& reader, Node const& node)
    {
        if (!node.is_array())
            return tl::unexpected(reader.invalid_type(node, "a sequence"));
        std::vector<T> values;
        values.reserve(node.items.size());
        for (auto const& item : node.items)
            values.push_back(TRY(Decode<T>::decode(reader, item)));
        return values;
    }
};

namespace detail {

template<class Tuple, class Function, std::size_t... Index>
void for_each_field(Tuple const& fields, Function&& function, std::index_sequence<Index...>)
{
    (function(std::integral_constant<std::size_t, Index> {}, std::get<Index>(fields)), ...);
}

template<class Tuple, class Function> void for_each_field(Tuple const& fields, Function&& function)
{
    for_each_field(fields, function, std::make_index_sequence<std::tuple_size_v<Tuple>> {});
}

template<class Description> constexpr bool record_defaults()
{
    if constexpr (requires { Description::defaults; })
        return Description::defaults;
    else
        return false;
}

template<class F> struct FieldTraits;
template<class Owner, class Member> struct FieldTraits<Field<Owner, Member>> {
    using Type = Member;
};

} // namespace detail

template<IsRecord T> struct Decode<T> {
    static Result<T> decode(Reader const& reader, Node const& node)
    {
        using Description = Record<T>;
        constexpr auto const& fields = Description::fields;
        constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
        constexpr bool defaults = detail::record_defaults<Description>();
        auto const expected_name = fmt::format("struct {}", Description::name);

        T value {};
        std::optional<Error> failure;
        if (node.is_object()) {
            std::array<bool, field_count> seen {};
            for (auto const& member : node.members) {
                detail::for_each_field(fields, [&](auto index, auto const& field) {
                    if (failure || member.key != field.key)
                        return;
                    if (seen[index]) {
                        failure = reader.after_key(member, fmt::format("duplicate field `{}`", field.key));
                        return;
                    }
                    seen[index] = true;
                    using Type = typename detail::FieldTraits<std::remove_cvref_t<decltype(field)>>::Type;
                    auto field_value = Decode<Type>::decode(reader, member.value);
                    if (!field_value)
                        failure = std::move(field_value).error();
                    else
                        value.*field.member = std::move(*field_value);
                });
                if (failure)
                    return tl::unexpected(std::move(*failure));
            }
            detail::for_each_field(fields, [&](auto index, auto const& field) {
                using Type = typename detail::FieldTraits<std::remove_cvref_t<decltype(field)>>::Type;
                if (failure || seen[index] || defaults || field.defaulted || IsOptional<Type>::value)
                    return;
                failure = reader.at_end(node, fmt::format("missing field `{}`", field.key));
            });
        } else if (node.is_array()) {
            // The leading elements are read before the length is judged, so a bad element among them is
            // the failure reported, as a reader that takes the elements one by one would find it.
            detail::for_each_field(fields, [&](auto index, auto const& field) {
                if (failure)
                    return;
                if (index >= node.items.size()) {
                    if (!defaults && !field.defaulted)
                        failure = reader.invalid_length(node, index,
                            fmt::format("struct {} with {} elements", Description::name, field_count));
                    return;
                }
                using Type = typename detail::FieldTraits<std::remove_cvref_t<decltype(field)>>::Type;
                auto field_value = Decode<Type>::decode(reader, node.items[index]);
                if (!field_value)
                    failure = std::move(field_value).error();
                else
                    value.*field.member = std::move(*field_value);
            });
            if (!failure && node.items.size() > field_count) {
                if (reader.has_positions())
                    return tl::unexpected(reader.trailing(node.items[field_count]));
                return tl::unexpected(
                    reader.invalid_length(node, node.items.size(), "fewer elements in array"));
            }
        } else {
            return tl::unexpected(reader.invalid_type(node, expected_name));
        }
        if (failure)
            return tl::unexpected(std::move(*failure));
        return value;
    }
};

// Reads a whole JSON text (one value, white space around it allowed) as a `T`.
template<class T> Result<T> read(std::string_view text, LoneSurrogate lone = LoneSurrogate::refused)
{
    auto node = TRY(parse_node(text, lone));
    return Decode<T>::decode(Reader { text }, node);
}

// Reads an in-memory value as a `T`; failures carry no position.
template<class T> Result<T> read_value(Json const& value)
{
    return Decode<T>::decode(Reader {}, TRY(to_node(value)));
}

template<class T> Result<T> read_value(OrderedJson const& value)
{
    return Decode<T>::decode(Reader {}, TRY(to_node(value)));
}

template<> struct Encode<std::string> {
    static OrderedJson encode(std::string const& value) { return value; }
};
// For records of constant tables, whose texts are views of literals.
template<> struct Encode<std::string_view> {
    static OrderedJson encode(std::string_view value) { return std::string(value); }
};
template<> struct Encode<bool> {
    static OrderedJson encode(bool value) { return value; }
};
template<> struct Encode<double> {
    static OrderedJson encode(double value) { return value; }
};
template<> struct Encode<std::int64_t> {
    static OrderedJson encode(std::int64_t value) { return value; }
};
template<> struct Encode<std::uint32_t> {
    static OrderedJson encode(std::uint32_t value) { return value; }
};
template<> struct Encode<std::uint64_t> {
    static OrderedJson encode(std::uint64_t value) { return value; }
};
template<> struct Encode<Json> {
    static OrderedJson encode(Json const& value);
};
template<> struct Encode<OrderedJson> {
    static OrderedJson encode(OrderedJson const& value) { return value; }
};
template<> struct Encode<Timestamp> {
    static OrderedJson encode(Timestamp const& value) { return value.to_rfc3339(); }
};

template<class T> struct Encode<std::optional<T>> {
    static OrderedJson encode(std::optional<T> const& value)
    {
        if (!value)
            return nullptr;
        return Encode<T>::encode(*value);
    }
};

template<class T> struct Encode<std::vector<T>> {
    static OrderedJson encode(std::vector<T> const& values)
    {
        auto array = OrderedJson::array();
        for (auto const& value : values)
            array.push_back(Encode<T>::encode(value));
        return array;
    }
};

template<IsRecord T> struct Encode<T> {
    static OrderedJson encode(T const& value)
    {
        auto object = OrderedJson::object();
        detail::for_each_field(Record<T>::fields, [&](auto, auto const& field) {
            using Type = typename detail::FieldTraits<std::remove_cvref_t<decltype(field)>>::Type;
            object[std::string { field.key }] = Encode<Type>::encode(value.*field.member);
        });
        return object;
    }
};

template<class T> OrderedJson write(T const& value)
{
    return Encode<T>::encode(value);
}

// Compact JSON text of a value: what stored columns and command results hold.
template<class T> std::string to_text(T const& value)
{
    return dump(write(value));
}

// Two-space indented JSON text of a value: what AI prompts embed.
template<class T> std::string to_pretty_text(T const& value)
{
    return dump_pretty(write(value));
}

} // namespace kestrune_core::json
