#include "kestrune_desktop_lib/shell/run.hpp"

#include "kestrune_desktop_lib/commands/notifier.hpp"
#include "kestrune_desktop_lib/commands/router.hpp"
#include "kestrune_desktop_lib/commands/secrets.hpp"
#include "kestrune_desktop_lib/commands/task_pool.hpp"
#include "kestrune_desktop_lib/shell/command_line.hpp"
#include "kestrune_desktop_lib/shell/frame_renderer.hpp"
#include "kestrune_desktop_lib/shell/notification.hpp"
#include "kestrune_desktop_lib/shell/paths.hpp"
#include "kestrune_desktop_lib/shell/script_engine.hpp"
#include "kestrune_desktop_lib/shell/secret_service.hpp"
#include "kestrune_desktop_lib/shell/setup.hpp"
#include "kestrune_desktop_lib/shell/window_state.hpp"
#include "shell.hpp"

#include <kestrune_core/installation.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <memory>
#include <string_view>
#include <vector>
#include <webkit2/webkit2.h>

namespace kestrune_desktop_lib {

void ignore_file_size_signal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

namespace {

// How long the end of the program waits for a store write in progress.
constexpr std::chrono::seconds store_write_grace { 5 };

// A session's end (SIGTERM, SIGHUP) or Ctrl+C in a terminal (SIGINT) closes the window as the user does,
// so the program ends by the same road as when its window is closed.
void close_on_termination_signals(Shell& shell)
{
    for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
        g_unix_signal_add(
            signal,
            [](gpointer data) -> gboolean {
                static_cast<Shell*>(data)->close();
                return G_SOURCE_CONTINUE;
            },
            &shell);
    }
}

} // namespace

int run(int argc, char** argv, std::shared_ptr<kestrune_sources::http::Transport> job_sources)
{
    // Before any thread or child process exists: the web processes inherit the disposition too.
    ignore_file_size_signal();
    // The command line is read before GTK starts, so --help and --version answer without a display.
    std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
    auto const line = command_line::parse(arguments);
    auto const program
        = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : std::string("kestrune");
    switch (line.action) {
    case command_line::Action::help:
        fmt::print(stdout, "{}", command_line::help_text(program));
        return 0;
    case command_line::Action::version:
        fmt::print(stdout, "{}", command_line::version_text());
        return 0;
    case command_line::Action::refuse:
        fmt::print(stderr, "{}", command_line::refusal_text(program, line.problem));
        return command_line::usage_error_status;
    case command_line::Action::run:
        break;
    }
    bool const automation = line.automation;

    report_start_up_mark("program loaded");
    choose_frame_way(automation, webkit_get_major_version(), webkit_get_minor_version());
    keep_page_script_at_baseline_tier();
    if (!gtk_init_check(nullptr, nullptr)) {
        fmt::print(
            stderr, "error while running Kestrune: failed to initialize GTK (no display could be opened)\n");
        return 1;
    }

    // After GTK's start, which derives a class of its own from the program name when there is none.
    name_program();
    report_start_up_mark("GTK ready");

    // The window-state, opener, dialog and notification services. Without a configuration directory the
    // window simply opens at its default size each time.
    ShellOptions options;
    options.automation = automation;
    if (auto config_dir = paths::app_config_dir())
        options.window_state_file = window_state::file_in(*config_dir);
    // The web view's storage and cache live beside the store, in the program's own data directory.
    if (auto data_dir = paths::app_data_dir())
        options.web_data_directory = *data_dir / "web";
    if (auto prefix = kestrune_core::installation::prefix(); !prefix.empty())
        options.icon_dir = prefix / "share" / "icons" / "hicolor";
    // The command layer reaches the desktop's keychain and notifications through what the shell gives it.
    notification::initialize();
    followup_cmds::use_notifications(notification::desktop_notifications());
    secrets::use_keychain(keychain::secret_service());

    // The shell, the task pool and the router live until the process ends.
    auto shell = std::make_shared<Shell>(std::move(options));
    AppHandle app(std::make_shared<StateRegistry>(), shell);
    auto* tasks = new TaskPool();
    auto const* router = new Router(command_table(), *tasks);
    shell->install(*router, app);

    // The window exists and the page starts loading before the setup hook runs, so the web processes
    // start while the store opens. The page is served (and its first command answered) only by the main
    // loop, once the hook has succeeded; a failed hook ends the process before the window is shown.
    shell->create_window();
    report_start_up_mark("window made");
    shell->load();
    report_start_up_mark("page load asked");
    if (auto ready = setup(app, paths::process_environment(), std::move(job_sources)); !ready) {
        fmt::print(stderr, "{}", failure_text(ready.error()));
        return 1;
    }
    // Closing the window ends the event loop, and with it the process.
    g_signal_connect(shell->window(), "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    close_on_termination_signals(*shell);
    shell->show();
    report_start_up_mark("window shown");
    gtk_main();
    // The notifier's wait ends at once; a check in progress finishes first, so no store write is cut off.
    followup_cmds::stop_notifier(app);
    // A write in progress gets a moment to finish; then the log is copied into the store's file, which
    // is left whole and alone.
    if (auto const* state = app.try_state<AppState>())
        state->db.close(store_write_grace);

    // The window has closed: the process ends here. Tasks still running (an AI call, a scan) end with it,
    // without the program's static objects being torn down under them.
    std::fflush(nullptr);
    std::_Exit(0);
}

} // namespace kestrune_desktop_lib
