/*
 * Exercises the regex wrapper through its public calls: compiling, matching, finding, replacing,
 * splitting and escaping. Most tests run a table of cases through `compiled`, which turns a bad
 * pattern into a test failure instead of a crash. Offsets are bytes into UTF-8 text and a span's
 * end is exclusive, so a character such as é moves later positions by two. Compiling is the step
 * that reports an error; a search that hits its limit or is given malformed text reads as no
 * match, and replacing or splitting then yields the text unchanged.
 */
#include <kestrune_core/regex.hpp>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <kestrune_core/unicode.hpp>

using namespace kestrune_core::regex;

namespace {

// A failed compile is recorded here, and the caller still gets a usable object: "(?!)" is a
// lookahead that always fails, so it matches nothing. The test can then go on to its other cases
// without dereferencing an empty result.
Regex compiled(std::string_view pattern, Options options = {})
{
    auto regex = Regex::compile(pattern, options);
    EXPECT_TRUE(regex) << pattern << ": " << (regex ? "" : regex.error().message);
    return regex ? std::move(*regex) : Regex::must("(?!)");
}

// Keeps just the byte ranges, so that a whole list of matches can be compared with the expected
// one by ==.
std::vector<Span> spans_of(std::vector<Match> const& matches)
{
    std::vector<Span> spans;
    for (auto const& match : matches)
        spans.push_back({ match.start(), match.end() });
    return spans;
}

} // namespace

// A match may lie anywhere in the text, so the cases that count or classify characters are
// anchored at both ends. For é, two bytes in UTF-8, "^\w$" can hold only if the wrapper reads code
// points. "$" alone refuses "123\n" because the newline is still to come; under (?m) it also
// matches before that newline.
TEST(Regex, ClassesAndCaseFollowUnicode)
{
    struct Case {
        std::string_view pattern;
        std::string_view text;
        bool matches;
    };
    Case const cases[] = {
        { R"(^\w+$)", "café", true },
        { R"(^\w$)", "é", true }, // one word character
        { R"(^.$)", "😀", true }, // "." is one code point, not one byte
        { R"(\s)", "\u00A0", true },
        { R"(^\s+$)", "\u3000\t\n", true },
        { R"(^\d+$)", "٣٤", true },
        { R"(^[[:alpha:]]+$)", "straße", true },
        { "(?i)^été$", "ÉTÉ", true },
        { "(?i)^σ$", "ς", true }, // final sigma folds with the others
        { "(?i)^σ$", "Σ", true },
        { R"(\bcafé\b)", "un café noir", true },
        { R"(\bcaf\b)", "un café noir", false }, // é continues the word
        { R"((?i)\bremote\b)", "Fully REMOTE.", true },
        { R"((?i)\bremote\b)", "remoteness", false },
        { R"(^\d+$)", "123\n", false }, // "$" is the very end
        { R"((?m)^\d+$)", "123\n", true },
        { R"(a.b)", "a\nb", false },
        { R"((?s)a.b)", "a\nb", true },
    };
    for (auto const& c : cases)
        EXPECT_EQ(compiled(c.pattern).is_match(c.text), c.matches) << c.pattern << " on " << c.text;
}

// The cases with default options are the controls: the same pattern and text must fail there and
// match once the option is set. With `extended`, spaces and everything from "#" on are dropped
// from the pattern, so "a b # the letters" means "ab".
TEST(Regex, OptionsMatchTheInlineFlags)
{
    struct Case {
        std::string_view pattern;
        Options options;
        std::string_view text;
        bool matches;
    };
    Case const cases[] = {
        { "abc", {}, "ABC", false },
        { "abc", { .caseless = true }, "ABC", true },
        { "^b$", {}, "a\nb\nc", false },
        { "^b$", { .multiline = true }, "a\nb\nc", true },
        { "a.c", { .dotall = true }, "a\nc", true },
        { "a b # the letters", { .extended = true }, "ab", true },
    };
    for (auto const& c : cases)
        EXPECT_EQ(compiled(c.pattern, c.options).is_match(c.text), c.matches) << c.pattern;
}

TEST(Regex, CapturesByNumberAndName)
{
    // Groups are numbered by their opening parenthesis, named ones included: year is 1, month is
    // 2, the optional "-dd" is 3 and the digits inside it are 4.
    auto date = compiled(R"((?<year>\d{4})-(?<month>\d{2})(-(\d{2}))?)");
    EXPECT_EQ(date.group_count(), 4u);
    auto match = date.find("due 2026-03 or later");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->text(), "2026-03");
    // "due " takes bytes 0 to 3 and the match is seven bytes long, hence 4 to 11. The month is its
    // last two bytes, 9 to 11.
    EXPECT_EQ(match->start(), 4u);
    EXPECT_EQ(match->end(), 11u);
    EXPECT_EQ(match->group(0), "2026-03");
    EXPECT_EQ(match->group(1), "2026");
    EXPECT_EQ(match->group("year"), "2026");
    EXPECT_EQ(match->group("month"), "03");
    // The parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(match->span(2), (Span { 9, 11 }));
    EXPECT_EQ(match->group(3), std::nullopt); // the optional day did not take part
    EXPECT_EQ(match->group(4), std::nullopt);
    EXPECT_EQ(match->group(5), std::nullopt); // no such group
    EXPECT_EQ(match->group("day"), std::nullopt);

    // A group that matched nothing is present and empty, unlike one that did not take part.
    auto parts = compiled("(a*)(b)?").find("c");
    ASSERT_TRUE(parts);
    // An optional without a value does not equal an empty view, so this check tells the two states
    // apart.
    EXPECT_EQ(parts->group(1), std::string_view());
    EXPECT_EQ(parts->group(2), std::nullopt);
}

