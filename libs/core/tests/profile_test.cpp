/*
 * Checks how a profile is read, written, compared and judged empty. One fully filled sample goes
 * through the compact writer, the indented writer and the in-memory reader, and must come back
 * equal. A table then sets what the text reader accepts, and the last tests cover the in-memory
 * error wording, exact equality and the emptiness rule.
 */
#include <kestrune_core/profile.hpp>

#include <gtest/gtest.h>

using namespace kestrune_core::profile;

namespace {

// The compact form of a default profile, with keys in written order. Nothing is left out for being
// empty, so adding, renaming or moving a profile field means changing this text too.
constexpr std::string_view empty_profile_json
    = R"({"name":"","email":"","headline":"","location":"","summary":"","links":[],"experience":[],)"
      R"("education":[],"skills":[],"languages":[],"preferences":{"target_roles":[],"locations":[],)"
      R"("remote_ok":false,"relocation_ok":false,"salary_floor":null,"salary_currency":"",)"
      R"("work_authorization":"","needs_sponsorship":false,"career_goals":[],"energizing":[],)"
      R"("draining":[],"deal_breakers":[]}})";

// Several values would expose a careless round trip: the trailing space in the summary is lost by
// trimming, the quotes in a highlight need escaping, the empty end date must stay an empty string,
// and 85000.5 doesn't survive conversion to an integer.
Profile full_profile()
{
    Profile profile;
    profile.name = "Ada Lovelace";
    profile.email = "ada@example.org";
    profile.summary = "Engineer ";
    profile.links = { "https://example.org" };
    profile.experience = { { "Acme", "Lead", "London", "2020", "", { "Shipped \"X\"", "Grew Y" } } };
    profile.education = { { "Uni", "BSc", "2010", "2013" } };
    profile.skills = { "C++", "SQL" };
    profile.languages = { { "English", "native" } };
    profile.preferences.remote_ok = true;
    profile.preferences.salary_floor = 85000.5;
    profile.preferences.deal_breakers = { "on-call" };
    return profile;
}

} // namespace

TEST(Profile, EmptyObjectReadsAsTheEmptyProfileAndWritesEveryKey)
{
    // Blanks around the document are allowed, and missing keys take their defaults, including the
    // whole `preferences` object.
    auto profile = Profile::from_json_text(" {} ");
    ASSERT_TRUE(profile);
    EXPECT_EQ(*profile, Profile {});
    EXPECT_EQ(Profile {}.to_json_text(), empty_profile_json);
}

TEST(Profile, RoundTripsThroughBothWriters)
{
    auto profile = full_profile();
    EXPECT_EQ(Profile::from_json_text(profile.to_json_text()).value(), profile);
    EXPECT_EQ(Profile::from_json_text(profile.to_pretty_json_text()).value(), profile);
    EXPECT_EQ(
        Profile::from_json(kestrune_core::json::parse(profile.to_json_text()).value()).value(), profile);
    // The indented form uses two spaces per level and keeps an empty list on one line as `[]`.
    EXPECT_NE(profile.to_pretty_json_text().find("\n  \"preferences\": {\n    \"target_roles\": [],"),
        std::string::npos);
}

