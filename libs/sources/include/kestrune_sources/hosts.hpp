#pragma once

// The public hosts of the job sources that more than one module names: board detection recognises
// them, the provider table's examples point at them, and the adapters request them. One role, one
// value. Hosts only one adapter uses live in that adapter's module.

#include <array>
#include <string_view>

namespace kestrune_sources::hosts {

inline constexpr std::string_view greenhouse_api = "boards-api.greenhouse.io";
// The two board page hosts and the EU twin of each.
inline constexpr std::array<std::string_view, 4> greenhouse_pages = { "boards.greenhouse.io",
    "job-boards.greenhouse.io", "boards.eu.greenhouse.io", "job-boards.eu.greenhouse.io" };

inline constexpr std::string_view lever_jobs = "jobs.lever.co";
inline constexpr std::string_view lever_eu_jobs = "jobs.eu.lever.co";

inline constexpr std::string_view ashby_jobs = "jobs.ashbyhq.com";

inline constexpr std::string_view smartrecruiters_jobs = "jobs.smartrecruiters.com";
inline constexpr std::string_view smartrecruiters_careers = "careers.smartrecruiters.com";

inline constexpr std::string_view workable_apply = "apply.workable.com";

// Company domains: each employer is one host label in front of them.
inline constexpr std::string_view recruitee_domain = "recruitee.com";
inline constexpr std::array<std::string_view, 2> personio_domains
    = { "jobs.personio.de", "jobs.personio.com" };
inline constexpr std::string_view teamtailor_domain = "teamtailor.com";

} // namespace kestrune_sources::hosts
