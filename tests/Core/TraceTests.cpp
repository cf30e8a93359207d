#include "Core/Trace.h"

#include "Platform/Windows.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Tovra::Core;

namespace {

std::string entryText(const char* className, const char* methodName)
{
    return className ? std::string(className) + "::" + methodName : std::string(methodName);
}

// Logs every call with the stack's top entry and size at that moment.
class RecordingAction : public TraceAction {
public:
    RecordingAction(TraceStack& stack, std::string name, std::vector<std::string>& log)
        : TraceAction(stack), name_(std::move(name)), log_(log)
    {
    }
    void onPush() noexcept override { record("push"); }
    void onPop() noexcept override { record("pop"); }

private:
    void record(const char* what)
    {
        const char* className;
        const char* methodName;
        getStack().top(className, methodName);
        log_.push_back(name_ + " " + what + " " + entryText(className, methodName) + " @"
                       + std::to_string(getStack().size()));
    }

    std::string name_;
    std::vector<std::string>& log_;
};

using Log = std::vector<std::string>;

} // namespace

TEST(TraceStack, NewStackIsEmptyWithItsTitle)
{
    TraceStack stack("Thread #7 Call Stack");
    EXPECT_EQ(stack.size(), 0u);
    EXPECT_EQ(stack.getTitle(), "Thread #7 Call Stack");
    EXPECT_FALSE(stack.hasActions());
    EXPECT_EQ(stack.getBusyCount(), 0);
}

TEST(TraceStack, PushPopTopAndGet)
{
    TraceStack stack("t");
    stack.push(nullptr, "main");
    stack.push("MemoryBitmap", "clearBitRange");
    ASSERT_EQ(stack.size(), 2u);

    const char* c;
    const char* m;
    stack.top(c, m);
    EXPECT_STREQ(c, "MemoryBitmap");
    EXPECT_STREQ(m, "clearBitRange");
    stack.get(0, c, m);
    EXPECT_EQ(c, nullptr);
    EXPECT_STREQ(m, "main");

    stack.pop();
    stack.top(c, m);
    EXPECT_STREQ(m, "main");
    stack.pop();
    EXPECT_EQ(stack.size(), 0u);
}

TEST(TraceStack, KeepsTheNamePointersItWasGiven)
{
    static const char* const kClassName = "Thing";
    TraceStack stack("t");
    stack.push(kClassName, "run");
    const char* c;
    const char* m;
    stack.top(c, m);
    EXPECT_EQ(c, kClassName);
}

TEST(TraceStack, GrowsBeyondTheReservedEntries)
{
    TraceStack stack("t");
    for (int i = 0; i < 250; ++i)
        stack.push("C", "m");
    EXPECT_EQ(stack.size(), 250u);
    for (int i = 0; i < 250; ++i)
        stack.pop();
    EXPECT_EQ(stack.size(), 0u);
}

TEST(TraceStack, WriteFormats)
{
    struct Case {
        std::vector<std::pair<const char*, const char*>> entries;
        std::string expected;
    };
    const Case cases[] = {
        {{}, "Thread #2816 Call Stack\n\n"},
        {{{nullptr, "main"}}, "Thread #2816 Call Stack\nmain\n\n"},
        {{{nullptr, "main"}, {"MemoryBitmap", "clearBitRange"}},
         "Thread #2816 Call Stack\nMemoryBitmap::clearBitRange\nmain\n\n"},
        {{{"A", "outer"}, {nullptr, "replaceText"}, {"B", "inner"}},
         "Thread #2816 Call Stack\nB::inner\nreplaceText\nA::outer\n\n"},
    };
    for (const Case& c : cases) {
        TraceStack stack("Thread #2816 Call Stack");
        for (const auto& [className, methodName] : c.entries)
            stack.push(className, methodName);
        std::ostringstream out;
        EXPECT_EQ(&stack.write(out), &out);
        EXPECT_EQ(out.str(), c.expected);
    }
}

TEST(TraceStack, CopyIsIndependentOfLaterPushes)
{
    TraceStack stack("t");
    stack.push("A", "a");
    TraceStack copy(stack);
    stack.push("B", "b");
    stack.pop();
    stack.pop();
    EXPECT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy.getTitle(), "t");
}

TEST(TraceAction, PushRunsInRegistrationOrderPopInReverse)
{
    TraceStack stack("t");
    Log log;
    RecordingAction a(stack, "A", log);
    RecordingAction b(stack, "B", log);
    EXPECT_TRUE(stack.hasActions());

    stack.push("C", "m");
    stack.pop();
    EXPECT_EQ(log, (Log{"A push C::m @1", "B push C::m @1", "B pop C::m @1", "A pop C::m @1"}));
    EXPECT_EQ(stack.size(), 0u);
    EXPECT_EQ(stack.getBusyCount(), 0);
}

TEST(TraceAction, PopOnEmptyStackDoesNothing)
{
    TraceStack stack("t");
    Log log;
    RecordingAction a(stack, "A", log);
    stack.pop();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(stack.size(), 0u);
    stack.push(nullptr, "f");
    stack.pop();
    stack.pop();
    EXPECT_EQ(log, (Log{"A push f @1", "A pop f @1"}));
}

TEST(TraceAction, RemovalAndDoubleRegistration)
{
    TraceStack stack("t");
    Log log;
    {
        RecordingAction a(stack, "A", log);
        {
            RecordingAction b(stack, "B", log);
        }
        // B is gone: only A runs.
        stack.push(nullptr, "f");
        stack.pop();
        EXPECT_EQ(log, (Log{"A push f @1", "A pop f @1"}));
        EXPECT_TRUE(stack.hasActions());

        // Registered twice, removed once: gone completely.
        stack.addAction(&a);
        stack.removeAction(&a);
        EXPECT_FALSE(stack.hasActions());
        log.clear();
        stack.push(nullptr, "g");
        stack.pop();
        EXPECT_TRUE(log.empty());
    }
    EXPECT_FALSE(stack.hasActions());
}

