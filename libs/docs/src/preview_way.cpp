// The choice of a live preview's compiler, from the processors the process may use and their busy share.

#include <kestrune_docs/preview_way.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include <sched.h>

#include <fmt/format.h>

namespace kestrune_docs::render {

namespace {

std::string_view name_of(PreviewWay way)
{
    return way == PreviewWay::watching ? "watching" : "started ahead";
}

// The next field of a line of /proc/stat, and the rest after it.
std::optional<std::uint64_t> next_number(std::string_view& rest)
{
    auto const start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return std::nullopt;
    rest.remove_prefix(start);
    std::uint64_t value = 0;
    auto const [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc {})
        return std::nullopt;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    return value;
}

class SystemProcessors final : public ProcessorSource {
public:
    std::vector<int> usable() const override
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        std::vector<int> numbers;
        if (::sched_getaffinity(0, sizeof set, &set) != 0)
            return numbers;
        for (int number = 0; number < CPU_SETSIZE; ++number)
            if (CPU_ISSET(number, &set))
                numbers.push_back(number);
        return numbers;
    }

    std::optional<std::string> stat() const override
    {
        std::ifstream file("/proc/stat");
        if (!file)
            return std::nullopt;
        std::ostringstream text;
        text << file.rdbuf();
        return std::move(text).str();
    }
};

} // namespace

WayChoice choose_way(int usable, std::optional<double> share, PreviewWay current)
{
    if (!share)
        return { current,
            fmt::format("{}, kept: how busy the {} usable processors are could not be told", name_of(current),
                usable) };
    auto const percent = *share * 100;
    if (current == PreviewWay::started_ahead && *share >= watching_busy_share)
        return { PreviewWay::watching,
            fmt::format("watching: the {} usable processors were busy {:.0f}% of the time, at least {:.0f}%",
                usable, percent, watching_busy_share * 100) };
    if (current == PreviewWay::watching && *share < started_ahead_busy_share)
        return { PreviewWay::started_ahead,
            fmt::format(
                "started ahead: the {} usable processors were busy {:.0f}% of the time, under {:.0f}%",
                usable, percent, started_ahead_busy_share * 100) };
    return { current,
        fmt::format("{}, kept: the {} usable processors were busy {:.0f}% of the time", name_of(current),
            usable, percent) };
}

std::optional<ProcessorTimes> processor_times(std::string_view proc_stat, std::span<int const> usable)
{
    ProcessorTimes times;
    std::size_t found = 0;
    while (!proc_stat.empty()) {
        auto const end = proc_stat.find('\n');
        auto line = proc_stat.substr(0, end);
        proc_stat = end == std::string_view::npos ? std::string_view {} : proc_stat.substr(end + 1);
        // "cpuN user nice system idle iowait irq softirq steal guest guest_nice": the machine's own line,
        // "cpu ", is no processor's.
        if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9')
            continue;
        line.remove_prefix(3);
        auto const number = next_number(line);
        if (!number || std::find(usable.begin(), usable.end(), static_cast<int>(*number)) == usable.end())
            continue;
        // The guest times are counted in the user times already.
        std::array<std::uint64_t, 8> fields {};
        for (auto& field : fields) {
            auto const value = next_number(line);
            if (!value)
                return std::nullopt;
            field = *value;
        }
        std::uint64_t total = 0;
        for (auto const field : fields)
            total += field;
        auto const idle = fields[3] + fields[4];
        times.total += total;
        times.busy += total - idle;
        ++found;
    }
    if (found == 0)
        return std::nullopt;
    return times;
}

std::optional<double> busy_share(ProcessorTimes const& before, ProcessorTimes const& after)
{
    // A processor taken offline between the readings can make a sum smaller.
    if (after.total <= before.total || after.busy < before.busy)
        return std::nullopt;
    auto const share
        = static_cast<double>(after.busy - before.busy) / static_cast<double>(after.total - before.total);
    return std::clamp(share, 0.0, 1.0);
}

std::shared_ptr<ProcessorSource const> system_processors()
{
    static auto const source = std::make_shared<SystemProcessors const>();
    return source;
}

WaySampler::WaySampler(std::shared_ptr<ProcessorSource const> source)
    : m_source(std::move(source))
{
    m_reading = read(Clock::now());
    m_last.reason = "started ahead: no render yet";
}

std::optional<WaySampler::Reading> WaySampler::read(Clock::time_point now) const
{
    auto const usable = m_source->usable();
    auto const text = m_source->stat();
    if (usable.empty() || !text)
        return std::nullopt;
    auto times = processor_times(*text, usable);
    if (!times)
        return std::nullopt;
    return Reading { *times, now };
}

void WaySampler::mark(Clock::time_point now)
{
    auto reading = read(now);
    std::lock_guard lock(m_mutex);
    m_reading = reading;
}

WayChoice WaySampler::choose(Clock::time_point now)
{
    auto const usable = static_cast<int>(m_source->usable().size());
    auto const reading = read(now);
    std::lock_guard lock(m_mutex);
    std::optional<double> share;
    if (reading && m_reading && reading->when - m_reading->when >= shortest_interval)
        share = busy_share(m_reading->times, reading->times);
    m_last = choose_way(usable, share, m_last.way);
    return m_last;
}

WayChoice WaySampler::last() const
{
    std::lock_guard lock(m_mutex);
    return m_last;
}

} // namespace kestrune_docs::render
