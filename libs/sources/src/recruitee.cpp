/*
 * Fetches one employer's offers from its Recruitee host and turns them into job drafts. fetch
 * checks the slug, builds the host name from it and passes each decoded offer to map, which drops
 * offers that are unpublished, untitled, samples or without an https page. Salary bounds go
 * through num, which takes a JSON number or a text and relies on read_decimal for the text. The
 * Record tables come first because reading Offers depends on them.
 */
#include <kestrune_sources/recruitee.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <kestrune_core/ascii.hpp>

#include <fmt/format.h>

#include <kestrune_core/unicode.hpp>
#include <kestrune_sources/rules.hpp>
#include <kestrune_sources/text.hpp>

namespace kestrune_core::json {

using kestrune_sources::recruitee::Offer;
using kestrune_sources::recruitee::Offers;
using kestrune_sources::recruitee::RSalary;

template<> struct Record<RSalary> {
    static constexpr std::string_view name = "RSalary";
    static constexpr auto fields = std::tuple { field("min", &RSalary::min), field("max", &RSalary::max),
        field("period", &RSalary::period), field("currency", &RSalary::currency) };
};

template<> struct Record<Offer> {
    static constexpr std::string_view name = "Offer";
    static constexpr auto fields = std::tuple { field("id", &Offer::id), field("title", &Offer::title),
        field("location", &Offer::location), defaulted_field("remote", &Offer::remote),
        field("careers_url", &Offer::careers_url), field("department", &Offer::department),
        field("employment_type_code", &Offer::employment_type_code),
        field("description", &Offer::description), field("requirements", &Offer::requirements),
        field("published_at", &Offer::published_at), field("salary", &Offer::salary),
        field("status", &Offer::status) };
};

template<> struct Record<Offers> {
    static constexpr std::string_view name = "Offers";
    static constexpr auto fields = std::tuple { defaulted_field("offers", &Offers::offers) };
};

} // namespace kestrune_core::json

