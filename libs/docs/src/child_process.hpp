#pragma once

// The library's child processes: the typesetter and the PDF reader. A child gets exactly the arguments
// and environment given, the standard descriptors handed over (or /dev/null), no other descriptor of
// this process, a process group of its own and default signal handling, and it is killed when the
// thread that started it ends, which includes this program ending in any way. Until it has been reaped,
// dropping its handle kills its whole group and reaps it: no early return leaves a process behind.

#include "kestrune_core/files.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

namespace kestrune_docs::child_process {

// The system's text for an error number, and an open descriptor closed with its owner.
using kestrune_core::files::Descriptor;
using kestrune_core::files::system_message;

// A started child until it is reaped.
class Child {
public:
    explicit Child(pid_t pid)
        : m_pid(pid)
    { }
    ~Child();
    Child(Child const&) = delete;
    Child& operator=(Child const&) = delete;
    Child(Child&& other) noexcept
        : m_pid(std::exchange(other.m_pid, -1))
    { }
    Child& operator=(Child&&) = delete;

    pid_t pid() const { return m_pid; }
    // Kills the child and everything it started; nothing once it has been reaped.
    void kill_group() const;
    // Waits for the child to end and reaps it; answers its wait status.
    int reap();
    // The wait status once the child has ended (reaping it), nothing while it runs, and an error number
    // when it cannot be waited for (a process that reaps every child of its own has taken it).
    std::optional<tl::expected<int, int>> try_reap();

private:
    pid_t m_pid;
};

struct Start {
    // The program's path first, then its arguments.
    std::vector<std::string> arguments;
    // "NAME=value" texts; nothing of this process's own environment is passed on.
    std::vector<std::string> environment;
    // The descriptors the child gets as its standard input, output and diagnostics; /dev/null for each
    // that is negative.
    int input = -1;
    int output = -1;
    int diagnostics = -1;
    // The child's working directory; this process's own when empty.
    std::filesystem::path directory;
};

// Starts the child; answers the system's error number when it could not be started.
tl::expected<Child, int> start(Start const& start);

// A helper program run to its end within a deadline, its standard output collected up to a bound and
// its diagnostics dropped.
struct Run {
    std::vector<std::string> arguments;
    // The descriptor the child reads as its standard input; /dev/null when negative.
    int input = -1;
    std::chrono::milliseconds deadline;
    // The child is stopped once its standard output passes this many bytes.
    std::size_t max_output;
};

struct Finished {
    // The wait status, as waitpid gives it.
    int status = 0;
    std::string output;
};

enum class Failure { not_started, deadline_passed, output_too_long, wait_failed };

struct RunError {
    Failure failure;
    // The system's reason, for a child that could not be started or waited for.
    std::string reason;
};

tl::expected<Finished, RunError> run(Run const& run);

} // namespace kestrune_docs::child_process
