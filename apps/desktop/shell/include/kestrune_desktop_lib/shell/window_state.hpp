#pragma once

// The window's size, position and maximized state, kept between runs in ".window-state.json" in the
// configuration directory. The file is ours alone: it is read once when the window is created and
// written when the window closes. An unreadable file counts as no saved state.

#include "kestrune_core/result.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace kestrune_desktop_lib::window_state {

struct WindowState {
    int width { 0 };
    int height { 0 };
    std::optional<int> x;
    std::optional<int> y;
    bool maximized { false };

    bool operator==(WindowState const&) const = default;
};

// The state of the window with this label ("main") in the file's text; none when unreadable.
std::optional<WindowState> read(std::string const& text, std::string const& label);
// The file's text with the window's state under its label, keeping the other labels of `previous`.
std::string write(std::string const& previous, std::string const& label, WindowState const& state);

// A rectangle of the screen, in the desktop's coordinates.
struct Area {
    int x { 0 };
    int y { 0 };
    int width { 0 };
    int height { 0 };
};

// Where the window opens, given the size and place it asks for (the saved state, or the default size
// with no place) and the work area of its monitor (the screen less the desktop's panels): a size larger
// than the work area shrinks to it, never below the minimum; a saved place that would leave part of
// the window outside the work area moves it back inside (to the area's left or top edge when the window
// is wider or taller than the area). Without a place the window is centred by the caller.
WindowState fit(WindowState const& wanted, Area const& work_area, int minimum_width, int minimum_height);

std::filesystem::path file_in(std::filesystem::path const& config_dir);
std::optional<WindowState> load(std::filesystem::path const& file, std::string const& label);
// Writes through a temporary file and a rename, so a crash never leaves half a file.
kestrune_core::Result<void> save(
    std::filesystem::path const& file, std::string const& label, WindowState const& state);

} // namespace kestrune_desktop_lib::window_state
