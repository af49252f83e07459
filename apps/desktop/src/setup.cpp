#include "kestrune_desktop_lib/setup.hpp"

namespace kestrune_desktop_lib {

kestrune_core::Result<void> setup(AppHandle const& app, paths::Environment const& environment,
    std::shared_ptr<kestrune_sources::http::Transport> job_sources)
{
    auto data_dir = TRY(paths::app_data_dir(environment));
    auto database = data_dir / "kestrune.db";

    // The store creates the directory and the file, opens its pool and applies the migrations; its
    // error text (the context line alone where it has one) ends start-up.
    auto db = kestrune_core::db::Db::open(database);
    if (!db)
        return kestrune_core::fail(db.error().display());

    auto http = job_sources ? kestrune_sources::http::Http { std::chrono::seconds(1), std::move(job_sources) }
                            : kestrune_sources::http::Http { std::chrono::seconds(1) };
    kestrune_ai::Llm llm;
    app.manage(AppState { std::move(*db), std::move(http), std::move(llm) });

    // FIXME: `followup_cmds::start_notifier(app)` starts the follow-up notifier here, detached.
    return {};
}

} // namespace kestrune_desktop_lib
