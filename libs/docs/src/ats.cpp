#include <kestrune_docs/ats.hpp>

#include <algorithm>
#include <string>
#include <vector>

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

// The extractor writes each run of right-to-left letters in reading order between an embedding
// (U+202B) and its end (U+202C), but a hyphen or another mark inside such a run breaks it into several,
// which it writes in the order they stand on the page, from left to right: "בן-דוד" comes out as "דוד",
// "-", "בן". The pieces of one run read from right to left, so a group of runs with nothing but marks,
// digits or blanks between them (no letter, no line break) is put the other way round.
std::string in_reading_order(std::string_view text)
{
    auto const size = text.size();
    constexpr std::string_view embedding = "\u202B";
    constexpr std::string_view end = "\u202C";
    // The text as pieces: each run with its controls, and the text between two runs.
    struct Piece {
        std::string_view text;
        bool run;
    };
    std::vector<Piece> pieces;
    while (!text.empty()) {
        auto start = text.find(embedding);
        if (start != 0) {
            auto length = std::min(start, text.size());
            pieces.push_back({ text.substr(0, length), false });
            text.remove_prefix(length);
            continue;
        }
        auto stop = text.find(end);
        auto length = stop == std::string_view::npos ? text.size() : stop + end.size();
        pieces.push_back({ text.substr(0, length), true });
        text.remove_prefix(length);
    }
    auto joins_runs = [](std::string_view between) {
        bool joins = between.find('\n') == std::string_view::npos;
        unicode::for_each_code_point(
            between, [&](char32_t code_point) { joins = joins && !unicode::is_alphabetic(code_point); });
        return joins;
    };
    std::string ordered;
    ordered.reserve(size);
    for (std::size_t first = 0; first < pieces.size();) {
        // The group that starts here: a run, then each run that follows it directly or after a joining
        // piece.
        auto last = first;
        while (pieces[first].run) {
            if (last + 1 < pieces.size() && pieces[last + 1].run)
                last += 1;
            else if (last + 2 < pieces.size() && !pieces[last + 1].run && joins_runs(pieces[last + 1].text)
                && pieces[last + 2].run)
                last += 2;
            else
                break;
        }
        for (auto piece = last + 1; piece-- > first;)
            ordered.append(pieces[piece].text);
        first = last + 1;
    }
    return ordered;
}

// A text as a program reading a resume still recognises a name in it, however the template broke the
// name over lines and however the extractor wrote it: compatibility forms folded (the presentation
// forms an extractor gives for Arabic letters, accents written as one character or as combining
// marks), lower case, and without white space or characters that show nothing (directional controls,
// joiners, the soft hyphen), since a line break may fall after a hyphen and an extractor may move a
// blank to the other end of a right-to-left run and wrap the run in embedding controls.
std::string name_form(std::string_view text)
{
    auto folded = unicode::to_lower(unicode::nfkc(text));
    std::string form;
    form.reserve(folded.size());
    unicode::for_each_code_point(folded, [&](char32_t code_point) {
        if (!unicode::is_white_space(code_point) && !unicode::is_invisible(code_point))
            unicode::encode(code_point, form);
    });
    return form;
}

// Whether the resume's name reads back from the extracted text: as a plain substring of the normalised
// text, or else in the forms of `name_form`.
bool finds_name(std::string_view extracted, std::string_view text, std::string_view name)
{
    if (unicode::is_blank(name))
        return false;
    if (text.find(factgate::norm(name)) != std::string::npos)
        return true;
    auto form = name_form(name);
    return !form.empty() && name_form(in_reading_order(extracted)).find(form) != std::string::npos;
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
    auto const extracted = extract_text(pdf);
    auto const text = factgate::norm(extracted);
    report.extracted_chars = text.size();
    if (report.extracted_chars < 200)
        report.problems.emplace_back(
            "Almost no text could be read from the PDF, so most tracking systems would see a blank resume.");

    report.name_found = finds_name(extracted, text, doc.name);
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
