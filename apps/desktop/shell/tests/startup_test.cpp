// Start-up: where the data and configuration directories are, what the setup hook creates and registers,
// and how the program ends when start-up fails.

#include "kestrune_desktop_lib/shell/frame_renderer.hpp"
#include "kestrune_desktop_lib/shell/paths.hpp"
#include "kestrune_desktop_lib/shell/run.hpp"
#include "kestrune_desktop_lib/shell/setup.hpp"

#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <kestrune_core_testing/temp_dir.hpp>

using namespace kestrune_desktop_lib;
namespace fs = std::filesystem;

namespace {

paths::Environment fake_environment(
    std::map<std::string, std::string> variables, std::optional<std::string> account_home)
{
    return {
        [variables](char const* name) -> std::optional<std::string> {
            auto found = variables.find(name);
            return found == variables.end() ? std::nullopt : std::optional(found->second);
        },
        [account_home] { return account_home; },
    };
}

using kestrune_core_testing::TempDir;

struct Run {
    int status;
    std::string output;
};

// The system's text for an error as the program writes it: in the user's language, since the window's
// toolkit takes the locale from the environment.
std::string system_message(int error)
{
    std::string const previous = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "");
    std::string text = std::strerror(error);
    std::setlocale(LC_ALL, previous.c_str());
    return text;
}

Run run_program(std::string const& environment)
{
    auto command = fmt::format("env {} {} 2>&1", environment, KESTRUNE_PROGRAM);
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    std::array<char, 256> buffer {};
    while (auto read = fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), read);
    int status = pclose(pipe);
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, output };
}

} // namespace

// Where there is no render node, frames go through shared memory only where WebKit still sends each
// frame whole that way: from 2.52 on a shared-memory frame holds only what changed, and the window
// showed that alone on an empty page.
TEST(FrameWay, SharedMemoryOnlyWhereItsFramesAreWhole)
{
    struct Case {
        bool render_node;
        bool automation;
        unsigned major;
        unsigned minor;
        FrameWay way;
    };
    Case const cases[] = {
        { true, false, 2, 50, FrameWay::webkit_default },
        { true, true, 2, 54, FrameWay::webkit_default },
        { false, false, 2, 50, FrameWay::shared_memory },
        { false, false, 2, 51, FrameWay::shared_memory },
        { false, false, 2, 52, FrameWay::cpu_tiles },
        { false, false, 2, 54, FrameWay::cpu_tiles },
        { false, false, 3, 0, FrameWay::cpu_tiles },
        { false, true, 2, 50, FrameWay::cpu_tiles },
    };
    for (auto const& c : cases)
        EXPECT_EQ(frame_way(c.render_node, c.automation, c.major, c.minor), c.way)
            << "render node " << c.render_node << ", automation " << c.automation << ", WebKit " << c.major << "."
            << c.minor;
}

TEST(Paths, DirectoriesFollowXdgThenHome)
{
    struct Case {
        std::map<std::string, std::string> variables;
        std::optional<std::string> account_home;
        std::string data;
        std::string config;
    };
    Case const cases[] = {
        { { { "HOME", "/home/ada" } }, std::nullopt, "/home/ada/.local/share/app.kestrune.desktop",
            "/home/ada/.config/app.kestrune.desktop" },
        { { { "HOME", "/home/ada" }, { "XDG_DATA_HOME", "/data" }, { "XDG_CONFIG_HOME", "/conf" } },
            std::nullopt, "/data/app.kestrune.desktop", "/conf/app.kestrune.desktop" },
        { { { "HOME", "/home/ada" }, { "XDG_DATA_HOME", "relative/data" }, { "XDG_CONFIG_HOME", "" } },
            std::nullopt, "/home/ada/.local/share/app.kestrune.desktop",
            "/home/ada/.config/app.kestrune.desktop" },
        { {}, "/var/lib/ada", "/var/lib/ada/.local/share/app.kestrune.desktop",
            "/var/lib/ada/.config/app.kestrune.desktop" },
        { { { "HOME", "" } }, "/var/lib/ada", "/var/lib/ada/.local/share/app.kestrune.desktop",
            "/var/lib/ada/.config/app.kestrune.desktop" },
        { { { "XDG_DATA_HOME", "/data" } }, std::nullopt, "/data/app.kestrune.desktop", "unknown path" },
        { {}, std::nullopt, "unknown path", "unknown path" },
        { { { "XDG_DATA_HOME", "data" } }, std::nullopt, "unknown path", "unknown path" },
    };
    for (auto const& c : cases) {
        auto environment = fake_environment(c.variables, c.account_home);
        auto data = paths::app_data_dir(environment);
        auto config = paths::app_config_dir(environment);
        EXPECT_EQ(data ? data->string() : data.error().message, c.data);
        EXPECT_EQ(config ? config->string() : config.error().message, c.config);
    }
}

