/*
 * Turns the arguments into one action for the program, and holds the texts that answer it without
 * a window. `parse` reads left to right and starts from `Action::run`; the first argument that
 * changes the action settles it, and later ones can only add the automation flag. A refusal's
 * `problem` is the text `refusal_text` prints after the program's name.
 */
#include "kestrune_desktop_lib/shell/command_line.hpp"

#include <fmt/format.h>

namespace kestrune_desktop_lib::command_line {

Parsed parse(std::vector<std::string_view> const& arguments)
{
    Parsed parsed;
    for (auto const argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            // The first of --help and --version wins, as with GNU programs; a mistake after it is moot.
            if (parsed.action == Action::run)
                parsed.action = Action::help;
        } else if (argument == "--version") {
            if (parsed.action == Action::run)
                parsed.action = Action::version;
        } else if (argument == "--automation") {
            parsed.automation = true;
        } else if (parsed.action == Action::run) {
            // Reached only while the action is still `run`, so the first mistake is the one
            // reported: "--bogus --help" is refused with "unknown option --bogus", while "--help
            // --bogus" shows the help.
            parsed.action = Action::refuse;
            parsed.problem = argument.starts_with("-") ? fmt::format("unknown option {}", argument)
                                                       : fmt::format("unexpected argument {}", argument);
        }
    }
    return parsed;
}

std::string help_text(std::string_view program)
{
    // The text is a format string: a literal brace added to it must be doubled.
    return fmt::format(R"(Usage: {} [OPTION...]

Kestrune is a personal job-search assistant: it follows job postings, keeps them
in a local store, scores them, tailors resumes and cover letters, and reminds
you to follow up. It opens one window; it takes no files or other arguments.

Options:
  -h, --help      Show this help and exit
  --version       Show the program's version and exit
  --automation    Let a WebDriver session drive the window (for testing)

Files:
  $XDG_DATA_HOME/app.kestrune.desktop/kestrune.db
                  The store: jobs, profile, resumes, letters, notes
                  ($XDG_DATA_HOME is ~/.local/share when unset)
  $XDG_CONFIG_HOME/app.kestrune.desktop/.window-state.json
                  The window's size and place
                  ($XDG_CONFIG_HOME is ~/.config when unset)
API keys are kept in the desktop's keyring, never in these files.
)",
        program);
}

std::string version_text()
{
    return "Kestrune " KESTRUNE_VERSION "\n";
}

std::string refusal_text(std::string_view program, std::string_view problem)
{
    return fmt::format("{0}: {1}\nTry '{0} --help' for more information.\n", program, problem);
}

} // namespace kestrune_desktop_lib::command_line
