#pragma once

// A cover letter is written in three calls: a draft, an independent review of it, and a revision that
// answers the review. This module builds the texts and schemas of the three calls and holds the
// records their answers are read into.
//
// The readers are lenient where the schemas are strict: keys a record does not have are skipped, a
// record may come as an array of its fields, and every key of a `Draft` may be absent. The words the
// schemas offer for `status`, `verdict` and `area` are not enforced when reading.

#include <kestrune_ai/prompts.hpp>
#include <string>
#include <vector>

namespace kestrune_ai::cover {

namespace json = kestrune_core::json;
using prompts::Job;
using prompts::Profile;
using prompts::Prompt;

// One requirement of the posting and how the letter handles it.
struct Requirement {
    std::string requirement;
    // "matched", "bridged" or "gap" in the schema.
    std::string status;
    std::string evidence;

    bool operator==(Requirement const&) const = default;
};

// One point of the review.
struct Finding {
    // "grounding", "requirements", "company", "tone", "structure" or "length" in the schema.
    std::string area;
    std::string quote;
    std::string problem;
    std::string suggestion;

    bool operator==(Finding const&) const = default;
};

struct Review {
    // "ready", "minor_fixes" or "needs_work" in the schema.
    std::string verdict;
    std::string overall;
    std::vector<Finding> findings;

    bool operator==(Review const&) const = default;
};

// A draft or its revision; only the revision has `changes` and `declined`.
struct Draft {
    std::string language;
    std::vector<std::string> recipient;
    std::string subject;
    std::string salutation;
    std::string opening;
    std::vector<std::string> highlights;
    std::vector<std::string> body;
    std::string closing;
    std::vector<Requirement> requirements;
    std::vector<std::string> changes;
    std::vector<std::string> declined;

    bool operator==(Draft const&) const = default;

    // The letter as plain text for the review and revision prompts: subject line, salutation,
    // opening, highlights as "- " lines, body paragraphs, closing.
    std::string as_text() const;
};

// The block the three user texts share: the profile and the posting in their tags and, when an
// earlier evaluation is given (a stored payload, `nullptr` for none), its strengths, gaps and keywords.
std::string context(Profile const& profile, Job const& job, json::Json const* evaluation);

// Sent under the name "cover_letter".
Prompt draft_prompt(Profile const& profile, Job const& job, json::Json const* evaluation);
json::Json draft_schema();

// Sent under the name "cover_letter_review"; the review never sees the earlier evaluation.
Prompt review_prompt(Profile const& profile, Job const& job, Draft const& draft);
json::Json review_schema();

// Sent under the name "cover_letter_revision".
Prompt revise_prompt(Profile const& profile, Job const& job, json::Json const* evaluation, Draft const& draft,
    Review const& review);
json::Json revision_schema();

// The properties the draft and revision schemas share.
json::Json draft_properties();
// A closed object schema over `properties`; its "required" list names every key in ascending order.
json::Json object(json::Json properties);

} // namespace kestrune_ai::cover

namespace kestrune_core::json {

template<> struct Record<kestrune_ai::cover::Requirement> {
    static constexpr std::string_view name = "Requirement";
    static constexpr auto fields
        = std::tuple { field("requirement", &kestrune_ai::cover::Requirement::requirement),
              field("status", &kestrune_ai::cover::Requirement::status),
              field("evidence", &kestrune_ai::cover::Requirement::evidence) };
};

template<> struct Record<kestrune_ai::cover::Finding> {
    static constexpr std::string_view name = "Finding";
    static constexpr auto fields = std::tuple { field("area", &kestrune_ai::cover::Finding::area),
        field("quote", &kestrune_ai::cover::Finding::quote),
        field("problem", &kestrune_ai::cover::Finding::problem),
        field("suggestion", &kestrune_ai::cover::Finding::suggestion) };
};

template<> struct Record<kestrune_ai::cover::Review> {
    static constexpr std::string_view name = "Review";
    static constexpr auto fields = std::tuple { field("verdict", &kestrune_ai::cover::Review::verdict),
        field("overall", &kestrune_ai::cover::Review::overall),
        field("findings", &kestrune_ai::cover::Review::findings) };
};

template<> struct Record<kestrune_ai::cover::Draft> {
    static constexpr std::string_view name = "Draft";
    static constexpr bool defaults = true;
    static constexpr auto fields = std::tuple { field("language", &kestrune_ai::cover::Draft::language),
        field("recipient", &kestrune_ai::cover::Draft::recipient),
        field("subject", &kestrune_ai::cover::Draft::subject),
        field("salutation", &kestrune_ai::cover::Draft::salutation),
        field("opening", &kestrune_ai::cover::Draft::opening),
        field("highlights", &kestrune_ai::cover::Draft::highlights),
        field("body", &kestrune_ai::cover::Draft::body),
        field("closing", &kestrune_ai::cover::Draft::closing),
        field("requirements", &kestrune_ai::cover::Draft::requirements),
        field("changes", &kestrune_ai::cover::Draft::changes),
        field("declined", &kestrune_ai::cover::Draft::declined) };
};

} // namespace kestrune_core::json
