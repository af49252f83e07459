#include "kestrune_desktop_lib/commands/blocking.hpp"

#include "kestrune_desktop_lib/commands/task_pool.hpp"

#include <exception>
#include <fmt/format.h>
#include <future>

namespace kestrune_desktop_lib::blocking {

namespace {

// The typesetter itself runs at most two layouts at once; a third thread lets a short job start while
// two long ones run.
constexpr std::size_t pool_threads = 3;

TaskPool& pool()
{
    static TaskPool threads { pool_threads };
    return threads;
}

} // namespace

namespace detail {

kestrune_core::Result<void> run_and_wait(std::function<void()> job)
{
    // The promise travels with the job: should the pool drop the job unrun, the promise goes with it
    // and the waiting caller learns of a broken promise instead of waiting for ever.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    pool().spawn([job = std::move(job), done] {
        try {
            job();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    try {
        finished.get();
    } catch (std::future_error const&) {
        return kestrune_core::fail(std::string { job_cancelled });
    } catch (std::exception const& error) {
        return kestrune_core::fail(fmt::format(fmt::runtime(job_failed), error.what()));
    } catch (...) {
        return kestrune_core::fail(fmt::format(fmt::runtime(job_failed), "unknown error"));
    }
    return {};
}

} // namespace detail

} // namespace kestrune_desktop_lib::blocking
