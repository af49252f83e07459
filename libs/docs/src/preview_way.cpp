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

// The middle one of a few times, the greater of the middle two of an even count.
std::optional<double> middle(std::deque<double> times)
{
    if (times.empty())
        return std::nullopt;
    // The deque came by value, so sorting leaves the caller's times in the order they were taken,
    // which dropping the oldest relies on. Times of 30, 10, 20 and 40 sort to 10, 20, 30, 40, and
    // index 4 / 2 gives 30.
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The next field of a line of /proc/stat, and the rest after it.
std::optional<std::uint64_t> next_number(std::string_view& rest)
{
    auto const start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return std::nullopt;
    rest.remove_prefix(start);
    std::uint64_t value = 0;
    // Parsing stops at the first character that is not a digit, and a value too large for 64 bits
    // counts as no number.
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
        // Zero asks for the calling thread's own mask; when the call fails the list stays empty,
        // which WaySampler::read takes as no reading.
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

// Decides from the inputs alone, without a clock or shared state; WaySampler::choose feeds the
// outcome back as the next `current`. The way stays as it is unless one of the tests below finds
// cause to change it.
WayChoice choose_way(WayInputs const& in)
{
    auto const busy = in.busy_share ? fmt::format("busy {:.0f}% of the time", *in.busy_share * 100)
                                    : std::string { "busy for a share not told yet" };
    auto const processors = fmt::format("the {} usable processors {}", in.usable, busy);
    auto const keep = [&](std::string_view why) {
        return WayChoice { in.current,
            fmt::format("{}, kept: {}; {}", name_of(in.current), why, processors) };
    };
    if (in.current == PreviewWay::started_ahead) {
        if (!in.started_ahead_ms)
            return keep("no layout timed yet");
        // Until watching has been timed, a fixed estimate stands in for it, and the reason then
        // says "about".
        auto const watching = in.watching_ms.value_or(watching_estimate_ms);
        if (*in.started_ahead_ms > watching * sooner_by)
            return { PreviewWay::watching,
                fmt::format("watching: layouts started ahead took {:.0f} ms, watching takes {}{:.0f} ms; {}",
                    *in.started_ahead_ms, in.watching_ms ? "" : "about ", watching, processors) };
        return keep(fmt::format("layouts took {:.0f} ms, watching would take {}{:.0f} ms",
            *in.started_ahead_ms, in.watching_ms ? "" : "about ", watching));
    }
    // The layouts started ahead were timed on processors as crowded as they were then; once the
    // processors have time to spare again, those times no longer tell.
    if (in.busy_when_watching && *in.busy_when_watching >= crowded_busy_share && in.busy_share
        && *in.busy_share < spare_busy_share)
        return { PreviewWay::started_ahead,
            fmt::format(
                "started ahead: the processors were busy {:.0f}% of the time when watching began, now "
                "under {:.0f}%; {}",
                *in.busy_when_watching * 100, spare_busy_share * 100, processors) };
    // The started-ahead times are still those from before the switch, so this test comes after the
    // one that discounts them for crowding.
    if (in.watching_ms && in.started_ahead_ms && *in.watching_ms > *in.started_ahead_ms * sooner_by)
        return { PreviewWay::started_ahead,
            fmt::format("started ahead: watching layouts took {:.0f} ms, started ahead took {:.0f} ms; {}",
                *in.watching_ms, *in.started_ahead_ms, processors) };
    return keep(
        in.watching_ms ? fmt::format("layouts took {:.0f} ms", *in.watching_ms) : "no layout timed yet");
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
        // "cpu12 10 0 5" becomes "12 10 0 5", so the same helper reads the processor's number and
        // then its fields.
        line.remove_prefix(3);
        auto const number = next_number(line);
        if (!number || std::find(usable.begin(), usable.end(), static_cast<int>(*number)) == usable.end())
            continue;
        // The guest times are counted in the user times already.
        std::array<std::uint64_t, 8> fields {};
        // A line with fewer than eight numbers voids the whole answer, since a partial sum would
        // not compare with another reading.
        for (auto& field : fields) {
            auto const value = next_number(line);
            if (!value)
                return std::nullopt;
            field = *value;
        }
        std::uint64_t total = 0;
        for (auto const field : fields)
            total += field;
        // Waiting for input or output counts as idle: fields 10 0 5 80 5 0 0 0 add up to 100, of
        // which 85 are idle and 15 busy.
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
    // From 200 busy of 1000 to 300 busy of 1400 gives 100 / 400 = 0.25. The test above keeps the
    // unsigned differences from wrapping and the divisor above zero.
    auto const share
        = static_cast<double>(after.busy - before.busy) / static_cast<double>(after.total - before.total);
    // The iowait count can fall between readings, so busy may grow by more than the total, say 150
    // against 100; that 1.5 is cut to 1.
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
    // This gives choose something to measure from before mark is first called; it is empty when
    // the source tells nothing.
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
    // Read before locking, so the mutex is not held while the source is asked. A failed reading
    // replaces the old one too, and the next choose then has no busy share.
    auto reading = read(now);
    std::lock_guard lock(m_mutex);
    m_reading = reading;
}

void WaySampler::timed(PreviewWay way, std::chrono::duration<double, std::milli> layout)
{
    std::lock_guard lock(m_mutex);
    auto& times = way == PreviewWay::watching ? m_watching_ms : m_started_ahead_ms;
    times.push_back(layout.count());
    // New times go in at the back, so the front is the oldest and the middle follows recent
    // layouts.
    if (times.size() > timed_layouts)
        times.pop_front();
}

WayChoice WaySampler::choose(Clock::time_point now)
{
    auto const usable = static_cast<int>(m_source->usable().size());
    auto const reading = read(now);
    std::lock_guard lock(m_mutex);
    WayInputs inputs;
    inputs.usable = usable;
    // The share runs from the last mark, which choose leaves in place. Processor times advance in
    // coarse ticks, so too short an interval would say little.
    if (reading && m_reading && reading->when - m_reading->when >= shortest_interval)
        inputs.busy_share = busy_share(m_reading->times, reading->times);
    inputs.started_ahead_ms = middle(m_started_ahead_ms);
    inputs.watching_ms = middle(m_watching_ms);
    inputs.busy_when_watching = m_busy_when_watching;
    inputs.current = m_last.way;
    auto choice = choose_way(inputs);
    if (choice.way != m_last.way) {
        // The times of the way left behind were taken on the processors as they were: coming back,
        // the way is timed afresh.
        (choice.way == PreviewWay::watching ? m_watching_ms : m_started_ahead_ms).clear();
        // Without a share here, choose_way can't tell that crowding has passed and goes back on
        // layout times alone. Leaving watching forgets the value.
        m_busy_when_watching = choice.way == PreviewWay::watching ? inputs.busy_share : std::nullopt;
    }
    m_last = std::move(choice);
    return m_last;
}

WayChoice WaySampler::last() const
{
    // The copy is made under the lock because choose may be replacing the reason text on another
    // thread.
    std::lock_guard lock(m_mutex);
    return m_last;
}

} // namespace kestrune_docs::render
