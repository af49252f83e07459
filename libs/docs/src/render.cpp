#include <kestrune_docs/render.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <span>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <kestrune_core/installation.hpp>
#include <kestrune_core/unicode.hpp>

#include "child_process.hpp"
#include "embedded_templates.hpp"
#include "pdf_engine.hpp"

namespace kestrune_docs::render {

namespace fs = std::filesystem;
using kestrune_core::fail;

namespace {

// The compiler's diagnostics are short lines; anything past this is dropped rather than held.
constexpr std::size_t max_diagnostics_bytes = 64 * 1024;

using child_process::Child;
using child_process::system_message;
using FileDescriptor = child_process::Descriptor;

// The private directory of one layout; removed with everything in it when the layout ends, however it
// ends.
class WorkDirectory {
public:
    static Result<WorkDirectory> create(fs::path const& root)
    {
        auto pattern = (root / "kestrune-render-XXXXXX").string();
        // mkdtemp creates the directory with mode 0700 under a name nobody else can have chosen.
        if (!::mkdtemp(pattern.data()))
            return fail(fmt::format("couldn't prepare the typesetter's working directory in {}: {}",
                root.string(), system_message(errno)));
        return WorkDirectory { fs::path { pattern } };
    }

    WorkDirectory(WorkDirectory&& other) noexcept
        : m_path(std::exchange(other.m_path, {}))
    { }
    WorkDirectory& operator=(WorkDirectory&&) = delete;
    ~WorkDirectory()
    {
        if (m_path.empty())
            return;
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }

    fs::path const& path() const { return m_path; }

private:
    explicit WorkDirectory(fs::path path)
        : m_path(std::move(path))
    { }

    fs::path m_path;
};

Result<void> make_directory(fs::path const& path)
{
    if (::mkdir(path.c_str(), 0700) != 0)
        return fail(fmt::format("couldn't create {}: {}", path.string(), system_message(errno)));
    return {};
}

// Writes a new file, or with `replace` the file that is there, in place.
Result<void> write_file(fs::path const& path, std::string_view bytes, bool replace = false)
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

struct Finished {
    int status = 0;
    std::string diagnostics;
};

using Clock = std::chrono::steady_clock;

// A started compiler: its process, the read end of its diagnostics and, where the kernel has them, a
// descriptor that becomes readable when the process exits.
struct Process {
    Child child;
    FileDescriptor diagnostics;
    FileDescriptor exit_signal;
    // Our end of the pipe a compiler started ahead reads its markup from, and what it has not been
    // given yet. The end stays open until the compiler has taken every byte: closing it earlier would
    // throw away what is still in the pipe, and closing it then is what tells the compiler the markup
    // is complete.
    FileDescriptor feed;
    std::string_view unfed;
    Finished finished;
    std::optional<int> status;
    bool diagnostics_open = true;
    // A compiler in watch mode never ends by itself: a wait on it is over once it reports a compile.
    bool watching = false;

