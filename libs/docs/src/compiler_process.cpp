// The typesetting compiler as a child process: the private directory each layout runs in, the fixed
// arguments and environment it is started with, the wait for it (handing over its markup, reading its
// diagnostics, a deadline and a cancel), and what it leaves behind read back as pages or a PDF.
// Every compiler this library runs, cold or kept warm by a live preview, goes through here, so each runs
// in the same sandbox and ends with the same errors.

#include "compiler_process.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <kestrune_core/unicode.hpp>

namespace kestrune_docs::render::compiler {

using kestrune_core::fail;

namespace {

// The compiler's diagnostics are short lines; anything past this is dropped rather than held.
constexpr std::size_t max_diagnostics_bytes = 64 * 1024;

Result<void> make_directory(fs::path const& path)
{
    if (::mkdir(path.c_str(), 0700) != 0)
        return fail(fmt::format("couldn't create {}: {}", path.string(), system_message(errno)));
    return {};
}

// Text placed inside the font configuration file.
std::string xml_escaped(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The wait status of a compiler that has ended, reaping it; nothing while it runs. One that another part
// of this process reaped first counts as ended with the status of a program that could not run.
std::optional<int> ended_status(Child& child)
{
    auto status = child.try_reap();
    if (!status)
        return std::nullopt;
    return status->value_or(127 << 8);
}

// Hands over as much of the process's markup as the pipe takes, and closes our end once the compiler has
// read it all.
Result<void> feed(Process& process)
{
    if (!process.feed.valid())
        return {};
    while (!process.unfed.empty()) {
        auto written = ::write(process.feed.get(), process.unfed.data(), process.unfed.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EAGAIN)
            return {};
        if (written < 0)
            return fail(fmt::format("couldn't hand the markup to the typesetter: {}", system_message(errno)));
        process.unfed.remove_prefix(static_cast<std::size_t>(written));
    }
    int unread = 0;
    if (::ioctl(process.feed.get(), FIONREAD, &unread) == 0 && unread > 0 && !process.status)
        return {};
    process.feed.reset();
    return {};
}

void read_diagnostics(Process& process)
{
    char buffer[4096];
    auto got = ::read(process.diagnostics.get(), buffer, sizeof buffer);
    if (got > 0) {
        auto& text = process.finished.diagnostics;
        auto room = max_diagnostics_bytes - std::min(max_diagnostics_bytes, text.size());
        text.append(buffer, std::min(room, static_cast<std::size_t>(got)));
    } else if (got == 0 || errno != EINTR) {
        process.diagnostics_open = false;
    }
}

// Waits until every process has exited and closed its diagnostics, handing each its markup on the way.
Result<std::vector<std::string>> read_svg_pages(fs::path const& directory)
{
    std::vector<std::pair<std::size_t, fs::path>> files;
    std::error_code error;
    for (auto const& entry : fs::directory_iterator(directory, error)) {
        if (auto number = page_number(entry.path().filename().string()))
            files.emplace_back(*number, entry.path());
    }
    if (error)
        return fail(fmt::format("couldn't read the typesetter's pages: {}", error.message()));
    std::sort(files.begin(), files.end());
    std::vector<std::string> pages;
    pages.reserve(files.size());
    for (auto const& [number, path] : files) {
        auto page = read_file(path);
        if (!page)
            return fail(fmt::format("couldn't read page {} from the typesetter", number));
        pages.push_back(compact_svg(*page));
    }
    return pages;
}

// The compiler and the fonts are files of the installation that a user can lose (a partial copy, a
fs::path output_path(fs::path const& directory, Format format)
{
    return format == Format::Pdf ? directory / "out.pdf" : directory / "page-{n}.svg";
}

} // namespace

Result<WorkDirectory> WorkDirectory::create(fs::path const& root)
{
    auto pattern = (root / "kestrune-render-XXXXXX").string();
    // mkdtemp creates the directory with mode 0700 under a name nobody else can have chosen.
    if (!::mkdtemp(pattern.data()))
        return fail(fmt::format("couldn't prepare the typesetter's working directory in {}: {}",
            root.string(), system_message(errno)));
    return WorkDirectory { fs::path { pattern } };
}

WorkDirectory::~WorkDirectory()
{
    if (m_path.empty())
        return;
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

// Writes a new file, or with `replace` the file that is there, in place.
Result<void> write_file(fs::path const& path, std::string_view bytes, bool replace)
{
    int const how = replace ? O_WRONLY | O_TRUNC : O_WRONLY | O_CREAT | O_EXCL;
    FileDescriptor file { ::open(path.c_str(), how | O_CLOEXEC | O_NOFOLLOW, 0600) };
    if (!file.valid())
        return fail(fmt::format("couldn't create {}: {}", path.string(), system_message(errno)));
    while (!bytes.empty()) {
        auto written = ::write(file.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return fail(fmt::format("couldn't write {}: {}", path.string(), system_message(errno)));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::optional<std::string> read_file(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    if (in.bad())
        return std::nullopt;
    return bytes;
}

// The report a compiler in watch mode prints at the end of each compile, "[hh:mm:ss] compiled
// successfully in …", "… compiled with warnings" or "… compiled with errors", if a whole one is there.
std::optional<Report> compile_report(std::string_view diagnostics)
{
    while (!diagnostics.empty()) {
        auto end = diagnostics.find('\n');
        if (end == std::string_view::npos)
            break;
        auto line = diagnostics.substr(0, end);
        diagnostics.remove_prefix(end + 1);
        auto at = line.find("] compiled ");
        if (line.starts_with('[') && at != std::string_view::npos)
            return line.substr(at + 11).starts_with("with errors") ? Report::failed : Report::succeeded;
    }
    return std::nullopt;
}

bool Process::done() const
{
    if (watching)
        return status || compile_report(finished.diagnostics);
    return status && !diagnostics_open;
}
// Starts the program with exactly these arguments and environment in `directory`, its standard input
// and output on /dev/null and its diagnostics on a pipe of ours.
Result<Process> launch(std::vector<std::string> const& arguments, std::vector<std::string> const& environment,
    fs::path const& directory)
{
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
        return fail(fmt::format("couldn't start the typesetter: {}", system_message(errno)));
    FileDescriptor diagnostics_in { pipe_ends[0] };
    FileDescriptor diagnostics_out { pipe_ends[1] };
    auto child = child_process::start({ arguments, environment, -1, -1, diagnostics_out.get(), directory });
    if (!child)
        return fail(
            fmt::format("couldn't start the typesetter {}: {}", arguments[0], system_message(child.error())));
    // A pidfd turns the child's exit into something poll can wait for beside its diagnostics; where the
    // kernel has none, the wait looks at the child every few milliseconds instead.
    FileDescriptor exit_signal { static_cast<int>(::syscall(SYS_pidfd_open, child->pid(), 0)) };
    return Process { std::move(*child), std::move(diagnostics_in), std::move(exit_signal), {}, {}, {}, {},
        true };
}

bool Process::ended()
{
    if (!status)
        status = ended_status(child);
    return status.has_value();
}
// Waits until every process has exited and closed its diagnostics, handing each its markup on the way.
// All of them are stopped when the deadline passes, answering the deadline's error, and when `cancel`
// (a descriptor, or -1 for none) becomes readable, answering `superseded`.
Result<void> wait_all(std::span<Process* const> processes, Clock::time_point deadline,
    std::chrono::milliseconds timeout, int cancel)
{
    auto stop_all = [&] {
        for (auto* process : processes) {
            if (!process->status)
                process->child.kill_group();
        }
    };
    auto const started = Clock::now();
    std::vector<pollfd> watched;
    std::vector<std::pair<Process*, bool>> owners; // the process of each watched descriptor; true: its exit
    for (;;) {
        bool all_done = true;
        bool feeding = false;
        bool unwatched = false;
        for (auto* process : processes) {
            if (auto fed = feed(*process); !fed) {
                stop_all();
                return fed;
            }
            all_done = all_done && process->done();
            feeding = feeding || process->feed.valid();
            unwatched = unwatched || (!process->status && !process->exit_signal.valid());
        }
        if (all_done)
            return {};
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0) {
            stop_all();
            return tl::unexpected(past_deadline(timeout));
        }
        watched.clear();
        owners.clear();
        for (auto* process : processes) {
            if (process->diagnostics_open) {
                watched.push_back({ process->diagnostics.get(), POLLIN, 0 });
                owners.emplace_back(process, false);
            }
            if (!process->status && process->exit_signal.valid()) {
                watched.push_back({ process->exit_signal.get(), POLLIN, 0 });
                owners.emplace_back(process, true);
            }
        }
        if (cancel >= 0)
            watched.push_back({ cancel, POLLIN, 0 });
        int wait_ms = static_cast<int>(std::min<std::int64_t>(remaining.count(), 60'000));
        // Nothing announces that a compiler has read its markup, so the pipe is looked at every
        // millisecond while that is awaited, and less often once it takes long (a compiler still
        // starting, or one that hangs until the deadline).
        if (feeding)
            wait_ms = std::min(wait_ms, Clock::now() - started < std::chrono::milliseconds { 200 } ? 1 : 20);
        if (unwatched)
            wait_ms = std::min(wait_ms, 5);
        int ready = ::poll(watched.data(), watched.size(), wait_ms);
        if (ready < 0 && errno != EINTR) {
            stop_all();
            return fail(fmt::format("couldn't wait for the typesetter: {}", system_message(errno)));
        }
        if (ready > 0 && cancel >= 0 && watched.back().revents != 0) {
            stop_all();
            return fail(std::string { superseded });
        }
        for (std::size_t i = 0; ready > 0 && i < owners.size(); ++i) {
            if (watched[i].revents == 0)
                continue;
            auto [process, exit] = owners[i];
            if (exit)
                process->status = process->child.reap();
            else
                read_diagnostics(*process);
        }
        for (auto* process : processes) {
            if (!process->exit_signal.valid())
                process->ended();
        }
    }
}

Error past_deadline(std::chrono::milliseconds timeout)
{
    return Error { fmt::format(
        "couldn't lay out the document: the typesetter did not finish within {} ms and was stopped",
        timeout.count()) };
}

std::optional<bool> watches_all(pid_t pid, std::span<fs::path const> files)
{
    // Each watch is listed as "inotify wd:<n> ino:<hex> sdev:<hex> …", the device numbered as the
    // kernel numbers it inside (its major number shifted by 20 bits).
    std::vector<std::pair<unsigned long, unsigned long>> wanted;
    for (auto const& file : files) {
        struct stat info { };
        if (::stat(file.c_str(), &info) != 0)
            return std::nullopt;
        wanted.emplace_back(static_cast<unsigned long>(info.st_ino),
            (static_cast<unsigned long>(major(info.st_dev)) << 20) | minor(info.st_dev));
    }
    auto const process = fs::path { "/proc" } / std::to_string(pid);
    std::error_code error;
    fs::directory_iterator descriptors(process / "fd", error);
    if (error)
        return std::nullopt;
    std::vector<std::pair<unsigned long, unsigned long>> watched;
    for (auto const& descriptor : descriptors) {
        std::error_code unreadable;
        if (fs::read_symlink(descriptor.path(), unreadable) != "anon_inode:inotify")
            continue;
        std::ifstream entries(process / "fdinfo" / descriptor.path().filename());
        for (std::string line; std::getline(entries, line);) {
            unsigned long inode = 0;
            unsigned long device = 0;
            if (std::sscanf(line.c_str(), "inotify wd:%*d ino:%lx sdev:%lx", &inode, &device) == 2)
                watched.emplace_back(inode, device);
        }
    }
    return std::all_of(wanted.begin(), wanted.end(),
        [&](auto const& file) { return std::find(watched.begin(), watched.end(), file) != watched.end(); });
}

// Runs the program with exactly these arguments and environment in `directory` until it exits or the
// deadline passes.
Result<Finished> run(std::vector<std::string> const& arguments, std::vector<std::string> const& environment,
    fs::path const& directory, std::chrono::milliseconds timeout)
{
    auto process = TRY(launch(arguments, environment, directory));
    Process* const processes[] = { &process };
    TRY(wait_all(processes, Clock::now() + timeout, timeout));
    process.finished.status = *process.status;
    return std::move(process.finished);
}

// The error of a compiler run that failed: its error messages, else what is known of how it ended.
Error failure_of(Finished const& finished)
{
    auto messages = diagnostic_messages(finished.diagnostics);
    if (!messages.empty())
        return diagnostics(messages);
    if (WIFSIGNALED(finished.status))
        return diagnostics(std::vector<std::string> {
            fmt::format("the typesetter stopped on signal {}", WTERMSIG(finished.status)) });
    auto text = kestrune_core::unicode::trim(finished.diagnostics);
    if (!text.empty())
        return diagnostics(std::vector<std::string> { std::string { text.substr(text.rfind('\n') + 1) } });
    return diagnostics(std::vector<std::string> {
        fmt::format("the typesetter failed with exit status {}", WEXITSTATUS(finished.status)) });
}

// The page number of an exported page file "page-{n}.svg"; the compiler pads the number to the width
// of the page count, so the numbers, not the names, give the order.
std::optional<std::size_t> page_number(std::string_view name)
{
    if (!name.starts_with("page-") || !name.ends_with(".svg"))
        return std::nullopt;
    auto digits = name.substr(5, name.size() - 9);
    std::size_t number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc {} || end != digits.data() + digits.size() || digits.empty())
        return std::nullopt;
    return number;
}
// The compiler and the fonts are files of the installation that a user can lose (a partial copy, a
// removed folder); without this the compiler fails with the system's bare "No such file" or, with no
// fonts, quietly sets the document in its own faces.
Result<void> check_installed(TypstOptions const& options)
{
    if (options.binary.empty())
        return fail(
            "couldn't start the typesetter: it is looked for beside the program, whose location is unknown");
    struct stat file { };
    if (::stat(options.binary.c_str(), &file) != 0)
        return fail(fmt::format("couldn't start the typesetter: {} is missing", options.binary.string()));
    if (!S_ISREG(file.st_mode) || ::access(options.binary.c_str(), X_OK) != 0)
        return fail(fmt::format(
            "couldn't start the typesetter: {} is not an executable file", options.binary.string()));
    // An installation's faces are links to the system's copies of them (the package depends on the
    // system's font package), so a face whose link leads nowhere is missing too.
    std::error_code error;
    bool faces_found = fs::is_directory(options.font_dir, error);
    for (fs::directory_iterator face(options.font_dir, error), end; faces_found && !error && face != end;
         face.increment(error)) {
        faces_found = fs::exists(face->path(), error);
    }
    if (!faces_found)
        return fail(fmt::format("couldn't start the typesetter: the built-in fonts are missing from {}",
            options.font_dir.string()));
    return {};
}

// A fresh private directory for one layout (mode 0700), with the home and the font configuration the
// compiler is given: the configuration names one empty directory, so no system font is found through it.
Result<WorkDirectory> prepare_sandbox(fs::path const& root)
{
    auto work = TRY(WorkDirectory::create(root));
    auto const home = work.path() / "home";
    auto const empty_fonts = home / "fonts";
    TRY(make_directory(home));
    TRY(make_directory(empty_fonts));
    TRY(write_file(home / "fonts.conf",
        fmt::format("<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>{0}</dir>\n  <cachedir>{0}</cachedir>\n"
                    "</fontconfig>\n",
            xml_escaped(empty_fonts.string()))));
    return work;
}

// Fixed arguments: no user text ever reaches the command line.
std::vector<std::string> compiler_arguments(
    TypstOptions const& options, fs::path const& directory, Format format)
{
    return { options.binary.string(), "compile", "--root", directory.string(), "--font-path",
        options.font_dir.string(), "--diagnostic-format", "short", "--format",
        format == Format::Pdf ? "pdf" : "svg", (directory / "main.typ").string(),
        output_path(directory, format).string() };
}

// Nothing is inherited: the compiler sees only a home and a font configuration of its own.
std::vector<std::string> compiler_environment(fs::path const& directory)
{
    return { "HOME=" + (directory / "home").string(),
        "FONTCONFIG_FILE=" + (directory / "home/fonts.conf").string() };
}

// The PDF or the pages a compiler wrote into its directory.
Result<Output> read_output(fs::path const& directory, Format format)
{
    Output result;
    if (format == Format::Pdf) {
        auto pdf = read_file(output_path(directory, format));
        if (!pdf || pdf->empty())
            return fail("couldn't lay out the document: the typesetter wrote no PDF");
        result.pdf = std::move(*pdf);
    } else {
        result.svg_pages = TRY(read_svg_pages(directory));
        if (result.svg_pages.empty())
            return fail("couldn't lay out the document: the typesetter wrote no pages");
    }
    return result;
}

// What a finished compiler left in its directory, or the error it ended with.
Result<Output> collect(Finished const& finished, fs::path const& directory, Format format)
{
    if (!WIFEXITED(finished.status) || WEXITSTATUS(finished.status) != 0)
        return tl::unexpected(failure_of(finished));
    return read_output(directory, format);
}
} // namespace kestrune_docs::render::compiler