TEST(TraceAction, ScopesOpenedByAnActionCallNoAction)
{
    TraceStack& stack = *TraceStack::current();
    const std::size_t before = stack.size();

    class TracingAction : public TraceAction {
    public:
        explicit TracingAction(TraceStack& s) : TraceAction(s) {}
        void onPush() noexcept override
        {
            ++pushes;
            TraceScope inner("Printer", "print");
            innerSize = getStack().size();
        }
        void onPop() noexcept override
        {
            ++pops;
            TraceScope inner(nullptr, "printPop");
        }
        int pushes = 0;
        int pops = 0;
        std::size_t innerSize = 0;
    };

    TracingAction action(stack);
    {
        TraceScope scope("Outer", "run");
        EXPECT_EQ(action.innerSize, before + 2);
    }
    EXPECT_EQ(action.pushes, 1);
    EXPECT_EQ(action.pops, 1);
    EXPECT_EQ(stack.size(), before);
}

TEST(TraceAction, ActionThatRemovesAnotherWhileRunning)
{
    TraceStack stack("t");
    Log log;
    auto victim = std::make_unique<RecordingAction>(stack, "V", log);

    class Remover : public TraceAction {
    public:
        Remover(TraceStack& s, std::unique_ptr<RecordingAction>& v) : TraceAction(s), victim_(v) {}
        void onPush() noexcept override { victim_.reset(); }
        void onPop() noexcept override {}

    private:
        std::unique_ptr<RecordingAction>& victim_;
    };
    Remover remover(stack, victim);
    RecordingAction last(stack, "L", log);

    stack.push(nullptr, "f");
    stack.pop();
    EXPECT_EQ(victim, nullptr);
    EXPECT_EQ(log, (Log{"V push f @1", "L push f @1", "L pop f @1"}));
}

TEST(TraceActionBlock, SilencesActionsWhileStackKeepsRecording)
{
    TraceStack stack("t");
    Log log;
    RecordingAction a(stack, "A", log);
    {
        TraceActionBlock outer(stack);
        {
            TraceActionBlock inner(stack);
            stack.push("C", "m");
            EXPECT_EQ(stack.size(), 1u);
        }
        // Still blocked by the outer block.
        stack.pop();
        EXPECT_EQ(stack.size(), 0u);
        EXPECT_EQ(stack.getBusyCount(), 1);
    }
    EXPECT_TRUE(log.empty());
    stack.push("C", "m");
    stack.pop();
    EXPECT_EQ(log, (Log{"A push C::m @1", "A pop C::m @1"}));
}

TEST(TraceStackCurrent, SameStackPerThreadAndDistinctAcrossThreads)
{
    TraceStack* mine = TraceStack::current();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(TraceStack::current(), mine);
    EXPECT_EQ(mine->getTitle(), "Thread #" + std::to_string(GetCurrentThreadId()) + " Call Stack");

    TraceStack* theirs = nullptr;
    TraceStack* theirsAgain = nullptr;
    std::string expectedTitle;
    std::thread other([&] {
        theirs = TraceStack::current();
        theirsAgain = TraceStack::current();
        expectedTitle = "Thread #" + std::to_string(GetCurrentThreadId()) + " Call Stack";
        TraceScope scope("Worker", "run");
        EXPECT_EQ(theirs->size(), 1u);
    });
    other.join();

    EXPECT_NE(theirs, mine);
    EXPECT_EQ(theirs, theirsAgain);
    EXPECT_EQ(theirs->getTitle(), expectedTitle);
    EXPECT_NE(theirs->getTitle(), mine->getTitle());
    // The thread's stack outlives it and is empty again.
    EXPECT_EQ(theirs->size(), 0u);
}

TEST(TraceStackCurrent, ManyThreadsTracingAtOnce)
{
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    std::vector<TraceStack*> stacks(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&stacks, t] {
            for (int i = 0; i < 1000; ++i) {
                TraceScope outer("Worker", "loop");
                TraceScope inner("step");
            }
            stacks[t] = TraceStack::current();
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(stacks[t]->size(), 0u);
        for (int u = t + 1; u < kThreads; ++u)
            EXPECT_NE(stacks[t], stacks[u]);
    }
}

namespace {

const char* const kTracedClassName = "TracedThing";

void tracedThrower()
{
    TraceScope scope(kTracedClassName, "throwingMethod");
    throw std::runtime_error("out");
}

} // namespace

TEST(TraceScope, ScopesRecordAndCloseOnEveryWayOut)
{
    TraceStack& stack = *TraceStack::current();
    const std::size_t before = stack.size();
    {
        TraceScope method(kTracedClassName, "method");
        EXPECT_EQ(method.getStack(), &stack);
        TraceScope function("freeFunction");
        ASSERT_EQ(stack.size(), before + 2);
        const char* c;
        const char* m;
        stack.top(c, m);
        EXPECT_EQ(c, nullptr);
        EXPECT_STREQ(m, "freeFunction");
        stack.get(before, c, m);
        EXPECT_EQ(c, kTracedClassName);
        EXPECT_STREQ(m, "method");
    }
    EXPECT_EQ(stack.size(), before);

    EXPECT_THROW(tracedThrower(), std::runtime_error);
    EXPECT_EQ(stack.size(), before);
}
