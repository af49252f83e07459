#pragma once

// A helper program run as a child process and waited for within a deadline. The child gets exactly the
// arguments given, an empty environment, the standard input handed over (or /dev/null), no other
// descriptor of this process, a process group of its own and default signal handling. Its standard
// output is collected up to a bound; its diagnostics are dropped. However the run ends, the child's
// whole group is killed if still running and the child is reaped: nothing is left behind.

#include <chrono>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace kestrune_docs::child_process {

struct Run {
    // The program's path first, then its arguments.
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
