/*
 * Fixes the behaviour of the JSON layer from text to C++ values and back, including the exact
 * wording of its errors. Text goes through a strict or a lossy parser; records are then read
 * either straight from text, where errors carry a line and column, or from a value already in
 * memory, where they don't. Two sample records, one lenient and one strict, drive the field rules.
 * The remaining tests cover nesting limits, repeated keys, words read as variants, and the
 * writers' number and UTF-8 handling.
 */
#include <kestrune_core/json.hpp>
#include <kestrune_core/unicode.hpp>

#include <gtest/gtest.h>

using namespace kestrune_core;
using namespace kestrune_core::json;

namespace {

struct Item {
    std::string name;
    std::optional<double> weight;
    std::vector<std::string> tags;
};

struct Strict {
    std::string id;
    bool active = false;
    std::optional<std::int64_t> count;
    std::int64_t rank = 0;
};

} // namespace

// With `defaults` set, a field absent from the input keeps its C++ default instead of failing, so
// a bare `["n", 2]` reads with empty tags. The tuple's order matters twice: it gives the positions
// when reading an array and the key order when writing.
template<> struct kestrune_core::json::Record<Item> {
    static constexpr std::string_view name = "Item";
    static constexpr bool defaults = true;
    static constexpr auto fields = std::tuple { field("name", &Item::name), field("weight", &Item::weight),
        field("tags", &Item::tags) };
};

// Without `defaults`, absent `id` or `active` is an error. `count` may be left out because it is
// optional, and `rank` because it is declared with `defaulted_field`; both still take up a
// position in the array form.
template<> struct kestrune_core::json::Record<Strict> {
    static constexpr std::string_view name = "Strict";
    static constexpr auto fields = std::tuple { field("id", &Strict::id), field("active", &Strict::active),
        field("count", &Strict::count), defaulted_field("rank", &Strict::rank) };
};

TEST(JsonParse, ReportsSyntaxErrorsWithTheirPosition)
{
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    Case const cases[] = {
        { "", "EOF while parsing a value at line 1 column 0" },
        { "   ", "EOF while parsing a value at line 1 column 3" },
        { "{\"a\":1,}", "trailing comma at line 1 column 8" },
        { "[1 2]", "expected `,` or `]` at line 1 column 4" },
        { "{\"a\" 1}", "expected `:` at line 1 column 6" },
        { "{1:2}", "key must be a string at line 1 column 2" },
        { "{\"a\":1}\n x", "trailing characters at line 2 column 2" },
        { "nul", "EOF while parsing a value at line 1 column 3" },
        { "nulx", "expected ident at line 1 column 4" },
        { "\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3" },
        { "\"\\x\"", "invalid escape at line 1 column 3" },
        { "\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 8" },
        { "01", "invalid number at line 1 column 2" },
        { "1e999", "number out of range at line 1 column 5" },
        { "\"\xC3\x28\"", "invalid unicode code point at line 1 column 2" },
    };
    for (auto const& c : cases) {
        auto parsed = parse_node(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error().message, c.message) << c.text;
    }
}

TEST(JsonParse, ReadsNumbersStringsAndEscapes)
{
    // In the raw literal the backslashes reach the parser untouched. 18446744073709551615 is 2^64
    // - 1, which fits only an unsigned 64-bit integer, and `1e2` stays a float although its value
    // is whole.
    auto value
        = parse(R"({"i":-5,"u":18446744073709551615,"f":1.5,"big":1e2,"s":"\u00e9\ud83d\ude00\/\n","e":[]})");
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)["i"].get<std::int64_t>(), -5);
    EXPECT_TRUE((*value)["u"].is_number_unsigned());
    EXPECT_EQ((*value)["f"].get<double>(), 1.5);
    EXPECT_TRUE((*value)["big"].is_number_float());
    // The surrogate pair d83d de00 joins into one code point, U+1F600, written as four UTF-8
    // bytes; `\/` gives a plain slash.
    EXPECT_EQ((*value)["s"].get<std::string>(), "\xC3\xA9\xF0\x9F\x98\x80/\n");
    EXPECT_TRUE((*value)["e"].is_array());
}