TEST(Setup, CreatesTheDataDirectoryAndRegistersTheState)
{
    TempDir temp;
    AppHandle app;
    auto ready = setup(app, fake_environment({ { "XDG_DATA_HOME", temp.path().string() } }, std::nullopt));
    ASSERT_TRUE(ready) << ready.error().message;
    EXPECT_TRUE(fs::is_directory(temp.path() / "app.kestrune.desktop"));
    EXPECT_NE(app.try_state<AppState>(), nullptr);
}

// The data directory is its user's alone whatever the umask: created so, and narrowed when an earlier
// run left it open to others.
TEST(Setup, TheDataDirectoryIsTheUsersAlone)
{
    auto const previous = ::umask(0);
    auto mode = [](fs::path const& path) { return fs::status(path).permissions() & fs::perms::mask; };
    for (bool existing : { false, true }) {
        TempDir temp;
        auto const data = temp.path() / "app.kestrune.desktop";
        if (existing) {
            fs::create_directory(data);
            fs::permissions(data, fs::perms::all);
        }
        AppHandle app;
        auto ready
            = setup(app, fake_environment({ { "XDG_DATA_HOME", temp.path().string() } }, std::nullopt));
        ASSERT_TRUE(ready) << ready.error().message;
        EXPECT_EQ(mode(data), fs::perms::owner_all) << existing;
        EXPECT_EQ(mode(data / "kestrune.db"), fs::perms::owner_read | fs::perms::owner_write) << existing;
    }
    ::umask(previous);
}

// A data folder the user made a link to somewhere else (another disk, a synced folder): the store goes
// where it points, and the modes the user gave that place are theirs.
TEST(Setup, ADataFolderThatIsALinkKeepsTheModesOfWhatItPointsTo)
{
    auto mode = [](fs::path const& path) { return fs::status(path).permissions() & fs::perms::mask; };
    TempDir temp;
    auto const elsewhere = temp.path() / "elsewhere";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms(0755));
    fs::create_directory_symlink(elsewhere, temp.path() / "app.kestrune.desktop");
    AppHandle app;
    auto ready = setup(app, fake_environment({ { "XDG_DATA_HOME", temp.path().string() } }, std::nullopt));
    ASSERT_TRUE(ready) << ready.error().message;
    EXPECT_EQ(mode(elsewhere), fs::perms(0755));
    // The store's own file, which the program made, is still the user's alone.
    EXPECT_EQ(mode(elsewhere / "kestrune.db"), fs::perms(0600));
}

TEST(Setup, ADataFolderThatIsALinkToNothingSaysSo)
{
    TempDir temp;
    auto const missing = temp.path() / "unplugged-disk" / "kestrune";
    auto const link = temp.path() / "app.kestrune.desktop";
    fs::create_directory_symlink(missing, link);
    AppHandle app;
    auto ready = setup(app, fake_environment({ { "XDG_DATA_HOME", temp.path().string() } }, std::nullopt));
    ASSERT_FALSE(ready);
    EXPECT_EQ(ready.error().message, fmt::format("creating {}", link.string()));
    EXPECT_EQ(ready.error().causes,
        std::vector<std::string> {
            fmt::format("{} is a link to {}, which does not exist: create that folder or remove the link",
                link.string(), missing.string()) });
    EXPECT_EQ(app.try_state<AppState>(), nullptr);
    // Nothing was made in the link's stead.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(missing.parent_path()));
}

