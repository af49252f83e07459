#include <kestrune_core/installation.hpp>

#include <dlfcn.h>
#include <fmt/format.h>
#include <mutex>
#include <string>

namespace kestrune_core::installation {

namespace fs = std::filesystem;

fs::path program()
{
    // The link names the running executable itself, wherever it was started from and through whatever
    // links; an executable replaced while running reads as "<path> (deleted)", whose folder still holds.
    std::error_code error;
    auto path = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path {} : path;
}

fs::path prefix()
{
    auto const path = program();
    return path.empty() ? path : path.parent_path().parent_path();
}

Result<void const*> private_library(std::string_view file, char const* entry)
{
    auto const root = prefix();
    if (root.empty())
        return fail(
            fmt::format("couldn't load {}: the program couldn't find its own location to look beside", file));
    auto const folder = root / KESTRUNE_PRIVATE_LIBRARY_DIR;
    auto const path = folder / file;
    // dlerror's text belongs to the thread, but two threads loading at once could still read each
    // other's between the failing call and the read.
    static std::mutex loading;
    std::lock_guard lock(loading);
    // Loaded once and never closed: the program keeps what it loaded until it ends. A library is found
    // again by its path, and its own symbols stay its own.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // The loader's text starts with the file it could not open, which is this one when it is missing.
        std::string reason = ::dlerror();
        if (auto const own = path.string() + ": "; reason.starts_with(own))
            reason.erase(0, own.size());
        // A program with no installation's folders beside it (a tool, a test driver, a program of a
        // project that adds the library) has the folder its build wrote the private libraries to in its
        // run path (cmake/Kestrune.cmake), which the loader searches for a bare name. An installation
        // always has the folder, and an installed program has no run path of its build's, so neither
        // looks anywhere else.
        std::error_code ignored;
        if (file.find('/') == std::string_view::npos && !fs::exists(folder, ignored))
            library = ::dlopen(std::string(file).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return fail(fmt::format("couldn't load {}: {}", path.string(), reason));
    }
    using Entry = void const* (*)();
    auto const function = reinterpret_cast<Entry>(::dlsym(library, entry));
    if (!function)
        return fail(fmt::format("couldn't load {}: it has no {}", path.string(), entry));
    void const* table = function();
    if (!table)
        return fail(fmt::format("couldn't load {}: its {} answered nothing", path.string(), entry));
    return table;
}

} // namespace kestrune_core::installation
