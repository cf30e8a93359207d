#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/TraceLastXCalls.h"

#include "Core/AbortServer.h"
#include "Core/Exception.h"
#include "Corvane/CorvaneMgr.h"
#include "Hal/Timer/Timer.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Tovra::Core::TraceStack;

// A timer whose tick the test sets.
class ManualTimer : public Tovra::Hal::Timer {
public:
    explicit ManualTimer(std::uint32_t* tick) : tick_(tick) {}
    std::uint32_t now() override { return *tick_; }
    std::uint32_t ticksPerMillisecond() override { return 1; }
    std::uint32_t granularity() override { return 1; }
    std::uint32_t difference(std::uint32_t later, std::uint32_t earlier) override { return later - earlier; }

private:
    std::uint32_t* tick_;
};

class TraceRingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tovra::legacyRunFlags() = Tovra::LegacyRunFlags{};
        manager_ = std::make_unique<Corvane::CorvaneMgr>(false);
        ASSERT_TRUE(manager_->addObject(new ManualTimer(&tick_), false));
    }
    void TearDown() override
    {
        manager_.reset();
        Tovra::legacyRunFlags() = Tovra::LegacyRunFlags{};
    }

    // One entry and its leave per call, ticks counting from 1.
    void enterAndLeave(TraceStack& stack, const char* methodName)
    {
        ++tick_;
        stack.push("Class", methodName);
        ++tick_;
        stack.pop();
    }
    // A single event: an entry (the stack keeps it open).
    void enter(TraceStack& stack, const char* className, const char* methodName)
    {
        ++tick_;
        stack.push(className, methodName);
    }

    static std::vector<std::uint32_t> timesOldestFirst(const TraceLastXCalls& ring)
    {
        std::vector<std::uint32_t> times;
        std::size_t index = 0;
        if (ring.first(index)) {
            do {
                times.push_back(ring.getRecord(index).time);
            } while (ring.next(index));
        }
        return times;
    }

    std::uint32_t tick_ = 0;
    TraceStack stack_{"test"};

private:
    std::unique_ptr<Corvane::CorvaneMgr> manager_;
};

TEST_F(TraceRingTest, NewRingIsEmpty)
{
    TraceLastXCalls ring(4 * TraceLastXCalls::kRecordSize, stack_);
    std::size_t index = 99;
    EXPECT_FALSE(ring.first(index));
    EXPECT_FALSE(ring.startOfLast(index, 1));
    EXPECT_FALSE(ring.firstSince(index, 0));
    EXPECT_EQ(index, 99u);
    EXPECT_EQ(ring.getSlotCount(), 4u);
}

TEST_F(TraceRingTest, KeepsTheNewestRecordsOnceItWraps)
{
    TraceLastXCalls ring(4 * TraceLastXCalls::kRecordSize, stack_);
    for (const char* name : {"a", "b", "c", "d", "e"})
        enter(stack_, "Class", name);

    std::size_t index = 0;
    ASSERT_TRUE(ring.first(index));
    EXPECT_EQ(index, 2u) << "the third event's slot";
    EXPECT_STREQ(ring.getRecord(index).methodName, "c");
    EXPECT_EQ(timesOldestFirst(ring), (std::vector<std::uint32_t>{3, 4, 5}));

    // Many more calls than the ring holds: still the newest three, in order.
    for (int n = 0; n < 50; ++n)
        enterAndLeave(stack_, "loop");
    EXPECT_EQ(timesOldestFirst(ring), (std::vector<std::uint32_t>{103, 104, 105}));
}

TEST_F(TraceRingTest, EntryAndLeaveShareTheDepthAndPrintOneLineEach)
{
    TraceLastXCalls ring(16 * TraceLastXCalls::kRecordSize, stack_);
    tick_ = 4999;
    stack_.push("Outer", "run");
    stack_.push(nullptr, "helper");
    stack_.push("Inner", "step");
    enter(stack_, "MemoryBitmap", "setBitRange");
    stack_.pop();
    stack_.pop();
    stack_.pop();

    std::ostringstream dump;
    std::size_t index = 0;
    ASSERT_TRUE(ring.first(index));
    do {
        ring.writeRecord(dump, index);
    } while (ring.next(index));
    EXPECT_EQ(dump.str(), ">Outer::run - timestamp: 4999\n"
                          " >helper - timestamp: 4999\n"
                          "  >Inner::step - timestamp: 4999\n"
                          "   >MemoryBitmap::setBitRange - timestamp: 5000\n"
                          "   <MemoryBitmap::setBitRange - timestamp: 5000\n"
                          "  <Inner::step - timestamp: 5000\n"
                          " <helper - timestamp: 5000\n");
    EXPECT_EQ(ring.getRecord(3).depth, ring.getRecord(4).depth);
    EXPECT_TRUE(ring.getRecord(3).isPush);
    EXPECT_FALSE(ring.getRecord(4).isPush);
    EXPECT_EQ(ring.getRecord(1).className, nullptr);
}

