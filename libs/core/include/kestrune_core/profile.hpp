#pragma once

// The user's profile: what they state about themselves and what they want from a job. One current
// profile exists, stored as a series of versions of its compact JSON text. Nothing here validates or
// normalises the texts: they stay exactly as the user or the resume import gave them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_core/json.hpp>

namespace kestrune_core::profile {

struct Experience {
    std::string company;
    std::string title;
    std::string location;
    std::string start;
    std::string end;
    std::vector<std::string> highlights;

    bool operator==(Experience const&) const = default;
};

struct Education {
    std::string institution;
    std::string degree;
    std::string start;
    std::string end;

    bool operator==(Education const&) const = default;
};

struct Language {
    std::string name;
    std::string level;

    bool operator==(Language const&) const = default;
};

struct Preferences {
    std::vector<std::string> target_roles;
    std::vector<std::string> locations;
    bool remote_ok = false;
    bool relocation_ok = false;
    std::optional<double> salary_floor;
    std::string salary_currency;
    std::string work_authorization;
    bool needs_sponsorship = false;
    std::vector<std::string> career_goals;
    std::vector<std::string> energizing;
    std::vector<std::string> draining;
    std::vector<std::string> deal_breakers;

    bool operator==(Preferences const&) const = default;
};

struct Profile {
    std::string name;
    std::string email;
    std::string headline;
    std::string location;
    std::string summary;
    std::vector<std::string> links;
    std::vector<Experience> experience;
    std::vector<Education> education;
    std::vector<std::string> skills;
    std::vector<Language> languages;
    Preferences preferences;

    bool operator==(Profile const&) const = default;

    // True when nothing is left to evaluate a posting against: no experience, no skills, and a summary
    // that is blank. Every other field is ignored.
    bool is_empty() const;

    // The stored version text: exactly one JSON value, white space around it allowed.
    static Result<Profile> from_json_text(std::string_view text);
    static Result<Profile> from_json(json::Json const& value);
    // Compact JSON: stored versions and command results.
    std::string to_json_text() const;
    // Two-space indented JSON: only inside AI prompts.
    std::string to_pretty_json_text() const;
};

} // namespace kestrune_core::profile

namespace kestrune_core::json {

template<> struct Record<profile::Experience> {
    static constexpr std::string_view name = "Experience";
    static constexpr bool defaults = true;
    static constexpr auto fields = std::tuple { field("company", &profile::Experience::company),
        field("title", &profile::Experience::title), field("location", &profile::Experience::location),
        field("start", &profile::Experience::start), field("end", &profile::Experience::end),
        field("highlights", &profile::Experience::highlights) };
};

template<> struct Record<profile::Education> {
    static constexpr std::string_view name = "Education";
    static constexpr bool defaults = true;
    static constexpr auto fields = std::tuple { field("institution", &profile::Education::institution),
        field("degree", &profile::Education::degree), field("start", &profile::Education::start),
        field("end", &profile::Education::end) };
};

template<> struct Record<profile::Language> {
    static constexpr std::string_view name = "Language";
    static constexpr bool defaults = true;
    static constexpr auto fields
        = std::tuple { field("name", &profile::Language::name), field("level", &profile::Language::level) };
};

template<> struct Record<profile::Preferences> {
    static constexpr std::string_view name = "Preferences";
    static constexpr bool defaults = true;
    static constexpr auto fields = std::tuple { field("target_roles", &profile::Preferences::target_roles),
        field("locations", &profile::Preferences::locations),
        field("remote_ok", &profile::Preferences::remote_ok),
        field("relocation_ok", &profile::Preferences::relocation_ok),
        field("salary_floor", &profile::Preferences::salary_floor),
        field("salary_currency", &profile::Preferences::salary_currency),
        field("work_authorization", &profile::Preferences::work_authorization),
        field("needs_sponsorship", &profile::Preferences::needs_sponsorship),
        field("career_goals", &profile::Preferences::career_goals),
        field("energizing", &profile::Preferences::energizing),
        field("draining", &profile::Preferences::draining),
        field("deal_breakers", &profile::Preferences::deal_breakers) };
};

template<> struct Record<profile::Profile> {
    static constexpr std::string_view name = "Profile";
    static constexpr bool defaults = true;
    static constexpr auto fields = std::tuple { field("name", &profile::Profile::name),
        field("email", &profile::Profile::email), field("headline", &profile::Profile::headline),
        field("location", &profile::Profile::location), field("summary", &profile::Profile::summary),
        field("links", &profile::Profile::links), field("experience", &profile::Profile::experience),
        field("education", &profile::Profile::education), field("skills", &profile::Profile::skills),
        field("languages", &profile::Profile::languages),
        field("preferences", &profile::Profile::preferences) };
};

} // namespace kestrune_core::json
