#include "kestrune_desktop_lib/commands/task_pool.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <spdlog/spdlog.h>
#include <thread>

namespace kestrune_desktop_lib {

struct TaskPool::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    std::size_t threads { 0 };
    std::size_t idle { 0 };
    std::size_t max_threads;
    std::chrono::milliseconds idle_timeout;
    bool stopping { false };
};

void TaskPool::work(std::shared_ptr<Shared> shared)
{
    std::unique_lock lock(shared->mutex);
    for (;;) {
        ++shared->idle;
        bool woken = shared->wake.wait_for(
            lock, shared->idle_timeout, [&] { return !shared->queue.empty() || shared->stopping; });
        --shared->idle;
        if (!woken || shared->queue.empty()) {
            --shared->threads;
            return;
        }
        auto task = std::move(shared->queue.front());
        shared->queue.pop_front();
        lock.unlock();
        try {
            task();
        } catch (std::exception const& error) {
            spdlog::error("a task failed: {}", error.what());
        } catch (...) {
            spdlog::error("a task failed");
        }
        task = nullptr;
        lock.lock();
    }
}

TaskPool::TaskPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->max_threads = max_threads == 0 ? 1 : max_threads;
    m_shared->idle_timeout = idle_timeout;
}

TaskPool::~TaskPool()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->stopping = true;
    m_shared->wake.notify_all();
}

void TaskPool::spawn(std::function<void()> task)
{
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->stopping)
        return;
    m_shared->queue.push_back(std::move(task));
    // Every queued task needs an idle thread of its own, or a blocking task would hold up the next.
    if (m_shared->queue.size() > m_shared->idle && m_shared->threads < m_shared->max_threads) {
        ++m_shared->threads;
        std::thread(work, m_shared).detach();
    }
    m_shared->wake.notify_one();
}

std::size_t TaskPool::thread_count() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->threads;
}

} // namespace kestrune_desktop_lib
