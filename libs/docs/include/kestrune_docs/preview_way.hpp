#pragma once

// How a live preview chooses the compiler it keeps warm: from how long its own layouts take and how busy
// the processors this process may run on have been, never from the machine's load. A compiler started
// ahead pays for the whole layout of each render and nothing else; a watching compiler lays out only
// what changed, but always waits about a tenth of a second after a change first. So the layout from
// scratch is the sooner until it takes longer than that wait: on processors crowded enough that each
// layout waits long for its share of them, or for a document large enough. How busy the processors are
// cannot tell that alone: processors busy all the time may still leave a layout its share soon enough
// (measured on four processors busy 99% of the time: 75 ms started ahead against 138 ms watching), so
// the layouts' own times choose the way, and the busy share tells when a preview that went to watching
// because its processors were crowded may go back.
//
// The processors are read through `ProcessorSource`, so the choice can be tried on any machine state.

#include <chrono>
#include <cstdint>
#include <deque>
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

// What a render's way is chosen from.
struct WayInputs {
    // The processors this process may run on.
    int usable = 0;
    // The share of their time they were busy since the last render, from 0 to 1; nothing when it could
    // not be read, or too little time has passed to tell.
    std::optional<double> busy_share;
    // How long the recent layouts of each way took (the middle one of the last few), from the markup
    // handed over to the PDF written, a watching compiler's wait included; nothing before any.
    std::optional<double> started_ahead_ms;
    std::optional<double> watching_ms;
    // The busy share when the preview last went to watching.
    std::optional<double> busy_when_watching;
    PreviewWay current = PreviewWay::started_ahead;
};

// What a watching compiler is taken to need for a layout before one was timed: its wait after a change,
// and a short incremental layout.
inline constexpr double watching_estimate_ms = 150;
// One way replaces the other only once it is this much sooner, so that the noise of single layouts
// does not switch a preview to and fro, each switch starting a compiler of the other kind from cold.
inline constexpr double sooner_by = 1.2;
// A preview that went to watching while its processors were busy at least this share of the time goes
// back to compilers started ahead once they are busy less than the second.
inline constexpr double crowded_busy_share = 0.9;
inline constexpr double spare_busy_share = 0.75;

// The way for the next render.
WayChoice choose_way(WayInputs const& inputs);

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

// The choices of one preview: each reading of the processors and the times of the recent layouts are
// kept, and the way of each render is chosen from them. A reading is taken as the sampler is made and
// after each render, so the busy share covers the editor's pause before the next render, when the
// preview itself is mostly idle.
class WaySampler {
public:
    using Clock = std::chrono::steady_clock;
    // Readings closer together than this tell too little: the system counts time in ticks of 10 ms.
    static constexpr auto shortest_interval = std::chrono::milliseconds(100);
    // The layouts of each way whose middle time counts.
    static constexpr std::size_t timed_layouts = 3;

    explicit WaySampler(std::shared_ptr<ProcessorSource const> source);

    // Reads the processors again (after a render).
    void mark(Clock::time_point now = Clock::now());
    // Keeps the time of a layout by a compiler that was warm when its render started.
    void timed(PreviewWay way, std::chrono::duration<double, std::milli> layout);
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
    std::deque<double> m_started_ahead_ms;
    std::deque<double> m_watching_ms;
    std::optional<double> m_busy_when_watching;
    WayChoice m_last;
};

} // namespace kestrune_docs::render