TEST(Regex, FindsFromAStartOffset)
{
    auto word_start = compiled(R"(\bx)");
    // The text before the start still counts: the "x" at 1 follows "a", so no boundary there.
    auto match = word_start.find("ax x", 1);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->start(), 3u);

    // The empty pattern matches at any valid position, so a failure here can come only from the
    // start offset. é fills bytes 0 and 1, which puts offset 1 in its middle.
    EXPECT_FALSE(compiled("").find("é", 1)); // inside a character
    EXPECT_FALSE(compiled("").find("ab", 3)); // past the end
    // A start equal to the length is still valid, and an empty match can be found there.
    auto at_end = compiled("$").find("ab", 2);
    ASSERT_TRUE(at_end);
    EXPECT_EQ(at_end->start(), 2u);
}

TEST(Regex, FindAllStepsOverEmptyMatchesByWholeCharacters)
{
    struct Case {
        std::string_view pattern;
        std::string_view text;
        std::vector<Span> spans;
    };
    Case const cases[] = {
        { "x*", "aéb", { { 0, 0 }, { 1, 1 }, { 3, 3 }, { 4, 4 } } }, // é takes bytes 1 and 2
        // No empty match right where a match ended.
        { "a*", "baaac", { { 0, 0 }, { 1, 4 }, { 5, 5 } } },
        { "", "", { { 0, 0 } } },
        { R"(\d+)", "a1b22c", { { 1, 2 }, { 3, 5 } } },
        { "b", "aaa", {} },
        // A lazy empty-able pattern still moves on.
        { "a??", "aa", { { 0, 0 }, { 1, 1 }, { 2, 2 } } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(spans_of(compiled(c.pattern).find_all(c.text)), c.spans) << c.pattern << " on " << c.text;
}

// Text between matches is copied as it is. An unbraced name runs over all the word characters that
// follow, so "$user." ends at the dot, while "${user}_" needs its braces to keep the underscore
// out of the name. For "a*" on "baaac" the matches at 0, 1 to 4 and 5 each become "-", with b and
// c kept between them.
TEST(Regex, ReplacesWithGroupReferences)
{
    struct Case {
        std::string_view pattern;
        std::string_view text;
        std::string_view replacement;
        std::string_view expected;
    };
    Case const cases[] = {
        { R"((\w+)@(\w+))", "a@b c@d", "$2@$1", "b@a d@c" },
        { R"((?<user>\w+)@)", "me@host", "${user}_", "me_host" },
        { R"((?<user>\w+)@)", "me@host", "$user.", "me.host" },
        { R"((\d))", "5", "${1}a", "5a" },
        { R"((\d))", "5", "$1a", "" }, // "$1a" names a group "1a", which is absent
        { R"((\d))", "5", "$$1 costs $", "$1 costs $" },
        { R"((\d))", "5", "${1", "${1" }, // an unclosed brace is literal
        { R"((\d))", "5", "$-$9", "$-" }, // "$9" names no group
        { R"((a)|(b))", "ab", "[$2]", "[][b]" }, // a group that did not take part
        { "a*", "baaac", "-", "-b-c-" },
        { "x*", "aéb", "-", "-a-é-b-" },
        { "z", "no match here", "-", "no match here" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(compiled(c.pattern).replace_all(c.text, c.replacement), c.expected)
            << c.pattern << " " << c.replacement;
}

TEST(Regex, ReplacesThroughACallback)
{
    auto number = compiled(R"(&#(\d+);)");
    // Codes 98 and 100 are b and d, which fill the gaps between a and c. Group 1 is not optional
    // in the pattern, so it has a value in every match and can be dereferenced unchecked.
    auto decoded = number.replace_all("a&#98;c&#100;", [](Match const& match) {
        std::string out;
        kestrune_core::unicode::encode(static_cast<char32_t>(std::stoul(std::string(*match.group(1)))), out);
        return out;
    });
    EXPECT_EQ(decoded, "abcd");
}

// There is one more piece than there are matches, and empty pieces are kept. The empty pattern
// matches "ré" at 0, 1 and 3, which gives four pieces with an empty one at either end.
TEST(Regex, SplitsBetweenMatches)
{
    struct Case {
        std::string_view pattern;
        std::string_view text;
        std::vector<std::string_view> pieces;
    };
    Case const cases[] = {
        { ",", "a,b,,c", { "a", "b", "", "c" } },
        { ",", "", { "" } },
        { ",", "abc", { "abc" } },
        { R"(\s+)", "  a b ", { "", "a", "b", "" } },
        { "", "ré", { "", "r", "é", "" } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(compiled(c.pattern).split(c.text), c.pieces) << c.pattern << " on " << c.text;
}

TEST(Regex, RunawayBacktrackingEndsAsNoMatch)
{
    // A run of 30 a's can be divided among the nested repeats in 2^29 ways, and each fails at the
    // closing b. No match is also the true answer, so what counts is that the search gives up in
    // reasonable time.
    auto nested = compiled("(a+)+$");
    auto hostile = std::string(30, 'a') + "b";
    EXPECT_FALSE(nested.is_match(hostile));
    EXPECT_TRUE(nested.find_all(hostile).empty());
    EXPECT_EQ(nested.replace_all(hostile, "x"), hostile);
    // The limit belongs to one search, not to the pattern.
    EXPECT_TRUE(nested.is_match("aaa"));
}

TEST(Regex, LongTextsOutgrowingTheJitStackStillMatch)
{
    auto alternation = compiled("^(?:a|b)*$");
    // Each repetition takes JIT stack: the first text needs more than PCRE2's default 32 KiB, the
    // second more than the wrapper's own stack, so the interpreter has to finish it.
    for (std::size_t length : { 20'000u, 60'000u })
        EXPECT_TRUE(alternation.is_match(std::string(length, 'a'))) << length;
}

TEST(Regex, InvalidUtf8NeverMatches)
{
    auto letter = compiled("a");
    // The octal escape stops after three digits, whereas "\xFFa" would take the following a as
    // another hex digit. Byte 0xFF cannot occur in UTF-8, and it spoils the whole text: the intact
    // a on either side is not found.
    std::string_view broken = "a\377a";
    EXPECT_FALSE(letter.is_match(broken));
    EXPECT_FALSE(letter.find(broken));
    EXPECT_TRUE(letter.find_all(broken).empty());
    EXPECT_EQ(letter.replace_all(broken, "b"), broken);
    EXPECT_EQ(letter.split(broken), std::vector<std::string_view> { broken });
    // Read lossily first, the text matches.
    EXPECT_EQ(letter.replace_all(kestrune_core::unicode::lossy_utf8(broken), "b"), "b\uFFFDb");
}

// Messages are compared in full, so the expected texts depend on PCRE2's own wording. The offset
// says how far the pattern had been read: "(ab" fails at 3, its end, where the parenthesis is
// still missing.
TEST(Regex, ReportsCompileErrorsWithOffset)
{
    struct Case {
        std::string_view pattern;
        std::string_view message;
    };
    Case const cases[] = {
        { "(ab", "invalid regular expression at offset 3: missing closing parenthesis" },
        { "a{2,1}", "invalid regular expression at offset 5: numbers out of order in {} quantifier" },
        { "[z-a]", "invalid regular expression at offset 3: range out of order in character class" },
        { R"(a\C)", "invalid regular expression at offset 3: using \\C is disabled by the application" },
        { "\xFF", "invalid regular expression at offset 0: UTF-8 error: illegal byte (0xfe or 0xff)" },
    };
    for (auto const& c : cases) {
        auto regex = Regex::compile(c.pattern);
        // The loop must stop here if the pattern compiled, since there would be no error to read
        // below.
        ASSERT_FALSE(regex) << c.pattern;
        EXPECT_EQ(regex.error().message, c.message);
    }
}

TEST(Regex, EscapedTextMatchesItself)
{
    for (std::string_view text : { "item", "a.b", "(x)|[y]", "{2}^$", "c++?*", "#&~-\\", "café." }) {
        // The anchors make sure that escaping neither adds nor loses a character. They also catch
        // a backslash left bare at the end of a text, which would turn the closing "$" into a
        // literal.
        auto literal = compiled(std::string("^").append(escape(text)).append("$"));
        EXPECT_TRUE(literal.is_match(text)) << text;
    }
    EXPECT_FALSE(compiled(escape("a.b")).is_match("axb"));
}

TEST(Regex, MustCompilesOrAborts)
{
    static Regex const digits = Regex::must(R"(\d+)");
    EXPECT_EQ(digits.find("ab12")->text(), "12");
    // The death check runs the call in a child process, so the abort does not end the test run.
    EXPECT_DEATH(Regex::must("(unclosed"), "");
}

TEST(Regex, OneRegexServesManyThreads)
{
    auto word = compiled(R"(\w+)");
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "wörd ";
    std::vector<std::thread> threads;
    std::vector<std::size_t> counts(4);
    // `counts` has its full size before the first thread starts, and each thread writes only its
    // own element, so no lock is needed. `t` is captured by value because the loop goes on
    // changing it; the regex and the text are shared by reference.
    for (std::size_t t = 0; t < counts.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round)
                counts[t] += word.find_all(text).size();
        });
    }
    // Joining comes before the counts are read, and before the objects the threads refer to go out
    // of scope.
    for (auto& thread : threads)
        thread.join();
    // ö is a word character, so each "wörd" is one match: 200 a round, 10,000 for each thread over
    // 50 rounds.
    for (auto count : counts)
        EXPECT_EQ(count, 200u * 50u);
}
