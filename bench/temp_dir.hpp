#pragma once

// A directory of its own under the temporary directory (or under `root`, such as a RAM disk) for one
// benchmark's store file, removed with everything in it when the benchmark is done.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace kestrune_bench {

class TempDir {
public:
    explicit TempDir(std::filesystem::path const& root = std::filesystem::temp_directory_path())
    {
        auto pattern = (root / "kestrune-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    ~TempDir() { std::filesystem::remove_all(m_path); }

    std::filesystem::path file() const { return m_path / "kestrune.db"; }

private:
    std::filesystem::path m_path;
};

} // namespace kestrune_bench
