/*
 * Fills a letter's header from a resume, writes its date in the letter's language, counts its
 * words and converts it to and from JSON. The three-argument `with_header` does the main work: it
 * reduces the language tag with `clean_lang`, then hands the result to `format_date`, which asks
 * `date_style` for a word order and a month table. The tag has to be cleaned first, because
 * `date_style` compares exact lower-case codes.
 */
#include <kestrune_docs/letter.hpp>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include <kestrune_core/unicode.hpp>

namespace kestrune_docs::letter {

namespace json = kestrune_core::json;
namespace unicode = kestrune_core::unicode;

namespace {

using Months = std::array<std::string_view, 12>;

// The month tables run from January at index 0 to December at index 11, so `format_date` subtracts
// 1 from the month. Capitals follow each language's own spelling, since the names are printed as
// they stand here.
constexpr Months danish_months = { "januar", "februar", "marts", "april", "maj", "juni", "juli", "august",
    "september", "oktober", "november", "december" };
constexpr Months norwegian_months = { "januar", "februar", "mars", "april", "mai", "juni", "juli", "august",
    "september", "oktober", "november", "desember" };
constexpr Months german_months = { "Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August",
    "September", "Oktober", "November", "Dezember" };
constexpr Months swedish_months = { "januari", "februari", "mars", "april", "maj", "juni", "juli", "augusti",
    "september", "oktober", "november", "december" };
constexpr Months dutch_months = { "januari", "februari", "maart", "april", "mei", "juni", "juli", "augustus",
    "september", "oktober", "november", "december" };
constexpr Months french_months = { "janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août",
    "septembre", "octobre", "novembre", "décembre" };
constexpr Months spanish_months = { "enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto",
    "septiembre", "octubre", "noviembre", "diciembre" };
constexpr Months english_months = { "January", "February", "March", "April", "May", "June", "July", "August",
    "September", "October", "November", "December" };

enum class Pattern { DayDotMonthYear, DayMonthYear, DayDeMonthDeYear, MonthDayCommaYear };

struct DateStyle {
    Pattern pattern;
    // Points at one of the constant tables above, which live as long as the program, so a returned
    // style never dangles.
    Months const* months;
};

// The language is tested before the paper, so the paper matters only when no language above it
// matched: "fr" on "us-letter" still gives the French order and names.
DateStyle date_style(std::string_view lang, std::string_view paper)
{
    if (lang == "da")
        return { Pattern::DayDotMonthYear, &danish_months };
    if (lang == "nb" || lang == "no" || lang == "nn")
        return { Pattern::DayDotMonthYear, &norwegian_months };
    if (lang == "de")
        return { Pattern::DayDotMonthYear, &german_months };
    if (lang == "sv")
        return { Pattern::DayMonthYear, &swedish_months };
    if (lang == "nl")
        return { Pattern::DayMonthYear, &dutch_months };
    if (lang == "fr")
        return { Pattern::DayMonthYear, &french_months };
    if (lang == "es")
        return { Pattern::DayDeMonthDeYear, &spanish_months };
    if (paper == "us-letter")
        return { Pattern::MonthDayCommaYear, &english_months };
    // Also reached by a language without a table, such as "pt", whose date then has English month
    // names.
    return { Pattern::DayMonthYear, &english_months };
}

} // namespace

// Reduces a tag to its primary language code: " PT_br " becomes "pt_br" and then "pt". An empty
// tag, or one like "english" with seven letters, gives "en".
std::string clean_lang(std::string_view tag)
{
    auto lowered = unicode::to_lower(unicode::trim(tag));
    std::string_view head = lowered;
    // Without a separator the search gives npos, and `substr` then keeps the whole tag.
    head = head.substr(0, head.find_first_of("-_"));
    bool letters_only = !head.empty();
    for (char c : head)
        letters_only = letters_only && c >= 'a' && c <= 'z';
    if (letters_only && (head.size() == 2 || head.size() == 3))
        return std::string { head };
    return "en";
}

std::string format_date(int year, unsigned month, unsigned day, std::string_view lang, std::string_view paper)
{
    // For 4 May 2024, "de" gives "4. Mai 2024", "es" gives "4 de mayo de 2024", and "en" on
    // "us-letter" gives "May 4, 2024".
    auto const style = date_style(lang, paper);
    // A month outside 1 to 12 cannot come from a calendar date; it is clamped rather than read past.
    auto const month_name = (*style.months)[std::clamp(month, 1u, 12u) - 1];
    switch (style.pattern) {
    case Pattern::DayDotMonthYear:
        return fmt::format("{}. {} {}", day, month_name, year);
    case Pattern::DayMonthYear:
        return fmt::format("{} {} {}", day, month_name, year);
    case Pattern::DayDeMonthDeYear:
        return fmt::format("{} de {} de {}", day, month_name, year);
    case Pattern::MonthDayCommaYear:
        return fmt::format("{} {}, {}", month_name, day, year);
    }
    return {};
}

LetterDoc LetterDoc::with_header(resume::ResumeDoc const& resume, std::string_view lang_tag)
{
    return with_header(resume, lang_tag, kestrune_core::today_local());
}

LetterDoc LetterDoc::with_header(
    resume::ResumeDoc const& resume, std::string_view lang_tag, kestrune_core::Day today)
{
    // Only the header fields and the signature are set below; the opening, highlights and body
    // keep their defaults.
    LetterDoc letter;
    letter.lang = clean_lang(lang_tag);
    letter.name = resume.name;
    letter.contact = resume.contact;
    // The date follows the resume's paper as stored: an empty paper writes the date as "a4" does.
    letter.date = format_date(static_cast<int>(today.year()), static_cast<unsigned>(today.month()),
        static_cast<unsigned>(today.day()), letter.lang, resume.paper);
    letter.signature = resume.name;
    letter.paper = resume.paper.empty() ? "a4" : resume.paper;
    return letter;
}

// Leaves out the subject, salutation and signature. `check` holds this total against its length
// limits, so counting another text here would shift its warnings.
std::size_t LetterDoc::body_words() const
{
    auto words = unicode::split_white_space(opening).size();
    for (auto const& highlight : highlights)
        words += unicode::split_white_space(highlight).size();
    for (auto const& paragraph : body)
        words += unicode::split_white_space(paragraph).size();
    return words;
}

Result<LetterDoc> LetterDoc::from_json(json::Json const& value)
{
    return json::read_value<LetterDoc>(value);
}

Result<LetterDoc> LetterDoc::from_json_text(std::string_view text)
{
    return json::read<LetterDoc>(text);
}

std::string LetterDoc::to_json_text() const
{
    return json::to_text(*this);
}

json::Json LetterDoc::to_json() const
{
    return json::Json(json::write(*this));
}

} // namespace kestrune_docs::letter
