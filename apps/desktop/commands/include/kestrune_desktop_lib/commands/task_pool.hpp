#pragma once

// The task pool on which commands that are not cheap run. A command may block for a long time (an AI
// call waits up to ten minutes), so the pool grows a thread whenever every thread is busy, up to a
// ceiling, and a thread that stays idle for a while ends. Tasks are never cancelled and nobody waits
// for them: a pool that goes away stops taking tasks, and its threads finish what they hold on their own.

#include "kestrune_desktop_lib/commands/router.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace kestrune_desktop_lib {

class TaskPool final : public TaskRunner {
public:
    explicit TaskPool(
        std::size_t max_threads = 64, std::chrono::milliseconds idle_timeout = std::chrono::seconds(30));
    ~TaskPool() override;
    TaskPool(TaskPool const&) = delete;
    TaskPool& operator=(TaskPool const&) = delete;

    void spawn(std::function<void()> task) override;

    // Threads alive now (for tests and diagnostics).
    std::size_t thread_count() const;

private:
    struct Shared;
    static void work(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
};

} // namespace kestrune_desktop_lib
