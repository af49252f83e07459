#pragma once

// The setup hook: runs once on the main thread after the window exists and before the page is served
// a command. It resolves the application data directory, opens the store there, builds the job-source
// and LLM clients, registers `AppState`, and starts the follow-up notifier. Its error ends start-up.

#include "kestrune_core/result.hpp"
#include "kestrune_desktop_lib/app.hpp"
#include "kestrune_desktop_lib/paths.hpp"
#include "kestrune_sources/http.hpp"

#include <memory>

namespace kestrune_desktop_lib {

// `job_sources` replaces the job sources' https transport (the test build's recorded answers); the
// release program passes none.
kestrune_core::Result<void> setup(AppHandle const& app,
    paths::Environment const& environment = paths::process_environment(),
    std::shared_ptr<kestrune_sources::http::Transport> job_sources = nullptr);

} // namespace kestrune_desktop_lib
