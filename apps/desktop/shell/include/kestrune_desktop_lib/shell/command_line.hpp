#pragma once

// The program's command line, read before anything opens a display: `--help` (or `-h`) and `--version`
// print and end the process without a window; `--automation` lets a WebDriver session drive the window
// (end-to-end tests). Anything else is refused with one line and a hint, the way GNU and GLib programs
// answer a mistyped option.

#include <string>
#include <string_view>
#include <vector>

namespace kestrune_desktop_lib::command_line {

enum class Action { run, help, version, refuse };

struct Parsed {
    Action action { Action::run };
    bool automation { false };
    // For `refuse`: the one line that says what was wrong, without the program's name.
    std::string problem;
};

Parsed parse(std::vector<std::string_view> const& arguments);

// The text `--help` prints: the usage line, what the program is, the options and where its files are.
std::string help_text(std::string_view program);
// "Kestrune 0.1.0".
std::string version_text();
// What standard error shows for a refused command line: "<program>: <problem>" and the hint.
std::string refusal_text(std::string_view program, std::string_view problem);

// The exit status of a refused command line, as GNU programs give for a usage error.
inline constexpr int usage_error_status = 2;

} // namespace kestrune_desktop_lib::command_line
