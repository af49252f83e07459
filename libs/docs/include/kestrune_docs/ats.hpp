#pragma once

// The ATS readability check: a rendered resume PDF read back as plain text, the way applicant tracking
// systems read it. It reports whether there is text at all, whether the name, the section headings and
// the employers (in order) come back, whether the resume runs too long and which of the job's keywords
// are there as whole words. It only reports: it never fails, never blocks and changes nothing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_core/json.hpp>
#include <kestrune_docs/resume.hpp>

namespace kestrune_docs::ats {

struct KeywordHit {
    // The keyword exactly as the caller gave it.
    std::string keyword;
    bool found = false;

    bool operator==(KeywordHit const&) const = default;
};

struct AtsReport {
    // The page count of the laid-out resume, as the caller gave it.
    std::uint64_t pages = 0;
    // The length in UTF-8 bytes of the normalised extracted text.
    std::uint64_t extracted_chars = 0;
    bool name_found = false;
    // The headings sought but not found, of "Experience", "Skills", "Education", in that order.
    std::vector<std::string> missing_sections;
    bool companies_in_order = false;
    std::vector<KeywordHit> keywords;
    // The share of keywords found; 1 when there are none.
    double coverage = 1.0;
    // Sentences for the user, in the order the check finds them.
    std::vector<std::string> problems;

    bool operator==(AtsReport const&) const = default;
};

// Reads `pdf` made from `doc` (laid out on `pages` pages) and looks for `keywords`. An unreadable PDF
// reads as an empty text.
AtsReport check_pdf(std::string_view pdf, std::uint64_t pages, resume::ResumeDoc const& doc,
    std::vector<std::string> const& keywords);

// Whether `word`, lower-cased, occurs in `text` with no letter or number of any script right before or
// after it. The text is not lower-cased: callers pass it in lower case already.
bool contains_word(std::string_view text, std::string_view word);

} // namespace kestrune_docs::ats

namespace kestrune_core::json {

template<> struct Record<kestrune_docs::ats::KeywordHit> {
    static constexpr std::string_view name = "KeywordHit";
    static constexpr auto fields = std::tuple { field("keyword", &kestrune_docs::ats::KeywordHit::keyword),
        field("found", &kestrune_docs::ats::KeywordHit::found) };
};

// Written by hand for its 64-bit counts, with the keys in declaration order.
template<> struct Encode<kestrune_docs::ats::AtsReport> {
    static OrderedJson encode(kestrune_docs::ats::AtsReport const& report);
};

} // namespace kestrune_core::json
