// The blocking pool: results come back to the waiting caller, from another thread, and a job that
// throws answers an error instead of taking the caller down.

#include "kestrune_desktop_lib/commands/blocking.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace kestrune_desktop_lib;

TEST(BlockingPool, RunsJobsOffTheCallersThreadAndAnswersTheirResults)
{
    auto caller = std::this_thread::get_id();
    auto answered = blocking::run<std::thread::id>(
        [] { return kestrune_core::Result<std::thread::id>(std::this_thread::get_id()); });
    ASSERT_TRUE(answered);
    EXPECT_NE(*answered, caller);

    auto failed = blocking::run<int>(
        []() -> kestrune_core::Result<int> { return kestrune_core::fail("layout failed"); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "layout failed");

    auto thrown
        = blocking::run<int>([]() -> kestrune_core::Result<int> { throw std::runtime_error("boom"); });
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error().message, "the rendering job failed: boom");
}

TEST(BlockingPool, ManyCallersAtOnceAllGetTheirOwnAnswer)
{
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> callers;
    for (int i = 0; i < 12; ++i) {
        callers.emplace_back([i, &wrong] {
            auto answer = blocking::run<int>([i] {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return kestrune_core::Result<int>(i * i);
            });
            if (!answer || *answer != i * i)
                ++wrong;
        });
    }
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ(wrong, 0);
}
