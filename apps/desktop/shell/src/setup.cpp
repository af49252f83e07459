#include "kestrune_desktop_lib/shell/setup.hpp"

#include "kestrune_core/private_files.hpp"
#include "kestrune_desktop_lib/commands/notifier.hpp"

#include <fmt/format.h>

namespace kestrune_desktop_lib {

tl::expected<void, SetupError> setup(AppHandle const& app, paths::Environment const& environment,
    std::shared_ptr<kestrune_sources::http::Transport> job_sources)
{
    auto data_dir = paths::app_data_dir(environment);
    if (!data_dir)
        return tl::unexpected(SetupError { data_dir.error().message, {} });
    auto database = *data_dir / "kestrune.db";
    // A data directory an earlier run (or another program) left readable by others is narrowed first;
    // a missing one is created private by the store's open.
    kestrune_core::keep_private(*data_dir, kestrune_core::owner_only_directory);

    // The store creates the directory and the file, opens its pool and applies the migrations; its
    // error text (the context line alone where it has one) ends start-up, with its causes beneath.
    auto db = kestrune_core::db::Db::open(database);
    if (!db) {
        SetupError error { db.error().display(), {} };
        for (auto cause = db.error().cause; cause; cause = cause->cause)
            error.causes.push_back(cause->message);
        return tl::unexpected(std::move(error));
    }

    auto http = job_sources ? kestrune_sources::http::Http { std::chrono::seconds(1), std::move(job_sources) }
                            : kestrune_sources::http::Http { std::chrono::seconds(1) };
    auto llm = kestrune_ai::Llm::create();
    if (!llm)
        return tl::unexpected(
            SetupError { fmt::format("building the AI client: {}", llm.error().message), {} });
    app.manage(AppState { std::move(*db), std::move(http), std::move(*llm) });

    // The notifier runs on its own thread from now until the program quits; start-up does not wait.
    followup_cmds::start_notifier(app);
    return {};
}

std::string failure_text(SetupError const& error)
{
    auto text = fmt::format("Failed to setup app: error encountered during setup hook: {}\n", error.message);
    for (auto const& cause : error.causes)
        text += fmt::format("  caused by: {}\n", cause);
    return text;
}

} // namespace kestrune_desktop_lib
