/*
 * Turns a request path into the bytes of a font file. The prefix is cut off, the rest must be a
 * bare .otf file name, and the bytes come from a map shared by the whole process, filled from disk
 * on first use.
 */
#include "page_fonts.hpp"

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

namespace kestrune_desktop_lib::page_fonts {

std::shared_ptr<std::string const> find(std::string_view path, std::filesystem::path const& font_dir)
{
    if (!path.starts_with(path_prefix))
        return nullptr;
    auto const name = path.substr(path_prefix.size());
    // One plain file name of an OpenType face: nothing that reaches out of the folder.
    if (name.empty() || name.starts_with('.') || name.find('/') != std::string_view::npos
        || name.find('\0') != std::string_view::npos || !name.ends_with(".otf"))
        return nullptr;

    static std::mutex lock;
    static std::map<std::filesystem::path, std::shared_ptr<std::string const>> kept;
    auto const file = font_dir / name;
    // Held through the read as well, so simultaneous requests for one face read it once. Failures
    // are not kept: a missing or empty file is tried again next time.
    std::lock_guard guard(lock);
    if (auto found = kept.find(file); found != kept.end())
        return found->second;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return nullptr;
    std::string bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    if (in.bad() || bytes.empty())
        return nullptr;
    auto face = std::make_shared<std::string const>(std::move(bytes));
    kept.emplace(file, face);
    return face;
}

} // namespace kestrune_desktop_lib::page_fonts