    bool done() const;
    // True once the process has ended, reaping it then.
    bool ended();
};

enum class Report { succeeded, failed };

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

// The wait status of a compiler that has ended, reaping it; nothing while it runs. One that another part
// of this process reaped first counts as ended with the status of a program that could not run.
std::optional<int> ended_status(Child& child)
{
    auto status = child.try_reap();
    if (!status)
        return std::nullopt;
    return status->value_or(127 << 8);
}

bool Process::ended()
{
    if (!status)
        status = ended_status(child);
    return status.has_value();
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
// All of them are stopped when the deadline passes, answering the deadline's error, and when `cancel`
// (a descriptor, or -1 for none) becomes readable, answering `superseded`.
Result<void> wait_all(std::span<Process* const> processes, Clock::time_point deadline,
    std::chrono::milliseconds timeout, int cancel = -1)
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
            return fail(
                fmt::format("couldn't lay out the document: the typesetter did not finish within {} ms "
                            "and was stopped",
                    timeout.count()));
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

bool is_xml_space(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

std::size_t skip_spaces(std::string_view text, std::size_t at)
{
    while (at < text.size() && is_xml_space(text[at]))
        ++at;
    return at;
}

// The end of the tag that starts at `at` (one past its ">"), reading quoted values whole; npos when the
// tag never ends.
std::size_t tag_end(std::string_view text, std::size_t at)
{
    char quote = 0;
    for (auto i = at + 1; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// `<symbol id="I" overflow="visible"> <path A/> </symbol>` at the start of `text`, as the path
// `<path id="I" A/>` and the length it replaces. A symbol without a view box and with visible overflow
// draws its content where the `<use>` puts it, exactly as the content alone would.
std::optional<std::pair<std::string, std::size_t>> plain_glyph(std::string_view text)
{
    constexpr std::string_view open = "<symbol id=\"", after_id = "\" overflow=\"visible\">", path = "<path ",
                               close_path = "/>", close = "</symbol>";
    if (!text.starts_with(open))
        return std::nullopt;
    auto id_end = text.find('"', open.size());
    if (id_end == std::string_view::npos || text.substr(id_end, after_id.size()) != after_id)
        return std::nullopt;
    auto id = text.substr(open.size(), id_end - open.size());
    auto at = skip_spaces(text, id_end + after_id.size());
    if (text.substr(at, path.size()) != path)
        return std::nullopt;
    auto attributes_start = at + path.size();
    auto attributes_end = tag_end(text, at);
    if (attributes_end == std::string_view::npos || text.substr(attributes_end - 2, 2) != close_path)
        return std::nullopt;
    auto attributes = text.substr(attributes_start, attributes_end - 2 - attributes_start);
    if (attributes.find("id=") != std::string_view::npos)
        return std::nullopt;
    at = skip_spaces(text, attributes_end);
    if (text.substr(at, close.size()) != close)
        return std::nullopt;
    return std::pair { fmt::format("<path id=\"{}\" {}{}", id, attributes, close_path), at + close.size() };
}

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
    std::error_code error;
    if (!fs::is_directory(options.font_dir, error))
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

fs::path output_path(fs::path const& directory, Format format)
{
    return format == Format::Pdf ? directory / "out.pdf" : directory / "page-{n}.svg";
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

} // namespace

std::string compact_svg(std::string_view page)
{
    bool const keep_spaces = page.find("<text") != std::string_view::npos;
    std::string out;
    out.reserve(page.size());
    std::size_t at = 0;
    while (at < page.size()) {
        auto next = page.find('<', at);
        if (next == std::string_view::npos) {
            out.append(page.substr(at));
            break;
        }
        auto between = page.substr(at, next - at);
        if (keep_spaces || skip_spaces(between, 0) != between.size())
            out.append(between);
        if (auto glyph = plain_glyph(page.substr(next))) {
            out.append(glyph->first);
            at = next + glyph->second;
            continue;
        }
        auto end = tag_end(page, next);
        if (end == std::string_view::npos) {
            out.append(page.substr(next));
            break;
        }
        out.append(page.substr(next, end - next));
        at = end;
    }
    return out;
}

Error diagnostics(std::span<std::string const> messages)
{
    return Error { fmt::format("couldn't lay out the document: {}", fmt::join(messages, "; ")) };
}

std::vector<std::string> diagnostic_messages(std::string_view output)
{
    std::vector<std::string> messages;
    while (!output.empty()) {
        auto end = output.find('\n');
        auto line = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view {} : output.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        constexpr std::string_view marker = "error: ";
        if (line.starts_with(marker)) {
            messages.emplace_back(line.substr(marker.size()));
            continue;
        }
        // "{path}:{line}:{column}: error: {message}": the first ": error: " preceded by two numbers.
        for (auto at = line.find(": error: "); at != std::string_view::npos;
             at = line.find(": error: ", at + 1)) {
            auto place = line.substr(0, at);
            auto column_colon = place.rfind(':');
            if (column_colon == std::string_view::npos)
                continue;
            auto line_colon = place.rfind(':', column_colon - 1);
            auto is_number = [](std::string_view digits) {
                return !digits.empty()
                    && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
            };
            if (line_colon == std::string_view::npos || column_colon == 0
                || !is_number(place.substr(column_colon + 1))
                || !is_number(place.substr(line_colon + 1, column_colon - line_colon - 1)))
                continue;
            messages.emplace_back(line.substr(at + 9));
            break;
        }
    }
    return messages;
}

TypstOptions options_beside(fs::path const& program)
{
    std::error_code error;
    auto temp_root = fs::temp_directory_path(error);
    if (error)
        temp_root = "/tmp";
    if (program.empty())
        return { {}, {}, temp_root };
    auto const prefix = program.parent_path().parent_path();
    return { prefix / KESTRUNE_TYPESETTER_PATH, prefix / KESTRUNE_FONTS_PATH, temp_root };
}

TypstOptions built_in_options()
{
    return options_beside(kestrune_core::installation::program());
}

TypstCli::TypstCli(TypstOptions options)
    : m_options(std::move(options))
{
    m_options.max_parallel = std::max<std::size_t>(m_options.max_parallel, 1);
}

TypstCli::Slot::Slot(TypstCli const& owner)
    : m_owner(owner)
{
    std::unique_lock lock(m_owner.m_mutex);
    m_owner.m_slot_freed.wait(lock, [&] { return m_owner.m_running < m_owner.m_options.max_parallel; });
    ++m_owner.m_running;
}

TypstCli::Slot::~Slot()
{
    {
        std::lock_guard lock(m_owner.m_mutex);
        --m_owner.m_running;
    }
    m_owner.m_slot_freed.notify_one();
}

Result<Output> TypstCli::compile(std::string_view markup, std::string_view data, Format format) const
{
    TRY(check_installed(m_options));
    Slot slot { *this };
    auto work = TRY(prepare_sandbox(m_options.temp_root));
    auto const& directory = work.path();
    TRY(write_file(directory / "main.typ", markup));
    TRY(write_file(directory / "data.json", data));
    auto finished = TRY(run(compiler_arguments(m_options, directory, format), compiler_environment(directory),
        directory, m_options.timeout));
    return collect(finished, directory, format);
}

// ---- The live preview ------------------------------------------------------------------------------

namespace {

// The resolution of the page images: an A4 page is 794 pixels wide, a little more than the preview at
// its widest (720 pixels) on a screen of one pixel per point. Each image costs the time to draw and
// compress it, which grows with its pixels.
constexpr double image_ppi = 96;

// A compiler started ahead in a sandbox of its own, blocked on reading its markup from the pipe
// "main.typ" until a render hands it over.
struct Ready {
    WorkDirectory work;
    Format format;
    Process process;

    // True when the compiler has already ended: it died while it waited, or was stopped.
    bool ended() { return process.ended(); }
};

Result<std::unique_ptr<Ready>> start_ready(TypstOptions const& options, Format format)
{
    auto work = TRY(prepare_sandbox(options.temp_root));
    auto const markup = work.path() / "main.typ";
    if (::mkfifo(markup.c_str(), 0600) != 0)
        return fail(fmt::format("couldn't create {}: {}", markup.string(), system_message(errno)));
    // Held open for reading as well, so the compiler's open never waits for a writer, and so that, should
    // this program end first, the compiler reads an empty markup, lays out an empty page and ends too.
    FileDescriptor feed { ::open(markup.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC) };
    if (!feed.valid())
        return fail(fmt::format("couldn't open {}: {}", markup.string(), system_message(errno)));
    auto process = TRY(launch(
        compiler_arguments(options, work.path(), format), compiler_environment(work.path()), work.path()));
    process.feed = std::move(feed);
    return std::make_unique<Ready>(Ready { std::move(work), format, std::move(process) });
}

// Raised by a newer render to stop the one in flight.
class Cancel {
public:
    static Result<std::shared_ptr<Cancel>> create()
    {
        FileDescriptor event { ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) };
        if (!event.valid())
            return fail(fmt::format("couldn't start the render: {}", system_message(errno)));
        return std::make_shared<Cancel>(std::move(event));
    }
    explicit Cancel(FileDescriptor event)
        : m_event(std::move(event))
    { }

    int fd() const { return m_event.get(); }
    void raise() const
    {
        std::uint64_t one = 1;
        (void)!::write(m_event.get(), &one, sizeof one);
    }

private:
    FileDescriptor m_event;
};

// The images of a preview's last render, by the SVG text of the page each shows.
struct DrawnPages {
    std::vector<std::string> pages;
    std::vector<std::string> images;
};

// Each page of the PDF drawn as a PNG image, the pages drawn side by side; a page whose SVG text is the
// same as in the last render keeps the image drawn then, since an edit mostly changes one page. None at
// all when the PDF cannot be read or drawn or does not have one page for each SVG page.
std::vector<std::string> page_images(
    std::string const& pdf, std::vector<std::string> const& pages, DrawnPages const& last)
{
    if (pages.empty())
        return {};
    auto engine = pdf_engine::engine();
    if (!engine)
        return {};
    auto document = (*engine)->open(pdf);
    if (!document || document->locked() || static_cast<std::size_t>(document->pages()) != pages.size())
        return {};
    std::vector<std::optional<std::string>> images(pages.size());
    std::vector<std::size_t> to_draw;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        if (index < last.pages.size() && index < last.images.size() && last.pages[index] == pages[index])
            images[index] = last.images[index];
        else
            to_draw.push_back(index);
    }
    auto draw = [&](std::size_t index) {
        images[index] = document->page_image(static_cast<int>(index), image_ppi);
    };
    std::vector<std::thread> helpers;
    for (std::size_t k = 1; k < to_draw.size(); ++k)
        helpers.emplace_back(draw, to_draw[k]);
    if (!to_draw.empty())
        draw(to_draw.front());
    for (auto& helper : helpers)
        helper.join();
    std::vector<std::string> drawn;
    for (auto& image : images) {
        if (!image)
            return {};
        drawn.push_back(std::move(*image));
    }
    return drawn;
}

// A compiler in watch mode in a sandbox of its own: it lays out its markup and data once as it starts,
// then again each time either file changes, waiting about a tenth of a second after a change first.
struct Watcher {
    WorkDirectory work;
    Format format;
    Process process;
    // The markup its "main.typ" holds.
    std::string markup;

    bool ended() { return process.ended(); }
};

Result<std::unique_ptr<Watcher>> start_watcher(
    TypstOptions const& options, Format format, std::string_view markup, std::string_view data)
{
    auto work = TRY(prepare_sandbox(options.temp_root));
    TRY(write_file(work.path() / "main.typ", markup));
    TRY(write_file(work.path() / "data.json", data));
    auto arguments = compiler_arguments(options, work.path(), format);
    arguments[1] = "watch";
    auto process = TRY(launch(arguments, compiler_environment(work.path()), work.path()));
    process.watching = true;
    return std::make_unique<Watcher>(
        Watcher { std::move(work), format, std::move(process), std::string { markup } });
}

// Hands a watching compiler its next markup and data. The pages of its last compile go first, so a
// document that lost pages leaves none behind.
Result<void> give(Watcher& watcher, std::string_view markup, std::string_view data)
{
    watcher.process.finished.diagnostics.clear();
    if (watcher.format == Format::Svg) {
        std::error_code error;
        for (auto const& entry : fs::directory_iterator(watcher.work.path(), error)) {
            if (page_number(entry.path().filename().string()))
                fs::remove(entry.path(), error);
        }
    }
    if (markup != watcher.markup) {
        TRY(write_file(watcher.work.path() / "main.typ", markup, true));
        watcher.markup = markup;
    }
    return write_file(watcher.work.path() / "data.json", data, true);
}

// The two ways a live preview keeps its compilers warm. A compiler started ahead pays for the whole
// layout of each render, but nothing else; a watching compiler lays out only what changed, but always
// waits a tenth of a second before it starts. On a busy machine the layout takes several times as long
// and the watching compiler is the sooner.
enum class Way { ahead, watching };

// From this load per processor on the watching compilers are used. Measured on eight processors with a
// two-page resume, the compilers started ahead answer sooner while the processors have time to spare
// (128 against 161 ms); once every processor is busy each layout from scratch waits for its share, and
// the watching compilers, which lay out only what changed, answer sooner (387 against 803 ms at a load
// of 23).
constexpr double watching_load_per_core = 1.0;

Way way_for(WarmWay warm)
{
    if (warm == WarmWay::ahead)
        return Way::ahead;
    if (warm == WarmWay::watching)
        return Way::watching;
    double load = 0;
    double const cores = std::max(1u, std::thread::hardware_concurrency());
    return ::getloadavg(&load, 1) == 1 && load >= cores * watching_load_per_core ? Way::watching : Way::ahead;
}

// A render's layouts: the SVG pages it answers, and the PDF its images are drawn from, when there is one.
struct LaidOut {
    Output pages;
    std::optional<std::string> pdf;
};

} // namespace

struct LivePreview::State {
    explicit State(TypstOptions typst)
        : options(std::move(typst))
    { }

    TypstOptions options;
    std::mutex mutex;
    std::condition_variable changed;
    // Between renders the compilers of one way wait: the pages' and the images'.
    std::unique_ptr<Ready> ready_svg;
    std::unique_ptr<Ready> ready_pdf;
    std::unique_ptr<Watcher> watching_svg;
    std::unique_ptr<Watcher> watching_pdf;
    // The render in flight, which a newer one stops.
    std::shared_ptr<Cancel> running;
    // The pages and images the last render answered; their own lock, since drawing takes a while.
    std::mutex drawn_mutex;
    DrawnPages drawn;
    Clock::time_point last_render = Clock::now();
    bool ending = false;
    // The preview's own thread, which starts its compilers and stops them when the editor is idle. A
    // compiler is killed when the thread that started it ends, so the compilers live exactly as long
    // as this thread: until the preview ends, or the program, however it ends.
    std::thread keeper;
    std::deque<std::function<void()>> jobs;

    bool holding() const { return ready_svg || ready_pdf || watching_svg || watching_pdf; }

    void keep_compilers()
    {
        std::unique_lock lock(mutex);
        while (!ending) {
            if (!jobs.empty()) {
                auto job = std::move(jobs.front());
                jobs.pop_front();
                lock.unlock();
                job();
                lock.lock();
                continue;
            }
            if (!holding()) {
                changed.wait(lock);
                continue;
            }
            auto const until = last_render + options.idle_limit;
            if (Clock::now() < until) {
                changed.wait_until(lock, until);
                continue;
            }
            auto stopped = take_all();
            lock.unlock();
            stopped = {};
            lock.lock();
        }
        // A render still waiting for a job learns that the preview has ended.
        auto dropped = std::move(jobs);
        lock.unlock();
        dropped.clear();
    }

    struct Compilers {
        std::unique_ptr<Ready> ready_svg;
        std::unique_ptr<Ready> ready_pdf;
        std::unique_ptr<Watcher> watching_svg;
        std::unique_ptr<Watcher> watching_pdf;
    };

    // Every waiting compiler, to be stopped outside the lock (the lock is held).
    Compilers take_all()
    {
        return { std::move(ready_svg), std::move(ready_pdf), std::move(watching_svg),
            std::move(watching_pdf) };
    }

    // Runs `job` on the preview's thread (starting it first) and answers its result (the lock is not
    // held).
    template<class T> Result<T> on_keeper(std::function<Result<T>()> job)
    {
        auto task = std::make_shared<std::packaged_task<Result<T>()>>(std::move(job));
        auto result = task->get_future();
        {
            std::lock_guard lock(mutex);
            if (ending)
                return fail("the live preview has ended");
            if (!keeper.joinable())
                keeper = std::thread([this] { keep_compilers(); });
            jobs.push_back([task] { (*task)(); });
        }
        changed.notify_all();
        try {
            return result.get();
        } catch (std::future_error const&) {
            return fail("the live preview has ended");
        }
    }

    Result<std::unique_ptr<Ready>> ready(Format format)
    {
        return on_keeper<std::unique_ptr<Ready>>([this, format] { return start_ready(options, format); });
    }

    // Starts the compilers for the next render of the way ahead, unless the preview has ended or
    // another render has started them already; the render does not wait for it.
    void prepare_next()
    {
        std::lock_guard lock(mutex);
        if (ending || !keeper.joinable())
            return;
        jobs.push_back([this] {
            auto svg = start_ready(options, Format::Svg);
            auto pdf = start_ready(options, Format::Pdf);
            std::unique_lock lock(mutex);
            if (!ending && svg && !ready_svg)
                ready_svg = std::move(*svg);
            if (!ending && pdf && !ready_pdf)
                ready_pdf = std::move(*pdf);
            lock.unlock();
            changed.notify_all();
            // Compilers nobody took are stopped here, outside the lock.
        });
        changed.notify_all();
    }

    // Keeps the watching compilers for the next render.
    void keep(std::unique_ptr<Watcher> svg, std::unique_ptr<Watcher> pdf)
    {
        std::unique_lock lock(mutex);
        if (!ending && svg && !watching_svg)
            watching_svg = std::move(svg);
        if (!ending && pdf && !watching_pdf)
            watching_pdf = std::move(pdf);
        lock.unlock();
        changed.notify_all();
    }

    Result<LaidOut> lay_out_ahead(std::unique_ptr<Ready> svg, std::unique_ptr<Ready> pdf,
        std::string_view markup, std::string_view data, Cancel const& cancel);
    Result<LaidOut> lay_out_watching(std::unique_ptr<Watcher> svg, std::unique_ptr<Watcher> pdf,
        std::string_view markup, std::string_view data, Cancel const& cancel);
};

Result<LaidOut> LivePreview::State::lay_out_ahead(std::unique_ptr<Ready> svg, std::unique_ptr<Ready> pdf,
    std::string_view markup, std::string_view data, Cancel const& cancel)
{
    // A compiler that died while it waited is replaced by a fresh one, as is a missing one.
    if (!svg || svg->ended())
        svg = TRY(ready(Format::Svg));
    if (!pdf || pdf->ended()) {
        auto fresh = ready(Format::Pdf);
        pdf = fresh ? std::move(*fresh) : nullptr;
    }
    TRY(write_file(svg->work.path() / "data.json", data));
    svg->process.unfed = markup;
    std::vector<Process*> processes { &svg->process };
    // The images are only ever an addition: whatever keeps them from being made leaves the pages alone.
    if (pdf && write_file(pdf->work.path() / "data.json", data)) {
        pdf->process.unfed = markup;
        processes.push_back(&pdf->process);
    } else {
        pdf.reset();
    }
    TRY(wait_all(processes, Clock::now() + options.timeout, options.timeout, cancel.fd()));

    svg->process.finished.status = *svg->process.status;
    LaidOut laid { TRY(collect(svg->process.finished, svg->work.path(), Format::Svg)), std::nullopt };
    if (pdf) {
        pdf->process.finished.status = *pdf->process.status;
        if (auto output = collect(pdf->process.finished, pdf->work.path(), Format::Pdf))
            laid.pdf = std::move(output->pdf);
    }
    return laid;
}

Result<LaidOut> LivePreview::State::lay_out_watching(std::unique_ptr<Watcher> svg,
    std::unique_ptr<Watcher> pdf, std::string_view markup, std::string_view data, Cancel const& cancel)
{
    // A watching compiler that ended, or none yet, is replaced by one that lays out this render first.
    auto watcher = [&](Format format) {
        return on_keeper<std::unique_ptr<Watcher>>(
            [&, format] { return start_watcher(options, format, markup, data); });
    };
    if (!svg || svg->ended())
        svg = TRY(watcher(Format::Svg));
    else
        TRY(give(*svg, markup, data));
    if (!pdf || pdf->ended()) {
        auto fresh = watcher(Format::Pdf);
        pdf = fresh ? std::move(*fresh) : nullptr;
    } else if (!give(*pdf, markup, data)) {
        pdf.reset();
    }
    std::vector<Process*> processes { &svg->process };
    if (pdf)
        processes.push_back(&pdf->process);
    // A watching compiler that runs past the deadline or is overtaken is stopped with the render.
    TRY(wait_all(processes, Clock::now() + options.timeout, options.timeout, cancel.fd()));

    auto reported = [](Watcher const& watcher) {
        return !watcher.process.status
            && compile_report(watcher.process.finished.diagnostics) == Report::succeeded;
    };
    if (!reported(*svg)) {
        // A watching compiler reports no more than that a layout failed, and one that ended mid-way
        // nothing: the answer, with the layout's exact error, comes from a cold layout.
        keep(svg->ended() ? nullptr : std::move(svg), pdf && !pdf->ended() ? std::move(pdf) : nullptr);
        return LaidOut { TRY(TypstCli { options }.compile(markup, data, Format::Svg)), std::nullopt };
    }
    LaidOut laid { TRY(read_output(svg->work.path(), Format::Svg)), std::nullopt };
    if (pdf && reported(*pdf)) {
        if (auto output = read_output(pdf->work.path(), Format::Pdf))
            laid.pdf = std::move(output->pdf);
    }
    keep(std::move(svg), pdf && !pdf->ended() ? std::move(pdf) : nullptr);
    return laid;
}

LivePreview::LivePreview(TypstOptions options)
    : m_state(std::make_shared<State>(std::move(options)))
{ }

LivePreview::LivePreview(LivePreview&& other) noexcept = default;

LivePreview::~LivePreview()
{
    if (!m_state)
        return;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->ending = true;
    }
    m_state->changed.notify_all();
    if (m_state->keeper.joinable())
        m_state->keeper.join();
    stop();
}

void LivePreview::stop() const
{
    std::unique_lock lock(m_state->mutex);
    auto stopped = m_state->take_all();
    if (m_state->running)
        m_state->running->raise();
    lock.unlock();
}

Result<Output> LivePreview::render(std::string_view markup, std::string_view data) const
{
    auto state = m_state;
    auto const& options = state->options;
    TRY(check_installed(options));
    // A compiler started ahead reads its markup until the pipe is empty and closed; an empty markup
    // would leave no sign that it has been read. It has nothing to lay out anyway.
    if (markup.empty())
        return TypstCli { options }.compile(markup, data, Format::Svg);

    auto cancel = TRY(Cancel::create());
    auto const way = way_for(options.warm);
    State::Compilers taken;
    State::Compilers other_way;
    {
        std::lock_guard lock(state->mutex);
        if (state->running)
            state->running->raise();
        state->running = cancel;
        auto all = state->take_all();
        if (way == Way::ahead) {
            taken.ready_svg = std::move(all.ready_svg);
            taken.ready_pdf = std::move(all.ready_pdf);
        } else {
            taken.watching_svg = std::move(all.watching_svg);
            taken.watching_pdf = std::move(all.watching_pdf);
        }
        other_way = std::move(all);
    }
    // The other way's compilers are no longer needed.
    other_way = {};
    // The next render's compilers start once this one has drawn its images: started earlier, they
    // would take the processors from the drawing.
    struct Finish {
        State& state;
        std::shared_ptr<Cancel> const& cancel;
        Way way;
        ~Finish()
        {
            if (way == Way::ahead)
                state.prepare_next();
            {
                std::lock_guard lock(state.mutex);
                if (state.running == cancel)
                    state.running = nullptr;
                state.last_render = Clock::now();
            }
            state.changed.notify_all();
        }
    } finish { *state, cancel, way };

    auto laid = way == Way::ahead
        ? state->lay_out_ahead(std::move(taken.ready_svg), std::move(taken.ready_pdf), markup, data, *cancel)
        : state->lay_out_watching(
            std::move(taken.watching_svg), std::move(taken.watching_pdf), markup, data, *cancel);
    if (!laid)
        return tl::unexpected(std::move(laid).error());
    auto output = std::move(laid->pages);
    if (laid->pdf) {
        std::lock_guard lock(state->drawn_mutex);
        output.page_images = page_images(*laid->pdf, output.svg_pages, state->drawn);
        state->drawn = { output.svg_pages, output.page_images };
    }
    return output;
}

Typesetter const& typesetter()
{
    static TypstCli const engine { built_in_options() };
    return engine;
}

std::string_view resume_template(Template look)
{
    return look == Template::Modern ? templates::resume_modern : templates::resume_clean;
}

std::string_view letter_template(Template look)
{
    return look == Template::Modern ? templates::letter_modern : templates::letter_clean;
}

Result<Output> compile(resume::ResumeDoc const& doc, Template look, Format format, Typesetter const& engine)
{
    return compile_source(resume_template(look), doc.to_json_text(), format, engine);
}

Result<Output> compile_letter(
    letter::LetterDoc const& doc, Template look, Format format, Typesetter const& engine)
{
    return compile_source(letter_template(look), doc.to_json_text(), format, engine);
}

Result<Output> preview(resume::ResumeDoc const& doc, Template look, LivePreview const& live)
{
    return live.render(resume_template(look), doc.to_json_text());
}

Result<Output> preview_letter(letter::LetterDoc const& doc, Template look, LivePreview const& live)
{
    return live.render(letter_template(look), doc.to_json_text());
}

Result<Output> compile_source(
    std::string_view markup, std::string_view data, Format format, Typesetter const& engine)
{
    return engine.compile(markup, data, format);
}

} // namespace kestrune_docs::render
