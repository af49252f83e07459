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

std::filesystem::path file_in(std::filesystem::path const& config_dir);
std::optional<WindowState> load(std::filesystem::path const& file, std::string const& label);
// Writes through a temporary file and a rename, so a crash never leaves half a file.
kestrune_core::Result<void> save(
    std::filesystem::path const& file, std::string const& label, WindowState const& state);

} // namespace kestrune_desktop_lib::window_state
