#pragma once

// The faces the page asks for under /fonts/: the program's built-in fonts (share/kestrune/fonts beside
// the program), the same files the documents are typeset with. They are not embedded in the program, so
// the machine keeps one copy of each face, and the page shows Inter whether or not the system's font
// configuration can see it.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace kestrune_desktop_lib::page_fonts {

inline constexpr std::string_view path_prefix = "/fonts/";
inline constexpr std::string_view mime_type = "font/otf";

// The face the page's path names ("/fonts/Inter-Regular.otf") from `font_dir`, read once and kept for
// the life of the process; none for a name that is not a face of the folder (another folder, a
// missing file).
std::shared_ptr<std::string const> find(std::string_view path, std::filesystem::path const& font_dir);

} // namespace kestrune_desktop_lib::page_fonts
