#pragma once

// The 18 job sources Kestrune knows, and the built-in list of suggested boards.
//
// A provider id ties the system together: a stored board names its provider by id, the dispatcher
// picks the adapter by id, and every posting records in `source` the adapter that produced it.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_core/json.hpp>

namespace kestrune_sources {

struct ProviderInfo {
    std::string_view id;
    std::string_view name;
    // "board": a careers board whose value is a slug; "search": a search source whose value is a query.
    std::string_view kind;
    // A careers-page link that board detection recognises, or an example query.
    std::string_view example;
    // What a search source covers; empty for every board provider.
    std::string_view coverage;
    // The query may carry a place after "@".
    bool place = false;
    // The display name of the API key the provider needs.
    std::optional<std::string_view> needs_key;
};

// In display order.
inline constexpr std::array<ProviderInfo, 18> PROVIDERS = { {
    { "greenhouse", "Greenhouse", "board", "https://boards.greenhouse.io/anthropic", "", false,
        std::nullopt },
    { "lever", "Lever", "board", "https://jobs.lever.co/mistral", "", false, std::nullopt },
    { "lever_eu", "Lever (EU)", "board", "https://jobs.eu.lever.co/diabolocom", "", false, std::nullopt },
    { "ashby", "Ashby", "board", "https://jobs.ashbyhq.com/supabase", "", false, std::nullopt },
    { "workday", "Workday", "board", "https://nvidia.wd5.myworkdayjobs.com/NVIDIAExternalCareerSite", "",
        false, std::nullopt },
    { "smartrecruiters", "SmartRecruiters", "board", "https://jobs.smartrecruiters.com/BoschGroup", "", false,
        std::nullopt },
    { "workable", "Workable", "board", "https://apply.workable.com/huggingface", "", false, std::nullopt },
    { "recruitee", "Recruitee", "board", "https://bunq.recruitee.com", "", false, std::nullopt },
    { "personio", "Personio", "board", "https://personio.jobs.personio.de", "", false, std::nullopt },
    { "teamtailor", "Teamtailor", "board", "https://lunar.teamtailor.com/jobs", "", false, std::nullopt },
    { "remotive", "Remotive", "search", "rust", "Remote roles worldwide", false, std::nullopt },
    { "himalayas", "Himalayas", "search", "product designer", "Remote roles worldwide, often with salaries",
        false, std::nullopt },
    { "remoteok", "Remote OK", "search", "data engineer", "Remote roles worldwide", false, std::nullopt },
    { "hackernews", "Hacker News", "search", "rust",
        "This month's \u201CWho is hiring?\u201D thread: startups, often remote", false, std::nullopt },
    { "adzuna", "Adzuna", "search", "in:backend engineer @ Bengaluru", "US, UK, India and most of Europe",
        true, "Adzuna" },
    { "arbeitsagentur", "Arbeitsagentur", "search", "Softwareentwickler @ Berlin",
        "Germany's national job board (Bundesagentur f\u00FCr Arbeit)", true, std::nullopt },
    { "platsbanken", "Platsbanken", "search", "utvecklare @ G\u00F6teborg", "Sweden's national job board",
        true, std::nullopt },
    { "jobnet", "Jobnet", "search", "udvikler @ Aarhus", "Denmark's national job board", true, std::nullopt },
} };

// The row whose id equals `id` exactly (case-sensitive), or none.
std::optional<ProviderInfo> find_provider(std::string_view id);

// A suggested employer board: a board-kind provider, a slug that passes board validation for it, and
// the employer's display name.
struct SeedBoard {
    std::string provider;
    std::string slug;
    std::string company;

    bool operator==(SeedBoard const&) const = default;
};

// The 129 suggested boards of the built-in seed_boards.json, in file order, read anew on every call.
// The text is part of the build; should it not read, the build is broken and the program stops.
std::vector<SeedBoard> seed_boards();

} // namespace kestrune_sources

namespace kestrune_core::json {

template<> struct Record<kestrune_sources::ProviderInfo> {
    static constexpr std::string_view name = "ProviderInfo";
    static constexpr auto fields = std::tuple { field("id", &kestrune_sources::ProviderInfo::id),
        field("name", &kestrune_sources::ProviderInfo::name),
        field("kind", &kestrune_sources::ProviderInfo::kind),
        field("example", &kestrune_sources::ProviderInfo::example),
        field("coverage", &kestrune_sources::ProviderInfo::coverage),
        field("place", &kestrune_sources::ProviderInfo::place),
        field("needs_key", &kestrune_sources::ProviderInfo::needs_key) };
};

template<> struct Record<kestrune_sources::SeedBoard> {
    static constexpr std::string_view name = "SeedBoard";
    static constexpr auto fields = std::tuple { field("provider", &kestrune_sources::SeedBoard::provider),
        field("slug", &kestrune_sources::SeedBoard::slug),
        field("company", &kestrune_sources::SeedBoard::company) };
};

} // namespace kestrune_core::json
