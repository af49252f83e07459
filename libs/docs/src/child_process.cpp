#include "child_process.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrune_docs::child_process {

namespace {

std::string system_message(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

tl::unexpected<RunError> failed(Failure failure, int error = 0)
{
    return tl::unexpected(RunError { failure, error ? system_message(error) : std::string {} });
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    { }
    ~Descriptor() { reset(); }
    Descriptor(Descriptor const&) = delete;
    Descriptor& operator=(Descriptor const&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// The started child. Until it has been reaped, dropping the handle kills its group and reaps it, so no
// early return leaves a process behind.
class Child {
public:
    explicit Child(pid_t pid)
        : m_pid(pid)
    { }
    ~Child()
    {
        if (m_pid > 0) {
            kill();
            reap();
        }
    }
    Child(Child const&) = delete;
    Child& operator=(Child const&) = delete;

    void kill() const
    {
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
    }

    // The wait status once the child has ended, nothing while it runs, and an error when it cannot be
    // waited for (a process that reaps every child of its own has taken it).
    std::optional<tl::expected<int, int>> try_reap()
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

    int reap()
    {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid;
};

struct SpawnSettings {
    SpawnSettings()
    {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    ~SpawnSettings()
    {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnSettings(SpawnSettings const&) = delete;
    SpawnSettings& operator=(SpawnSettings const&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

} // namespace

tl::expected<Finished, RunError> run(Run const& run)
{
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
        return failed(Failure::not_started, errno);
    Descriptor output_in { pipe_ends[0] };
    Descriptor output_out { pipe_ends[1] };

    SpawnSettings settings;
    if (run.input >= 0)
        ::posix_spawn_file_actions_adddup2(&settings.actions, run.input, STDIN_FILENO);
    else
        ::posix_spawn_file_actions_addopen(&settings.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&settings.actions, output_out.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&settings.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Nothing else of this process reaches the child: no database, socket or file it happens to hold.
    ::posix_spawn_file_actions_addclosefrom_np(&settings.actions, STDERR_FILENO + 1);
    // A group of its own, so the deadline stops everything it started; a clean signal state, so what the
    // program ignores or blocks (a full disk's SIGXFSZ, a closed pipe's SIGPIPE) does not carry over.
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t defaults;
    sigfillset(&defaults);
    ::posix_spawnattr_setflags(
        &settings.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    ::posix_spawnattr_setpgroup(&settings.attributes, 0);
    ::posix_spawnattr_setsigmask(&settings.attributes, &no_signals);
    ::posix_spawnattr_setsigdefault(&settings.attributes, &defaults);

    std::vector<char*> argv;
    for (auto const& argument : run.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    char* no_environment[] = { nullptr };

    pid_t pid = 0;
    int spawned
        = ::posix_spawn(&pid, argv[0], &settings.actions, &settings.attributes, argv.data(), no_environment);
    output_out.reset();
    if (spawned != 0)
        return failed(Failure::not_started, spawned);
    Child child { pid };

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
