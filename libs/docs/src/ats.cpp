#include <kestrune_docs/ats.hpp>

#include <algorithm>

#include <fmt/format.h>
#include <kestrune_core/unicode.hpp>
#include <kestrune_docs/factgate.hpp>
#include <kestrune_docs/pdf.hpp>

namespace kestrune_docs::ats {

namespace unicode = kestrune_core::unicode;

namespace {

// The text of every page, in page order; empty when the bytes are not a PDF that opens, which shows in
// the report as missing text.
std::string extract_text(std::string_view bytes)
{
    auto pages = pdf::page_texts(bytes);
    if (!pages)
        return {};
    std::string text;
    for (auto const& page : *pages) {
        text += page;
        text.push_back('\n');
    }
    return text;
}

// The code point that ends just before `position`, if any.
std::optional<char32_t> before(std::string_view text, std::size_t position)
{
    if (position == 0)
        return std::nullopt;
    auto start = position - 1;
    while (start > 0 && position - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    return unicode::decode(text, start);
}

std::optional<char32_t> after(std::string_view text, std::size_t position)
{
    if (position >= text.size())
        return std::nullopt;
    return unicode::decode(text, position);
}

bool is_boundary(std::optional<char32_t> neighbour)
{
    return !neighbour || !unicode::is_alphanumeric(*neighbour);
}

} // namespace

bool contains_word(std::string_view text, std::string_view word)
{
    auto const lower = unicode::to_lower(word);
    if (lower.empty())
        return false;
    std::size_t from = 0;
    while (true) {
        auto position = text.find(lower, from);
        if (position == std::string_view::npos)
            return false;
        auto end = position + lower.size();
        if (is_boundary(before(text, position)) && is_boundary(after(text, end)))
            return true;
        // Occurrences overlapping a rejected one are not considered.
        from = end;
    }
}

AtsReport check_pdf(std::string_view pdf, std::uint64_t pages, resume::ResumeDoc const& doc,
    std::vector<std::string> const& keywords)
{
    AtsReport report;
    report.pages = pages;
    // The text in the form the fact gate compares: lower case, white space runs as single blanks.
    auto const text = factgate::norm(extract_text(pdf));
    report.extracted_chars = text.size();
    if (report.extracted_chars < 200)
        report.problems.emplace_back(
            "Almost no text could be read from the PDF, so most tracking systems would see a blank resume.");

    report.name_found
        = !unicode::is_blank(doc.name) && text.find(factgate::norm(doc.name)) != std::string::npos;
    if (!report.name_found)
        report.problems.emplace_back("Your name couldn't be read from the PDF.");

    std::vector<std::string_view> sought;
    if (!doc.experience.empty())
        sought.push_back("Experience");
    if (!doc.skills.empty())
        sought.push_back("Skills");
    if (!doc.education.empty())
        sought.push_back("Education");
    for (auto heading : sought) {
        if (text.find(unicode::to_lower(heading)) != std::string::npos)
            continue;
        report.missing_sections.emplace_back(heading);
        report.problems.push_back(fmt::format("The \u201c{}\u201d heading couldn't be read.", heading));
    }

    report.companies_in_order = true;
    std::size_t previous = 0;
    for (auto const& role : doc.experience) {
        auto position = text.find(unicode::to_lower(role.company));
        if (position == std::string::npos || position < previous) {
            report.companies_in_order = false;
            break;
        }
        previous = position;
    }
    if (!report.companies_in_order)
        report.problems.emplace_back(
            "Your roles don't read back in order, which can scramble your work history in tracking systems.");

    if (pages > 2)
        report.problems.push_back(
            fmt::format("The resume runs to {} pages. Most recruiters expect one or two.", pages));

    std::size_t found = 0;
    for (auto const& keyword : keywords) {
        bool hit = contains_word(text, keyword);
        found += hit ? 1 : 0;
        report.keywords.push_back({ keyword, hit });
    }
    report.coverage
        = keywords.empty() ? 1.0 : static_cast<double>(found) / static_cast<double>(keywords.size());
    return report;
}

} // namespace kestrune_docs::ats

namespace kestrune_core::json {

OrderedJson Encode<kestrune_docs::ats::AtsReport>::encode(kestrune_docs::ats::AtsReport const& report)
{
    auto object = OrderedJson::object();
    object["pages"] = report.pages;
    object["extracted_chars"] = report.extracted_chars;
    object["name_found"] = report.name_found;
    object["missing_sections"] = write(report.missing_sections);
    object["companies_in_order"] = report.companies_in_order;
    object["keywords"] = write(report.keywords);
    object["coverage"] = report.coverage;
    object["problems"] = write(report.problems);
    return object;
}

} // namespace kestrune_core::json
