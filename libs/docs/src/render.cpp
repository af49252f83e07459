#include <kestrune_docs/render.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <kestrune_core/unicode.hpp>

#include "embedded_templates.hpp"

namespace kestrune_docs::render {

namespace fs = std::filesystem;
using kestrune_core::fail;

namespace {

// The compiler's diagnostics are short lines; anything past this is dropped rather than held.
constexpr std::size_t max_diagnostics_bytes = 64 * 1024;

std::string system_message(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    { }
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor const&) = delete;
    FileDescriptor& operator=(FileDescriptor const&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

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

Result<void> write_file(fs::path const& path, std::string_view bytes)
{
    FileDescriptor file { ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600) };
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

// A started compiler. Until it has been waited for, dropping the handle kills its process group and
// reaps it, so no early return leaves a process behind.
class Child {
public:
    explicit Child(pid_t pid)
        : m_pid(pid)
    { }
    ~Child()
    {
        if (m_pid > 0) {
            kill_group();
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
        }
    }
    Child(Child const&) = delete;
    Child& operator=(Child const&) = delete;

    pid_t pid() const { return m_pid; }

    void kill_group() const
    {
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
    }

    // Reaps the exited process; answers its wait status.
    int reap()
    {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
        m_pid = -1;
        return status;
    }

    // True when the process has exited; reaps it then.
    std::optional<int> try_reap()
    {
        int status = 0;
        pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done != m_pid)
            return std::nullopt;
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid;
};

class SpawnSettings {
public:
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

// Runs the program with exactly these arguments and environment in `directory`, its standard input and
// output on /dev/null and its diagnostics collected, until it exits or the deadline passes.
Result<Finished> run(std::vector<std::string> const& arguments, std::vector<std::string> const& environment,
    fs::path const& directory, std::chrono::milliseconds timeout)
{
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
        return fail(fmt::format("couldn't start the typesetter: {}", system_message(errno)));
    FileDescriptor diagnostics_in { pipe_ends[0] };
    FileDescriptor diagnostics_out { pipe_ends[1] };

    SpawnSettings settings;
    ::posix_spawn_file_actions_addopen(&settings.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&settings.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&settings.actions, diagnostics_out.get(), STDERR_FILENO);
    ::posix_spawn_file_actions_addchdir_np(&settings.actions, directory.c_str());
    // Nothing else of this process reaches the compiler: no database, socket or file it happens to hold.
    ::posix_spawn_file_actions_addclosefrom_np(&settings.actions, STDERR_FILENO + 1);
    // Its own process group, so a timeout can stop everything it started; a clean signal state, so a
    // signal the program ignores or blocks does not reach the compiler that way.
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : { SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2 })
        sigaddset(&defaults, signal);
    ::posix_spawnattr_setflags(
        &settings.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    ::posix_spawnattr_setpgroup(&settings.attributes, 0);
    ::posix_spawnattr_setsigmask(&settings.attributes, &no_signals);
    ::posix_spawnattr_setsigdefault(&settings.attributes, &defaults);

    std::vector<char*> argv;
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto const& variable : environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);

    pid_t pid = 0;
    int spawned
        = ::posix_spawn(&pid, argv[0], &settings.actions, &settings.attributes, argv.data(), envp.data());
    diagnostics_out.reset();
    if (spawned != 0)
        return fail(
            fmt::format("couldn't start the typesetter {}: {}", arguments[0], system_message(spawned)));
    Child child { pid };

    // A pidfd turns the child's exit into something poll can wait for beside its diagnostics; where the
    // kernel has none, the loop looks at the child every few milliseconds instead.
    FileDescriptor exit_signal { static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) };
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    Finished finished;
    std::optional<int> status;
    bool diagnostics_open = true;
    while (diagnostics_open || !status) {
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0) {
            child.kill_group();
            return fail(
                fmt::format("couldn't lay out the document: the typesetter did not finish within {} ms "
                            "and was stopped",
                    timeout.count()));
        }
        pollfd watched[2];
        nfds_t count = 0;
        if (diagnostics_open)
            watched[count++] = { diagnostics_in.get(), POLLIN, 0 };
        if (!status && exit_signal.valid())
            watched[count++] = { exit_signal.get(), POLLIN, 0 };
        int wait_ms = static_cast<int>(std::min<std::int64_t>(remaining.count(), 60'000));
        if (!exit_signal.valid() && !status)
            wait_ms = std::min(wait_ms, 5);
        int ready = ::poll(watched, count, wait_ms);
        if (ready < 0 && errno != EINTR)
            return fail(fmt::format("couldn't wait for the typesetter: {}", system_message(errno)));
        for (nfds_t i = 0; ready > 0 && i < count; ++i) {
            if (watched[i].revents == 0)
                continue;
            if (watched[i].fd == diagnostics_in.get()) {
                char buffer[4096];
                auto got = ::read(diagnostics_in.get(), buffer, sizeof buffer);
                if (got > 0) {
                    auto room = max_diagnostics_bytes
                        - std::min(max_diagnostics_bytes, finished.diagnostics.size());
                    finished.diagnostics.append(buffer, std::min(room, static_cast<std::size_t>(got)));
                } else if (got == 0 || errno != EINTR) {
                    diagnostics_open = false;
                }
            } else {
                status = child.reap();
            }
        }
        if (!status && !exit_signal.valid())
            status = child.try_reap();
    }
    finished.status = *status;
    return finished;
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
    // The link names the running executable itself, wherever it was started from and through whatever
    // links; an executable replaced while running reads as "<path> (deleted)", whose folder still holds.
    std::error_code error;
    auto program = fs::read_symlink("/proc/self/exe", error);
    return options_beside(error ? fs::path {} : program);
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
    auto work = TRY(WorkDirectory::create(m_options.temp_root));
    auto const& directory = work.path();
    auto const home = directory / "home";
    auto const empty_fonts = home / "fonts";
    auto const font_config = home / "fonts.conf";
    TRY(write_file(directory / "main.typ", markup));
    TRY(write_file(directory / "data.json", data));
    TRY(make_directory(home));
    TRY(make_directory(empty_fonts));
    // The font configuration names one empty directory, so no system font is found through it.
    TRY(write_file(font_config,
        fmt::format("<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>{0}</dir>\n  <cachedir>{0}</cachedir>\n"
                    "</fontconfig>\n",
            xml_escaped(empty_fonts.string()))));

    auto const output = format == Format::Pdf ? directory / "out.pdf" : directory / "page-{n}.svg";
    std::vector<std::string> arguments = { m_options.binary.string(), "compile", "--root", directory.string(),
        "--font-path", m_options.font_dir.string(), "--diagnostic-format", "short", "--format",
        format == Format::Pdf ? "pdf" : "svg", (directory / "main.typ").string(), output.string() };
    // Nothing is inherited: the compiler sees only a home and a font configuration of its own.
    std::vector<std::string> environment
        = { "HOME=" + home.string(), "FONTCONFIG_FILE=" + font_config.string() };

    auto finished = TRY(run(arguments, environment, directory, m_options.timeout));
    if (!WIFEXITED(finished.status) || WEXITSTATUS(finished.status) != 0)
        return tl::unexpected(failure_of(finished));

    Output result;
    if (format == Format::Pdf) {
        auto pdf = read_file(output);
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

Result<Output> compile_source(
    std::string_view markup, std::string_view data, Format format, Typesetter const& engine)
{
    return engine.compile(markup, data, format);
}

} // namespace kestrune_docs::render
