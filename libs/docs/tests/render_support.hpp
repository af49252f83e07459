#pragma once

// What the rendering tests share: a scratch directory of each test's own, so a test sees what the
// renderer leaves behind, the compiler's options pointing into it, and processors as busy as a test
// makes them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <stdlib.h>

#include <kestrune_core_testing/temp_dir.hpp>
#include <kestrune_docs/preview_way.hpp>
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

// Processors whose times move on by 100 ticks between readings, as busy as a test sets them, in the order
// /proc/stat writes its fields: user nice system idle iowait irq softirq steal guest guest_nice.
class ScriptedProcessors final : public render::ProcessorSource {
public:
    explicit ScriptedProcessors(std::vector<int> usable)
        : m_usable(std::move(usable))
    { }

    std::vector<int> usable() const override { return m_usable; }
    std::optional<std::string> stat() const override
    {
        if (!m_readable)
            return std::nullopt;
        auto const ticks = static_cast<std::uint64_t>(m_share * 100);
        m_busy += ticks;
        m_idle += 100 - ticks;
        // Eight processors, whichever of them are usable; the machine's line sums all of them.
        std::string text = fmt::format("cpu  {} 0 0 {} 0 0 0 0 0 0\n", m_busy * 8, m_idle * 8);
        for (int number = 0; number < 8; ++number)
            text += fmt::format("cpu{} {} 0 0 {} 0 0 0 0 0 0\n", number, m_busy, m_idle);
        return text + "intr 1 2 3\nctxt 42\n";
    }

    // The share of the coming readings' time the processors are busy.
    void set_busy(double share) { m_share = share; }
    // Whether /proc/stat can be read.
    void set_readable(bool readable) { m_readable = readable; }

private:
    std::vector<int> m_usable;
    double m_share = 0;
    bool m_readable = true;
    mutable std::uint64_t m_busy = 1000;
    mutable std::uint64_t m_idle = 1000;
};

} // namespace kestrune_docs::testing
