#pragma once

// The scan of every enabled board: each board's postings fetched through the job-source dispatcher,
// at most a few boards in flight, merged into the store one board at a time in the order they finish,
// with "scan://progress" pushed to the page after each and one scan-run row at the end. A board that
// fails counts as an error of the summary and the scan goes on; only the store's failures end it.

#include "kestrune_core/json.hpp"
#include "kestrune_core/models.hpp"
#include "kestrune_core/result.hpp"
#include "kestrune_core/timestamp.hpp"
#include "kestrune_desktop_lib/commands/app.hpp"
#include "kestrune_sources/fetch.hpp"
#include "kestrune_sources/http.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune_desktop_lib::commands {

using kestrune_core::Result;

struct ScanProgress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::string company;
    std::uint64_t found = 0;
    std::optional<std::string> error;

    bool operator==(ScanProgress const&) const = default;
};

struct ScanSummary {
    std::uint64_t boards = 0;
    std::uint64_t fetched = 0;
    std::uint64_t new_jobs = 0;
    std::uint64_t errors = 0;

    bool operator==(ScanSummary const&) const = default;
};

inline constexpr std::string_view scan_progress_event = "scan://progress";

// How a scan reaches the outside world; tests replace any of these.
struct ScanSeams {
    using Fetch = std::function<kestrune_sources::http::Result<std::vector<kestrune_core::models::JobDraft>>(
        kestrune_sources::http::Http const&, kestrune_core::models::Board const&,
        kestrune_sources::Keys const&)>;
    // The job-source dispatcher by default.
    Fetch fetch;
    // The keychain's job-source keys by default.
    std::function<kestrune_sources::Keys()> keys;
    // The current UTC time by default.
    std::function<kestrune_core::Timestamp()> now;
    // At most this many board fetches in flight.
    std::size_t in_flight = 6;
};

Result<ScanSummary> scan_all_with(AppState const& state, AppHandle const& app, ScanSeams seams);
Result<ScanSummary> scan_all(AppHandle app, AppState const& state);

} // namespace kestrune_desktop_lib::commands

namespace kestrune_core::json {

template<> struct Record<kestrune_desktop_lib::commands::ScanProgress> {
    static constexpr std::string_view name = "ScanProgress";
    static constexpr auto fields
        = std::tuple { field("done", &kestrune_desktop_lib::commands::ScanProgress::done),
              field("total", &kestrune_desktop_lib::commands::ScanProgress::total),
              field("company", &kestrune_desktop_lib::commands::ScanProgress::company),
              field("found", &kestrune_desktop_lib::commands::ScanProgress::found),
              field("error", &kestrune_desktop_lib::commands::ScanProgress::error) };
};

template<> struct Record<kestrune_desktop_lib::commands::ScanSummary> {
    static constexpr std::string_view name = "ScanSummary";
    static constexpr auto fields
        = std::tuple { field("boards", &kestrune_desktop_lib::commands::ScanSummary::boards),
              field("fetched", &kestrune_desktop_lib::commands::ScanSummary::fetched),
              field("new_jobs", &kestrune_desktop_lib::commands::ScanSummary::new_jobs),
              field("errors", &kestrune_desktop_lib::commands::ScanSummary::errors) };
};

} // namespace kestrune_core::json