namespace kestrune_sources::recruitee {

namespace unicode = kestrune_core::unicode;

namespace {

// A text that is wholly one decimal number: [+-] digits [. digits] [(e|E) [+-] digits], with at least
// one digit before the exponent. The words inf, infinity and nan, which the form also admits, name
// values that are not finite and so give none, as does a value beyond the double range; a value below
// it reads as zero.
std::optional<double> read_decimal(std::string_view text)
{
    // The sign is taken off by hand because from_chars accepts no leading "+"; it is put back on
    // the result at the end. A second sign, as in "--5", then stands where a digit is expected and
    // the text is refused.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (auto word = unicode::ascii_lower(text); word == "inf" || word == "infinity" || word == "nan")
        return std::nullopt;

    // The form is walked through before converting because from_chars stops at the first character
    // it cannot use: it would read 12 out of "12 EUR", which has to give no number here.
    std::size_t position = 0;
    while (position < text.size() && kestrune_core::ascii::is_digit(text[position]))
        ++position;
    auto const integer_end = position;
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." alone does not.
    std::size_t digits = integer_end;
    if (position < text.size() && text[position] == '.') {
        ++position;
        auto fraction_start = position;
        while (position < text.size() && kestrune_core::ascii::is_digit(text[position]))
            ++position;
        digits += position - fraction_start;
    }
    if (digits == 0)
        return std::nullopt;
    auto const mantissa_end = position;
    std::int64_t exponent = 0;
    if (position < text.size() && (text[position] == 'e' || text[position] == 'E')) {
        ++position;
        bool negative_exponent = false;
        if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
            negative_exponent = text[position] == '-';
            ++position;
        }
        auto exponent_start = position;
        while (position < text.size() && kestrune_core::ascii::is_digit(text[position])) {
            // Saturates far beyond any double's range, so no exponent text can overflow.
            exponent = std::min<std::int64_t>(exponent * 10 + (text[position] - '0'), 1'000'000'000);
            ++position;
        }
        // An exponent mark needs digits after it; "1e" and "1e+" are refused as a whole, not read
        // as 1.
        if (position == exponent_start)
            return std::nullopt;
        if (negative_exponent)
            exponent = -exponent;
    }
    if (position != text.size())
        return std::nullopt;

    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Out of range one way or the other: the power of ten of the first significant digit tells
        // which. (A mantissa of zeros alone never is.)
        auto mantissa = text.substr(0, mantissa_end);
        auto first = mantissa.find_first_of("123456789");
        // The point sits at index integer_end, so the first digit after it has power -1. "123e400"
        // has integer_end 3 and first 0, giving power 2; 400 + 2 is positive, so the value is too
        // large and there is none. "0.001e-400" has integer_end 1 and first 4, giving -3; -400 - 3
        // is negative, so the value is too small and becomes zero.
        auto power = first < integer_end
            ? static_cast<std::int64_t>(integer_end - first) - 1
            : static_cast<std::int64_t>(integer_end) - static_cast<std::int64_t>(first);
        if (exponent + power > 0)
            return std::nullopt;
        value = 0.0;
    } else if (error != std::errc {} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    if (!std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

std::string replace_underscores(std::string text)
{
    std::replace(text.begin(), text.end(), '_', ' ');
    return text;
}

} // namespace

// Gives a finite number or nothing. A number and a text holding one, such as 4000 and "4000", give
// the same result; other JSON kinds, such as booleans and objects, give none.
std::optional<double> num(std::optional<kestrune_core::json::Json> const& value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number()) {
        auto number = value->get<double>();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (value->is_string())
        return read_decimal(value->get_ref<std::string const&>());
    return std::nullopt;
}

std::optional<JobDraft> map(Offer offer, std::string_view slug, std::string_view company)
{
    // An offer without a status is kept; only a status that says something other than "published"
    // drops it.
    if (offer.status && *offer.status != "published")
        return std::nullopt;
    if (!offer.title || unicode::is_blank(*offer.title))
        return std::nullopt;
    if (unicode::to_lower(*offer.title).find("(sample)") != std::string::npos)
        return std::nullopt;
    // The page address has no fallback, so an offer without one is dropped; passing this test also
    // makes the later *offer.careers_url valid.
    if (!offer.careers_url || !offer.careers_url->starts_with("https://"))
        return std::nullopt;

    auto location = std::move(offer.location).value_or("");
    // The remote flag is written into the location unless the text already says so: "Berlin"
    // becomes "Berlin · Remote", and an empty location becomes "Remote".
    if (offer.remote && !text::looks_remote(location))
        location = location.empty() ? std::string("Remote") : location + " \u00b7 Remote";
    // Either sign is enough: a location that reads as remote counts even when the flag is false.
    bool const remote = offer.remote || text::looks_remote(location);

    std::string description;
    // The list holds pointers so that neither text is copied. A section that is missing or empty
    // once converted adds no separator, so the empty line appears only between two real sections.
    for (auto const* html : { &offer.description, &offer.requirements }) {
        if (!*html)
            continue;
        auto section = text::html_to_text(**html);
        if (section.empty())
            continue;
        if (!description.empty())
            description += "\n\n";
        description += section;
    }

    std::optional<Salary> salary;
    if (offer.salary) {
        auto min = num(offer.salary->min);
        auto max = num(offer.salary->max);
        // One bound is enough for a salary, and the other stays empty. Without both, currency and
        // period are dropped too, since they say nothing without an amount.
        if (min || max)
            salary = Salary { min, max, std::move(offer.salary->currency), std::move(offer.salary->period) };
    }

    std::optional<std::string> employment_type;
    if (offer.employment_type_code)
        employment_type = replace_underscores(std::move(*offer.employment_type_code));

    std::optional<kestrune_core::Timestamp> posted_at;
    if (offer.published_at)
        posted_at = text::parse_date(*offer.published_at);

    // The offer's texts are moved out here, so every check that reads them has to come before this
    // point.
    return JobDraft {
        .url = std::move(*offer.careers_url),
        .source = "recruitee",
        .board = std::string(slug),
        .external_id = offer.id ? std::optional<std::string>(std::to_string(*offer.id)) : std::nullopt,
        .company = std::string(company),
        .title = std::move(*offer.title),
        .location = std::move(location),
        .remote = remote,
        .employment_type = std::move(employment_type),
        .department = std::move(offer.department),
        .description = std::move(description),
        .salary = std::move(salary),
        .posted_at = posted_at,
    };
}

Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view slug, std::string_view company)
{
    // The slug becomes the employer's host label, so a "." is refused along with what `slug_ok` refuses.
    TRY(label_slug_ok(slug));
    // The slug is placed in the host name unescaped, which is why it has to be checked first.
    auto url = fmt::format("https://{}.{}/api/offers/", slug, hosts::recruitee_domain);
    auto answer = TRY(http.get_json_with<Offers>(url, ALLOWED_HOSTS, {}));

    std::vector<JobDraft> drafts;
    // One draft per offer is the upper limit, since map may drop some.
    drafts.reserve(answer.offers.size());
    for (auto& offer : answer.offers)
        if (auto draft = map(std::move(offer), slug, company))
            drafts.push_back(std::move(*draft));
    return drafts;
}

} // namespace kestrune_sources::recruitee
