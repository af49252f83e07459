#include <kestrune_sources/text.hpp>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kestrune_core/regex.hpp>
#include <kestrune_core/unicode.hpp>

#include "text_reference.hpp"

using namespace kestrune_sources::text;
using kestrune_core::Timestamp;

namespace {

Timestamp at(std::string_view rfc3339)
{
    return *Timestamp::parse_rfc3339(rfc3339);
}

} // namespace

TEST(HtmlToText, TurnsMarkupIntoPlainText)
{
    struct Case {
        std::string_view html;
        std::string_view text;
    };
    Case const cases[] = {
        { "", "" },
        { "  \n\t \n ", "" },
        { "<p>A</p><p>B</p>", "A\n\nB" },
        { "<div><div><div>X</div></div></div>", "X" },
        { "A<br>B", "A\nB" },
        { "A<br/>B", "A\nB" },
        { "A<BR />B", "A\nB" },
        { "<ul><li>One</li><li>Two</li></ul>", "\u2022 One\n\u2022 Two" },
        { "<ul><li><p>Text</p></li></ul>", "\u2022\nText" },
        { "<style>p { color: red }</style>Hello", "Hello" },
        { "<SCRIPT type=\"x\">if (a < b) alert(1)</script>Hi", "Hi" },
        // Only the row tag is a block tag: cells, pre and hr run together.
        { "<table><tr><td>a</td><td>b</td></tr></table>", "ab" },
        { "a<pre>b</pre><hr>c", "abc" },
        { "Tom&nbsp;&amp;&nbsp;Jerry", "Tom & Jerry" },
        { "  a \t\u00a0 b  ", "a b" },
        { "a\r\nb", "a\nb" },
        { "<p>a</p>\n\n\n\n<p>b</p>", "a\n\nb" },
        { "a\n\nb", "a\n\nb" },
        // Entity-escaped markup is unescaped first; a doubly escaped ampersand decodes once per pass.
        { "&lt;p&gt;Hi &amp;amp; bye&lt;/p&gt;", "Hi & bye" },
        { "x &lt; y and y &gt; z", "x z" },
        // References are decoded once the tags are gone, so one split by a tag still decodes, and a
        // numeric reference naming no character joins what stands around it.
        { "a&am<b>p;b", "a&b" },
        { "&lt<i>;b", "<b" },
        { "R&<b>D</b>", "R&D" },
        { "&&#xD800;amp;", "&" },
        { "&#38;<b>lt;</b>", "&lt;" },
        { "A&amp<br>;", "A&amp\n;" },
        // With a real "<" nothing is decoded before the tags go, so escaped tags stay visible.
        { "<p>&lt;b&gt;bold&lt;/b&gt;</p>", "<b>bold</b>" },
        // Malformed markup passes through.
        { "<li unclosed", "<li unclosed" },
        { "a < b", "a < b" },
        { "a <> b", "a <> b" },
        { "<p class=\"x\">para", "para" },
        { "<script>never closed<p>text", "never closed\ntext" },
        { "<scripts>x</scripts>", "x" },
        { "<list>x</list>", "x" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(html_to_text(c.html), c.text) << c.html;
}

TEST(DecodeEntities, ReplacesTheTableThenNumbersThenAmpersands)
{
    struct Case {
        std::string_view text;
        std::string_view decoded;
    };
    Case const cases[] = {
        { "&#8364; &#x20ac; &#x20AC;", "\u20ac \u20ac \u20ac" },
        { "&#X20AC;", "&#X20AC;" },
        { "a&#xD800;b", "ab" },
        { "a&#4294967296;b", "ab" },
        { "a&#x110000;b", "ab" },
        { "&#000000000000065;", "A" },
        { "&#\u0661\u0662;", "" }, // decimal digits of another script are not read
        { "&euro; &Amp; &LT;", "&euro; &Amp; &LT;" },
        { "&amp;nbsp;", "&nbsp;" },
        { "&amp;amp;", "&amp;" },
        { "&#38;lt;", "&lt;" },
        { "&#38;amp;", "&" },
        { "&lt;&gt;&quot;&#39;&#x27;", "<>\"''" },
        { "&rsquo;&lsquo;&ldquo;&rdquo;&mdash;&ndash;&hellip;&bull;",
            "\u2019\u2018\u201C\u201D\u2014\u2013\u2026\u2022" },
        { "&#;&#x;&#x1g;&#12", "&#;&#x;&#x1g;&#12" },
        { "\xff&lt;", "\uFFFD<" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(decode_entities(c.text), c.decoded) << c.text;
}

TEST(XmlBlocks, FindsEveryClosedElementOfTheName)
{
    struct Case {
        std::string_view feed;
        std::string_view tag;
        std::vector<std::string_view> blocks;
    };
    Case const cases[] = {
        { "<item>a</item><item>b</item>", "item", { "a", "b" } },
        { "<item></item>", "item", { "" } },
        { "<items>x</items>", "item", {} },
        { "<item-list>x</item>", "item", { "x" } },
        { "<item id=\"1\">\n a \n</item>", "item", { "\n a \n" } },
        { "<item>a<item>b</item>c</item>", "item", { "a<item>b" } },
        { "<item>never closed", "item", {} },
        { "<item/>x</item>", "item", { "x" } },
        { "<Item>x</Item>", "item", {} },
        { "<t><![CDATA[a</t>]]></t>", "t", { "<![CDATA[a" } },
        { "<dc:creator>Ann</dc:creator>", "dc:creator", { "Ann" } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(xml_blocks(c.feed, c.tag), c.blocks) << c.feed;
}

TEST(XmlText, TrimsUnwrapsAndDecodesTheFirstBlock)
{
    struct Case {
        std::string_view feed;
        std::string_view text;
    };
    Case const cases[] = {
        { "<title><![CDATA[ A &amp; B ]]></title>", "A & B" },
        { "<title> first </title><title>second</title>", "first" },
        { "<other>x</other>", "" },
        { "<title></title>", "" },
        { "<title><![CDATA[ open &amp; only</title>", "<![CDATA[ open & only" },
        { "<title>  only close ]]></title>", "only close ]]>" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(xml_text(c.feed, "title"), c.text) << c.feed;
}

TEST(ParseDate, ReadsTheFormsInOrder)
{
    struct Case {
        std::string_view text;
        std::optional<std::string_view> utc;
    };
    Case const cases[] = {
        { "2024-03-05T12:00:00+02:00", "2024-03-05T10:00:00Z" },
        { "  2024-03-05T10:00:00.5Z ", "2024-03-05T10:00:00.5Z" },
        { "Tue, 05 Mar 2024 10:00:00 GMT", "2024-03-05T10:00:00Z" },
        { "Tue, 5 Mar 2024 10:00:00 +0100", "2024-03-05T09:00:00Z" },
        { "5 Mar 2024 10:00 -0500", "2024-03-05T15:00:00Z" },
        { "Tue, 05 Mar 24 10:00:00 EST", "2024-03-05T15:00:00Z" },
        { "Tue, 05 Mar 2024 10:00:00 (comment) UT", "2024-03-05T10:00:00Z" },
        { "Tue, 31 Feb 2024 10:00:00 GMT", std::nullopt },
        { "2024-03-05 10:00:00", "2024-03-05T10:00:00Z" },
        { "2024-03-05T10:00:00.123", "2024-03-05T10:00:00Z" },
        { "2024-03-05T10:00:00 CET", "2024-03-05T10:00:00Z" },
        { "1709632800", "2024-03-05T10:00:00Z" },
        { "+1709632800", "2024-03-05T10:00:00Z" },
        { "1000000000", std::nullopt },
        { "1000000001", "2001-09-09T01:46:41Z" },
        { "9999999999", "2286-11-20T17:46:39Z" },
        { "1709632800000", std::nullopt },
        { "-1709632800", std::nullopt },
        { "2024-03-05", "2024-03-05T00:00:00Z" },
        { "2024-03-05 and more words", "2024-03-05T00:00:00Z" },
        { "2024-02-30", std::nullopt },
        { "05/03/2024", std::nullopt },
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "2024-03-0\u00e9", std::nullopt }, // the tenth byte is inside a character
        // An offset without its colon, as feeds write it, is still that offset.
        { "2016-05-31T12:14:07+0200", "2016-05-31T10:14:07Z" },
        { "2016-05-31T12:14:07.250-0130", "2016-05-31T13:44:07.250Z" },
        { "2016-05-31T12:14:07+2400", std::nullopt },
        // Years a stored text cannot hold are no date, whichever form carried them there.
        { "0000-01-01T00:30:00+01:00", std::nullopt },
        { "0000-01-01T00:30:00+0100", std::nullopt },
        { "9999-12-31T23:30:00-0100", std::nullopt },
        { "1 Jan 0000 00:30 +0100", std::nullopt },
        { "0000-01-01T00:30:00Z", "0000-01-01T00:30:00Z" },
    };
    for (auto const& c : cases) {
        auto date = parse_date(c.text);
        if (c.utc)
            EXPECT_EQ(date, at(*c.utc)) << c.text;
        else
            EXPECT_EQ(date, std::nullopt) << c.text;
    }
}

TEST(LooksRemote, WantsOneOfTheWordsWhole)
{
    struct Case {
        std::string_view text;
        bool remote;
    };
    Case const cases[] = {
        { "Remote (US)", true },
        { "Remote-first", true },
        { "WFH", true },
        { "Work From Home", true },
        { "distributed systems", true },
        { "Anywhere in Europe", true },
        { "telecommute", true },
        { "remotely", false },
        { "hybrid", false },
        { "work  from home", false },
        { "", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(looks_remote(c.text), c.remote) << c.text;
}

// The scans must find what the patterns find: the same results as the rules written as pattern
// replacements, on inputs built from the pieces that make the steps interact (unclosed and nested
// tags, tags glued together by removals, entities producing markup, white space the classes differ on,
// characters outside ASCII next to tag names and digits).
TEST(TextCleaning, AgreesWithTheRulesWrittenAsPatterns)
{
    std::vector<std::string_view> const pieces = { "<", ">", "</", "/", "li", "LI", "lI", "p", "P", "div",
        "br", "ul", "ol", "h1", "h7", "tr", "section", "article", "script", "STYLE", "\u017Fcript", "style",
        "item", "items", "pre", " ", "  ", "\t", "\n", "\n\n", "\r\n", "\u00a0", "\u180e", "\u2028", "\u3000",
        "a", "B", "_", "1", "\u00e9", "\u0301", "\u0661", "=", "\"", "&", "&lt;", "&gt;", "&amp;", "&#", "x",
        "41", "2F", ";", "&nbsp;", "&#39;", "&#x20AC;", "&#8364;", "&euro;", "&#xD800;", "amp;", "m",
        "<![CDATA[", "]]>", "\xff" };
    std::mt19937 random(20240305);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 40);
    for (int round = 0; round < 20'000; ++round) {
        std::string input;
        for (int n = length(random); n > 0; --n)
            input += pieces[piece(random)];
        ASSERT_EQ(html_to_text(input), reference::html_to_text(input)) << ::testing::PrintToString(input);
        ASSERT_EQ(decode_entities(input), reference::decode_entities(input))
            << ::testing::PrintToString(input);
        if (kestrune_core::unicode::is_valid_utf8(input)) {
            for (std::string_view tag : { "item", "li", "p", "a-", "\u00e9", "" })
                ASSERT_EQ(xml_blocks(input, tag), reference::xml_blocks(input, tag))
                    << ::testing::PrintToString(input) << " tag " << tag;
        }
    }
}

// The same agreement on inputs shaped like postings: mostly well-formed markup with entities, scripts,
// styles, lists and tables, the odd stray "<" or ">", white space of every kind the steps treat apart,
// and the whole of it once more delivered entity-escaped (the path that decodes first).
TEST(TextCleaning, AgreesWithTheRulesOnPostingShapedMarkup)
{
    // Pieces that send the cleaning off its two-pass path come rarely, as in real postings.
    std::vector<std::string_view> const common = { "<p>", "</p>", "<P class=\"x\">", "<li>", "</li>",
        "</li >", "<li data-x=\"1\">", "<ul>", "</ul>", "<ol>", "<br>", "<br/>", "<BR />", "<h2>", "</h2>",
        "<h7>", "<div>", "</div>", "<section>", "<table>", "<tr>", "<td>", "</td>", "</tr>", "<pre>", "<hr>",
        "<a href=\"https://example.com/?a=1&amp;b=2\">", "</a>", "<strong>", "</strong>", "<lix>", "<pa>",
        "<script>if (a < b && c > d) x();</script>", "<style>p { color: red; }</style>",
        "<script type=\"text/x\">", "</style>", "</script>", "<\u017Fcript>", "<li\u00e9>", "<p\u0301>",
        "We build", "reliable systems", "for you", "Engineer", "&nbsp;", "&amp;", "&amp;amp;", "&amp;lt;",
        "&lt;", "&gt;", "&quot;", "&#39;", "&rsquo;", "&hellip;", "&bull;", "&euro;", "&#8217;", "&#x2014;",
        "&#X41;", "&#10;", "&#9;", "&#13;", "&#160;", "&#xD800;", "&#99999999999;", "&#", "&", ";", " ", "  ",
        "\t", "\n", "\n\n", "\n\n\n", "\r\n", "\r", "\u00a0", "\u00e9", "\u2019", "\u0661" };
    std::vector<std::string_view> const rare = { "<", ">", "<>", "<style", "&#38;", "&#97;", "&#8232;",
        "&#12288;", "\u2028", "\u3000", "\u180e", "\v", "\x01", "\xff" };
    std::mt19937 random(20261216);
    std::uniform_int_distribution<std::size_t> common_piece(0, common.size() - 1);
    std::uniform_int_distribution<std::size_t> rare_piece(0, rare.size() - 1);
    std::uniform_int_distribution<int> length(1, 60);
    std::uniform_int_distribution<int> percent(0, 99);
    auto escape = [](std::string_view text) {
        std::string escaped;
        for (char c : text) {
            if (c == '<')
                escaped += "&lt;";
            else if (c == '>')
                escaped += "&gt;";
            else if (c == '&')
                escaped += "&amp;";
            else
                escaped += c;
        }
        return escaped;
    };
    for (int round = 0; round < 20'000; ++round) {
        std::string input;
        for (int n = length(random); n > 0; --n)
            input += percent(random) < 2 ? rare[rare_piece(random)] : common[common_piece(random)];
        ASSERT_EQ(html_to_text(input), reference::html_to_text(input)) << ::testing::PrintToString(input);
        auto escaped = escape(input);
        ASSERT_EQ(html_to_text(escaped), reference::html_to_text(escaped))
            << ::testing::PrintToString(escaped);
        ASSERT_EQ(decode_entities(input), reference::decode_entities(input))
            << ::testing::PrintToString(input);
    }
}

// Bytes that are not UTF-8 read as U+FFFD wherever they stand: in the text, in a tag's name or
// attributes, in a script, in a reference, next to a tag that joins a reference.
TEST(TextCleaning, InvalidBytesAnywhereReadAsTheReplacementCharacter)
{
    std::string_view const inputs[] = { "a\xff"
                                        "b",
        "<p>\xC3</p>", "<li\xff>x", "<p\xE2\x80>x", "<a title=\"\xff\">t</a>", "<script\xff>x</script>y",
        "<style>\xff</style>y", "&#\xff;x", "&#12\xC3;", "x&\xff<b>amp;</b>", "\xE2\x80<b>",
        "\xA0\xC2<br>\xC2\xA0"
        "b",
        "&lt;p&gt;\xff&lt;/p&gt;" };
    for (auto input : inputs)
        EXPECT_EQ(html_to_text(input), reference::html_to_text(input)) << ::testing::PrintToString(input);
}

// The scans stay linear where the patterns backtrack: a long run of unclosed tags of every kind.
TEST(TextCleaning, UnclosedTagsDoNotMakeItQuadratic)
{
    std::string hostile;
    for (int i = 0; i < 20'000; ++i)
        hostile += "<li <p <script <x ";
    hostile += "&#";
    auto text = html_to_text(hostile);
    EXPECT_EQ(text.substr(0, 8), "<li <p <");
    std::string feed;
    for (int i = 0; i < 50'000; ++i)
        feed += "<item>";
    EXPECT_TRUE(xml_blocks(feed, "item").empty());
}

// The hand scans read "(?i)" letters outside ASCII the way the regex engine does: only U+017F and
// U+212A fold to ASCII letters, and of the tag-name letters only "s" has such a twin.
TEST(TextCleaning, OnlyTheLongSFoldsIntoATagName)
{
    std::string all;
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c)
        if (c < 0xD800 || c > 0xDFFF)
            kestrune_core::unicode::encode(c, all);
    auto regex = kestrune_core::regex::Regex::must("(?i)[scriptylevdbuohna]");
    auto matches = regex.find_all(all);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].text(), "\u017F");
}
