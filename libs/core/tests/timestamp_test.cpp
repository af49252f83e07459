/*
 * Checks timestamps held as whole seconds from the Unix epoch plus nanoseconds, and calendar days
 * without a time. Parsing turns any accepted offset into UTC, and two writers produce the JSON
 * form ending in Z and the store form ending in +00:00. Both forms are limited to the years 0000
 * to 9999: the parser and the millisecond constructor refuse what lies outside, while the writers
 * clamp to the nearest end.
 */
#include <kestrune_core/timestamp.hpp>

#include <gtest/gtest.h>

#include <limits>

using namespace kestrune_core;

// Fractions come in groups of three digits, with none at all for zero: 120'000'000 nanoseconds are
// written as .120 and not .12, 1'000 needs six digits and 1 needs nine.
TEST(Timestamp, WritesTheFewestFractionDigitsThatAreExact)
{
    struct Case {
        std::uint32_t nanos;
        char const* json;
        char const* store;
    };
    Case const cases[] = {
        { 0, "2026-03-01T09:30:00Z", "2026-03-01T09:30:00+00:00" },
        { 120'000'000, "2026-03-01T09:30:00.120Z", "2026-03-01T09:30:00.120+00:00" },
        { 1'000, "2026-03-01T09:30:00.000001Z", "2026-03-01T09:30:00.000001+00:00" },
        { 1, "2026-03-01T09:30:00.000000001Z", "2026-03-01T09:30:00.000000001+00:00" },
    };
    auto base = Timestamp::parse_rfc3339("2026-03-01T09:30:00Z").value();
    for (auto const& c : cases) {
        Timestamp stamp { base.seconds, c.nanos };
        EXPECT_EQ(stamp.to_rfc3339(), c.json);
        EXPECT_EQ(stamp.to_store_text(), c.store);
        // Both written forms must read back to the same stamp, so neither loses precision.
        EXPECT_EQ(Timestamp::parse_rfc3339(c.json).value(), stamp);
        EXPECT_EQ(Timestamp::parse_rfc3339(c.store).value(), stamp);
    }
}

// The offset is subtracted to reach UTC: 10:30 at +01:00 is 09:30, and 00:15 at -05:30 is 05:45.
// Lower-case letters and a space in place of the T are accepted, and digits after the ninth are
// cut off, not rounded. The year 2300 lies beyond what a 64-bit count of nanoseconds from 1970 can
// reach.
TEST(Timestamp, ReadsAnyOffsetIntoUtc)
{
    struct Case {
        char const* text;
        char const* utc;
    };
    Case const cases[] = {
        { "2026-03-01T10:30:00+01:00", "2026-03-01T09:30:00Z" },
        { "2026-03-01T00:15:00-05:30", "2026-03-01T05:45:00Z" },
        { "2026-03-01t09:30:00z", "2026-03-01T09:30:00Z" },
        { "2026-03-01 09:30:00.5Z", "2026-03-01T09:30:00.500Z" },
        { "2026-03-01T09:30:00.1234567891Z", "2026-03-01T09:30:00.123456789Z" },
        { "1969-12-31T23:59:59.250Z", "1969-12-31T23:59:59.250Z" },
        { "2300-01-01T00:00:00Z", "2300-01-01T00:00:00Z" },
        { "9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z" },
    };
    for (auto const& c : cases) {
        auto stamp = Timestamp::parse_rfc3339(c.text);
        ASSERT_TRUE(stamp) << c.text;
        EXPECT_EQ(stamp->to_rfc3339(), c.utc) << c.text;
    }
}

// The whole text must fit the format, to the last character: a trailing space, a dot without
// digits, an offset without its colon or a missing offset is enough to refuse it. Days are checked
// against the calendar, so February 30 fails too.
TEST(Timestamp, RefusesWhatIsNotRfc3339)
{
    for (auto text : { "", "2026-03-01", "2026-03-01T09:30:00", "2026-02-30T09:30:00Z",
             "2026-03-01T24:00:00Z", "2026-03-01T09:30Z", "2026-03-01T09:30:00.Z", "2026-03-01T09:30:00+0100",
             "2026-03-01T09:30:00Z ", "26-03-01T09:30:00Z",
             // Offsets that carry the time out of the years a UTC text can hold.
             "0000-01-01T00:00:00+00:01", "9999-12-31T23:59:59-00:01" }) {
        EXPECT_FALSE(Timestamp::parse_rfc3339(text)) << text;
    }
}

// The order rests on "+" sorting before "." in ASCII: "00+00:00" comes before
// "00.000000001+00:00". The JSON form would not do as a sort key, because its Z sorts after the
// dot.
TEST(Timestamp, StoreTextsSortInTimeOrder)
{
    auto earlier = Timestamp::parse_rfc3339("2026-03-01T09:30:00Z").value();
    auto later = Timestamp { earlier.seconds, 1 };
    auto latest = Timestamp { earlier.seconds + 1, 0 };
    EXPECT_LT(earlier.to_store_text(), later.to_store_text());
    EXPECT_LT(later.to_store_text(), latest.to_store_text());
}

TEST(Timestamp, MillisecondsInsideTheRangeOnly)
{
    // Division goes down, not toward zero: -1 becomes second -1 plus 999 milliseconds, since the
    // nanosecond field is unsigned and cannot carry the sign.
    EXPECT_EQ(Timestamp::from_unix_millis(-1)->to_rfc3339(), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(Timestamp::from_unix_millis(1'700'000'000'123)->to_rfc3339(), "2023-11-14T22:13:20.123Z");
    // The last second of the range is valid up to its 999th millisecond; adding 1000 instead
    // reaches the year 10000 and is refused below.
    EXPECT_EQ(Timestamp::from_unix_millis(Timestamp::max_rfc3339_seconds * 1000 + 999)->to_rfc3339(),
        "9999-12-31T23:59:59.999Z");
    EXPECT_EQ(Timestamp::from_unix_millis(Timestamp::min_rfc3339_seconds * 1000)->to_rfc3339(),
        "0000-01-01T00:00:00Z");
    // The extremes a source can send: no overflow, no date.
    for (std::int64_t millis : { std::numeric_limits<std::int64_t>::min(),
             std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min() + 1,
             Timestamp::min_rfc3339_seconds * 1000 - 1, Timestamp::max_rfc3339_seconds * 1000 + 1000 })
        EXPECT_FALSE(Timestamp::from_unix_millis(millis)) << millis;
}

// Clamping replaces the nanoseconds along with the seconds. The lowest stamp has 5 nanoseconds yet
// is written without a fraction, and a stamp above the range gets .999999999 even though its own
// nanoseconds are 0.
TEST(Timestamp, WritersNeverLeaveFourDigitYears)
{
    struct Case {
        Timestamp stamp;
        char const* json;
        char const* store;
    };
    Case const cases[] = {
        { { Timestamp::min_rfc3339_seconds - 1, 0 }, "0000-01-01T00:00:00Z", "0000-01-01T00:00:00+00:00" },
        { { std::numeric_limits<std::int64_t>::min(), 5 }, "0000-01-01T00:00:00Z",
            "0000-01-01T00:00:00+00:00" },
        { { Timestamp::max_rfc3339_seconds + 1, 0 }, "9999-12-31T23:59:59.999999999Z",
            "9999-12-31T23:59:59.999999999+00:00" },
        { { std::numeric_limits<std::int64_t>::max(), 0 }, "9999-12-31T23:59:59.999999999Z",
            "9999-12-31T23:59:59.999999999+00:00" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(c.stamp.to_rfc3339(), c.json);
        EXPECT_EQ(c.stamp.to_store_text(), c.store);
    }
}

TEST(Timestamp, RangeOfRfc3339IsFourDigitYears)
{
    auto first = Timestamp::parse_rfc3339("0000-01-01T00:00:00Z").value();
    auto last = Timestamp::parse_rfc3339("9999-12-31T23:59:59.999999999Z").value();
    EXPECT_EQ(first.seconds, Timestamp::min_rfc3339_seconds);
    EXPECT_EQ(last.seconds, Timestamp::max_rfc3339_seconds);
    EXPECT_TRUE(first.in_rfc3339_range());
    EXPECT_TRUE(last.in_rfc3339_range());
    // `plus_seconds` can itself leave the range, so a caller has to ask `in_rfc3339_range` about
    // the result.
    EXPECT_FALSE(first.plus_seconds(-1).in_rfc3339_range());
    EXPECT_FALSE((Timestamp { Timestamp::max_rfc3339_seconds + 1, 0 }).in_rfc3339_range());
}

// 2026 is not a leap year, so the day after February 28 is March 1. `days_between` is positive
// when its second day is the later one. Month and day need both digits and their dashes, and a
// text with a time after the date is refused.
TEST(Day, ReadsAndWritesCalendarDays)
{
    auto day = parse_day("2026-02-28");
    ASSERT_TRUE(day);
    EXPECT_EQ(format_day(add_days(*day, 1)), "2026-03-01");
    EXPECT_EQ(days_between(*day, add_days(*day, 30)), 30);
    for (auto text : { "2026-02-30", "2026-2-28", "20260228", "", "2026-02-28T00:00:00Z" })
        EXPECT_FALSE(parse_day(text)) << text;
}
