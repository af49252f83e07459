// The dates of job feeds: RFC 3339, a date and time with a zone in the spellings feeds use, RFC 2822
// with its obsolete forms, a date and time without a zone (read as UTC), Unix seconds, and a bare date.
// A text that is none of these, or lies outside the years 0000 to 9999, is no date.

#include <kestrune_sources/text.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <limits>

#include <kestrune_core/ascii.hpp>
#include <kestrune_core/unicode.hpp>

namespace kestrune_sources::text {

namespace unicode = kestrune_core::unicode;
namespace ascii = kestrune_core::ascii;
using kestrune_core::Timestamp;

namespace {

// Reads exactly `count` ASCII digits at `position`.
std::optional<int> read_digits(std::string_view text, std::size_t position, std::size_t count)
{
    // The length is checked here, so callers may ask past the end and get none. They read two or
    // four digits at a time, which an int holds easily. A sign or a space is refused like any
    // other character that is no digit.
    if (position + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        auto c = text[position + i];
        if (!ascii::is_digit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Tells whether the text can be cut after `length` bytes without splitting a UTF-8 character.
// Bytes of the form 10xxxxxx continue a character, so the byte after the cut must not be one. A
// text shorter than `length` fails, which makes the substr calls after this check valid.
bool starts_whole_characters(std::string_view text, std::size_t length)
{
    return text.size() >= length
        && (text.size() == length || (static_cast<unsigned char>(text[length]) & 0xC0) != 0x80);
}

// Counts days from 1970-01-01, so 1970-01-02 gives 1 and earlier dates are negative. The calendar
// check refuses dates such as 30 February or month 13.
std::optional<std::int64_t> unix_day(int year, int month, int day)
{
    using namespace std::chrono;
    year_month_day date { std::chrono::year { year }, std::chrono::month { static_cast<unsigned>(month) },
        std::chrono::day { static_cast<unsigned>(day) } };
    if (!date.ok())
        return std::nullopt;
    return sys_days { date }.time_since_epoch().count();
}

std::optional<Timestamp> civil_time(int year, int month, int day, int hour, int minute, int second)
{
    // Second 60 is let through for leap seconds and runs into the next minute: 23:59:60 gives the
    // same stamp as 00:00:00 of the next day. Negative values are not tested, since callers pass
    // numbers read from digits alone.
    if (hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    auto days = unix_day(year, month, day);
    if (!days)
        return std::nullopt;
    // The fields are taken as UTC. 1970-01-02 00:01:05 gives 86400 + 60 + 5 = 86465.
    return Timestamp::from_unix_seconds(*days * 86'400 + hour * 3'600 + minute * 60 + second);
}

// "YYYY-MM-DD" followed by `separator` and "HH:MM:SS", exactly 19 bytes.
std::optional<Timestamp> read_date_time(std::string_view text, char separator)
{
    // The size is compared first, so the fixed indexes after it are in range.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != separator || text[13] != ':'
        || text[16] != ':')
        return std::nullopt;
    auto year = read_digits(text, 0, 4), month = read_digits(text, 5, 2), day = read_digits(text, 8, 2);
    auto hour = read_digits(text, 11, 2), minute = read_digits(text, 14, 2),
         second = read_digits(text, 17, 2);
    // Second 60 is refused in this form, though civil_time would accept it.
    if (!year || !month || !day || !hour || !minute || !second || *second > 59)
        return std::nullopt;
    return civil_time(*year, *month, *day, *hour, *minute, *second);
}

std::optional<Timestamp> read_date(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    auto year = read_digits(text, 0, 4), month = read_digits(text, 5, 2), day = read_digits(text, 8, 2);
    if (!year || !month || !day)
        return std::nullopt;
    // A bare date stands for midnight UTC.
    return civil_time(*year, *month, *day, 0, 0, 0);
}

// The whole text must be digits with an optional sign, and the value must lie between
// 1,000,000,000 and 10,000,000,000, both excluded. That keeps "20240305" from being read as
// seconds, and a 13-digit count of milliseconds as well.
std::optional<Timestamp> read_unix_seconds(std::string_view text)
{
    std::size_t position = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        position = 1;
    }
    // An empty text or a lone sign has no digits and ends here.
    if (position == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; position < text.size(); ++position) {
        auto c = text[position];
        if (!ascii::is_digit(c))
            return std::nullopt;
        // Tested before multiplying, because signed overflow is undefined. The largest value ends
        // in 7, so after 922337203685477580 a 7 still fits and an 8 does not.
        if (value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10)
            return std::nullopt; // does not fit 64 bits
        value = value * 10 + (c - '0');
    }
    // A negative value always fails the range test below, so a leading "-" never yields a date.
    if (negative)
        value = -value;
    if (value <= 1'000'000'000 || value >= 10'000'000'000)
        return std::nullopt;
    return Timestamp::from_unix_seconds(value);
}

// RFC 2822 (with the obsolete forms of RFC 5322 section 4.3: two- and three-digit years, zone names,
// comments and folding white space between the tokens): "[Tue,] 5 Mar 2024 10:00[:00] +0000".
class Rfc2822 {
public:
    explicit Rfc2822(std::string_view text)
        : m_text(text)
    { }

    // Works from left to right, with each helper moving m_position past what it read. The position
    // is never reset, so an object can read its text only once. Any token that does not fit makes
    // the whole text no date.
    std::optional<Timestamp> read()
    {
        skip_space();
        auto word = letters();
        // The weekday may be left out, but when present it needs its comma. It is not compared
        // with the date.
        if (!word.empty()) {
            if (!is_weekday(word))
                return std::nullopt;
            skip_space();
            if (!take(','))
                return std::nullopt;
            skip_space();
        }
        // Day, month and year are tested together further down. Going on after a failed token does
        // no harm, since every helper checks its bounds.
        auto day = number(1, 2);
        skip_space();
        auto month = month_number(letters());
        skip_space();
        // Holds the start of the year first and its digit count two lines later. The count is
        // needed because "24" and "0024" give the same number but stand for different years.
        auto year_digits = m_position;
        auto year = number(2, 4);
        year_digits = m_position - year_digits;
        if (!day || !month || !year || !space_follows())
            return std::nullopt;
        // Two digits: 24 gives 2024, 49 gives 2049 and 50 gives 1950. Three digits: 124 gives
        // 2024. Four digits stay as they are.
        if (year_digits == 2)
            *year += *year < 50 ? 2000 : 1900;
        else if (year_digits == 3)
            *year += 1900;
        skip_space();
        auto hour = number(2, 2);
        skip_space();
        if (!hour || !take(':'))
            return std::nullopt;
        skip_space();
        auto minute = number(2, 2);
        if (!minute)
            return std::nullopt;
        int second = 0;
        // The seconds are optional, and looking for their ":" skips white space. In "10:00 +0000"
        // the space is gone when no ":" is found, so the position goes back; otherwise the
        // space_follows test below would see the "+" and refuse the text.
        auto before_seconds = m_position;
        skip_space();
        if (take(':')) {
            skip_space();
            auto seconds = number(2, 2);
            if (!seconds)
                return std::nullopt;
            second = *seconds;
        } else {
            m_position = before_seconds;
        }
        if (!space_follows())
            return std::nullopt;
        skip_space();
        auto offset = zone();
        skip_space();
        // Anything left after the zone refuses the text, including an unclosed comment, at which
        // skip_space stops.
        if (!offset || m_position != m_text.size())
            return std::nullopt;
        auto local = civil_time(*year, *month, *day, *hour, *minute, second);
        if (!local)
            return std::nullopt;
        // The offset is east of UTC and has to be taken off: 10:00 +0200 has an offset of 7200 and
        // gives 08:00 UTC.
        return local->plus_seconds(-*offset);
    }

private:
    bool take(char c)
    {
        if (m_position < m_text.size() && m_text[m_position] == c) {
            ++m_position;
            return true;
        }
        return false;
    }

    // Looks without moving. A "(" counts as well, because a comment separates tokens just as a
    // space does.
    bool space_follows() const
    {
        return m_position < m_text.size()
            && (m_text[m_position] == ' ' || m_text[m_position] == '\t' || m_text[m_position] == '\r'
                || m_text[m_position] == '\n' || m_text[m_position] == '(');
    }

    // Folding white space and comments, which may nest.
    void skip_space()
    {
        while (m_position < m_text.size()) {
            auto c = m_text[m_position];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++m_position;
            } else if (c == '(') {
                int depth = 0;
                auto position = m_position;
                for (; position < m_text.size(); ++position) {
                    // A backslash takes the next character with it, so an escaped parenthesis does
                    // not change the depth. At the end of the text this steps past it, which the
                    // ">=" test below covers. In "(a(b)c)" the depth goes 1, 2, 1, 0.
                    if (m_text[position] == '\\') {
                        ++position;
                    } else if (m_text[position] == '(') {
                        ++depth;
                    } else if (m_text[position] == ')' && --depth == 0) {
                        break;
                    }
                }
                if (position >= m_text.size())
                    return; // an unclosed comment is left for the caller to refuse
                m_position = position + 1;
            } else {
                return;
            }
        }
    }

    std::string_view letters()
    {
        auto start = m_position;
        while (m_position < m_text.size()
            && ((m_text[m_position] >= 'a' && m_text[m_position] <= 'z')
                || (m_text[m_position] >= 'A' && m_text[m_position] <= 'Z')))
            ++m_position;
        return m_text.substr(start, m_position - start);
    }

    // Refuses a run of digits longer than `most` instead of reading its start: number(1, 2) gives
    // none for "123". On failure the position stays where the digits ended, so callers give up
    // rather than try again. At most four digits are read, so the value cannot overflow.
    std::optional<int> number(std::size_t least, std::size_t most)
    {
        auto start = m_position;
        int value = 0;
        while (m_position < m_text.size() && m_position - start < most && ascii::is_digit(m_text[m_position]))
            value = value * 10 + (m_text[m_position++] - '0');
        if (m_position - start < least || (m_position < m_text.size() && ascii::is_digit(m_text[m_position])))
            return std::nullopt;
        return value;
    }

    // Only `a` is lowered, so `b` must already be in lower case, as the tables below are.
    static bool equal_caseless(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            auto x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
            if (x != b[i])
                return false;
        }
        return true;
    }

    // Only the three-letter forms match; "Tuesday" is refused.
    static bool is_weekday(std::string_view word)
    {
        for (auto name : { "mon", "tue", "wed", "thu", "fri", "sat", "sun" })
            if (equal_caseless(word, name))
                return true;
        return false;
    }

    // The position in the table plus one is the month, so the order of the names matters. An empty
    // word, as letters() returns when there are none, matches no month.
    static std::optional<int> month_number(std::string_view word)
    {
        static constexpr std::array<std::string_view, 12> months
            = { "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec" };
        for (std::size_t i = 0; i < months.size(); ++i)
            if (equal_caseless(word, months[i]))
                return static_cast<int>(i) + 1;
        return std::nullopt;
    }

    // The zone as seconds east of UTC.
    std::optional<std::int64_t> zone()
    {
        if (m_position < m_text.size() && (m_text[m_position] == '+' || m_text[m_position] == '-')) {
            auto sign = m_text[m_position++] == '-' ? -1 : 1;
            auto hours = read_digits(m_text, m_position, 2);
            // Reading past the end gives none, so a zone cut short such as "+02" is refused.
            auto minutes = read_digits(m_text, m_position + 2, 2);
            if (!hours || !minutes || *minutes > 59)
                return std::nullopt;
            m_position += 4;
            // A fifth digit means this is no zone of the form "+hhmm".
            if (m_position < m_text.size() && ascii::is_digit(m_text[m_position]))
                return std::nullopt;
            // "+0530" gives 5 * 3600 + 30 * 60 = 19800, and "-0500" gives -18000.
            return sign * (*hours * 3'600 + *minutes * 60);
        }
        auto name = letters();
        struct Zone {
            std::string_view name;
            int hours;
        };
        static constexpr std::array<Zone, 12> zones
            = { { { "ut", 0 }, { "utc", 0 }, { "gmt", 0 }, { "z", 0 }, { "est", -5 }, { "edt", -4 },
                { "cst", -6 }, { "cdt", -5 }, { "mst", -7 }, { "mdt", -6 }, { "pst", -8 }, { "pdt", -7 } } };
        for (auto const& zone : zones)
            if (equal_caseless(name, zone.name))
                return zone.hours * 3'600;
        // The other one-letter military zones were defined with the wrong sign; RFC 5322 reads them,
        // like an unknown zone, as "-0000": UTC with the local offset unknown.
        if (name.size() == 1 && name != "j" && name != "J")
            return 0;
        // A missing zone ends here too, with an empty name, so a time without a zone is never
        // accepted in this format.
        return std::nullopt;
    }

    // A view of the caller's text, which must outlive the object. m_position never exceeds its
    // size.
    std::string_view m_text;
    std::size_t m_position = 0;
};

// When the text is a date and time of day followed by a zone ("Z", "+02:00", or "+0200" as some feeds
// write it), its RFC 3339 spelling. Such a text is read with its zone or is no date; it never falls
// back to being read as UTC wall time.
std::optional<std::string> with_zone(std::string_view text)
{
    auto digits
        = [](std::string_view part) { return std::all_of(part.begin(), part.end(), ascii::is_digit); };
    // 19 bytes of date and time plus at least one byte after them, so text[19] below exists. The
    // digits are not checked here; that is left to the RFC 3339 parser, which gets the result.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':'
        || (text[10] != 'T' && text[10] != 't' && text[10] != ' '))
        return std::nullopt;
    std::size_t position = 19;
    // Steps over a fraction of any length: in "2024-03-05T10:00:00.123+0200" the zone starts at
    // 23.
    if (text[position] == '.') {
        ++position;
        while (position < text.size() && ascii::is_digit(text[position]))
            ++position;
    }
    auto zone = text.substr(position);
    if (zone == "Z" || zone == "z")
        return std::string(text);
    if (zone.empty() || (zone[0] != '+' && zone[0] != '-'))
        return std::nullopt;
    if (zone.size() == 6 && zone[3] == ':' && digits(zone.substr(1, 2)) && digits(zone.substr(4)))
        return std::string(text);
    // Puts in the missing colon: the text without its last two bytes, ":", then those two, so
    // "+0200" becomes "+02:00".
    if (zone.size() == 5 && digits(zone.substr(1)))
        return std::string(text.substr(0, text.size() - 2)) + ':' + std::string(zone.substr(3));
    return std::nullopt;
}

std::optional<Timestamp> read_any_date(std::string_view text)
{
    if (auto stamp = Timestamp::parse_rfc3339(text))
        return *stamp;
    // A text with a zone is settled here, whatever the outcome. Without this return, a bad one
    // would reach the wall time branch below and lose its zone.
    if (auto zoned = with_zone(text)) {
        auto stamp = Timestamp::parse_rfc3339(*zoned);
        return stamp ? std::optional<Timestamp>(*stamp) : std::nullopt;
    }
    if (auto stamp = Rfc2822(text).read())
        return stamp;
    // Only the first 19 bytes are read and the rest is ignored, so "2024-03-05T10:00:00.5" is
    // taken as 10:00:00 UTC.
    if (starts_whole_characters(text, 19)) {
        auto head = text.substr(0, 19);
        if (auto stamp = read_date_time(head, 'T'))
            return stamp;
        if (auto stamp = read_date_time(head, ' '))
            return stamp;
    }
    if (auto stamp = read_unix_seconds(text))
        return stamp;
    // The last resort looks at the first ten bytes alone and ignores what follows them.
    if (starts_whole_characters(text, 10))
        return read_date(text.substr(0, 10));
    return std::nullopt;
}

} // namespace

std::optional<Timestamp> parse_date(std::string_view text)
{
    // A time outside the years 0000 to 9999 cannot be stored as text that sorts, so it is no date.
    auto stamp = read_any_date(unicode::trim(text));
    // A zone can push a valid local time out of the range: 9999-12-31 23:30 at -0100 is already
    // the year 10000 in UTC.
    if (stamp && !stamp->in_rfc3339_range())
        return std::nullopt;
    return stamp;
}

} // namespace kestrune_sources::text
