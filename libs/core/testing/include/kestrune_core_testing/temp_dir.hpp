#pragma once

// A directory of its own for one test or benchmark: made fresh under the temporary directory (or under
// `root`, such as a RAM disk) with a name that starts with `prefix`, and removed with everything in it
// when the owner goes. Making it fails loudly; removing it never does.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace kestrune_core_testing {

class TempDir {
public:
    explicit TempDir(std::string_view prefix = "kestrune-test",
        std::filesystem::path const& root = std::filesystem::temp_directory_path())
    {
        auto pattern = (root / (std::string(prefix) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("could not make a temporary directory under " + root.string());
        m_path = pattern;
    }
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    std::filesystem::path const& path() const { return m_path; }
    // The store file a test or benchmark keeps in the directory.
    std::filesystem::path file() const { return m_path / "kestrune.db"; }
    // Whether nothing is left in it.
    bool empty() const { return std::filesystem::is_empty(m_path); }

private:
    std::filesystem::path m_path;
};

} // namespace kestrune_core_testing
