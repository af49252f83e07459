#pragma once

// The job commands: loading one posting (with the description fetch of the sources whose lists carry
// none), the filtered list, the status, star and notes edits, the pipeline counts and the manual entry
// of a posting. `load_job` is the one way every command module obtains a stored posting.
//
// Each is a plain function of the shared state and its decoded arguments; the command table names the
// command, its thread and its argument keys. Failures are display texts (display_error.hpp).

#include "kestrune_core/json.hpp"
#include "kestrune_core/models.hpp"
#include "kestrune_core/result.hpp"
#include "kestrune_core/status.hpp"
#include "kestrune_desktop_lib/commands/app.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune_desktop_lib::commands {

using kestrune_core::Result;

// The stored posting with the score and band of its newest evaluation. When its description is blank
// and its source lists postings without one (SmartRecruiters, Workday), the posting's detail is fetched
// once through the shared client and stored into the still-empty description. A failed fetch is
// logged as a warning and the job comes back as stored; only the store's failures fail the load.
Result<kestrune_core::models::Job> load_job(AppState const& state, std::int64_t id);
Result<kestrune_core::models::Job> get_job(AppState const& state, std::int64_t id);

Result<std::vector<kestrune_core::models::JobSummary>> list_jobs(
    AppState const& state, kestrune_core::models::JobFilter filter);
Result<void> set_status(AppState const& state, std::int64_t id, kestrune_core::status::Status status,
    std::optional<std::string> note);
Result<void> set_starred(AppState const& state, std::int64_t id, bool starred);
Result<void> set_notes(AppState const& state, std::int64_t id, std::string notes);
Result<std::vector<kestrune_core::models::PipelineCounts>> pipeline_counts(AppState const& state);

// A posting typed in by the user. Read from an object with the required keys "url", "company",
// "title" and the optional "location" and "description", or from an array of the three required
// strings in that order.
struct ManualJob {
    std::string url;
    std::string company;
    std::string title;
    std::string location;
    std::string description;
};

Result<std::int64_t> add_job_manual(AppState const& state, ManualJob job);

} // namespace kestrune_desktop_lib::commands

namespace kestrune_core::json {

template<> struct Record<kestrune_desktop_lib::commands::ManualJob> {
    static constexpr std::string_view name = "ManualJob";
    static constexpr auto fields = std::tuple { field("url", &kestrune_desktop_lib::commands::ManualJob::url),
        field("company", &kestrune_desktop_lib::commands::ManualJob::company),
        field("title", &kestrune_desktop_lib::commands::ManualJob::title),
        defaulted_field("location", &kestrune_desktop_lib::commands::ManualJob::location),
        defaulted_field("description", &kestrune_desktop_lib::commands::ManualJob::description) };
};

} // namespace kestrune_core::json
