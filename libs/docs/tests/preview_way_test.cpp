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

TEST(PreviewWay, IsChosenByTheLayoutsTimesAndTheBusyShareOfTheUsableProcessors)
{
    auto const ahead = PreviewWay::started_ahead;
    auto const watching = PreviewWay::watching;
    struct Case {
        char const* name;
        WayInputs inputs;
        PreviewWay expected;
    };
    // usable, busy share, started ahead ms, watching ms, busy when watching began, current
    Case const cases[] = {
        { "no layout timed yet", { 4, 0.2, {}, {}, {}, ahead }, ahead },
        { "idle processors, quick layouts", { 4, 0.05, 45, {}, {}, ahead }, ahead },
        // Processors busy all the time still leave a layout its share soon enough.
        { "busy processors, quick layouts", { 4, 0.99, 75, {}, {}, ahead }, ahead },
        { "just under the watching estimate and its margin", { 4, 1.0, 179, {}, {}, ahead }, ahead },
        { "crowded processors, slow layouts", { 4, 1.0, 181, {}, {}, ahead }, watching },
        { "a large document on idle processors", { 16, 0.1, 300, {}, {}, ahead }, watching },
        { "a single processor without a reading", { 1, {}, 400, {}, {}, ahead }, watching },
        { "slower than watching was timed", { 4, 1.0, 130, 100, {}, ahead }, watching },
        { "not sooner by the margin than watching was timed", { 4, 1.0, 115, 100, {}, ahead }, ahead },
        { "watching on crowded processors", { 4, 1.0, 800, 390, 1.0, watching }, watching },
        { "watching, the processors in the band", { 4, 0.8, 800, 390, 1.0, watching }, watching },
        { "the crowd is gone", { 4, 0.5, 800, 390, 0.95, watching }, ahead },
        { "watching began on idle processors for a large document", { 4, 0.1, 300, 120, 0.1, watching },
            watching },
        { "watching slower than the layouts started ahead", { 4, 1.0, 100, 130, 1.0, watching }, ahead },
        { "watching, no share told", { 4, {}, 800, 390, 1.0, watching }, watching },
        { "watching, nothing timed", { 4, 1.0, {}, {}, {}, watching }, watching },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const choice = choose_way(c.inputs);
        EXPECT_EQ(choice.way, c.expected);
        // The reason names the way and the processors it was chosen on.
        EXPECT_TRUE(choice.reason.starts_with(c.expected == watching ? "watching" : "started ahead"))
            << choice.reason;
        EXPECT_NE(choice.reason.find(fmt::format("{} usable processors", c.inputs.usable)), std::string::npos)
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

TEST(PreviewWay, TheSamplerChoosesFromTheRecentLayoutsAndTheTimeSinceItsLastReading)
{
    auto const source = std::make_shared<ScriptedProcessors>(std::vector<int> { 2, 3, 4, 5 });
    WaySampler sampler { source };
    auto const start = WaySampler::Clock::now();
    EXPECT_EQ(sampler.last().way, PreviewWay::started_ahead);

    // Crowded processors: the middle of the last three layouts started ahead counts, not one slow one.
    source->set_busy(1.0);
    sampler.timed(PreviewWay::started_ahead, 60ms);
    sampler.timed(PreviewWay::started_ahead, 500ms);
    sampler.timed(PreviewWay::started_ahead, 70ms);
    EXPECT_EQ(sampler.choose(start + 300ms).way, PreviewWay::started_ahead);
    sampler.timed(PreviewWay::started_ahead, 400ms);
    auto choice = sampler.choose(start + 400ms);
    EXPECT_EQ(choice.way, PreviewWay::watching) << choice.reason;
    EXPECT_NE(choice.reason.find("took 400 ms"), std::string::npos) << choice.reason;
    EXPECT_NE(choice.reason.find("4 usable processors busy 100%"), std::string::npos) << choice.reason;
    EXPECT_EQ(sampler.last().way, PreviewWay::watching);

    // Readings too close together tell nothing; once the processors have time to spare, back.
    sampler.mark(start + 500ms);
    source->set_busy(0.2);
    EXPECT_EQ(sampler.choose(start + 510ms).way, PreviewWay::watching);
    EXPECT_EQ(sampler.choose(start + 800ms).way, PreviewWay::started_ahead);
    // The times from before were forgotten: nothing switches until layouts are timed afresh.
    source->set_busy(1.0);
    sampler.mark(start + 900ms);
    EXPECT_EQ(sampler.choose(start + 1200ms).way, PreviewWay::started_ahead);

    // Processors that cannot be read do not hold up a choice by the layouts' times.
    source->set_readable(false);
    sampler.mark(start + 1300ms);
    for (int i = 0; i < 3; ++i)
        sampler.timed(PreviewWay::started_ahead, 300ms);
    choice = sampler.choose(start + 1600ms);
    EXPECT_EQ(choice.way, PreviewWay::watching) << choice.reason;
    EXPECT_NE(choice.reason.find("not told"), std::string::npos) << choice.reason;
}
