#include <kestrune_core/unicode.hpp>

#include <vector>

#include <gtest/gtest.h>

using namespace kestrune_core::unicode;

namespace {

std::string const fffd = "\uFFFD";

} // namespace

TEST(Unicode, ReadsEachMaximalInvalidSubpartAsOneReplacement)
{
    struct Case {
        std::string bytes;
        std::string lossy;
        std::size_t code_points;
    };
    Case const cases[] = {
        { "", "", 0 },
        { "plain", "plain", 5 },
        { "café 😀", "café 😀", 6 },
        { fffd, fffd, 1 }, // a literal U+FFFD is valid
        { "\360\237\230a", fffd + "a", 2 }, // a cut four-byte sequence
        { "\xC0\xAF", fffd + fffd, 2 }, // C0 never leads
        { "\xE0\x80\x80", fffd + fffd + fffd, 3 }, // overlong
        { "\xED\xA0\x80", fffd + fffd + fffd, 3 }, // a surrogate
        { "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, 4 }, // beyond U+10FFFF
        { "\x80x\xFF", fffd + "x" + fffd, 3 },
        { "x\xE2\x82", "x" + fffd, 2 }, // cut at the end
        { "a\361\200\200\341\200\302b", "a" + fffd + fffd + fffd + "b", 5 },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(lossy_utf8(c.bytes), c.lossy) << c.bytes;
        EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.lossy) << c.bytes;
        EXPECT_EQ(code_point_count(c.bytes), c.code_points) << c.bytes;
        // Decoding step by step sees the same code points as the lossy text holds.
        std::string again;
        for_each_code_point(c.bytes, [&](char32_t code_point) { encode(code_point, again); });
        EXPECT_EQ(again, c.lossy) << c.bytes;
    }
}

TEST(Unicode, DecodesAndEncodesEveryLength)
{
    struct Case {
        char32_t code_point;
        std::string bytes;
    };
    Case const cases[] = {
        { U'A', "A" },
        { U'é', "\xC3\xA9" },
        { U'€', "\xE2\x82\xAC" },
        { U'😀', "\xF0\x9F\x98\x80" },
        { U'\U0010FFFF', "\xF4\x8F\xBF\xBF" },
    };
    for (auto const& c : cases) {
        std::string out;
        encode(c.code_point, out);
        EXPECT_EQ(out, c.bytes);
        std::size_t position = 0;
        EXPECT_EQ(decode(c.bytes, position), c.code_point);
        EXPECT_EQ(position, c.bytes.size());
    }
    for (char32_t bad : { char32_t(0xD800), char32_t(0xDFFF), char32_t(0x110000) }) {
        std::string out;
        encode(bad, out);
        EXPECT_EQ(out, fffd);
    }
    std::size_t position = 1;
    EXPECT_EQ(decode("a", position), replacement_character);
    EXPECT_EQ(position, 1u);
}

TEST(Unicode, TruncatesToWholeCodePoints)
{
    struct Case {
        std::string_view text;
        std::size_t count;
        std::string_view expected;
    };
    Case const cases[] = {
        { "héllo", 2, "hé" }, { "héllo", 0, "" }, { "ab", 5, "ab" }, { "", 3, "" }, { "😀😀", 1, "😀" },
        { "\360\237\230ab", 2, "\360\237\230a" }, // a cut sequence counts as one
    };
    for (auto const& c : cases)
        EXPECT_EQ(truncate_code_points(c.text, c.count), c.expected) << c.text << " " << c.count;
}

TEST(Unicode, NormalisesInAllFourForms)
{
    using Form = std::string (*)(std::string_view);
    struct Case {
        Form form;
        char const* name;
        std::string input;
        std::string expected;
    };
    // clang-format off
    Case const cases[] = {
        { nfkd, "nfkd", "ﬁ", "fi" },
        { nfkc, "nfkc", "ﬁ", "fi" },
        { nfc, "nfc", "ﬁ", "ﬁ" },                          // canonical forms keep the ligature
        { nfkd, "nfkd", "Ａ", "A" },
        { nfd, "nfd", "Café", "Cafe\u0301" },
        { nfkd, "nfkd", "Café", "Cafe\u0301" },
        { nfc, "nfc", "Cafe\u0301", "Café" },
        { nfc, "nfc", "\u212B", "\u00C5" },                // the angstrom sign becomes the letter
        { nfd, "nfd", "\u212B", "A\u030A" },
        { nfkd, "nfkd", "½", "1⁄2" },
        { nfd, "nfd", "plain ascii", "plain ascii" },
        { nfc, "nfc", "", "" },
        { nfd, "nfd", "\377e\u0301", fffd + "e\u0301" },  // invalid bytes read lossily
    };
    // clang-format on
    for (auto const& c : cases)
        EXPECT_EQ(c.form(c.input), c.expected) << c.name << " " << c.input;
}

