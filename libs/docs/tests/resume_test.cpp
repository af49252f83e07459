// The resume document: building it from the profile, its JSON forms and reading rules, the template word.

#include <gtest/gtest.h>

#include <kestrune_core/json.hpp>
#include <kestrune_docs/resume.hpp>

using namespace kestrune_docs::resume;
namespace json = kestrune_core::json;
using kestrune_core::profile::Profile;

namespace {

// Reads text that should be accepted. A refusal is reported with its message, and the caller then
// gets an empty ResumeDoc through value_or, so its own checks run on and fail instead of value()
// being called on an error. doc.error() is safe to stream because gtest evaluates the streamed
// operands only when the expectation fails.
ResumeDoc read(std::string_view text)
{
    auto doc = ResumeDoc::from_json(json::parse(text).value());
    EXPECT_TRUE(doc) << text << ": " << doc.error().message;
    return doc.value_or(ResumeDoc {});
}

ResumeDoc named(std::string name)
{
    ResumeDoc doc;
    doc.name = std::move(name);
    return doc;
}

// Counterpart of read for text that must parse as JSON but not read as a resume. If the reading
// succeeds after all, the result is an empty string, which equals none of the messages in the
// table, so the caller's comparison fails as well.
std::string refusal(std::string_view text)
{
    auto doc = ResumeDoc::from_json(json::parse(text).value());
    EXPECT_FALSE(doc) << text;
    return doc ? std::string {} : doc.error().message;
}

// Fills each field with text that is hard to carry through JSON: quotes, a backslash, a tab, a
// newline, a control character, non-ASCII letters, and empty strings inside lists.
// CopiesShareNothing also relies on the first bullet's text and on there being three contact
// lines.
ResumeDoc awkward_resume()
{
    ResumeDoc doc;
    doc.name = "Zoë \"Z\" Ångström";
    doc.headline = "Back\\slash\tand tab";
    doc.contact = { "zoe@example.org", "line\nbreak", "" };
    // The space after \x01 is needed. A hex escape takes every hex digit that follows, and the c
    // of "control" is one.
    doc.summary = "Émigré, 日本語, emoji 🚀, control \x01 char";
    // The closing {} is a second role with all fields empty; it must come back as an entry and not
    // be dropped.
    doc.experience = { { "Acme", "Lead", "Oslo", "2020", "now", { "Shipped *it*", "", "#hash $x$" } }, {} };
    doc.education = { { "Uni", "BSc", "2010", "2013" } };
    doc.skills = { "C++", "" };
    doc.languages = { "Norwegian (native)" };
    doc.paper = "us-letter";
    return doc;
}

} // namespace

TEST(ResumeFromProfile, EmptyProfileGivesEmptyDocumentOnA4)
{
    auto doc = ResumeDoc::from_profile(Profile {});
    // A default ResumeDoc has an empty paper, so "a4" is something from_profile adds and the one
    // difference expected here.
    ResumeDoc expected;
    expected.paper = "a4";
    EXPECT_EQ(doc, expected);
}

TEST(ResumeFromProfile, ContactLinesAreEmailLocationThenCleanedLinks)
{
    struct Case {
        std::string email;
        std::string location;
        std::vector<std::string> links;
        std::vector<std::string> contact;
    };
    Case const cases[] = {
        { "  me@example.org ", " Oslo\t", {}, { "me@example.org", "Oslo" } },
        { "   ", " ", {}, {} },
        { "", "", { "https://example.org/" }, { "example.org" } },
        { "", "", { "https://", "///", "   ", "http://" }, {} },
        { "", "", { "https://https://Example.org/Path?q=1//" }, { "Example.org/Path?q=1" } },
        { "", "", { "http://https://host" }, { "https://host" } },
        { "", "", { "https://http://host/" }, { "host" } },
        { "", "", { " github.com/me " }, { "github.com/me" } },
        { "a@b", "", { "b.org", "a.org" }, { "a@b", "b.org", "a.org" } },
    };
    for (auto const& c : cases) {
        Profile profile;
        profile.email = c.email;
        profile.location = c.location;
        profile.links = c.links;
        EXPECT_EQ(ResumeDoc::from_profile(profile).contact, c.contact) << c.email << c.location;
        // The header the editors compare a stored version with is the one the resume is built with.
        EXPECT_EQ(ResumeHeader::from_profile(profile), (ResumeHeader { profile.name, c.contact }))
            << c.email << c.location;
    }
}