TEST_F(TraceRingTest, StartOfLastAndFirstSince)
{
    TraceLastXCalls ring(8 * TraceLastXCalls::kRecordSize, stack_);
    for (const char* name : {"a", "b", "c", "d"})
        enter(stack_, "Class", name); // slots 0-3, ticks 1-4

    struct Case {
        std::size_t count;
        bool found;
        std::size_t slot;
    };
    for (const Case& c : {Case{0, false, 0}, Case{1, true, 3}, Case{3, true, 1}, Case{4, true, 0},
                          Case{5, true, 0}, Case{100, true, 0}}) {
        std::size_t index = 77;
        EXPECT_EQ(ring.startOfLast(index, c.count), c.found) << c.count;
        if (c.found) {
            EXPECT_EQ(index, c.slot) << c.count;
        }
    }

    std::size_t index = 0;
    EXPECT_TRUE(ring.firstSince(index, 0));
    EXPECT_EQ(index, 0u);
    EXPECT_TRUE(ring.firstSince(index, 3));
    EXPECT_EQ(index, 2u);
    EXPECT_FALSE(ring.firstSince(index, 5));

    // Wrapped: 7 records held in slots 3..7, 0, 1 (ticks 4..10).
    for (const char* name : {"e", "f", "g", "h", "i", "j"})
        enter(stack_, "Class", name);
    ASSERT_TRUE(ring.startOfLast(index, 2));
    EXPECT_EQ(index, 0u);
    ASSERT_TRUE(ring.startOfLast(index, 7));
    EXPECT_EQ(index, 3u);
    ASSERT_TRUE(ring.startOfLast(index, 8));
    EXPECT_EQ(index, 3u);
    ASSERT_TRUE(ring.firstSince(index, 9));
    EXPECT_EQ(index, 0u);
}

TEST_F(TraceRingTest, BlockedStackAddsNothing)
{
    TraceLastXCalls ring(4 * TraceLastXCalls::kRecordSize, stack_);
    {
        Tovra::Core::TraceActionBlock block(stack_);
        enterAndLeave(stack_, "quiet");
    }
    std::size_t index = 0;
    EXPECT_FALSE(ring.first(index));
}

TEST_F(TraceRingTest, FirstRingIsTheProcessRingUntilItGoes)
{
    ASSERT_EQ(TraceLastXCalls::getInstance(), nullptr);
    auto first = std::make_unique<TraceLastXCalls>(TraceLastXCalls::kDefaultSizeInBytes, stack_);
    EXPECT_EQ(TraceLastXCalls::getInstance(), first.get());
    EXPECT_EQ(first->getSlotCount(), 512u);
    {
        TraceLastXCalls second(TraceLastXCalls::kDefaultSizeInBytes, stack_);
        EXPECT_EQ(TraceLastXCalls::getInstance(), first.get());
        first.reset();
        EXPECT_EQ(TraceLastXCalls::getInstance(), nullptr);
        enterAndLeave(stack_, "stillRecorded");
        std::size_t index = 0;
        EXPECT_TRUE(second.first(index));
    }
    EXPECT_EQ(TraceLastXCalls::getInstance(), nullptr);
}

TEST_F(TraceRingTest, SizeComesFromTheDebugSwitch)
{
    struct Case {
        bool given;
        long number;
        std::size_t bytes;
    };
    for (const Case& c : {Case{false, 0, 20480}, Case{true, 0, 20480}, Case{true, 1, 1024}, Case{true, 64, 65536},
                          Case{true, -3, 20480}}) {
        Tovra::legacyRunFlags().debug[4] = Tovra::DebugSwitchValue{c.given, c.number, ""};
        EXPECT_EQ(Tovra::traceRingSizeFromSwitch(), c.bytes) << c.number;
    }
    // Sizes too small for a ring still give two slots (one record).
    TraceLastXCalls tiny(0, stack_);
    EXPECT_EQ(tiny.getSlotCount(), 2u);
    enterAndLeave(stack_, "x");
    EXPECT_EQ(timesOldestFirst(tiny), (std::vector<std::uint32_t>{2}));
}

// The program's abort server throws on an assertion: the ring must not cause
// one while the Timer is not registered yet (or any more).
class ThrowingAbortServer : public Tovra::Core::AbortServer {
public:
    ThrowingAbortServer() : previous_(Tovra::Core::setAbortServer(this)) {}
    ~ThrowingAbortServer() override { Tovra::Core::setAbortServer(previous_); }
    bool abortGeneralException(const Tovra::Core::GeneralException&, bool) override
    {
        ++assertions;
        throw std::runtime_error("assertion");
    }
    std::ostream& getOutputStream() override { return out_; }
    int assertions = 0;

private:
    Tovra::Core::AbortServer* previous_;
    std::ostringstream out_;
};

TEST(TraceRingWithoutTimerTest, RecordsTickZeroUntilTheTimerIsRegisteredAndItsTicksFromThen)
{
    Corvane::CorvaneMgr manager(false);
    ThrowingAbortServer server;
    TraceStack stack("test");
    TraceLastXCalls ring(8 * TraceLastXCalls::kRecordSize, stack);
    stack.push("Class", "before");
    stack.pop();

    std::uint32_t tick = 7000;
    auto* timer = new ManualTimer(&tick);
    ASSERT_TRUE(manager.addObject(timer, false));
    stack.push("Class", "with");
    ASSERT_TRUE(manager.removeObject(timer));
    delete timer;
    stack.pop();

    EXPECT_EQ(server.assertions, 0);
    std::vector<std::uint32_t> times;
    std::size_t index = 0;
    ASSERT_TRUE(ring.first(index));
    do
        times.push_back(ring.getRecord(index).time);
    while (ring.next(index));
    EXPECT_EQ(times, (std::vector<std::uint32_t>{0, 0, 7000, 0}));
}

} // namespace