TEST(Profile, ReadingRules)
{
    struct Case {
        std::string_view text;
        bool reads;
        std::string_view message_start = {};
    };
    // A missing field is fine, but null is refused except for `salary_floor`, so
    // `"preferences":null` fails where leaving it out reads. Array forms may stop early but not
    // run over: a language has two fields, so a third element is trailing, and a profile has
    // eleven, so the 1 in twelfth place is. Repeated keys are refused inside nested records as
    // well.
    Case const cases[] = {
        { R"({"name":"A","extra":{"x":[1,2]},"skills":["a"]})", true },
        { R"({"preferences":{"salary_floor":null}})", true },
        { R"({"preferences":{"salary_floor":85000}})", true },
        { R"(["Ada"])", true },
        { R"({"experience":[["Acme","Lead"]]})", true },
        { R"({"name":"a","name":"b"})", false, "duplicate field `name` at line 1 column" },
        { R"({"experience":[{"start":"1","start":"2"}]})", false,
            "duplicate field `start` at line 1 column" },
        { R"({"preferences":{"salary_floor":"85000"}})", false,
            "invalid type: string \"85000\", expected f64" },
        { R"({"name":null})", false, "invalid type: null, expected a string" },
        { R"({"preferences":{"remote_ok":"true"}})", false,
            "invalid type: string \"true\", expected a boolean" },
        { R"({"skills":"C++"})", false, "invalid type: string \"C++\", expected a sequence" },
        { R"({"preferences":null})", false, "invalid type: null, expected struct Preferences" },
        { R"({"experience":[{"highlights":"one"}]})", false,
            "invalid type: string \"one\", expected a sequence" },
        { R"({"languages":[{"level":null}]})", false, "invalid type: null, expected a string" },
        { R"({"experience":[5]})", false, "invalid type: integer `5`, expected struct Experience" },
        { R"({"languages":[["a","b","c"]]})", false, "trailing characters" },
        { R"(["","","","","",[],[],[],[],[],{},1])", false, "trailing characters" },
        { R"({} x)", false, "trailing characters" },
    };
    for (auto const& c : cases) {
        auto profile = Profile::from_json_text(c.text);
        EXPECT_EQ(bool(profile), c.reads) << c.text;
        // A wrong success has already been reported by the check above; asking for its error here
        // would be invalid, since a successful result holds none.
        if (!c.reads && !profile) {
            // Only the start is compared, so most of these cases leave the exact position open.
            EXPECT_TRUE(profile.error().message.starts_with(c.message_start))
                << c.text << ": " << profile.error().message;
        }
    }
    EXPECT_EQ(Profile::from_json_text(R"(["Ada"])")->name, "Ada");
    EXPECT_EQ(Profile::from_json_text(R"({"preferences":{"salary_floor":85000}})")->preferences.salary_floor,
        85000.0);
    // `auto` copies the entry out before the temporary profile is destroyed at the end of the
    // statement; a reference would dangle.
    auto item = Profile::from_json_text(R"({"experience":[["Acme","Lead"]]})")->experience.at(0);
    EXPECT_EQ(item, (Experience { "Acme", "Lead", "", "", "", {} }));
}

TEST(Profile, InMemoryFailuresCarryNoPositionAndNameTheLength)
{
    // The same surplus element that the text reader calls trailing characters is reported by its
    // length here, because a parsed array knows its size.
    auto too_long = kestrune_core::json::parse(R"({"languages":[["a","b","c"]]})").value();
    auto profile = Profile::from_json(too_long);
    ASSERT_FALSE(profile);
    EXPECT_EQ(profile.error().message, "invalid length 3, expected fewer elements in array");
}

TEST(Profile, EqualityIsExact)
{
    // Each variant differs from the base in one way: the order of two skills, the case of a level,
    // or a trailing space. None of them is normalised away, whereas the order of keys in the
    // source text leaves no trace in the profile.
    auto base = full_profile();
    auto reordered = base;
    std::swap(reordered.skills[0], reordered.skills[1]);
    auto recased = base;
    recased.languages[0].level = "Native";
    auto spaced = base;
    spaced.name += " ";
    EXPECT_NE(base, reordered);
    EXPECT_NE(base, recased);
    EXPECT_NE(base, spaced);
    EXPECT_EQ(Profile::from_json_text(R"({"name":"a","email":"b"})").value(),
        Profile::from_json_text(R"({"email":"b","name":"a"})").value());
}

TEST(Profile, IsEmptyLooksAtExperienceSkillsAndSummaryOnly)
{
    Profile profile;
    profile.name = "Ada";
    profile.email = "ada@example.org";
    profile.education = { { "Uni", "BSc", "", "" } };
    EXPECT_TRUE(profile.is_empty());
    // U+3000 is the ideographic space, so blankness goes by Unicode white space and not just
    // ASCII. A single full stop is enough to count as content.
    profile.summary = "   \n\u3000";
    EXPECT_TRUE(profile.is_empty());
    profile.summary = ".";
    EXPECT_FALSE(profile.is_empty());
    // Clearing the field just tested leaves one possible cause for each result that follows.
    profile.summary.clear();
    profile.skills = { "C++" };
    EXPECT_FALSE(profile.is_empty());
    profile.skills.clear();
    // The number of entries decides, not what they contain: one experience with all its fields
    // blank already makes the profile non-empty.
    profile.experience.emplace_back();
    EXPECT_FALSE(profile.is_empty());
}
