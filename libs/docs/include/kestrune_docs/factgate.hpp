#pragma once

// The fact gate: every statement of a resume that the user's profile does not back. A `Block` finding
// (an employer, title, date or number the profile lacks) stops the export; a `Warn` finding (a
// capitalised term the profile never mentions) is only shown.
//
// The module also owns the finding record and the text tools the letter check reuses: the profile
// corpus, number extraction and normalisation, the two fixed patterns and the stop terms. Everything
// is pure: no state between calls beyond the two patterns, compiled once and shared read-only.

#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <kestrune_core/json.hpp>
#include <kestrune_core/profile.hpp>
#include <kestrune_core/regex.hpp>
#include <kestrune_docs/resume.hpp>

namespace kestrune_docs::factgate {

enum class Severity {
    Block, // the profile contradicts the statement or lacks it: export is refused
    Warn, // the profile does not mention it: advisory
};

struct Issue {
    Severity severity = Severity::Warn;
    // The document field the finding is about, as a dotted path with zero-based indexes.
    std::string path;
    // A complete sentence for the user, shown unchanged.
    std::string message;

    bool operator==(Issue const&) const = default;
};

// Capitalised words that open achievements or name generic roles; never terms (compared exactly).
inline constexpr std::array<std::string_view, 43> STOP_TERMS = { "Led", "Built", "Designed", "Developed",
    "Managed", "Created", "Improved", "Reduced", "Increased", "Launched", "Owned", "Drove", "Delivered",
    "Implemented", "Migrated", "Shipped", "Worked", "Partnered", "Mentored", "Scaled", "Automated", "Wrote",
    "Ran", "The", "This", "With", "Across", "Over", "From", "And", "For", "Senior", "Lead", "Staff",
    "Principal", "Engineer", "Engineering", "Team", "Teams", "Product", "Customer", "Customers", "Data" };

bool is_stop_term(std::string_view word);

// Capitalised terms: inner capitals (GraphQL), acronyms and their plurals, names ending in ".js" or
// ".NET", and capitalised words of three letters or more.
kestrune_core::regex::Regex const& TERM();
// Amounts: an optional currency sign, digits with separators, one optional white space and a unit.
kestrune_core::regex::Regex const& NUMBER();

// Trimmed, lower-cased, white space runs collapsed to one blank: the form compared for equality.
std::string norm(std::string_view text);
// One matched number token in the form compared for equality: $1,200 gives 1200, 1.2M gives 1.2m.
std::string norm_number(std::string_view token);
// The normalised number tokens of a text, in order, repeats included; bare years and tokens with fewer
// than two digits are left out.
std::vector<std::string> numbers(std::string_view text);

// Whether `part` occurs in `text` as a plain substring (the empty part always does). Backing tests
// search the whole corpus for every term, so this uses a search that stays linear on repetitive text.
bool occurs_in(std::string_view text, std::string_view part);

// The profile texts a resume may draw on, joined with line feeds and lower-cased.
std::string corpus(kestrune_core::profile::Profile const& profile);
// The normalised numbers of the corpus, taken field by field so that no number reaches across the
// line feed that joins two fields.
std::unordered_set<std::string> known_numbers(kestrune_core::profile::Profile const& profile);

// The findings on a resume, in the order of its fields; empty when the profile backs all of it.
std::vector<Issue> check(resume::ResumeDoc const& doc, kestrune_core::profile::Profile const& profile);

} // namespace kestrune_docs::factgate

namespace kestrune_core::json {

template<> struct Encode<kestrune_docs::factgate::Severity> {
    static OrderedJson encode(kestrune_docs::factgate::Severity severity)
    {
        return severity == kestrune_docs::factgate::Severity::Block ? "block" : "warn";
    }
};

template<> struct Record<kestrune_docs::factgate::Issue> {
    static constexpr std::string_view name = "Issue";
    static constexpr auto fields = std::tuple { field("severity", &kestrune_docs::factgate::Issue::severity),
        field("path", &kestrune_docs::factgate::Issue::path),
        field("message", &kestrune_docs::factgate::Issue::message) };
};

} // namespace kestrune_core::json
