/*
 * Converts between instants, calendar days and their written forms. An instant is a count of
 * seconds since the Unix epoch plus a nanosecond part that always counts forward, so times before
 * 1970 are floored rather than truncated. The parsers walk the text with one shared position that
 * the digit and character helpers advance, and check the ranges of the fields only once the syntax
 * has been read. Formatting and `Timestamp::day` work in UTC; only `today_local` and `local_day`
 * consult the local time zone.
 */
#include <kestrune_core/timestamp.hpp>

#include <kestrune_core/ascii.hpp>

#include <ctime>

#include <fmt/format.h>

namespace kestrune_core {

using namespace std::chrono;

namespace {

constexpr std::int64_t seconds_per_day = 86'400;

// Rounds towards negative infinity, where plain division truncates towards zero. For -1 and 86'400
// the quotient is 0 with remainder -1 and differing signs, so the result is -1: one second before
// the epoch belongs to the day before it. `b` must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    auto quotient = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --quotient;
    return quotient;
}

// Reads exactly `count` digits at `position`.
std::optional<int> read_digits(std::string_view text, std::size_t& position, std::size_t count)
{
    if (position + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char c = text[position + i];
        if (!ascii::is_digit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // The position moves only once all digits have been read, so a failed read leaves it where it
    // was.
    position += count;
    return value;
}

bool expect(std::string_view text, std::size_t& position, char wanted)
{
    if (position >= text.size() || text[position] != wanted)
        return false;
    ++position;
    return true;
}

// The offset is appended as it stands and does not shift the fields, which are in UTC; it must
// therefore be a spelling of zero offset.
std::string format_with_offset(Timestamp stamp, std::string_view offset)
{
    // The written form has room for years 0000 to 9999 only, and stored texts compare as text: an
    // instant outside that range is written as the range's nearest end.
    if (stamp.seconds < Timestamp::min_rfc3339_seconds)
        stamp = { Timestamp::min_rfc3339_seconds, 0 };
    else if (stamp.seconds > Timestamp::max_rfc3339_seconds)
        stamp = { Timestamp::max_rfc3339_seconds, 999'999'999 };
    auto day_count = floor_div(stamp.seconds, seconds_per_day);
    // Flooring keeps this within 0 to 86'399 even before 1970: for -1 seconds the day is -1 and
    // the second of the day 86'399, which is written 1969-12-31T23:59:59.
    auto second_of_day = stamp.seconds - day_count * seconds_per_day;
    year_month_day date { sys_days { days { day_count } } };
    int year = static_cast<int>(date.year());
    auto hour = second_of_day / 3600;
    auto minute = second_of_day / 60 % 60;
    auto second = second_of_day % 60;

    std::string text = fmt::format("{:04}", year);
    text += fmt::format("-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<unsigned>(date.month()),
        static_cast<unsigned>(date.day()), hour, minute, second);
    // The fraction takes the shortest of three, six or nine digits that loses nothing: 500'000'000
    // gives ".500" and 1'500'000 gives ".001500". Zero nanoseconds give no fraction at all.
    if (stamp.nanos != 0) {
        if (stamp.nanos % 1'000'000 == 0)
            text += fmt::format(".{:03}", stamp.nanos / 1'000'000);
        else if (stamp.nanos % 1'000 == 0)
            text += fmt::format(".{:06}", stamp.nanos / 1'000);
        else
            text += fmt::format(".{:09}", stamp.nanos);
    }
    text += offset;
    return text;
}

} // namespace

Timestamp Timestamp::now()
{
    auto since_epoch = system_clock::now().time_since_epoch();
    auto whole = duration_cast<std::chrono::seconds>(since_epoch);
    // The cast truncates towards zero, so for a clock before the epoch the whole seconds would lie
    // after the instant. Stepping back one second keeps the rest non-negative, as the unsigned
    // nanosecond field needs.
    if (whole > since_epoch)
        whole -= std::chrono::seconds { 1 };
    auto rest = duration_cast<nanoseconds>(since_epoch - whole);
    return { whole.count(), static_cast<std::uint32_t>(rest.count()) };
}

std::optional<Timestamp> Timestamp::from_unix_millis(std::int64_t millis)
{
    // Checked before any arithmetic: near the ends of 64 bits the second count times 1000 overflows.
    if (millis < min_rfc3339_seconds * 1000 || millis > max_rfc3339_seconds * 1000 + 999)
        return std::nullopt;
    auto whole = floor_div(millis, 1000);
    // For -1 millisecond the floored second is -1 and the rest is 999 milliseconds, hence
    // 999'000'000 nanoseconds.
    return Timestamp { whole, static_cast<std::uint32_t>((millis - whole * 1000) * 1'000'000) };
}

// Reads the parts strictly from left to right, every part but the fraction being required. The
// first mismatch ends the parse with an error that quotes the whole text.
Result<Timestamp> Timestamp::parse_rfc3339(std::string_view text)
{
    auto invalid = [&] { return fail(fmt::format("invalid RFC 3339 time stamp: {}", text)); };
    std::size_t position = 0;
    auto year = read_digits(text, position, 4);
    if (!year || !expect(text, position, '-'))
        return invalid();
    auto month = read_digits(text, position, 2);
    if (!month || !expect(text, position, '-'))
        return invalid();
    auto day_of_month = read_digits(text, position, 2);
    if (!day_of_month || position >= text.size())
        return invalid();
    char separator = text[position++];
    if (separator != 'T' && separator != 't' && separator != ' ')
        return invalid();
    auto hour = read_digits(text, position, 2);
    if (!hour || !expect(text, position, ':'))
        return invalid();
    auto minute = read_digits(text, position, 2);
    if (!minute || !expect(text, position, ':'))
        return invalid();
    auto second = read_digits(text, position, 2);
    if (!second)
        return invalid();

    std::uint32_t nanos = 0;
    if (position < text.size() && text[position] == '.') {
        ++position;
        std::size_t digits = 0;
        while (position < text.size() && ascii::is_digit(text[position])) {
            // Digits past the ninth are below a nanosecond and are dropped.
            if (digits < 9)
                nanos = nanos * 10 + static_cast<std::uint32_t>(text[position] - '0');
            ++digits;
            ++position;
        }
        if (digits == 0)
            return invalid();
        // Scales a short fraction up to nanoseconds: ".5" reads as 5 with one digit, and eight
        // multiplications by ten make it 500'000'000. With nine or more digits nothing is left to
        // scale.
        for (auto i = digits; i < 9; ++i)
            nanos *= 10;
    }

    // The zone is mandatory: without it the text would not name one instant.
    if (position >= text.size())
        return invalid();
    std::int64_t offset_seconds = 0;
    char zone = text[position++];
    if (zone == 'Z' || zone == 'z') {
        offset_seconds = 0;
    } else if (zone == '+' || zone == '-') {
        auto offset_hours = read_digits(text, position, 2);
        if (!offset_hours || !expect(text, position, ':'))
            return invalid();
        auto offset_minutes = read_digits(text, position, 2);
        if (!offset_minutes || *offset_hours > 23 || *offset_minutes > 59)
            return invalid();
        // The sign is that of the written offset, and the sum below subtracts it: 12:00 at +02:00
        // gives 7200 here and ends up as 10:00 UTC.
        offset_seconds = (*offset_hours * 3600 + *offset_minutes * 60) * (zone == '-' ? -1 : 1);
    } else {
        return invalid();
    }
    if (position != text.size())
        return invalid();

    year_month_day date { std::chrono::year { *year }, std::chrono::month { static_cast<unsigned>(*month) },
        std::chrono::day { static_cast<unsigned>(*day_of_month) } };
    // A leap second (:60) is read as the first instant of the next minute.
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60)
        return invalid();

    // Must follow the `ok()` check: `sys_days` would accept a date such as 30 February and quietly
    // run on into March.
    std::int64_t day_count = sys_days { date }.time_since_epoch().count();
    std::int64_t seconds
        = day_count * seconds_per_day + *hour * 3600 + *minute * 60 + *second - offset_seconds;
    // An offset can move a time at either end of the calendar into a year that no UTC text can hold
    // ("0000-01-01T00:00:00+01:00"); such a time is not one this program can keep.
    Timestamp stamp { seconds, nanos };
    if (!stamp.in_rfc3339_range())
        return invalid();
    return stamp;
}

std::string Timestamp::to_rfc3339() const
{
    return format_with_offset(*this, "Z");
}

// Differs from `to_rfc3339` in the suffix only, but that makes the two texts of one instant
// unequal, so they must not be mixed where texts are compared.
std::string Timestamp::to_store_text() const
{
    return format_with_offset(*this, "+00:00");
}

// The UTC day. Flooring puts an instant one second before the epoch on 1969-12-31 instead of
// 1970-01-01.
sys_days Timestamp::day() const
{
    return sys_days { days { floor_div(seconds, seconds_per_day) } };
}

// The result can be read back by `parse_day` for valid days in years 0 to 9999; other years do not
// fit the four digits that it expects.
std::string format_day(Day day)
{
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
        static_cast<unsigned>(day.day()));
}

// Takes exactly ten characters with padded fields, so "2024-1-05" is refused, as are trailing
// characters and days that the calendar lacks, such as 2023-02-29.
std::optional<Day> parse_day(std::string_view text)
{
    std::size_t position = 0;
    auto year = read_digits(text, position, 4);
    if (!year || !expect(text, position, '-'))
        return std::nullopt;
    auto month = read_digits(text, position, 2);
    if (!month || !expect(text, position, '-'))
        return std::nullopt;
    auto day_of_month = read_digits(text, position, 2);
    if (!day_of_month || position != text.size())
        return std::nullopt;
    Day day { std::chrono::year { *year }, std::chrono::month { static_cast<unsigned>(*month) },
        std::chrono::day { static_cast<unsigned>(*day_of_month) } };
    if (!day.ok())
        return std::nullopt;
    return day;
}

Day today_local()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    // `tm_year` counts from 1900 and `tm_mon` from 0, so 124 and 0 mean January 2024.
    return Day { std::chrono::year { local.tm_year + 1900 },
        std::chrono::month { static_cast<unsigned>(local.tm_mon + 1) },
        std::chrono::day { static_cast<unsigned>(local.tm_mday) } };
}

Day local_day(Timestamp instant)
{
    auto const seconds = static_cast<std::time_t>(instant.seconds);
    std::tm local {};
    // `localtime_r` gives null when the year does not fit its field; the UTC day then stands in
    // for the local one.
    if (!localtime_r(&seconds, &local))
        return Day { instant.day() };
    return Day { std::chrono::year { local.tm_year + 1900 },
        std::chrono::month { static_cast<unsigned>(local.tm_mon + 1) },
        std::chrono::day { static_cast<unsigned>(local.tm_mday) } };
}

// Goes through a serial day count, so month and year ends carry over: 31 January plus 1 is 1
// February. A negative count goes back.
Day add_days(Day day, int count)
{
    return Day { sys_days { day } + days { count } };
}

// Negative when `to` lies before `from`, and zero for the same day. It counts calendar days, so
// clock changes play no part: 28 February to 1 March 2024 is 2.
std::int64_t days_between(Day from, Day to)
{
    return (sys_days { to } - sys_days { from }).count();
}

} // namespace kestrune_core
