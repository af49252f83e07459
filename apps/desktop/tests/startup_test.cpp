// Start-up: where the data and configuration directories are, what the setup hook creates and registers,
// and how the program ends when start-up fails.

#include "kestrune_desktop_lib/shell/paths.hpp"
#include "kestrune_desktop_lib/shell/setup.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrune_desktop_lib;
namespace fs = std::filesystem;

namespace {

// Stands in for the process environment, so directory rules can be tested without changing real
// variables. Both lambdas copy what they capture, so the result may outlive the arguments.
paths::Environment fake_environment(
    std::map<std::string, std::string> variables, std::optional<std::string> account_home)
{
    return {
        [variables](char const* name) -> std::optional<std::string> {
            auto found = variables.find(name);
            // A variable set to an empty string is still found, unlike an absent one, and the
            // cases with an empty HOME or XDG_CONFIG_HOME depend on that difference.
            return found == variables.end() ? std::nullopt : std::optional(found->second);
        },
        [account_home] { return account_home; },
    };
}

struct TempDir {
    // rand() separates folders within one process and the process id separates processes, since an
    // unseeded rand() repeats its sequence on each run.
    fs::path path = fs::temp_directory_path() / fmt::format("kestrune-startup-{}-{}", getpid(), rand());
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

struct Run {
    // The exit code, or -1 when the program didn't exit normally, such as when a signal ended it.
    int status;
    std::string output;
};

// Runs the built program through env in a shell. The argument is pasted in unquoted, so it has to
// be plain shell words: NAME=value pairs or -u NAME.
Run run_program(std::string const& environment)
{
    // Start-up errors may go to standard error, so both streams are joined in the captured output.
    auto command = fmt::format("env {} {} 2>&1", environment, KESTRUNE_PROGRAM);
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    std::array<char, 256> buffer {};
    // Reads to the end before pclose, so the program can't stall on a full pipe. Only the bytes
    // read are appended, as the last block may be short.
    while (auto read = fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), read);
    int status = pclose(pipe);
    // pclose gives a raw wait status, from which the exit code has to be extracted.
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, output };
}

} // namespace

TEST(Paths, DirectoriesFollowXdgThenHome)
{
    struct Case {
        std::map<std::string, std::string> variables;
        std::optional<std::string> account_home;
        std::string data;
        std::string config;
    };
    // An absolute XDG path wins, then a non-empty HOME, then the account's home, and otherwise the
    // error is "unknown path". A relative or empty XDG value counts as unset. The two directories
    // are resolved separately: with only XDG_DATA_HOME=/data, the data directory is found and the
    // configuration directory is not.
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
        // Path and error message share one expected string, so a row can state either outcome.
        EXPECT_EQ(data ? data->string() : data.error().message, c.data);
        EXPECT_EQ(config ? config->string() : config.error().message, c.config);
    }
}

TEST(Setup, CreatesTheDataDirectoryAndRegistersTheState)
{
    // Declared before the handle, so the folder is removed only after the handle is gone.
    TempDir temp;
    AppHandle app;
    // With this environment the configuration directory is unknown, as the Paths cases show, yet
    // setup has to succeed.
    auto ready = setup(app, fake_environment({ { "XDG_DATA_HOME", temp.path.string() } }, std::nullopt));
    ASSERT_TRUE(ready) << ready.error().message;
    EXPECT_TRUE(fs::is_directory(temp.path / "app.kestrune.desktop"));
    EXPECT_NE(app.try_state<AppState>(), nullptr);
}

TEST(Setup, FailsWithoutADirectoryAndRegistersNothing)
{
    TempDir temp;
    // A regular file where a directory is needed makes creation fail for every user, while a
    // permission bit would not stop root.
    fs::path blocked = temp.path / "file";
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
        // A new handle for each case keeps one case's registrations from hiding another's result.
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
    // GTK can connect through either variable, so both are removed. This part runs with or without
    // a display.
    auto no_display = run_program("-u DISPLAY -u WAYLAND_DISPLAY");
    EXPECT_EQ(no_display.status, 1);
    EXPECT_TRUE(no_display.output.starts_with("error while running Kestrune: ")) << no_display.output;

    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "the setup hook runs only with a display";
    TempDir temp;
    fs::path blocked = temp.path / "file";
    std::fclose(std::fopen(blocked.c_str(), "w"));
    // The configuration path lies inside the temporary folder too, so the last check sees whatever
    // the program creates there and the user's own folder stays out of it.
    auto failed = run_program(
        fmt::format("XDG_DATA_HOME={} XDG_CONFIG_HOME={}/config", blocked.string(), temp.path.string()));
    EXPECT_EQ(failed.status, 1);
    // Searches rather than compares, because the toolkit may print lines of its own into the
    // joined output.
    EXPECT_NE(
        failed.output.find(fmt::format(
            "Failed to setup app: error encountered during setup hook: creating {}/app.kestrune.desktop\n"
            "  caused by: Not a directory\n",
            blocked.string())),
        std::string::npos)
        << failed.output;
    EXPECT_FALSE(fs::exists(temp.path / "config")) << "a failed start leaves nothing behind";
}
