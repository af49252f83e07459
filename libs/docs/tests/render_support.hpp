#pragma once

// What the rendering tests share: a scratch directory of each test's own, so a test sees what the
// renderer leaves behind, and the compiler's options pointing into it.

#include <filesystem>
#include <string>
#include <utility>

#include <stdlib.h>

#include <kestrune_docs/render.hpp>

namespace kestrune_docs::testing {

class ScratchDirectory {
public:
    ScratchDirectory()
    {
        auto pattern = (std::filesystem::temp_directory_path() / "kestrune-docs-test-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~ScratchDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDirectory(ScratchDirectory const&) = delete;
    ScratchDirectory& operator=(ScratchDirectory const&) = delete;

    std::filesystem::path const& path() const { return m_path; }
    bool empty() const { return std::filesystem::is_empty(m_path); }

private:
    std::filesystem::path m_path;
};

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