TEST(Setup, FailsWithoutADirectoryAndRegistersNothing)
{
    TempDir temp;
    fs::path blocked = temp.path() / "file";
    std::fclose(std::fopen(blocked.c_str(), "w"));
    struct Case {
        std::map<std::string, std::string> variables;
        std::string error;
    };
    Case const cases[] = {
        { {}, "unknown path" },
        { { { "XDG_DATA_HOME", blocked.string() } },
            fmt::format("creating {}/app.kestrune.desktop", blocked.string()) },
    };
    for (auto const& c : cases) {
        AppHandle app;
        auto ready = setup(app, fake_environment(c.variables, std::nullopt));
        ASSERT_FALSE(ready);
        EXPECT_EQ(ready.error().message, c.error);
        EXPECT_EQ(app.try_state<AppState>(), nullptr);
        // The store's failure keeps the system's reason beneath its own line.
        EXPECT_EQ(ready.error().causes.size(), c.variables.empty() ? 0u : 1u);
    }
}

TEST(Program, StartUpFailuresPrintTheirMessageAndStop)
{
    auto no_display = run_program("-u DISPLAY -u WAYLAND_DISPLAY");
    EXPECT_EQ(no_display.status, 1);
    EXPECT_TRUE(no_display.output.starts_with("error while running Kestrune: ")) << no_display.output;

    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "the setup hook runs only with a display";
    TempDir temp;
    fs::path blocked = temp.path() / "file";
    std::fclose(std::fopen(blocked.c_str(), "w"));
    auto failed = run_program(
        fmt::format("XDG_DATA_HOME={} XDG_CONFIG_HOME={}/config", blocked.string(), temp.path().string()));
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(
        failed.output.find(fmt::format(
            "Failed to setup app: error encountered during setup hook: creating {}/app.kestrune.desktop\n"
            "  caused by: {}\n",
            blocked.string(), system_message(ENOTDIR))),
        std::string::npos)
        << failed.output;
    EXPECT_FALSE(fs::exists(temp.path() / "config")) << "a failed start leaves nothing behind";
}

namespace {

// In a child process (forked, so it sees the parent's store): the program's start-up step, then a limit
// of 256 KiB on every file it writes, and a profile of 4 MB saved through the store. Leaves with 0 and
// the store's message once refused, without the parent's exit handlers.
[[noreturn]] void save_under_file_size_limit(fs::path const& path, kestrune_core::profile::Profile large)
{
    ignore_file_size_signal();
    rlimit limit { 256 * 1024, 256 * 1024 };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto db = kestrune_core::db::Db::open(path);
    if (!db) {
        fmt::print(stderr, "open: {}\n", db.error().display());
        std::_Exit(2);
    }
    large.summary = std::string(4 * 1024 * 1024, 'x');
    auto saved = db->save_profile(large);
    if (saved)
        std::_Exit(3);
    fmt::print(stderr, "refused: {}\n", saved.error().display());
    std::_Exit(0);
}

} // namespace

// A file-size limit (RLIMIT_FSIZE) refuses a write that would grow a file past it. The store answers the
// refusal as the failed write it is, the process lives on, and what was committed before stays whole.
TEST(FileSizeLimit, AWriteItRefusesFailsAndLosesNothing)
{
    TempDir temp;
    auto const path = temp.path() / "kestrune.db";
    kestrune_core::profile::Profile kept;
    kept.name = "Ada Lovelace";
    {
        auto db = kestrune_core::db::Db::open(path);
        ASSERT_TRUE(db) << db.error().display();
        ASSERT_TRUE(db->save_profile(kept));
    }

    EXPECT_EXIT(
        save_under_file_size_limit(path, kept), testing::ExitedWithCode(0), "refused: disk I/O error");

    auto db = kestrune_core::db::Db::open(path);
    ASSERT_TRUE(db) << db.error().display();
    auto current = db->current_profile();
    ASSERT_TRUE(current) << current.error().display();
    EXPECT_EQ(current->version, 1);
    EXPECT_EQ(current->profile, kept);
}

