/*
 * Checks how arguments are parsed and how the command line's texts read, without starting the
 * application. A table of argument lists goes through parse, and each row compares the action, the
 * automation flag and the problem text. The lists leave out the program name, which the refusal
 * and help texts take as a parameter of their own.
 */
#include "kestrune_desktop_lib/shell/command_line.hpp"

#include <gtest/gtest.h>

using namespace kestrune_desktop_lib::command_line;

TEST(CommandLine, ReadsItsOptionsAndRefusesTheRest)
{
    struct Case {
        std::vector<std::string_view> arguments;
        Action action;
        bool automation;
        std::string problem;
    };
    // The rows with two options pin the order: the first deciding argument wins. So --help before
    // --bogus still gives help, while -x before --help is refused. Options match whole and by
    // case, hence the refusal of --automation=1 and --Help.
    Case const cases[] = {
        { {}, Action::run, false, "" },
        { { "--automation" }, Action::run, true, "" },
        { { "--automation", "--automation" }, Action::run, true, "" },
        { { "--help" }, Action::help, false, "" },
        { { "-h" }, Action::help, false, "" },
        { { "--version" }, Action::version, false, "" },
        { { "--version", "--help" }, Action::version, false, "" },
        { { "--help", "--bogus" }, Action::help, false, "" },
        { { "--bogus" }, Action::refuse, false, "unknown option --bogus" },
        { { "-x", "--help" }, Action::refuse, false, "unknown option -x" },
        { { "--automation=1" }, Action::refuse, false, "unknown option --automation=1" },
        { { "--Help" }, Action::refuse, false, "unknown option --Help" },
        { { "resume.pdf" }, Action::refuse, false, "unexpected argument resume.pdf" },
    };
    for (auto const& [arguments, action, automation, problem] : cases) {
        auto const parsed = parse(arguments);
        // Only the first argument labels a failure, so the two rows that start with --version
        // print the same label.
        std::string const line = arguments.empty() ? "(none)" : std::string(arguments.front());
        EXPECT_EQ(parsed.action, action) << line;
        EXPECT_EQ(parsed.automation, automation) << line;
        EXPECT_EQ(parsed.problem, problem) << line;
    }
}

TEST(CommandLine, ItsTextsFollowTheConventions)
{
    EXPECT_EQ(version_text(), "Kestrune 0.1.0\n");
    EXPECT_EQ(refusal_text("kestrune", "unknown option --bogus"),
        "kestrune: unknown option --bogus\nTry 'kestrune --help' for more information.\n");
    auto const help = help_text("kestrune");
    EXPECT_TRUE(help.starts_with("Usage: kestrune [OPTION...]\n")) << help;
    for (char const* part : { "-h, --help", "--version", "--automation", "app.kestrune.desktop/kestrune.db",
             "~/.local/share", ".window-state.json" })
        EXPECT_NE(help.find(part), std::string::npos) << part;
}
