/*
 * Compares a resume document with the profile it should rest on and returns the differences as
 * issues, without changing either. The profile is flattened once into a lower-cased text for
 * searching terms and skills, and into a set of normalised numbers. Roles are then matched by
 * company, prose is scanned for numbers and capitalised terms, and skills are looked up. Both
 * sides of a comparison must go through the same normalising helpers, or equal facts would be
 * reported as different. Unknown terms only warn; the other findings block.
 */
#include <kestrune_docs/factgate.hpp>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>
#include <kestrune_core/unicode.hpp>

namespace kestrune_docs::factgate {

namespace regex = kestrune_core::regex;
namespace unicode = kestrune_core::unicode;
using kestrune_core::profile::Profile;

namespace {

// The profile texts of the corpus, in corpus order. E-mail, links, languages, preferences and the
// dates of experience and education are left out: a resume may not borrow a number from a date.
std::vector<std::string_view> corpus_fields(Profile const& profile)
{
    // The views borrow from the profile, so it must outlive the returned list.
    std::vector<std::string_view> fields { profile.name, profile.headline, profile.summary,
        profile.location };
    for (auto const& skill : profile.skills)
        fields.push_back(skill);
    for (auto const& role : profile.experience) {
        fields.push_back(role.company);
        fields.push_back(role.title);
        fields.push_back(role.location);
        for (auto const& highlight : role.highlights)
            fields.push_back(highlight);
    }
    for (auto const& entry : profile.education) {
        fields.push_back(entry.institution);
        fields.push_back(entry.degree);
    }
    return fields;
}

// Works left to right and never rescans what it inserted, so "mmmm" with "mm" to "m" gives "mm".
// `from` must not be empty: the search would find the same position forever.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (auto position = text.find(from); position != std::string_view::npos;
         position = text.find(from, copied)) {
        out.append(text.substr(copied, position - copied));
        out.append(to);
        copied = position + from.size();
    }
    out.append(text.substr(copied));
    return out;
}

// Takes the token as well as its digits because any other character makes it a figure: "2000" is a
// bare year, "$2,000" is not.
bool is_bare_year(std::string_view token, std::string_view digits)
{
    if (digits.size() != 4 || !(digits.starts_with("19") || digits.starts_with("20")))
        return false;
    return std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether the corpus mentions a lower-cased term. A resume repeats its terms across bullets, so each
// distinct term is searched for once per call.
class Mentions {
public:
    explicit Mentions(std::string_view corpus)
        : m_corpus(corpus)
    { }

    // The argument must already be lower-cased, as the corpus is. The placeholder false is
    // overwritten at once for a new term; a repeated term returns the stored answer.
    bool contains(std::string const& lower)
    {
        auto [entry, added] = m_known.try_emplace(lower, false);
        if (added)
            entry->second = occurs_in(m_corpus, lower);
        return entry->second;
    }

private:
    // Only a view: the corpus string must outlive this object, as the local `text` in check does.
    std::string_view m_corpus;
    std::unordered_map<std::string, bool> m_known;
};

// The text check of one field: first the numbers the known set lacks, then the terms the corpus never
// mentions. Every finding carries its own copy of the path.
void check_text(std::string_view text, std::string const& path, Mentions& corpus,
    std::unordered_set<std::string> const& known, std::vector<Issue>& issues)
{
    for (auto& token : numbers(text)) {
        if (!known.contains(token))
            issues.push_back({ Severity::Block, path,
                fmt::format("\u201c{}\u201d doesn't appear anywhere in your profile.", token) });
    }
    // Keyed on the exact spelling, so "AWS" and "Aws" can each raise a warning. Numbers aren't
    // deduplicated: one that recurs in the text is reported each time.
    std::unordered_set<std::string_view> seen;
    for (auto const& match : TERM().find_all(text)) {
        auto term = match.text();
        if (is_stop_term(term) || !seen.insert(term).second)
            continue;
        if (corpus.contains(unicode::to_lower(term)))
            continue;
        issues.push_back({ Severity::Warn, path,
            fmt::format(
                "\u201c{}\u201d isn't mentioned in your profile. Keep it only if it's true.", term) });
    }
}

} // namespace

// A byte-wise substring search without word boundaries or case folding, so callers lower-case both
// sides. An empty part counts as present, which lets a blank skill through check.
bool occurs_in(std::string_view text, std::string_view part)
{
    if (part.empty())
        return true;
    return memmem(text.data(), text.size(), part.data(), part.size()) != nullptr;
}

// Case-sensitive, so it has to see the term as written, before lower-casing.
bool is_stop_term(std::string_view word)
{
    return std::find(STOP_TERMS.begin(), STOP_TERMS.end(), word) != STOP_TERMS.end();
}

regex::Regex const& TERM()
{
    // Built on the first call and shared afterwards. The alternatives take inner capitals
    // ("PostgreSQL"), runs of capitals ("AWS", "APIs"), names ending in ".js" or ".NET", and plain
    // capitalised words of three letters or more, so "We" is passed over.
    static regex::Regex const pattern = regex::Regex::must(
        R"(\b(?:[A-Z][a-z]+[A-Z]\w*|[A-Z]{2,}[a-z]*|[A-Z][a-z]+(?:\.js|\.NET)|[A-Z][a-z]{2,})\b)");
    return pattern;
}

regex::Regex const& NUMBER()
{
    static regex::Regex const pattern
        = regex::Regex::must(R"((?i)[$€£₹]?\d[\d,.]*\s?(?:%|k|m|mm|bn|b|x|\+|million|billion)?)");
    return pattern;
}

