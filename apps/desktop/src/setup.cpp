#include "kestrune_desktop_lib/setup.hpp"

#include <fmt/format.h>
#include <system_error>

namespace kestrune_desktop_lib {

kestrune_core::Result<void> setup(AppHandle const& app, paths::Environment const& environment)
{
    auto data_dir = TRY(paths::app_data_dir(environment));
    auto database = data_dir / "kestrune.db";

    // FIXME: `kestrune_core::db::Db::open(database)` joins here when the store lands: it creates the
    // directory and the file, opens the pool and runs the migrations, and its error ("creating {}",
    // "running migrations") ends start-up. Until then the hook creates the directory itself.
    (void)database;
    std::error_code error;
    std::filesystem::create_directories(data_dir, error);
    if (error || !std::filesystem::is_directory(data_dir))
        return kestrune_core::fail(fmt::format("creating {}", data_dir.string()));

    // FIXME: `kestrune_sources::http::Http::new` with a minimum interval of 1 s per host joins here.
    // FIXME: `kestrune_ai::Llm::new` joins here.
    app.manage(AppState {});

    // FIXME: `followup_cmds::start_notifier(app)` starts the follow-up notifier here, detached.
    return {};
}

} // namespace kestrune_desktop_lib