// The program itself under a limit its store's first start cannot fit in: it ends with the store's
// failure on the standard error stream, not killed by the limit's signal.
TEST(Program, AFileSizeLimitEndsStartUpWithTheStoresMessage)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "the setup hook runs only with a display";
    TempDir temp;
    // The shell's limit counts blocks of 512 bytes (of 1 KiB in some shells): less than the migrated
    // store needs either way.
    auto limited
        = run_program(fmt::format("XDG_DATA_HOME={0}/data XDG_CONFIG_HOME={0}/config sh -c 'ulimit -f 32; "
                                  "exec \"$0\"'",
            temp.path().string()));
    EXPECT_EQ(limited.status, 1) << limited.output;
    EXPECT_NE(
        limited.output.find("Failed to setup app: error encountered during setup hook: running migrations\n"),
        std::string::npos)
        << limited.output;
}

namespace {

// Starts the program with its directories in `home`, waits until its window is shown, sends it the
// signal and answers how it ended (its exit status, or -1 when a signal ended it) and what it printed.
Run run_until_signal(fs::path const& home, int signal)
{
    std::vector<std::string> variables { "XDG_DATA_HOME=" + (home / "data").string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(), "KESTRUNE_REPORT_FIRST_PAINT=1" };
    for (char** variable = environ; *variable; ++variable) {
        std::string_view const text = *variable;
        if (!text.starts_with("XDG_DATA_HOME=") && !text.starts_with("XDG_CONFIG_HOME="))
            variables.emplace_back(text);
    }
    std::vector<char*> environment;
    for (auto& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    char program[] = KESTRUNE_PROGRAM;
    char* arguments[] = { program, nullptr };

    int output[2];
    if (::pipe(output) != 0)
        return { -2, "no pipe" };
    pid_t const child = ::fork();
    if (child == 0) {
        ::dup2(output[1], STDERR_FILENO);
        ::close(output[0]);
        ::close(output[1]);
        ::execve(program, arguments, environment.data());
        std::_Exit(127);
    }
    ::close(output[1]);
    std::string printed;
    std::array<char, 512> buffer {};
    bool signalled = false;
    while (auto read = ::read(output[0], buffer.data(), buffer.size())) {
        if (read < 0)
            break;
        printed.append(buffer.data(), static_cast<std::size_t>(read));
        if (!signalled && printed.find("start-up mark window shown") != std::string::npos) {
            ::kill(child, signal);
            signalled = true;
        }
    }
    ::close(output[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, printed };
}

} // namespace

// A session's end sends SIGTERM or SIGHUP, a terminal's Ctrl+C SIGINT: the program ends as when its
// window is closed, with status 0, the window's place kept and the store's log copied into its file.
TEST(Program, EndsCleanlyOnTerminationSignals)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "the window opens only with a display";
    for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
        TempDir home;
        auto const ended = run_until_signal(home.path(), signal);
        EXPECT_EQ(ended.status, 0) << strsignal(signal) << ":\n" << ended.output;
        auto const store = home.path() / "data" / "app.kestrune.desktop" / "kestrune.db";
        EXPECT_TRUE(fs::exists(store)) << strsignal(signal);
        EXPECT_FALSE(fs::exists(store.string() + "-wal")) << strsignal(signal) << ": the log was left";
        EXPECT_TRUE(fs::exists(home.path() / "config" / "app.kestrune.desktop" / ".window-state.json"))
            << strsignal(signal);
        auto db = kestrune_core::db::Db::open(store);
        ASSERT_TRUE(db) << db.error().display();
        EXPECT_TRUE(db->current_profile()) << strsignal(signal);
    }
}
