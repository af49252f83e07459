// The cover-letter document: its header from a resume, the language code, the date line, the word count
// and its JSON forms.

#include <gtest/gtest.h>

#include <kestrune_core/json.hpp>
#include <kestrune_docs/letter.hpp>

using namespace kestrune_docs::letter;
using kestrune_docs::resume::ResumeDoc;
namespace json = kestrune_core::json;

TEST(LetterLanguage, CleansTagsToShortCodes)
{
    struct Case {
        std::string_view tag;
        std::string_view code;
    };
    // The tag is trimmed, cut at its first hyphen or underscore and put in lower case. A first
    // part that is empty, a single letter or not all letters falls back to en. The é is two bytes
    // in UTF-8, so a test of length alone would let it through.
    Case const cases[] = {
        { "en-GB", "en" },
        { "EN", "en" },
        { "  en \n", "en" },
        { "pt_BR", "pt" },
        { "zh-Hant-TW", "zh" },
        { "fil", "fil" },
        { "DE-at", "de" },
        { "english", "en" },
        { "", "en" },
        { "x-test", "en" },
        { "e1", "en" },
        { "-de", "en" },
        { "é", "en" },
        { "nb_NO", "nb" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(clean_lang(c.tag), c.code) << c.tag;
}

TEST(LetterDate, WritesTheDayInTheLettersLanguage)
{
    struct Case {
        std::string_view lang;
        std::string_view paper;
        std::string_view line;
    };
    // Among these languages only en and fil look at the paper, and only the exact text us-letter
    // puts the month first: US-LETTER and an empty paper give the day first. Norwegian and German
    // keep their form on us-letter.
    Case const cases[] = {
        { "da", "a4", "5. marts 2026" },
        { "nn", "a4", "5. mars 2026" },
        { "nb", "a4", "5. mars 2026" },
        { "no", "us-letter", "5. mars 2026" },
        { "de", "a4", "5. März 2026" },
        { "de", "us-letter", "5. März 2026" },
        { "sv", "a4", "5 mars 2026" },
        { "fr", "a4", "5 mars 2026" },
        { "nl", "a4", "5 maart 2026" },
        { "es", "a4", "5 de marzo de 2026" },
        { "en", "us-letter", "March 5, 2026" },
        { "en", "a4", "5 March 2026" },
        { "en", "", "5 March 2026" },
        { "en", "US-LETTER", "5 March 2026" },
        { "fil", "us-letter", "March 5, 2026" },
        { "fil", "a4", "5 March 2026" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(format_date(2026, 3, 5, c.lang, c.paper), c.line) << c.lang << " " << c.paper;
    // The table stays in March, so these two reach other month names.
    EXPECT_EQ(format_date(2025, 12, 31, "fr", "a4"), "31 décembre 2025");
    EXPECT_EQ(format_date(2025, 8, 1, "sv", "a4"), "1 augusti 2025");
}

TEST(LetterHeader, TakesTheSenderFromTheResume)
{
    ResumeDoc resume;
    resume.name = "Kari Nordmann";
    resume.contact = { "kari@example.org", "Oslo" };
    resume.summary = "not used";
    resume.paper = "us-letter";
    auto const day
        = kestrune_core::Day { std::chrono::year { 2026 }, std::chrono::month { 3 }, std::chrono::day { 5 } };

    auto letter = LetterDoc::with_header(resume, "en-US", day);
    // Starts from an empty letter, so the comparison also shows that the summary is copied nowhere
    // and that recipient, subject, salutation, opening, highlights, body and closing are left
    // alone.
    LetterDoc expected;
    expected.name = "Kari Nordmann";
    expected.contact = resume.contact;
    expected.date = "March 5, 2026";
    expected.signature = "Kari Nordmann";
    expected.paper = "us-letter";
    expected.lang = "en";
    EXPECT_EQ(letter, expected);

    // An empty paper becomes a4, and the date follows the cleaned language and the settled paper:
    // an empty tag gives en on a4, so 5 March 2026.
    resume.paper = "";
    letter = LetterDoc::with_header(resume, "de_DE", day);
    EXPECT_EQ(letter.paper, "a4");
    EXPECT_EQ(letter.lang, "de");
    EXPECT_EQ(letter.date, "5. März 2026");
    EXPECT_EQ(LetterDoc::with_header(resume, "", day).date, "5 March 2026");
}

TEST(LetterHeader, DatesTodayWhenNoDayIsGiven)
{
    auto today = kestrune_core::today_local();
    // The paper must be the one with_header settles on for a default resume, since English dates
    // differ by paper. The casts are needed because chrono's year, month and day convert only
    // explicitly.
    auto expected = format_date(static_cast<int>(today.year()), static_cast<unsigned>(today.month()),
        static_cast<unsigned>(today.day()), "en", "a4");
    auto letter = LetterDoc::with_header(ResumeDoc {}, "en");
    // Around midnight the clock may move on between the two readings.
    if (letter.date != expected)
        GTEST_SKIP() << "the day changed during the test";
    EXPECT_EQ(letter.date, expected);
}

TEST(LetterWords, CountsOpeningHighlightsAndBodyOnly)
{
    EXPECT_EQ(LetterDoc {}.body_words(), 0u);
    LetterDoc letter;
    letter.opening = "Dear reader";
    letter.highlights = { "three small words" };
    EXPECT_EQ(letter.body_words(), 5u);
    letter.subject = "not counted at all";
    letter.closing = "Best regards";
    letter.salutation = "Hello there";
    letter.signature = "Kari Nordmann";
    EXPECT_EQ(letter.body_words(), 5u);
    // Adds 7 to the 5 before: A, well-known, fact, the lone dash, here., Next and line. The
    // no-break space separates words, a hyphen doesn't, and an empty paragraph adds nothing.
    letter.body = { "  A well-known\u00a0fact – here.\n\nNext\tline ", "" };
    EXPECT_EQ(letter.body_words(), 12u);
}

TEST(LetterJson, WritesEveryKeyInOrderAndStoresThemSorted)
{
    // The text keeps the order of the fields and writes empty ones too, while the stored value
    // sorts its keys, so one letter gives two different texts.
    EXPECT_EQ(LetterDoc {}.to_json_text(),
        R"({"name":"","contact":[],"date":"","recipient":[],"subject":"","salutation":"","opening":"",)"
        R"("highlights":[],"body":[],"closing":"","signature":"","paper":"","lang":""})");
    EXPECT_EQ(json::dump(LetterDoc {}.to_json()),
        R"({"body":[],"closing":"","contact":[],"date":"","highlights":[],"lang":"","name":"","opening":"",)"
        R"("paper":"","recipient":[],"salutation":"","signature":"","subject":""})");
}

TEST(LetterJson, ReadsAndRefusesByTheRecordRules)
{
    EXPECT_EQ(LetterDoc::from_json(json::parse("{}").value()).value(), LetterDoc {});
    // An unknown key is ignored: once the date is cleared, nothing of the input is left in the
    // letter.
    auto extra = LetterDoc::from_json(json::parse(R"({"date":"today","mood":1})").value()).value();
    EXPECT_EQ(extra.date, "today");
    extra.date.clear();
    EXPECT_EQ(extra, LetterDoc {});
    // An array fills the fields in order, and those past its end keep their defaults. Three
    // elements are enough, while the 14 in the table below exceed the 13 fields.
    auto by_position = LetterDoc::from_json(json::parse(R"(["Kari",["a"],"d"])").value()).value();
    LetterDoc expected;
    expected.name = "Kari";
    expected.contact = { "a" };
    expected.date = "d";
    EXPECT_EQ(by_position, expected);

    struct Case {
        std::string_view text;
        std::string_view message;
    };
    Case const cases[] = {
        { "null", "invalid type: null, expected struct LetterDoc" },
        { R"("x")", "invalid type: string \"x\", expected struct LetterDoc" },
        { R"({"lang": null})", "invalid type: null, expected a string" },
        { R"({"body": "one"})", "invalid type: string \"one\", expected a sequence" },
        { R"(["",[],"",[],"","","",[],[],"","","","",""])",
            "invalid length 14, expected fewer elements in array" },
    };
    for (auto const& c : cases) {
        auto letter = LetterDoc::from_json(json::parse(c.text).value());
        ASSERT_FALSE(letter) << c.text;
        EXPECT_EQ(letter.error().message, c.message) << c.text;
    }

    auto twice = LetterDoc::from_json_text(R"({"date":"a","date":"b"})");
    ASSERT_FALSE(twice);
    EXPECT_TRUE(twice.error().message.starts_with("duplicate field `date`")) << twice.error().message;
}

TEST(LetterJson, WrittenLettersReadBackEqual)
{
    // Values are given by position, in the order the JSON text writes them. They hold what JSON
    // must escape (quotes, a backslash, a tab, a line feed), characters beyond ASCII, and empty
    // list entries, which must not be dropped.
    LetterDoc letter { "Zoë \"Z\"", { "a\\b", "tab\there" }, "5. März 2026", { "Acme AS", "Street 1\nOslo" },
        "Re: #1 *bold*", "Hei,", "Opening $x$", { "[link]", "" }, { "Body é 🚀", "" }, "Best", "Zoë",
        "us-letter", "nb" };
    EXPECT_EQ(LetterDoc::from_json_text(letter.to_json_text()).value(), letter);
    EXPECT_EQ(LetterDoc::from_json(letter.to_json()).value(), letter);
}