TEST(JsonParse, TextFromOutsideReadsLoneSurrogateEscapesAsReplacementCharacters)
{
    // What the strict reader refuses, text from outside reads as U+FFFD, as it reads invalid UTF-8;
    // an escape after a lone half reads on its own, and a whole pair stays one character.
    struct Case {
        std::string_view text;
        std::string_view strict_error;
        std::string_view lossy;
    };
    Case const cases[] = {
        { R"("\ud800")", "lone leading surrogate in hex escape at line 1 column 8", "\uFFFD" },
        { R"("a\udbffb")", "lone leading surrogate in hex escape at line 1 column 9", "a\uFFFDb" },
        { R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 14", "\uFFFDA" },
        { R"("\ud800\ud83d\ude00")", "lone leading surrogate in hex escape at line 1 column 14",
            "\uFFFD\U0001F600" },
        { R"("\udc00x")", "invalid unicode code point at line 1 column 8", "\uFFFDx" },
        { R"("\ude00\ud83d")", "invalid unicode code point at line 1 column 8", "\uFFFD\uFFFD" },
        { "\"\\ud800\xFF\"", "invalid unicode code point at line 1 column 8", "\uFFFD\uFFFD" },
    };
    for (auto const& c : cases) {
        auto strict = parse_node(c.text);
        ASSERT_FALSE(strict) << c.text;
        EXPECT_EQ(strict.error().message, c.strict_error) << c.text;
        auto lossy = parse_lossy(c.text);
        // The streamed message is evaluated only when the assertion fails, so `error()` isn't
        // called on a successful result.
        ASSERT_TRUE(lossy) << c.text << ": " << lossy.error().message;
        EXPECT_EQ(lossy->get<std::string>(), c.lossy) << c.text;
        auto read_as_text = kestrune_core::json::read<std::string>(c.text, LoneSurrogate::replaced);
        // The last case holds a raw FF byte. `parse_lossy` repairs that as well as the surrogate,
        // but the typed read is held to the same answer only when the text itself is valid UTF-8.
        if (unicode::is_valid_utf8(c.text)) {
            EXPECT_EQ(read_as_text.value(), c.lossy) << c.text;
        }
    }
    // A malformed escape after a lone half still fails the text.
    EXPECT_FALSE(parse_lossy(R"("\ud800\uZZZZ")"));
}

TEST(JsonParse, LimitsNesting)
{
    // The limit is inclusive: `max_depth` open brackets parse, and one more fails. Both texts are
    // balanced, so the failure can't come from a missing bracket.
    std::string deep(max_depth, '[');
    deep += std::string(max_depth, ']');
    EXPECT_TRUE(parse_node(deep));
    std::string too_deep(max_depth + 1, '[');
    too_deep += std::string(max_depth + 1, ']');
    auto parsed = parse_node(too_deep);
    ASSERT_FALSE(parsed);
    EXPECT_TRUE(parsed.error().message.starts_with("recursion limit exceeded")) << parsed.error().message;
}

// A value built in memory gets the parser's limit: reading it neither recurses without bound nor
// accepts more nesting than text may carry.
TEST(JsonReadValue, LimitsNesting)
{
    // Wraps the number 1 in `depth` containers, innermost first, alternating object and array:
    // depth 2 gives `[{"k":1}]`. Moving the value at each step avoids copying the whole nest
    // again, which would make the 100,000 case quadratic and the copies deeply nested.
    auto nested = [](std::size_t depth) {
        Json value = 1;
        for (std::size_t i = 0; i < depth; ++i) {
            Json outer = i % 2 ? Json::array() : Json::object();
            if (outer.is_array())
                outer.push_back(std::move(value));
            else
                outer["k"] = std::move(value);
            value = std::move(outer);
        }
        return value;
    };
    EXPECT_TRUE(read_value<Json>(nested(max_depth)));
    // One level past the limit checks the boundary; 100,000 levels would show a reader or encoder
    // that recurses first and checks afterwards. The message has no position because there is no
    // text to point into.
    for (std::size_t depth : { max_depth + 1, std::size_t { 100'000 } }) {
        auto read = read_value<Json>(nested(depth));
        ASSERT_FALSE(read) << depth;
        EXPECT_EQ(read.error().message, "recursion limit exceeded");
        // Encoding has no error to return, so a value nested too deeply becomes null as a whole.
        EXPECT_TRUE(Encode<Json>::encode(nested(depth)).is_null());
    }
}

TEST(JsonParse, RepeatedKeyKeepsTheLastValueInMemory)
{
    auto value = parse_ordered(R"({"a":1,"b":2,"a":3})");
    ASSERT_TRUE(value);
    // The repeated key keeps its first position but takes its last value, so `a` stays ahead of
    // `b` and holds 3. Records are stricter and refuse a repeated field they know.
    EXPECT_EQ(dump(*value), R"({"a":3,"b":2})");
}

TEST(JsonRead, RecordFromObjectAndArray)
{
    // Keys may come in any order, and an unknown key is skipped together with everything nested
    // inside it.
    auto item = read<Item>(R"({"tags":["x","y"],"unknown":{"deep":[1,{"a":null}]},"name":"n"})");
    ASSERT_TRUE(item) << item.error().message;
    EXPECT_EQ(item->name, "n");
    EXPECT_FALSE(item->weight);
    EXPECT_EQ(item->tags, (std::vector<std::string> { "x", "y" }));

    // Array elements fill the fields by position, and the integer 2 is accepted for a double.
    auto from_array = read<Item>(R"(["n", 2])");
    ASSERT_TRUE(from_array);
    EXPECT_EQ(from_array->name, "n");
    EXPECT_EQ(from_array->weight, 2.0);
    EXPECT_TRUE(from_array->tags.empty());
}

TEST(JsonRead, FailuresNameTheFieldAndTheExpectation)
{
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // The position is where reading stopped: the repeated `name` is reported at column 18, the
    // closing quote of the second key. In `["a",1,[],4]` the fourth element starts at column 11;
    // read from text, a surplus element counts as trailing characters, not as a wrong length.
    Case const cases[] = {
        { R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18" },
        { R"({"name":null})", "invalid type: null, expected a string at line 1 column 12" },
        { R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9" },
        { R"({"weight":"85000"})", "invalid type: string \"85000\", expected f64 at line 1 column 17" },
        { R"({"tags":"x"})", "invalid type: string \"x\", expected a sequence at line 1 column 11" },
        { R"({"tags":[true]})", "invalid type: boolean `true`, expected a string at line 1 column 13" },
        { R"(null)", "invalid type: null, expected struct Item at line 1 column 4" },
        { R"(["a",1,[],4])", "trailing characters at line 1 column 11" },
        { R"({"a":1,"a":2})", "" },
    };
    for (auto const& c : cases) {
        auto item = read<Item>(c.text);
        if (c.message.empty()) {
            EXPECT_TRUE(item) << c.text << ": repeated unknown keys are skipped";
            continue;
        }
        ASSERT_FALSE(item) << c.text;
        EXPECT_EQ(item.error().message, c.message) << c.text;
    }
}

TEST(JsonRead, RequiredFieldsOfAStrictRecord)
{
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // These go through a parsed value, so the messages have no position and array lengths can be
    // named. Fields are checked in declaration order, which is why `{}` reports `id` and not
    // `active`. For `count`, 1.5 is the wrong type, while 2^64 - 1 is an integer whose value
    // doesn't fit i64.
    Case const cases[] = {
        { R"({"id":"x","active":true})", "" },
        { R"({"id":"x"})", "missing field `active`" },
        { R"({})", "missing field `id`" },
        { R"({"id":"x","active":null})", "invalid type: null, expected a boolean" },
        { R"({"id":"x","active":false,"count":1.5})", "invalid type: floating point `1.5`, expected i64" },
        { R"({"id":"x","active":false,"count":18446744073709551615})",
            "invalid value: integer `18446744073709551615`, expected i64" },
        { R"(["x"])", "invalid length 1, expected struct Strict with 4 elements" },
        { R"(["x",true,null,1,2])", "invalid length 5, expected fewer elements in array" },
        // The leading elements are read before the length is judged.
        { R"([1,true,null,1,2])", "invalid type: integer `1`, expected a string" },
        { R"("x")", "invalid type: string \"x\", expected struct Strict" },
    };
    for (auto const& c : cases) {
        auto value = parse(c.text).value();
        auto strict = read_value<Strict>(value);
        if (c.message.empty()) {
            EXPECT_TRUE(strict) << c.text;
            continue;
        }
        ASSERT_FALSE(strict) << c.text;
        EXPECT_EQ(strict.error().message, c.message) << c.text;
    }
}

TEST(JsonRead, UnsignedIntegersUseAllSixtyFourBits)
{
    struct Case {
        std::string_view text;
        std::optional<std::uint64_t> value;
        std::string_view message;
    };
    // 9223372036854775808 is 2^63, one more than a signed 64-bit integer can hold, so a reader
    // that went through i64 would lose it. `20.0` is refused for its form, although its value is
    // whole.
    Case const cases[] = {
        { "0", 0, "" },
        { "9223372036854775808", 9'223'372'036'854'775'808u, "" },
        { "18446744073709551615", 18'446'744'073'709'551'615u, "" },
        { "-1", std::nullopt, "invalid value: integer `-1`, expected u64 at line 1 column 2" },
        { "20.0", std::nullopt, "invalid type: floating point `20.0`, expected u64 at line 1 column 4" },
        { "null", std::nullopt, "invalid type: null, expected u64 at line 1 column 4" },
    };
    for (auto const& c : cases) {
        auto value = read<std::uint64_t>(c.text);
        if (c.value) {
            ASSERT_TRUE(value) << c.text;
            EXPECT_EQ(*value, *c.value);
            continue;
        }
        ASSERT_FALSE(value) << c.text;
        EXPECT_EQ(value.error().message, c.message) << c.text;
    }
}

TEST(JsonRead, VariantsByWord)
{
    static constexpr std::array<std::string_view, 3> words = { "red", "green", "blue" };
    struct Case {
        std::string_view text;
        std::optional<std::size_t> index;
        std::string_view message;
    };
    // A variant is either a bare word or an object with that word as its single key and null as
    // its value; the result is the word's index in `words`, so `{"blue":null}` gives 2. Matching
    // is case-sensitive.
    Case const cases[] = {
        { R"("green")", 1, "" },
        { R"({"blue":null})", 2, "" },
        { R"("Green")", {}, "unknown variant `Green`, expected one of `red`, `green`, `blue`" },
        { R"({"blue":true})", {}, "invalid type: boolean `true`, expected unit" },
        { R"({})", {}, "invalid value: map, expected map with a single key" },
        { R"({"red":null,"blue":null})", {}, "invalid value: map, expected map with a single key" },
        { R"(3)", {}, "invalid type: integer `3`, expected string or map" },
    };
    for (auto const& c : cases) {
        auto index = decode_variant(Reader {}, to_node(parse(c.text).value()).value(), words);
        if (c.index) {
            ASSERT_TRUE(index) << c.text;
            EXPECT_EQ(*index, *c.index);
        } else {
            ASSERT_FALSE(index) << c.text;
            EXPECT_EQ(index.error().message, c.message) << c.text;
        }
    }
}

TEST(JsonWrite, EveryFieldInDeclarationOrder)
{
    Item item { "a\"b", std::nullopt, {} };
    EXPECT_EQ(to_text(item), R"({"name":"a\"b","weight":null,"tags":[]})");
    // A whole double keeps its `.0`, so the written number still reads as a float and not as an
    // integer.
    item.weight = 75;
    EXPECT_EQ(to_text(item), R"({"name":"a\"b","weight":75.0,"tags":[]})");
    item.weight = 0.1;
    EXPECT_EQ(to_text(item), R"({"name":"a\"b","weight":0.1,"tags":[]})");
    // JSON has no spelling for NaN, so it is written as null, the same as an absent weight;
    // reading the text back can't tell the two apart.
    item.weight = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(to_text(item), R"({"name":"a\"b","weight":null,"tags":[]})");
    item.tags = { "x" };
    EXPECT_EQ(to_pretty_text(item),
        "{\n  \"name\": \"a\\\"b\",\n  \"weight\": null,\n  \"tags\": [\n    \"x\"\n  ]\n}");
}

TEST(JsonWrite, InvalidUtf8IsReplacedNotThrown)
{
    OrderedJson value = std::string("a\xFF");
    // FF can't occur in UTF-8, so it comes out as EF BF BD, the encoding of U+FFFD, and the rest
    // of the string is kept.
    EXPECT_EQ(dump(value), "\"a\xEF\xBF\xBD\"");
}
