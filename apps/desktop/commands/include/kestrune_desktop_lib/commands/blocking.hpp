#pragma once

// The blocking pool: a few threads for heavy, CPU-bound work such as laying out a document, kept apart
// from the task pool so that a burst of renders never holds up the commands waiting for AI answers or
// the store. A command hands a job to the pool and waits for its result; a job that throws, or that the
// pool drops because the program is ending, answers an error instead of leaving its caller waiting.

#include "kestrune_core/result.hpp"
#include "kestrune_desktop_lib/commands/display_error.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune_desktop_lib::blocking {

// The display texts of a job that did not run to its end.
inline constexpr std::string_view job_failed = "the rendering job failed: {}";
inline constexpr std::string_view job_cancelled = "the rendering job was cancelled";

namespace detail {

// Runs `job` on the pool and waits for it; `job` stores its own result before it returns.
kestrune_core::Result<void> run_and_wait(std::function<void()> job);

} // namespace detail

// Runs `job` on the blocking pool and answers its result once it has finished.
template<class T> CommandResult<T> run(std::function<CommandResult<T>()> job)
{
    auto result = std::make_shared<std::optional<CommandResult<T>>>();
    TRY(detail::run_and_wait([job = std::move(job), result] { result->emplace(job()); }));
    if (!*result)
        return kestrune_core::fail(std::string { job_cancelled });
    return std::move(**result);
}

} // namespace kestrune_desktop_lib::blocking