// Apart from the language lines, facts are copied as they stand: padding around the name and
// summary, the repeated skill and the empty strings all survive, unlike the trimmed contact lines.
// Highlights become bullets, and the preferences have no place in the document.
TEST(ResumeFromProfile, CopiesFactsAndWritesLanguageLines)
{
    auto profile = Profile::from_json_text(R"({
        "name": " Kari ", "headline": "Engineer", "summary": " Builds things. ",
        "experience": [{"company": "Acme", "title": "Lead", "location": "Oslo", "start": "2020", "end": "",
                        "highlights": ["Shipped", ""]}, {}],
        "education": [{"institution": "NTNU", "degree": "MSc", "start": "2010", "end": "2012"}],
        "skills": ["C++", "C++", ""],
        "languages": [{"name": "Norwegian", "level": "native"}, {"name": "English", "level": "  "},
                      {"name": "German", "level": " B1 "}],
        "preferences": {"target_roles": ["ignored"]}
    })")
                       .value();
    auto doc = ResumeDoc::from_profile(profile);
    EXPECT_EQ(doc.name, " Kari ");
    EXPECT_EQ(doc.summary, " Builds things. ");
    ASSERT_EQ(doc.experience.size(), 2u);
    EXPECT_EQ(doc.experience[0], (ResumeRole { "Acme", "Lead", "Oslo", "2020", "", { "Shipped", "" } }));
    EXPECT_EQ(doc.experience[1], ResumeRole {});
    EXPECT_EQ(doc.education, (std::vector<ResumeEducation> { { "NTNU", "MSc", "2010", "2012" } }));
    EXPECT_EQ(doc.skills, (std::vector<std::string> { "C++", "C++", "" }));
    // A blank level leaves the bare name, but a level with text is not trimmed: " B1 " gives
    // "German ( B1 )".
    EXPECT_EQ(doc.languages, (std::vector<std::string> { "Norwegian (native)", "English", "German ( B1 )" }));
    EXPECT_EQ(doc.paper, "a4");
}

// Compares whole strings, so key order, spacing and the presence of empty fields are all fixed.
// Adding or moving a field in ResumeDoc, ResumeRole or ResumeEducation changes the text expected
// here.
TEST(ResumeJson, WritesEveryKeyInDeclarationOrderCompactly)
{
    EXPECT_EQ(ResumeDoc {}.to_json_text(),
        R"({"name":"","headline":"","contact":[],"summary":"","experience":[],"education":[],"skills":[],)"
        R"("languages":[],"paper":""})");
    // Empty lists hide the keys of their entries, so one default role and one default education
    // entry are added to bring them out.
    ResumeDoc doc;
    doc.experience = { {} };
    doc.education = { {} };
    EXPECT_EQ(doc.to_json_text(),
        R"({"name":"","headline":"","contact":[],"summary":"","experience":[{"company":"","title":"",)"
        R"("location":"","start":"","end":"","bullets":[]}],"education":[{"institution":"","degree":"",)"
        R"("start":"","end":""}],"skills":[],"languages":[],"paper":""})");
}

// to_json gives a value whose keys come out alphabetically at every level, unlike the declaration
// order of to_json_text. The two texts for one document therefore differ, and comparing them as
// strings would not show whether the documents are equal.
TEST(ResumeJson, StoredValueSortsKeys)
{
    ResumeDoc doc;
    doc.experience = { {} };
    doc.education = { {} };
    EXPECT_EQ(json::dump(doc.to_json()),
        R"({"contact":[],"education":[{"degree":"","end":"","institution":"","start":""}],)"
        R"("experience":[{"bullets":[],"company":"","end":"","location":"","start":"","title":""}],)"
        R"("headline":"","languages":[],"name":"","paper":"","skills":[],"summary":""})");
}

