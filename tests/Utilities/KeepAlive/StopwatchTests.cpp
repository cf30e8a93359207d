#include "FakeTimer.h"

#include "Core/AbortServer.h"
#include "Core/Assert.h"
#include "Utilities/KeepAlive/Stopwatch.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using KeepAliveTest::TimerFixture;
using Tovra::Utilities::Stopwatch;

using StopwatchTest = TimerFixture;

TEST_F(StopwatchTest, HasElapsedAddsOneGranularityStep)
{
    struct Case {
        std::uint32_t elapsed;
        std::uint32_t asked;
        bool expected;
    };
    const Case cases[] = {
        {116, 100, false}, {117, 100, true}, {0, 0, false}, {16, 0, false}, {17, 0, true},
        // A limit near 2^32 does not wrap round to a short one.
        {17, 0xFFFFFFFFu, false}, {0xFFFFFFFFu, 0xFFFFFFF0u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "elapsed " << c.elapsed << ", asked " << c.asked);
        timer().set(5000);
        Stopwatch watch;
        timer().advance(c.elapsed);
        EXPECT_EQ(watch.elapsed(), c.elapsed);
        EXPECT_EQ(watch.hasElapsed(c.asked), c.expected);
    }
}

TEST_F(StopwatchTest, MeasuresAcrossTheTickWrap)
{
    timer().set(0xFFFFFFF0u);
    Stopwatch watch;
    timer().set(0x00000010u);
    EXPECT_EQ(watch.elapsed(), 32u);
    EXPECT_TRUE(watch.hasElapsed(15));
    EXPECT_FALSE(watch.hasElapsed(16));
}

TEST_F(StopwatchTest, RestartStartsAtTheCurrentTick)
{
    timer().set(100);
    Stopwatch watch;
    timer().set(2100);
    EXPECT_EQ(watch.restart(), 2100u);
    EXPECT_EQ(watch.elapsed(), 0u);
    timer().advance(40);
    EXPECT_EQ(watch.elapsed(), 40u);
}

TEST(StopwatchTimerless, FailsTheLookupAssertionAndThrows)
{
    class RecordingAbortServer : public Tovra::Core::AbortServer {
    public:
        RecordingAbortServer() : previous_(Tovra::Core::setAbortServer(this)) {}
        ~RecordingAbortServer() override { Tovra::Core::setAbortServer(previous_); }
        bool abortGeneralException(const Tovra::Core::GeneralException& e, bool) override
        {
            const auto* failure = dynamic_cast<const Tovra::Core::XAssert*>(&e);
            expressions.push_back(failure != nullptr ? failure->getExpression() : "?");
            return true;
        }
        std::ostream& getOutputStream() override { return out_; }

        std::vector<std::string> expressions;

    private:
        Tovra::Core::AbortServer* previous_;
        std::ostringstream out_;
    };

    RecordingAbortServer abortServer;
    Corvane::CorvaneMgr manager(false);
    try {
        Stopwatch watch;
        FAIL() << "a stopwatch was built without a Timer";
    } catch (const Tovra::Core::XAssert& e) {
        EXPECT_STREQ(e.getExpression(), "false");
    }
    EXPECT_EQ(abortServer.expressions, std::vector<std::string>{"false"});
}

} // namespace