// Makes names and dates comparable: " Acme   Corp " becomes "acme corp", and text of nothing but
// white space becomes empty.
std::string norm(std::string_view text)
{
    auto const lower = unicode::to_lower(text);
    std::string out;
    for (auto piece : unicode::split_white_space(lower)) {
        if (!out.empty())
            out.push_back(' ');
        out.append(piece);
    }
    return out;
}

// Reduces spellings of one amount to one key: "$1.2 million" loses its sign and space, giving
// "1.2million", then "1.2m".
std::string norm_number(std::string_view token)
{
    auto lower = unicode::to_lower(token);
    std::string out;
    out.reserve(lower.size());
    for (std::size_t i = 0; i < lower.size();) {
        std::string_view rest = std::string_view(lower).substr(i);
        if (rest[0] == '$' || rest[0] == ',' || rest[0] == ' ') {
            ++i;
            continue;
        }
        bool sign = false;
        // These signs take several bytes in UTF-8, so each is skipped whole, not byte by byte like
        // "$". The flag then sends the loop back to test its bound before another byte is read.
        for (std::string_view currency : { "£", "€", "₹" }) {
            if (rest.starts_with(currency)) {
                i += currency.size();
                sign = true;
                break;
            }
        }
        if (!sign)
            out.push_back(lower[i++]);
    }
    // A full stop ending a sentence is caught by the number pattern; "40. " has lost its space by
    // now, so it ends as "40".
    while (!out.empty() && out.back() == '.')
        out.pop_back();
    out = replace_all(out, "million", "m");
    out = replace_all(out, "billion", "b");
    out = replace_all(out, "mm", "m");
    return replace_all(out, "bn", "b");
}

std::vector<std::string> numbers(std::string_view text)
{
    std::vector<std::string> tokens;
    for (auto const& match : NUMBER().find_all(text)) {
        auto token = match.text();
        std::string digits;
        for (char c : token) {
            if (c >= '0' && c <= '9')
                digits.push_back(c);
        }
        // One digit is too little to check: "3x" is dropped, while "1.5x" has two and is kept.
        if (digits.size() < 2 || is_bare_year(token, digits))
            continue;
        tokens.push_back(norm_number(token));
    }
    return tokens;
}

// The line break between fields keeps a term or skill from matching across two of them, since
// neither contains one after matching or normalising.
std::string corpus(Profile const& profile)
{
    std::string joined;
    bool first = true;
    for (auto field : corpus_fields(profile)) {
        if (!first)
            joined.push_back('\n');
        first = false;
        joined.append(field);
    }
    return unicode::to_lower(joined);
}

std::unordered_set<std::string> known_numbers(Profile const& profile)
{
    // A number at the end of one field followed by a word at the start of the next must not read as
    // one token ("a team of 12" then "Built" would give "12\nb"), so each field is searched alone.
    std::unordered_set<std::string> known;
    for (auto field : corpus_fields(profile)) {
        // The tokens own their text, so they stay valid after the lower-cased temporary is gone.
        for (auto& token : numbers(unicode::to_lower(field)))
            known.insert(std::move(token));
    }
    return known;
}

std::vector<Issue> check(resume::ResumeDoc const& doc, Profile const& profile)
{
    auto const text = corpus(profile);
    auto const known = known_numbers(profile);
    std::vector<Issue> issues;

    // Kept in step with profile.experience, index for index, because the position found here
    // selects the profile entry below.
    std::vector<std::string> companies;
    for (auto const& entry : profile.experience)
        companies.push_back(norm(entry.company));
    for (std::size_t i = 0; i < doc.experience.size(); ++i) {
        auto const& role = doc.experience[i];
        auto found = std::find(companies.begin(), companies.end(), norm(role.company));
        if (found == companies.end()) {
            issues.push_back({ Severity::Block, fmt::format("experience.{}", i),
                fmt::format("\u201c{}\u201d isn't a company in your profile.", role.company) });
            // Without a profile entry there is no title or date to compare; the role's bullets are
            // still checked further down.
            continue;
        }
        auto entry = profile.experience.begin() + (found - companies.begin());
        if (norm(entry->title) != norm(role.title))
            issues.push_back({ Severity::Block, fmt::format("experience.{}.title", i),
                fmt::format("Your title at {} is \u201c{}\u201d in your profile, not \u201c{}\u201d.",
                    entry->company, entry->title, role.title) });
        // Start and end share one issue, so a role with both wrong is reported once.
        if (norm(entry->start) != norm(role.start) || norm(entry->end) != norm(role.end))
            issues.push_back({ Severity::Block, fmt::format("experience.{}.dates", i),
                fmt::format("Dates at {} differ from your profile ({} \u2013 {}).", entry->company,
                    entry->start, entry->end) });
    }

    Mentions mentions(text);
    check_text(doc.summary, "summary", mentions, known, issues);
    for (std::size_t i = 0; i < doc.experience.size(); ++i) {
        auto const& bullets = doc.experience[i].bullets;
        for (std::size_t j = 0; j < bullets.size(); ++j)
            check_text(bullets[j], fmt::format("experience.{}.bullets.{}", i, j), mentions, known, issues);
    }

    std::unordered_set<std::string> skills;
    for (auto const& skill : profile.skills)
        skills.insert(norm(skill));
    for (std::size_t k = 0; k < doc.skills.size(); ++k) {
        auto const skill = norm(doc.skills[k]);
        // The set catches a profile skill written with uneven spacing, which the text search would
        // miss because the corpus keeps its original white space. The search accepts skills
        // mentioned only in prose, such as a highlight.
        if (skills.contains(skill) || occurs_in(text, skill))
            continue;
        issues.push_back({ Severity::Block, fmt::format("skills.{}", k),
            fmt::format("\u201c{}\u201d isn't one of your skills.", doc.skills[k]) });
    }
    return issues;
}

} // namespace kestrune_docs::factgate