TEST(ResumeJson, EscapesOnlyQuotesBackslashesAndControls)
{
    ResumeDoc doc;
    // The slash, the accented letter, the emoji and the 0x7f byte must pass through unescaped; the
    // quote, backslash, newline and tab must not.
    doc.name = "a\"b\\c\nd\te/f é 🚀\x7f";
    auto text = doc.to_json_text();
    // In the raw literals \n and \t are a backslash and a letter, which is the escaped form
    // wanted. The 0x7f byte needs an ordinary literal between them, because raw strings do not
    // process escapes.
    EXPECT_TRUE(text.starts_with(R"({"name":"a\"b\\c\nd\te/f é 🚀)"
                                 "\x7f"
                                 R"(",)"))
        << text;
}

// Covers three routes back: text in declaration order, the value itself, and the value dumped with
// sorted keys. The last one shows that reading does not depend on key order.
TEST(ResumeJson, WrittenDocumentsReadBackEqual)
{
    auto doc = awkward_resume();
    EXPECT_EQ(ResumeDoc::from_json_text(doc.to_json_text()).value(), doc);
    EXPECT_EQ(ResumeDoc::from_json(doc.to_json()).value(), doc);
    EXPECT_EQ(ResumeDoc::from_json_text(json::dump(doc.to_json())).value(), doc);
}

// An object is read by key and an array by position in declaration order. Whatever is absent keeps
// its default, so "{}" and "[]" both give an empty document.
TEST(ResumeJson, ReadsObjectAndArrayForms)
{
    EXPECT_EQ(read("{}"), ResumeDoc {});
    EXPECT_EQ(read("[]"), ResumeDoc {});
    EXPECT_EQ(read(R"(["Kari"])").name, "Kari");
    EXPECT_EQ(read(R"(["Kari"])"), named("Kari"));

    // Keys match by exact case. Had "Name" been taken for name, its 5 would have been refused as
    // not a string.
    auto unknown = read(R"({"Name": 5, "extra": {"deep": [null]}, "name": "Kari"})");
    EXPECT_EQ(unknown, named("Kari"));

    // The second role stops after three elements, so X, Y and Z fill company, title and location
    // and the rest stays empty. The education list shows that both forms may be mixed within one
    // list.
    auto roles = read(R"({"experience": [["Acme","Lead","Oslo","2020","2022",["a","b"]], ["X","Y","Z"]],
                          "education": [["Uni","BSc"], {"end": "2013"}]})");
    ASSERT_EQ(roles.experience.size(), 2u);
    EXPECT_EQ(roles.experience[0], (ResumeRole { "Acme", "Lead", "Oslo", "2020", "2022", { "a", "b" } }));
    EXPECT_EQ(roles.experience[1], (ResumeRole { "X", "Y", "Z", "", "", {} }));
    EXPECT_EQ(
        roles.education, (std::vector<ResumeEducation> { { "Uni", "BSc", "", "" }, { "", "", "", "2013" } }));
    EXPECT_EQ(read(R"({"experience": [{"company": "Acme"}]})").experience.at(0).bullets,
        std::vector<std::string> {});
}

