#pragma once

// How a live preview chooses the compiler it keeps warm: from the processors this process may run on and
// how busy they have been, never from the machine's load. A compiler started ahead pays for the whole
// layout of each render and nothing else; a watching compiler lays out only what changed, but always
// waits about a tenth of a second after a change first. While the usable processors have time to spare,
// the layout from scratch is the sooner; once they are all busy, each layout waits for its share of
// them, and the watching compiler, which has far less to lay out, answers sooner.
//
// The processors are read through `ProcessorSource`, so the choice can be tried on any machine state.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune_docs::render {

enum class PreviewWay { started_ahead, watching };

// The way chosen and why, in words a benchmark or a log prints.
struct WayChoice {
    PreviewWay way = PreviewWay::started_ahead;
    std::string reason;
};

// The share of the usable processors' time that they were busy, from 0 to 1, at or above which the
// watching compiler is chosen, and below which a preview watching goes back to compilers started
// ahead. The band between keeps a preview near the boundary from switching, and so starting a compiler
// of the other kind from cold, at every keystroke. Measured with a two-page resume, the compilers
// started ahead answer sooner while any processor has time to spare, and the watching compiler once
// every processor is busy (387 against 803 ms at three runnable tasks a processor).
inline constexpr double watching_busy_share = 0.9;
inline constexpr double started_ahead_busy_share = 0.75;

// The way for the next render: `usable` processors, busy for `busy_share` of their time since the last
// reading (nothing when it could not be read, or too little time has passed to tell), a preview that
// uses `current` now. Without a share the preview keeps its way.
WayChoice choose_way(int usable, std::optional<double> busy_share, PreviewWay current);

// The time the usable processors spent, summed over them, in the system's clock ticks: busy, and in all.
// Time stolen by a hypervisor counts as busy, since the process could not run then either.
struct ProcessorTimes {
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
};

// The times of the processors numbered `usable` in the text of /proc/stat; nothing when the text names
// none of them or a line of theirs does not read.
std::optional<ProcessorTimes> processor_times(std::string_view proc_stat, std::span<int const> usable);

// The busy share between two readings of the same processors; nothing when no time passed between them.
std::optional<double> busy_share(ProcessorTimes const& before, ProcessorTimes const& after);

// What the choice reads of the machine.
class ProcessorSource {
public:
    virtual ~ProcessorSource() = default;
    // The numbers of the processors this process may run on (its affinity), empty when unknown.
    virtual std::vector<int> usable() const = 0;
    // The text of /proc/stat, nothing when it cannot be read.
    virtual std::optional<std::string> stat() const = 0;
};

// The running system's affinity and /proc/stat.
std::shared_ptr<ProcessorSource const> system_processors();

// The choices of one preview: each reading of the processors is kept, and the way of each render is
// chosen from how busy they were since then. A reading is taken as the sampler is made and after each
// render, so the share covers the editor's pause before the next render, when the preview itself is
// mostly idle.
class WaySampler {
public:
    using Clock = std::chrono::steady_clock;
    // Readings closer together than this tell too little: the system counts time in ticks of 10 ms.
    static constexpr auto shortest_interval = std::chrono::milliseconds(100);

    explicit WaySampler(std::shared_ptr<ProcessorSource const> source);

    // Reads the processors again (after a render).
    void mark(Clock::time_point now = Clock::now());
    // The way of the render about to start.
    WayChoice choose(Clock::time_point now = Clock::now());
    // The last choice made, for whoever reports it.
    WayChoice last() const;

private:
    struct Reading {
        ProcessorTimes times;
        Clock::time_point when;
    };
    std::optional<Reading> read(Clock::time_point now) const;

    std::shared_ptr<ProcessorSource const> m_source;
    mutable std::mutex m_mutex;
    std::optional<Reading> m_reading;
    WayChoice m_last;
};

} // namespace kestrune_docs::render
