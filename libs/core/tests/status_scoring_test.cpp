/*
 * Pins how words become status, gate and band values, and how four part scores become one fit
 * score. Stored status text goes through a forgiving parser that knows aliases, while JSON goes
 * through a strict reader that wants the exact word and explains a refusal. Scoring looks at the
 * gates first, then weighs the parts, rounds the sum and picks the band from the rounded number.
 */
#include <kestrune_core/scoring.hpp>
#include <kestrune_core/status.hpp>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace kestrune_core;
using scoring::Band;
using scoring::Gate;
using status::Status;

// Outer whitespace and letter case are ignored, but the rest must equal a known word or alias in
// full. So "interviewing" is not cut down to "interview", "geo-blocker" is not taken for "Geo
// Blocker", and the doubled space in "No  Aplicar" is not collapsed. Unknown text gives no value
// instead of a default status.
TEST(Status, LenientParserOfStoredText)
{
    struct Case {
        std::string_view text;
        std::optional<Status> status;
    };
    Case const cases[] = {
        { "  Applied\n", Status::Applied },
        { "APLICADA", Status::Applied },
        { "Geo Blocker", Status::Skip },
        { "Online Assessment", Status::Assessment },
        { "online_assessment", Status::Assessment },
        { "Saved", Status::Saved },
        { "inbox", Status::New },
        { "withdrawn", Status::Discarded },
        { "geo-blocker", std::nullopt },
        { "on hold", std::nullopt },
        { "applied!", std::nullopt },
        { "interviewing", std::nullopt },
        { "", std::nullopt },
        { " \t ", std::nullopt },
        { "No  Aplicar", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(Status::parse(c.text), c.status) << c.text;
}

// A status may be a plain string or an object whose single key is the word and whose value is
// null. Case and spaces count here, unlike in the parser of stored text.
TEST(Status, StrictJsonReaderAndWriter)
{
    struct Case {
        std::string_view text;
        std::optional<Status> status;
        // Only the start of the error has to agree, so a case may give as much of the list of
        // words as it needs. It stays empty where a status is expected.
        std::string_view message = {};
    };
    Case const cases[] = {
        { R"("interview")", Status::Interview },
        { R"({"offer":null})", Status::Offer },
        { R"("Saved")", std::nullopt,
            "unknown variant `Saved`, expected one of `new`, `saved`, `evaluated`, `applied`, `responded`, "
            "`assessment`, `interview`, `offer`, `hired`, `rejected`, `discarded`, `skip`" },
        { R"(" saved")", std::nullopt, "unknown variant ` saved`, expected one of `new`" },
        { R"({"offer":true})", std::nullopt, "invalid type: boolean `true`, expected unit" },
        { R"({"offer":null,"hired":null})", std::nullopt,
            "invalid value: map, expected map with a single key" },
        { R"(7)", std::nullopt, "invalid type: integer `7`, expected string or map" },
    };
    for (auto const& c : cases) {
        auto status = json::read_value<Status>(json::parse(c.text).value());
        if (c.status) {
            ASSERT_TRUE(status) << c.text;
            EXPECT_EQ(*status, *c.status);
        } else {
            ASSERT_FALSE(status) << c.text;
            EXPECT_TRUE(status.error().message.starts_with(c.message)) << status.error().message;
        }
    }
    EXPECT_EQ(json::to_text(Status { Status::Responded }), R"("responded")");
    EXPECT_EQ(Status { Status::Interview }.display_name(), "Interview");
    // The position of a word in `words` must equal the numeric value of its enumerator. Reordering
    // one without the other breaks this loop.
    for (std::size_t i = 0; i < Status::words.size(); ++i)
        EXPECT_EQ(Status::from_word(Status::words[i]), Status { static_cast<Status::Value>(i) });
}

TEST(Scoring, FitScoreAndBand)
{
    struct Case {
        double technical, experience, behavioral, career;
        Gate eligibility = Gate::Pass, language = Gate::Pass, location = Gate::Pass;
        std::optional<double> score;
        Band band;
    };
    // NaN counts as 0, which leaves 25 + 15 + 30 = 70. Infinities are clamped like other numbers:
    // plus infinity becomes 100 and adds 30, minus infinity adds nothing.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    Case const cases[] = {
        { 0, 0, 0, 0, Gate::Pass, Gate::Flag, Gate::Pass, 0.0, Band::PoorFit },
        { 100, 100, 100, 100, Gate::Pass, Gate::Pass, Gate::Fail, std::nullopt, Band::Ineligible },
        { 100, 100, 100, 100, Gate::Fail, Gate::Flag, Gate::Pass, std::nullopt, Band::Ineligible },
        { 75, 75, 75, 75, Gate::Pass, Gate::Pass, Gate::Pass, 75.0, Band::StrongFit },
        { 60, 60, 60, 60, Gate::Pass, Gate::Pass, Gate::Pass, 60.0, Band::GoodFit },
        { 45, 45, 45, 45, Gate::Pass, Gate::Pass, Gate::Pass, 45.0, Band::ModerateFit },
        { 30, 30, 30, 30, Gate::Pass, Gate::Pass, Gate::Pass, 30.0, Band::WeakFit },
        { 74.96, 74.96, 74.96, 74.96, Gate::Pass, Gate::Pass, Gate::Pass, 75.0, Band::StrongFit },
        { 74.94, 74.94, 74.94, 74.94, Gate::Pass, Gate::Pass, Gate::Pass, 74.9, Band::GoodFit },
        { 150, -20, 50, 50, Gate::Pass, Gate::Pass, Gate::Pass, 52.5, Band::ModerateFit },
        { 80, 70, 60, 50, Gate::Pass, Gate::Pass, Gate::Pass, 65.5, Band::GoodFit },
        { 90, 90, 0, 90, Gate::Pass, Gate::Pass, Gate::Pass, 76.5, Band::StrongFit },
        { 0, 1, 0, 0, Gate::Pass, Gate::Pass, Gate::Pass, 0.3, Band::PoorFit },
        { nan, 100, 100, 100, Gate::Pass, Gate::Pass, Gate::Pass, 70.0, Band::GoodFit },
        { inf, -inf, 0, 0, Gate::Pass, Gate::Pass, Gate::Pass, 30.0, Band::WeakFit },
    };
    // The band follows the score after rounding to one decimal: 74.96 becomes 75.0 and reaches
    // StrongFit, 74.94 becomes 74.9 and stays GoodFit. Scores of exactly 75, 60, 45 and 30 belong
    // to the higher band.
    for (auto const& c : cases) {
        auto result = scoring::fit(
            c.technical, c.experience, c.behavioral, c.career, c.eligibility, c.language, c.location);
        // This comparison is exact, so the rounding in `fit` must produce the same double as the
        // literal in the table.
        EXPECT_EQ(result.score, c.score) << c.technical << " " << c.experience;
        EXPECT_EQ(result.band, c.band) << c.technical << " " << c.experience;
    }
}

// Gate words are upper case in both directions and are not folded when read, so "pass" is refused.
// A band is written as its display text, with a space.
TEST(Scoring, GateWords)
{
    EXPECT_EQ(json::read_value<Gate>(json::parse(R"("FLAG")").value()).value(), Gate::Flag);
    auto lower = json::read_value<Gate>(json::parse(R"("pass")").value());
    ASSERT_FALSE(lower);
    EXPECT_EQ(lower.error().message, "unknown variant `pass`, expected one of `PASS`, `FLAG`, `FAIL`");
    EXPECT_EQ(json::to_text(Gate::Fail), R"("FAIL")");
    EXPECT_EQ(json::to_text(Band::ModerateFit), R"("Moderate Fit")");
}
