#pragma once

// Instants and calendar days as Kestrune keeps them.
//
// A `Timestamp` is an instant in UTC with nanosecond precision over 64-bit seconds, so any date a
// source sends fits (a nanosecond count would stop in 2262). Two written forms exist, both RFC 3339
// in UTC with a fraction only when the sub-second part is not zero (3, 6 or 9 digits, the fewest that
// show it exactly): command results end in "Z", the store writes "+00:00". Because the store has one
// writer for every stamp, stored texts compare in time order. Readers accept any RFC 3339 offset.

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <kestrune_core/result.hpp>

namespace kestrune_core {

struct Timestamp {
    std::int64_t seconds = 0; // since 1970-01-01T00:00:00Z
    std::uint32_t nanos = 0; // 0 to 999 999 999

    auto operator<=>(Timestamp const&) const = default;

    static Timestamp now();
    static Timestamp from_unix_seconds(std::int64_t seconds) { return { seconds, 0 }; }
    // Milliseconds since the epoch, as several sources send them; negative values count back. A count
    // outside the instants RFC 3339 can write gives none (a source can send any 64-bit number).
    static std::optional<Timestamp> from_unix_millis(std::int64_t millis);

    // Any RFC 3339 date-time ("T", "t" or a blank between date and time; "Z", "z" or an offset).
    static Result<Timestamp> parse_rfc3339(std::string_view text);

    // "2026-03-01T09:30:00.250Z". An instant outside the RFC 3339 range is written as the nearest end of
    // that range, so no text ever carries a year other than four digits.
    std::string to_rfc3339() const;
    // "2026-03-01T09:30:00.250+00:00": the one form the store writes, with the same clamping.
    std::string to_store_text() const;

    std::chrono::sys_days day() const;
    Timestamp plus_seconds(std::int64_t delta) const { return { seconds + delta, nanos }; }

    // The instants RFC 3339 can write, 0000-01-01T00:00:00Z to 9999-12-31T23:59:59.999999999Z. A time
    // read from outside is kept only inside this range, so that every stored text has a four-digit
    // year and stored texts keep comparing in time order.
    static constexpr std::int64_t min_rfc3339_seconds = -62'167'219'200;
    static constexpr std::int64_t max_rfc3339_seconds = 253'402'300'799;
    bool in_rfc3339_range() const { return seconds >= min_rfc3339_seconds && seconds <= max_rfc3339_seconds; }
};

// A calendar day as "YYYY-MM-DD".
using Day = std::chrono::year_month_day;

std::string format_day(Day day);
// Reads "%Y-%m-%d"; anything else, or a day that does not exist, gives none.
std::optional<Day> parse_day(std::string_view text);
// Today in the user's local time zone.
Day today_local();
// The calendar day of an instant in the user's local time zone.
Day local_day(Timestamp instant);
Day add_days(Day day, int days);
// Whole days from `from` to `to` (negative when `to` is earlier).
std::int64_t days_between(Day from, Day to);

} // namespace kestrune_core
