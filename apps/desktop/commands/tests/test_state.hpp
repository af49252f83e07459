#pragma once

// A real `AppState` for tests that need one registered: a fresh store in a temporary directory of its
// own (removed when the test program ends), the job-source client and an LLM client with a short time
// limit.

#include "kestrune_desktop_lib/commands/app.hpp"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace kestrune_desktop_lib::testing_support {

inline std::vector<std::filesystem::path>& state_directories()
{
    static std::vector<std::filesystem::path> directories;
    return directories;
}

inline AppState test_state()
{
    static std::atomic<int> counter { 0 };
    static std::once_flag cleanup;
    std::call_once(cleanup, [] {
        // The list is built before the handler is registered, so it is destroyed only after the
        // handler has run.
        state_directories();
        std::atexit([] {
            std::error_code ignored;
            for (auto const& directory : state_directories())
                std::filesystem::remove_all(directory, ignored);
        });
    });
    auto directory = std::filesystem::temp_directory_path()
        / ("kestrune-state-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // A process that ended without its exit handlers (a crash, a child that left with _exit) may have
    // left a directory under a process id that is in use again: start from nothing either way.
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
    state_directories().push_back(directory);
    auto db = kestrune_core::db::Db::open(directory / "kestrune.db");
    if (!db)
        std::abort();
    return AppState { std::move(*db), kestrune_sources::http::Http { std::chrono::seconds(1) },
        kestrune_ai::Llm { std::chrono::seconds(5) } };
}

} // namespace kestrune_desktop_lib::testing_support
