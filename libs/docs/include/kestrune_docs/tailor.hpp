#pragma once

// Tailoring: the AI's plan for fitting the resume to one posting, and the proposal the user reviews.
//
// The AI never writes the resume itself. It answers a `TailorPlan` that points at the profile's roles
// and highlights by position; `propose` merges it into the base resume, rebuilding the experience from
// the profile so employers, titles and dates always come from there, runs the fact gate over the
// result and puts back the original text of every piece the gate blocks. Nothing here fails: plan
// references that point nowhere are skipped.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <kestrune_core/json.hpp>
#include <kestrune_core/profile.hpp>
#include <kestrune_core/result.hpp>
#include <kestrune_docs/factgate.hpp>
#include <kestrune_docs/resume.hpp>

namespace kestrune_docs::tailor {

struct PlanBullet {
    // Position, within the profile role's highlights, of the highlight this text rewrites.
    std::uint64_t source_index = 0;
    std::string text;

    bool operator==(PlanBullet const&) const = default;
};

struct PlanRole {
    // Position of the role in the profile's experience.
    std::uint64_t role_index = 0;
    std::vector<PlanBullet> bullets;

    bool operator==(PlanRole const&) const = default;
};

struct TailorPlan {
    std::string summary;
    std::vector<PlanRole> roles;
    std::vector<std::string> skills;
    std::string rationale;

    bool operator==(TailorPlan const&) const = default;

    // Every key is required, other keys are ignored; the error is the JSON reader's text.
    static kestrune_core::Result<TailorPlan> from_json(kestrune_core::json::Json const& value);
};

struct BulletChange {
    std::uint64_t source_index = 0;
    std::string original;
    std::string proposed;
    std::vector<factgate::Issue> issues;

    bool operator==(BulletChange const&) const = default;
};

struct RoleChange {
    std::uint64_t role_index = 0;
    std::string company;
    std::string title;
    std::vector<BulletChange> bullets;
    // The highlights the plan left out, as (index, text), in ascending index order.
    std::vector<std::pair<std::uint64_t, std::string>> omitted;

    bool operator==(RoleChange const&) const = default;
};

struct Proposal {
    std::string summary_original;
    std::string summary_proposed;
    std::vector<factgate::Issue> summary_issues;
    std::vector<RoleChange> roles;
    std::vector<std::string> skills_proposed;
    std::vector<factgate::Issue> skill_issues;
    std::string rationale;
    // The merged resume after the blocked pieces were put back.
    resume::ResumeDoc doc;
};

Proposal propose(
    kestrune_core::profile::Profile const& profile, TailorPlan const& plan, resume::ResumeDoc const& base);

} // namespace kestrune_docs::tailor

namespace kestrune_core::json {

template<> struct Record<kestrune_docs::tailor::PlanBullet> {
    static constexpr std::string_view name = "PlanBullet";
    static constexpr auto fields
        = std::tuple { field("source_index", &kestrune_docs::tailor::PlanBullet::source_index),
              field("text", &kestrune_docs::tailor::PlanBullet::text) };
};

template<> struct Record<kestrune_docs::tailor::PlanRole> {
    static constexpr std::string_view name = "PlanRole";
    static constexpr auto fields
        = std::tuple { field("role_index", &kestrune_docs::tailor::PlanRole::role_index),
              field("bullets", &kestrune_docs::tailor::PlanRole::bullets) };
};

template<> struct Record<kestrune_docs::tailor::TailorPlan> {
    static constexpr std::string_view name = "TailorPlan";
    static constexpr auto fields = std::tuple { field("summary", &kestrune_docs::tailor::TailorPlan::summary),
        field("roles", &kestrune_docs::tailor::TailorPlan::roles),
        field("skills", &kestrune_docs::tailor::TailorPlan::skills),
        field("rationale", &kestrune_docs::tailor::TailorPlan::rationale) };
};

// The proposal's records carry 64-bit indexes and index-text pairs, so they are written by hand, with
// their keys in declaration order.
template<> struct Encode<kestrune_docs::tailor::BulletChange> {
    static OrderedJson encode(kestrune_docs::tailor::BulletChange const& change);
};
template<> struct Encode<kestrune_docs::tailor::RoleChange> {
    static OrderedJson encode(kestrune_docs::tailor::RoleChange const& change);
};
template<> struct Encode<kestrune_docs::tailor::Proposal> {
    static OrderedJson encode(kestrune_docs::tailor::Proposal const& proposal);
};

} // namespace kestrune_core::json
