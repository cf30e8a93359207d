#include "Hal/Timer/TimerWin32.h"

#include "Corvane/CorvaneMgr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Tovra::Hal::Timer;
using Tovra::Hal::TimerWin32;

// A tick source that plays back a list of values, then repeats the last one.
struct ScriptedTicks {
    std::vector<std::uint32_t> ticks;
    std::size_t reads = 0;
    std::uint32_t operator()()
    {
        const std::uint32_t value = ticks[reads < ticks.size() ? reads : ticks.size() - 1];
        ++reads;
        return value;
    }
};

TEST(TimerWin32Test, GranularityIsTheFirstStepOfTheTickEvenAcrossTheWrap)
{
    struct Case {
        std::vector<std::uint32_t> ticks;
        std::uint32_t granularity;
        std::size_t reads;
    };
    const Case cases[] = {
        {{100, 100, 100, 116}, 16, 4},
        {{7, 8}, 1, 2},
        {{0xFFFFFFF8u, 0xFFFFFFF8u, 7}, 15, 3},   // the step spans the wrap
    };
    for (const Case& c : cases) {
        auto script = std::make_shared<ScriptedTicks>(ScriptedTicks{c.ticks});
        TimerWin32 timer([script] { return (*script)(); });
        EXPECT_EQ(timer.granularity(), c.granularity);
        EXPECT_EQ(script->reads, c.reads);
        EXPECT_NE(timer.granularity(), 0u);
    }
}

TEST(TimerWin32Test, DifferenceIsUnsignedAndWrapSafe)
{
    std::uint32_t tick = 0;
    TimerWin32 timer([&tick] { return tick++; });
    EXPECT_EQ(timer.difference(5, 0xFFFFFFF0u), 21u);
    EXPECT_EQ(timer.difference(0, 0xFFFFFFFFu), 1u);
    EXPECT_EQ(timer.difference(1000, 400), 600u);
    for (std::uint32_t x : {0u, 1u, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_EQ(timer.difference(x, x), 0u);
    EXPECT_EQ(timer.ticksPerMillisecond(), 1u);
}

TEST(TimerWin32Test, NowReadsTheTickSourceAndTheSystemTickByDefault)
{
    std::uint32_t tick = 41;
    TimerWin32 scripted([&tick] { return tick++; });
    tick = 500;
    EXPECT_EQ(scripted.now(), 500u);

    TimerWin32 system;   // returns once the system tick has moved
    EXPECT_GT(system.granularity(), 0u);
    const std::uint32_t first = system.now();
    EXPECT_LT(system.difference(system.now(), first), 60000u);
}

TEST(TimerWin32Test, RegistersAsTimerAndIsFoundByClass)
{
    Corvane::CorvaneMgr manager(false);
    auto* timer = new TimerWin32;
    ASSERT_TRUE(manager.addObject(timer, false));
    EXPECT_EQ(manager.getObjectByName("Timer"), timer);
    EXPECT_EQ(manager.get<Timer>(), timer);
}

} // namespace
