#pragma once

// What the rendering tests share: a scratch directory of each test's own, so a test sees what the
// renderer leaves behind, and the compiler's options pointing into it.

#include <filesystem>
#include <string>
#include <utility>

#include <stdlib.h>

#include <kestrune_core_testing/temp_dir.hpp>
#include <kestrune_docs/render.hpp>

namespace kestrune_docs::testing {

using ScratchDirectory = kestrune_core_testing::TempDir;

inline render::TypstOptions options_in(
    std::filesystem::path const& temp_root, std::filesystem::path binary = KESTRUNE_TYPST_BINARY)
{
    render::TypstOptions options;
    options.binary = std::move(binary);
    options.font_dir = KESTRUNE_FONT_DIR;
    options.temp_root = temp_root;
    return options;
}

} // namespace kestrune_docs::testing
