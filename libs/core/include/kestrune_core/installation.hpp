#pragma once

// Where the program's own files are, and the private libraries among them that it loads only when it
// first needs them.
//
// An installation keeps the program in bin/ and its own files under lib/kestrune/ and share/kestrune/
// of the folder above; the build tree lays them out the same way beside its programs. The program finds
// them from its own executable, so a build, an install prefix and an unpacked package all work alike.
// A program of a build with no such folders beside it (one of a project that adds the libraries, a
// tool) finds the private libraries in the folder its build wrote them to, which the build puts in the
// run path of every program it links and an installation removes (cmake/Kestrune.cmake).
//
// The libraries the program needs for only part of its work (libcurl for requests, libcrypto for
// digests, poppler for PDFs) are each reached through a private library of ours that links them, and
// the program does not link them itself: a start does not map and relocate them and the libraries
// behind them, which is most of what they would cost. Each is loaded by the first call that needs it
// and stays until the process ends; where it cannot be, that call fails with the reason, and the rest
// of the program works on (the digests alone stop the program, which names content by them).

#include <filesystem>
#include <string_view>

#include <kestrune_core/result.hpp>

namespace kestrune_core::installation {

// The running program's executable, or an empty path when it cannot tell.
std::filesystem::path program();

// The folder the installation's relative paths (lib/kestrune/typst, share/kestrune/fonts) start from:
// the one above the program's folder. Empty when the program's path is unknown.
std::filesystem::path prefix();

// The table of functions of the private library lib/kestrune/private/<file>: what its function `entry`, which
// takes nothing, answers. The library is loaded by the first call that names it. Where the program has
// no lib/kestrune/private, a bare <file> is looked for in the program's run path. Fails with
// "couldn't load <path in lib/kestrune/private>: <reason>".
Result<void const*> private_library(std::string_view file, char const* entry);

template<class Table> Result<Table const*> private_library(std::string_view file, char const* entry)
{
    return private_library(file, entry).map([](void const* table) {
        return static_cast<Table const*>(table);
    });
}

} // namespace kestrune_core::installation