TEST(Unicode, MapsCaseByTheFullUnicodeRules)
{
    struct Case {
        bool lower;
        std::string input;
        std::string expected;
    };
    Case const cases[] = {
        { true, "ΣΑΣ", "σας" }, // final sigma
        { true, "ΣΑΣ ΣΑΣ.", "σας σας." },
        { true, "Σ", "σ" }, // a lone capital sigma is not final
        { true, "İ", "i\u0307" }, // the root locale keeps the dot
        { true, "ÀÉ Mixed", "àé mixed" },
        { true, "ASCII Only", "ascii only" },
        { false, "straße", "STRASSE" },
        { false, "ǆ", "Ǆ" },
        { false, "abc xyz", "ABC XYZ" },
        { true, "\377A", fffd + "a" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.lower ? to_lower(c.input) : to_upper(c.input), c.expected) << c.input;
    EXPECT_EQ(ascii_lower("ÀBC-Z"), "Àbc-z");
    EXPECT_TRUE(equals_ignoring_ascii_case("MUNICH", "munich"));
    EXPECT_TRUE(equals_ignoring_ascii_case("", ""));
    EXPECT_FALSE(equals_ignoring_ascii_case("ÀB", "àb"));
    EXPECT_FALSE(equals_ignoring_ascii_case("Munich", "Munich "));
}

TEST(Unicode, CodePointProperties)
{
    struct Case {
        char32_t code_point;
        bool white_space;
        bool alphabetic;
        bool numeric;
        bool control;
        Script script;
    };
    Case const cases[] = {
        { U' ', true, false, false, false, Script::Common },
        { U'\n', true, false, false, true, Script::Common },
        { U'\u0085', true, false, false, true, Script::Common },
        { U'\u00A0', true, false, false, false, Script::Common },
        { U'\u3000', true, false, false, false, Script::Common },
        { U'\u200B', false, false, false, false, Script::Common }, // zero width space is no white space
        { U'A', false, true, false, false, Script::Latin },
        { U'é', false, true, false, false, Script::Latin },
        { U'ß', false, true, false, false, Script::Latin },
        { U'中', false, true, false, false, Script::Other },
        { U'Ж', false, true, false, false, Script::Other },
        { U'1', false, false, true, false, Script::Common },
        { U'٣', false, false, true, false, Script::Other }, // Nd
        { U'Ⅻ', false, true, true, false, Script::Latin }, // Nl
        { U'½', false, false, true, false, Script::Common }, // No
        { U'\u0301', false, false, false, false, Script::Inherited }, // combining acute accent
        { U'_', false, false, false, false, Script::Common },
        { U'\u007F', false, false, false, true, Script::Common },
        { U'\u0378', false, false, false, false, Script::Other }, // unassigned
    };
    for (auto const& c : cases) {
        auto label = testing::Message() << "U+" << std::hex << std::uint32_t(c.code_point);
        EXPECT_EQ(is_white_space(c.code_point), c.white_space) << label;
        EXPECT_EQ(is_alphabetic(c.code_point), c.alphabetic) << label;
        EXPECT_EQ(is_numeric(c.code_point), c.numeric) << label;
        EXPECT_EQ(is_alphanumeric(c.code_point), c.alphabetic || c.numeric) << label;
        EXPECT_EQ(is_control(c.code_point), c.control) << label;
        EXPECT_EQ(script(c.code_point), c.script) << label;
    }
}

TEST(Unicode, TrimsByTheWhiteSpaceProperty)
{
    struct Case {
        std::string_view text;
        std::string_view start;
        std::string_view end;
    };
    Case const cases[] = {
        { "\u3000\u00A0 x y\n", "x y\n", "\u3000\u00A0 x y" },
        { "", "", "" },
        { " \t\r\n", "", "" },
        { "\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B" }, // zero width spaces stay
        { "x\xA0", "x\xA0", "x\xA0" }, // a stray continuation byte is not U+00A0
        { "\x80\u00A0", "\x80\u00A0", "\x80" },
        { " \xFF ", "\xFF ", " \xFF" },
        { "\xC2 ", "\xC2 ", "\xC2" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(trim_start(c.text), c.start) << c.text;
        EXPECT_EQ(trim_end(c.text), c.end) << c.text;
        EXPECT_EQ(trim(c.text), trim_end(trim_start(c.text))) << c.text;
        EXPECT_EQ(is_blank(c.text), trim(c.text).empty()) << c.text;
    }
    EXPECT_TRUE(is_blank("\u3000\n"));
    EXPECT_FALSE(is_blank("\u200B"));
}

TEST(Unicode, SplitsAtWhiteSpace)
{
    struct Case {
        std::string_view text;
        std::vector<std::string_view> words;
    };
    Case const cases[] = {
        { "", {} }, { " \t\n\u3000", {} }, { "a", { "a" } },
        { "  a  b\u00A0c\u2028d ", { "a", "b", "c", "d" } },
        { "x\u200By", { "x\u200By" } }, // a zero width space is not white space
        { "\xFF \xC2", { "\xFF", "\xC2" } }, // invalid bytes belong to words
    };
    for (auto const& c : cases)
        EXPECT_EQ(split_white_space(c.text), c.words) << c.text;
}

TEST(Unicode, QuotesTextWithEscapes)
{
    struct Case {
        std::string_view text;
        std::string_view quoted;
    };
    Case const cases[] = {
        { "", R"("")" },
        { "acme", R"("acme")" },
        { "a\"b\\c", R"("a\"b\\c")" },
        { "\t\r\n", R"("\t\r\n")" },
        { std::string_view("\0", 1), R"("\0")" },
        { "\x01\x7f", R"("\u{1}\u{7f}")" },
        { "caf\u00e9 \u00fc \u4e2d \U0001F600", "\"caf\u00e9 \u00fc \u4e2d \U0001F600\"" },
        { "e\u0301", R"("e\u{301}")" }, // a combining mark
        { "a\u00a0b\u2028c\u200bd", R"("a\u{a0}b\u{2028}c\u{200b}d")" }, // separators and format characters
        { "\u0085\uE000\U000E0001", R"("\u{85}\u{e000}\u{e0001}")" },
        { "\xff", "\"\uFFFD\"" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(quoted(c.text), c.quoted) << c.text;
}
