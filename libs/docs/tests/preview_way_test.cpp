// The choice of a live preview's compiler: the decision from the usable processors and their busy share,
// the reading of /proc/stat for just those processors, and the sampler that keeps the readings, tried
// on machine states written by hand.

#include "render_support.hpp"

#include <kestrune_docs/preview_way.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace kestrune_docs::render;
using namespace std::chrono_literals;

using kestrune_docs::testing::ScriptedProcessors;

TEST(PreviewWay, IsChosenByTheBusyShareOfTheUsableProcessors)
{
    struct Case {
        char const* name;
        int usable;
        std::optional<double> share;
        PreviewWay current;
        PreviewWay expected;
    };
    auto const ahead = PreviewWay::started_ahead;
    auto const watching = PreviewWay::watching;
    Case const cases[] = {
        { "idle processors lay out from scratch", 4, 0.05, ahead, ahead },
        { "one processor with time to spare", 1, 0.5, ahead, ahead },
        { "just under the watching share", 4, 0.89, ahead, ahead },
        { "every processor busy", 4, 0.9, ahead, watching },
        { "a single busy processor", 1, 1.0, ahead, watching },
        { "still busy while watching", 4, 0.95, watching, watching },
        { "in the band, watching stays", 4, 0.8, watching, watching },
        { "in the band, started ahead stays", 4, 0.8, ahead, ahead },
        { "freed processors end the watching", 4, 0.74, watching, ahead },
        { "no share keeps watching", 4, std::nullopt, watching, watching },
        { "no share keeps started ahead", 16, std::nullopt, ahead, ahead },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const choice = choose_way(c.usable, c.share, c.current);
        EXPECT_EQ(choice.way, c.expected);
        // The reason names the way and the processors it was chosen for.
        EXPECT_TRUE(choice.reason.starts_with(c.expected == watching ? "watching" : "started ahead"))
            << choice.reason;
        EXPECT_NE(choice.reason.find(fmt::format("{} usable processors", c.usable)), std::string::npos)
            << choice.reason;
    }
}

TEST(PreviewWay, ReadsTheTimesOfTheUsableProcessorsAlone)
{
    // The machine's line and the other processors are far busier than the usable ones.
    std::string const stat = "cpu  9000 0 0 100 0 0 0 0 0 0\n"
                             "cpu0 10 1 2 50 5 1 1 0 7 0\n"
                             "cpu1 5000 0 0 0 0 0 0 0 0 0\n"
                             "cpu2 20 0 0 70 0 0 0 10 0 0\n"
                             "cpu10 3000 0 0 0 0 0 0 0 0 0\n"
                             "intr 5 6 7\n";
    struct Case {
        char const* name;
        std::string text;
        std::vector<int> usable;
        std::optional<ProcessorTimes> expected;
    };
    Case const cases[] = {
        // Busy: all but idle and waiting for the disk; the guest time is in the user time already.
        { "one processor", stat, { 0 }, ProcessorTimes { 15, 70 } },
        // Time stolen by the hypervisor counts as busy.
        { "two processors, one with stolen time", stat, { 0, 2 }, ProcessorTimes { 45, 170 } },
        { "cpu1 is not cpu10", stat, { 10 }, ProcessorTimes { 3000, 3000 } },
        { "usable processors it does not name", stat, { 5, 6 }, std::nullopt },
        { "no processor lines", "intr 5 6 7\n", { 0 }, std::nullopt },
        { "a cut-off line", "cpu0 10 1 2\n", { 0 }, std::nullopt },
        { "a line that is no number", "cpu0 10 1 2 x 5 1 1 0 7 0\n", { 0 }, std::nullopt },
        { "no final newline", "cpu3 1 2 3 4 5 6 7 8 9 10", { 3 }, ProcessorTimes { 27, 36 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const times = processor_times(c.text, c.usable);
        ASSERT_EQ(times.has_value(), c.expected.has_value());
        if (times) {
            EXPECT_EQ(times->busy, c.expected->busy);
            EXPECT_EQ(times->total, c.expected->total);
        }
    }

    EXPECT_DOUBLE_EQ(*busy_share({ 100, 400 }, { 175, 500 }), 0.75);
    // No time between the readings, or a processor gone offline between them, tells nothing.
    EXPECT_FALSE(busy_share({ 100, 400 }, { 100, 400 }));
    EXPECT_FALSE(busy_share({ 100, 400 }, { 90, 500 }));
}

TEST(PreviewWay, TheSamplerChoosesFromTheTimeSinceItsLastReading)
{
    auto const source = std::make_shared<ScriptedProcessors>(std::vector<int> { 2, 3, 4, 5 });
    WaySampler sampler { source };
    auto const start = WaySampler::Clock::now();
    EXPECT_EQ(sampler.last().way, PreviewWay::started_ahead);

    // Busy processors: watching, once enough time has passed to tell.
    source->set_busy(1.0);
    auto choice = sampler.choose(start + 10ms);
    EXPECT_EQ(choice.way, PreviewWay::started_ahead) << choice.reason;
    choice = sampler.choose(start + 300ms);
    EXPECT_EQ(choice.way, PreviewWay::watching) << choice.reason;
    EXPECT_NE(choice.reason.find("4 usable processors were busy 100%"), std::string::npos) << choice.reason;
    EXPECT_EQ(sampler.last().way, PreviewWay::watching);

    // A render marks a reading; idle processors after it end the watching.
    sampler.mark(start + 400ms);
    source->set_busy(0.2);
    EXPECT_EQ(sampler.choose(start + 700ms).way, PreviewWay::started_ahead);

    // Processors that cannot be read keep the way.
    source->set_busy(1.0);
    source->set_readable(false);
    sampler.mark(start + 800ms);
    EXPECT_EQ(sampler.choose(start + 1200ms).way, PreviewWay::started_ahead);
    source->set_readable(true);
    EXPECT_EQ(sampler.choose(start + 1300ms).way, PreviewWay::started_ahead);
    sampler.mark(start + 1400ms);
    EXPECT_EQ(sampler.choose(start + 1600ms).way, PreviewWay::watching);
}
