#pragma once

// The setup hook: runs once on the main thread after the window exists and before the page is served
// a command. It resolves the application data directory, opens the store there, builds the job-source
// and LLM clients, registers `AppState`, and starts the follow-up notifier. Its error ends start-up.

#include "kestrune_core/result.hpp"
#include "kestrune_desktop_lib/commands/app.hpp"
#include "kestrune_desktop_lib/shell/paths.hpp"
#include "kestrune_sources/http.hpp"

#include <memory>

#include <string>
#include <vector>

namespace kestrune_desktop_lib {

// Why start-up failed: the display text (for the store, its outermost line alone, such as "running
// migrations") and the causes beneath it, outermost first, so the user can see what to fix (a corrupt
// file, a full disk, a lock held elsewhere).
struct SetupError {
    std::string message;
    std::vector<std::string> causes;
};

// `job_sources` replaces the job sources' https transport (the test build's recorded answers); the
// release program passes none.
tl::expected<void, SetupError> setup(AppHandle const& app,
    paths::Environment const& environment = paths::process_environment(),
    std::shared_ptr<kestrune_sources::http::Transport> job_sources = nullptr);

// What start-up prints on the standard error stream: the failure line, then one line per cause.
std::string failure_text(SetupError const& error);

} // namespace kestrune_desktop_lib
