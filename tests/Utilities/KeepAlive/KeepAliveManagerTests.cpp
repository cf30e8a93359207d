#include "FakeTimer.h"

#include "Utilities/KeepAlive/KeepAliveManager.h"

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using KeepAliveTest::TimerFixture;
using Tovra::Utilities::KeepAliveManager;

// What the callbacks did, in order.
std::vector<std::string> gCalls;
KeepAliveManager* gManager = nullptr;
KeepAliveTest::FakeTimer* gTimer = nullptr;

void pumpA() { gCalls.push_back("a"); }
void pumpB() { gCalls.push_back("b"); }
void notListed() { gCalls.push_back("never"); }

// A callback that reaches a long operation which polls again, after the
// next cycle would be due.
void pollsAgain()
{
    gCalls.push_back("outer");
    gTimer->advance(5000);
    gManager->poll();
}

void registersB()
{
    gCalls.push_back("registersB");
    gManager->registerFunction(&pumpB);
}

void removesItself()
{
    gCalls.push_back("removesItself");
    gManager->deregisterFunction(&removesItself);
}

// A slow message pump.
void takes300ms()
{
    gCalls.push_back("slow");
    gTimer->advance(300);
}

void throws()
{
    gCalls.push_back("throws");
    throw std::runtime_error("user abort");
}

class KeepAliveManagerTest : public TimerFixture {
protected:
    // The first cycle is due once more than 1000 + 16 ms have passed.
    static constexpr std::uint32_t kDue = 1000 + kGranularity + 1;

    void SetUp() override
    {
        TimerFixture::SetUp();
        gCalls.clear();
        timer().set(1000);
        keepAlive_ = new KeepAliveManager(manager());
        ASSERT_TRUE(manager().addObject(keepAlive_, false));
        gManager = keepAlive_;
        gTimer = &timer();
    }
    void TearDown() override
    {
        TimerFixture::TearDown();
        gManager = nullptr;
        gTimer = nullptr;
    }

    KeepAliveManager& keepAlive() { return *keepAlive_; }

    // Advances the clock, polls and gives what ran.
    std::vector<std::string> pollAfter(std::uint32_t ms)
    {
        gCalls.clear();
        timer().advance(ms);
        keepAlive().poll();
        return gCalls;
    }

private:
    KeepAliveManager* keepAlive_ = nullptr;
};

using Calls = std::vector<std::string>;

TEST_F(KeepAliveManagerTest, IsTheCachedServiceUnderItsName)
{
    EXPECT_STREQ(keepAlive().getName(), "KeepAliveManager");
    EXPECT_EQ(manager().cachedKeepAliveManager<KeepAliveManager>(), &keepAlive());
}

TEST_F(KeepAliveManagerTest, RunsTheListAtMostOnceASecond)
{
    keepAlive().registerFunction(&pumpA);
    struct Step {
        std::uint32_t advance;
        Calls expected;
    };
    const Step steps[] = {
        {kDue - 1, {}},         // 1016 ms: not yet
        {1, {"a"}},             // 1017 ms: a cycle
        {0, {}},                // at once again: nothing
        {500, {}},              // 500 ms after the cycle
        {500, {}},              // 1000 ms after the cycle
        {600 + kGranularity, {"a"}}, // 1100 ms plus the granularity after it
        {kDue, {"a"}},
    };
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        EXPECT_EQ(pollAfter(step.advance), step.expected);
    }
}

TEST_F(KeepAliveManagerTest, EmptyListNeverRestartsTheStopwatch)
{
    EXPECT_EQ(pollAfter(kDue), Calls{});
    EXPECT_EQ(pollAfter(kDue), Calls{});
    // Had the empty polls restarted it, the first function would wait.
    keepAlive().registerFunction(&pumpA);
    EXPECT_EQ(pollAfter(0), Calls{"a"});
}

