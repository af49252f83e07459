#include "child_process.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrune_docs::child_process {

Child::~Child()
{
    if (m_pid > 0) {
        kill_group();
        reap();
    }
}

void Child::kill_group() const
{
    // Once reaped the number may belong to another process, and -1 would name every process.
    if (m_pid <= 0)
        return;
    ::kill(-m_pid, SIGKILL);
    ::kill(m_pid, SIGKILL);
}

int Child::reap()
{
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    m_pid = -1;
    return status;
}

std::optional<tl::expected<int, int>> Child::try_reap()
{
    int status = 0;
    pid_t done = ::waitpid(m_pid, &status, WNOHANG);
    if (done == 0 || (done < 0 && errno == EINTR))
        return std::nullopt;
    m_pid = -1;
    if (done < 0)
        return tl::expected<int, int>(tl::unexpect, errno);
    return status;
}

tl::expected<Child, int> start(Start const& start)
{
    std::vector<char*> argv;
    for (auto const& argument : start.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto const& variable : start.environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    Descriptor null_in { ::open("/dev/null", O_RDONLY | O_CLOEXEC) };
    Descriptor null_out { ::open("/dev/null", O_WRONLY | O_CLOEXEC) };
    if (!null_in.valid() || !null_out.valid())
        return tl::unexpected(errno);
    // Read by the child after the fork, so held where the fork cannot have them in a register only.
    int volatile const input = start.input >= 0 ? start.input : null_in.get();
    int volatile const output = start.output >= 0 ? start.output : null_out.get();
    int volatile const diagnostics = start.diagnostics >= 0 ? start.diagnostics : null_out.get();
    char const* volatile const directory = start.directory.empty() ? nullptr : start.directory.c_str();
    struct rlimit descriptors { };
    ::getrlimit(RLIMIT_NOFILE, &descriptors);

    // No signal reaches the child between the fork and the start of the program, where it would run
    // this program's handlers; the child resets every handler before it unblocks them.
    sigset_t all_signals;
    sigfillset(&all_signals);
    sigset_t signals_before;
    ::pthread_sigmask(SIG_SETMASK, &all_signals, &signals_before);
    pid_t const parent = ::getpid();
    // The child shares this memory until it starts the program, so a failure before that is written
    // here for the parent to read.
    int volatile child_error = 0;
    pid_t const pid = ::vfork();
    if (pid == 0) {
        // The child: only calls that are safe between fork and exec. It is killed when the thread that
        // started it ends; the check after asking catches a parent that ended just before.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
            child_error = errno ? errno : ESRCH;
            ::_exit(127);
        }
        // Its own process group, so a deadline can stop everything it started; a clean signal state, so
        // a signal the program ignores, handles or blocks (a full disk's SIGXFSZ, a closed pipe's
        // SIGPIPE) does not reach the child that way.
        ::setpgid(0, 0);
        struct sigaction defaults { };
        defaults.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal)
            ::sigaction(signal, &defaults, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // The standard descriptors may sit on each other's numbers: each is moved up out of the way first.
        int const moved_input = ::fcntl(input, F_DUPFD, STDERR_FILENO + 1);
        int const moved_output = ::fcntl(output, F_DUPFD, STDERR_FILENO + 1);
        int const moved_diagnostics = ::fcntl(diagnostics, F_DUPFD, STDERR_FILENO + 1);
        if (moved_input < 0 || moved_output < 0 || moved_diagnostics < 0
            || ::dup2(moved_input, STDIN_FILENO) < 0 || ::dup2(moved_output, STDOUT_FILENO) < 0
            || ::dup2(moved_diagnostics, STDERR_FILENO) < 0 || (directory && ::chdir(directory) != 0)) {
            child_error = errno;
            ::_exit(127);
        }
        // Nothing else of this process reaches the child: no database, socket or file it happens to
        // hold.
        if (::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, 0) != 0) {
            for (int fd = STDERR_FILENO + 1; fd < static_cast<int>(descriptors.rlim_cur); ++fd)
                ::close(fd);
        }
        ::execve(argv[0], argv.data(), envp.data());
        child_error = errno;
        ::_exit(127);
    }
    int const start_error = pid < 0 ? errno : child_error;
    ::pthread_sigmask(SIG_SETMASK, &signals_before, nullptr);
    if (pid > 0 && start_error != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    }
    if (pid < 0 || start_error != 0)
        return tl::unexpected(start_error);
    return Child { pid };
}

namespace {

tl::unexpected<RunError> failed(Failure failure, int error = 0)
{
    return tl::unexpected(RunError { failure, error ? system_message(error) : std::string {} });
}

} // namespace

tl::expected<Finished, RunError> run(Run const& run)
{
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
        return failed(Failure::not_started, errno);
    Descriptor output_in { pipe_ends[0] };
    Descriptor output_out { pipe_ends[1] };
    auto started = start({ run.arguments, {}, run.input, output_out.get(), -1, {} });
    output_out.reset();
    if (!started)
        return failed(Failure::not_started, started.error());
    auto& child = *started;

    // The output ends when the child and everything it started have closed it; the deadline bounds the
    // wait whatever the child does meanwhile.
    auto const deadline = std::chrono::steady_clock::now() + run.deadline;
    Finished finished;
    while (true) {
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0)
            return failed(Failure::deadline_passed);
        pollfd watched { output_in.get(), POLLIN, 0 };
        int ready = ::poll(&watched, 1, static_cast<int>(std::min<std::int64_t>(remaining.count(), 60'000)));
        if (ready < 0 && errno != EINTR)
            return failed(Failure::wait_failed, errno);
        if (ready <= 0)
            continue;
        char buffer[65536];
        auto got = ::read(output_in.get(), buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0)
            return failed(Failure::wait_failed, errno);
        if (got == 0)
            break;
        if (finished.output.size() + static_cast<std::size_t>(got) > run.max_output)
            return failed(Failure::output_too_long);
        finished.output.append(buffer, static_cast<std::size_t>(got));
    }
    // The output is closed: the child has ended or is about to, within what is left of the deadline.
    while (true) {
        if (auto status = child.try_reap()) {
            if (!*status)
                return failed(Failure::wait_failed, status->error());
            finished.status = **status;
            return finished;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return failed(Failure::deadline_passed);
        ::usleep(1000);
    }
}

} // namespace kestrune_docs::child_process