TEST(ResumeJson, RefusalsNameTheFirstProblem)
{
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // Null is refused even where a missing key is fine. With summary and name both wrong, name is
    // reported although it comes later in the text. In the arrays, elements are read before the
    // length is judged: ten good elements give the length error, but a 7 in the eighth place,
    // languages, is reported first.
    Case const cases[] = {
        { "null", "invalid type: null, expected struct ResumeDoc" },
        { "true", "invalid type: boolean `true`, expected struct ResumeDoc" },
        { "12", "invalid type: integer `12`, expected struct ResumeDoc" },
        { "1.5", "invalid type: floating point `1.5`, expected struct ResumeDoc" },
        { R"("Kari")", "invalid type: string \"Kari\", expected struct ResumeDoc" },
        { R"({"name": null})", "invalid type: null, expected a string" },
        { R"({"paper": null})", "invalid type: null, expected a string" },
        { R"({"summary": 1, "name": 2})", "invalid type: integer `2`, expected a string" },
        { R"({"skills": "C++"})", "invalid type: string \"C++\", expected a sequence" },
        { R"({"skills": ["C++", 3]})", "invalid type: integer `3`, expected a string" },
        { R"({"experience": {}})", "invalid type: map, expected a sequence" },
        { R"({"experience": ["Acme"]})", "invalid type: string \"Acme\", expected struct ResumeRole" },
        { R"({"education": [7]})", "invalid type: integer `7`, expected struct ResumeEducation" },
        { R"({"experience": [["a","b","c","d","e",[],"g"]]})",
            "invalid length 7, expected fewer elements in array" },
        { R"(["a","b",[],"s",[],[],[],[],"p","x"])", "invalid length 10, expected fewer elements in array" },
        { R"(["a","b",[],"s",[],[],[],7,"p","x"])", "invalid type: integer `7`, expected a sequence" },
        { R"([1])", "invalid type: integer `1`, expected a string" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(refusal(c.text), c.message) << c.text;
}

// The text goes straight to from_json_text and not through json::parse as in refusal, so the
// repeated key is met while reading. Only the start of the message is compared, which leaves open
// what follows the field name.
TEST(ResumeJson, TextReadingRefusesARepeatedKey)
{
    auto doc = ResumeDoc::from_json_text(R"({"name":"a","name":"b"})");
    ASSERT_FALSE(doc);
    EXPECT_TRUE(doc.error().message.starts_with("duplicate field `name`")) << doc.error().message;
}

// Changes a bullet, two lists deep, and the length of contact in the copy; the original must keep
// both.
TEST(ResumeJson, CopiesShareNothing)
{
    auto original = awkward_resume();
    auto copy = original;
    copy.experience[0].bullets[0] = "changed";
    copy.contact.push_back("more");
    EXPECT_EQ(original.experience[0].bullets[0], "Shipped *it*");
    EXPECT_EQ(original.contact.size(), 3u);
}

// A template is a bare string or an object with a single key whose value is null. No trimming or
// case folding is done, and an object with no key or with two gets the same message.
TEST(TemplateWord, ReadsOnlyTheExactWords)
{
    struct Case {
        std::string_view text;
        std::optional<Template> value;
        std::string_view message;
    };
    Case const cases[] = {
        { R"("clean")", Template::Clean, "" },
        { R"("modern")", Template::Modern, "" },
        { R"({"modern": null})", Template::Modern, "" },
        { R"("Modern")", {}, "unknown variant `Modern`, expected `clean` or `modern`" },
        { R"("MODERN")", {}, "unknown variant `MODERN`, expected `clean` or `modern`" },
        { R"(" clean")", {}, "unknown variant ` clean`, expected `clean` or `modern`" },
        { R"({"modern": 1})", {}, "invalid type: integer `1`, expected unit" },
        { R"({"fancy": null})", {}, "unknown variant `fancy`, expected `clean` or `modern`" },
        { R"({})", {}, "invalid value: map, expected map with a single key" },
        { R"({"clean": null, "modern": null})", {}, "invalid value: map, expected map with a single key" },
        { "null", {}, "invalid type: null, expected string or map" },
        { R"(["clean"])", {}, "invalid type: sequence, expected string or map" },
    };
    for (auto const& c : cases) {
        auto value = json::read_value<Template>(json::parse(c.text).value());
        // The optional picks the branch: a case with a value must read to it, and a case without
        // one must fail with exactly its message.
        if (c.value) {
            ASSERT_TRUE(value) << c.text << ": " << value.error().message;
            EXPECT_EQ(*value, *c.value) << c.text;
        } else {
            ASSERT_FALSE(value) << c.text;
            EXPECT_EQ(value.error().message, c.message) << c.text;
        }
    }
    EXPECT_EQ(json::to_text(Template::Clean), R"("clean")");
    EXPECT_EQ(json::to_text(Template::Modern), R"("modern")");
}

// Unlike the JSON reading above, stored_template has no failure result: an unknown, padded,
// differently cased or empty word falls back to Clean.
TEST(TemplateWord, StoredColumnIsModernOnlyWhenExact)
{
    EXPECT_EQ(stored_template("modern"), Template::Modern);
    for (std::string_view word : { "clean", "Modern", "", " modern", "fancy" })
        EXPECT_EQ(stored_template(word), Template::Clean) << word;
}