TEST_F(KeepAliveManagerTest, NextCycleIsDueOneSecondAfterTheCycleEnded)
{
    keepAlive().registerFunction(&takes300ms);
    EXPECT_EQ(pollAfter(kDue), Calls{"slow"});
    // 1016 ms after the cycle began is only 716 after it ended.
    EXPECT_EQ(pollAfter(kDue - 1 - 300), Calls{});
    EXPECT_EQ(pollAfter(300), Calls{});
    EXPECT_EQ(pollAfter(1), Calls{"slow"});
}

TEST_F(KeepAliveManagerTest, PollFromInsideACycleReturnsAtOnce)
{
    keepAlive().registerFunction(&pollsAgain);
    keepAlive().registerFunction(&pumpA);
    EXPECT_EQ(pollAfter(kDue), (Calls{"outer", "a"}));
    // The cycle ended normally: the next one runs when due.
    EXPECT_EQ(pollAfter(kDue), (Calls{"outer", "a"}));
}

TEST_F(KeepAliveManagerTest, DuplicatesRunPerEntryAndDeregisterRemovesTheFirst)
{
    keepAlive().registerFunction(&pumpA);
    keepAlive().registerFunction(&pumpB);
    keepAlive().registerFunction(&pumpA);
    EXPECT_EQ(pollAfter(kDue), (Calls{"a", "b", "a"}));

    keepAlive().deregisterFunction(&pumpA);
    EXPECT_EQ(pollAfter(kDue), (Calls{"b", "a"}));

    keepAlive().deregisterFunction(&notListed);
    EXPECT_EQ(pollAfter(kDue), (Calls{"b", "a"}));

    keepAlive().deregisterFunction(&pumpA);
    keepAlive().deregisterFunction(&pumpB);
    EXPECT_EQ(pollAfter(kDue), Calls{});
}

TEST_F(KeepAliveManagerTest, FunctionRegisteredDuringACycleRunsInThatCycle)
{
    keepAlive().registerFunction(&registersB);
    EXPECT_EQ(pollAfter(kDue), (Calls{"registersB", "b"}));
    // The list now holds one b more, and this cycle adds another.
    EXPECT_EQ(pollAfter(kDue), (Calls{"registersB", "b", "b"}));
}

TEST_F(KeepAliveManagerTest, FunctionRemovingItselfDuringACycle)
{
    keepAlive().registerFunction(&pumpA);
    keepAlive().registerFunction(&removesItself);
    keepAlive().registerFunction(&pumpB);
    const Calls first = pollAfter(kDue);
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[0], "a");
    EXPECT_EQ(first[1], "removesItself");
    EXPECT_EQ(pollAfter(kDue), (Calls{"a", "b"}));
}

TEST_F(KeepAliveManagerTest, ThrowingFunctionEndsTheCycle)
{
    keepAlive().registerFunction(&throws);
    keepAlive().registerFunction(&pumpA);
    timer().advance(kDue);
    gCalls.clear();
    EXPECT_THROW(keepAlive().poll(), std::runtime_error);
    EXPECT_EQ(gCalls, Calls{"throws"});
    // Not stuck inside the aborted cycle, and paced from its end.
    EXPECT_EQ(pollAfter(kDue - 1), Calls{});
    keepAlive().deregisterFunction(&throws);
    EXPECT_EQ(pollAfter(1), Calls{"a"});
}

TEST_F(KeepAliveManagerTest, DestructionCallsNothing)
{
    keepAlive().registerFunction(&pumpA);
    timer().advance(kDue);
    gCalls.clear();
    manager().shutdown();
    EXPECT_EQ(gCalls, Calls{});
}

} // namespace

// A thread of its own (an image read ahead) reads through the file layer,
// which polls: the message pump stays with the thread that made the service.
TEST_F(KeepAliveManagerTest, APollFromAnotherThreadRunsNothing)
{
    keepAlive().registerFunction(&pumpA);
    timer().advance(kDue);
    std::thread([this] { keepAlive().poll(); }).join();
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(pollAfter(0), Calls{"a"});
}
