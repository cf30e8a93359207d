#include "RunStateFixture.h"

#include "Hal/Timer/Timer.h"
#include "Utilities/KeepAlive/KeepAliveManager.h"
#include "tovra/src/core/base/MessageIds/RunStateMessageIds.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"

#include <Poco/Exception.h>

#include <csignal>
#include <cstdint>
#include <string>

namespace {

using RunStateTest::RecordingAbortServer;
using RunStateTest::RunStateFixture;
using namespace Tovra;

void expectUserAbort(void (*call)())
{
    try {
        call();
        ADD_FAILURE() << "no user abort was raised";
    } catch (const GError& e) {
        EXPECT_EQ(e.getType(), GError::Declined);
        EXPECT_EQ(static_cast<std::uint32_t>(e.getId()), ERROR_USER_ABORT);
        EXPECT_EQ(e.getText(), "User Abort");
    }
}

// Installs the Control-C handler and puts the previous ones back afterwards.
class UserInterruptTest : public RunStateFixture {
protected:
    void SetUp() override
    {
        RunStateFixture::SetUp();
        ASSERT_EQ(sigaction(SIGINT, nullptr, &previousInterrupt_), 0);
        ASSERT_EQ(sigaction(SIGTERM, nullptr, &previousTerminate_), 0);
        ASSERT_TRUE(installInterruptHandler());
        saved_ = true;
    }
    void TearDown() override
    {
        if (saved_) {
            // Leaves no interrupt behind for the next test.
            settings().setBool("Tovra::FlagQuiet", true);
            userInterrupt();
            sigaction(SIGINT, &previousInterrupt_, nullptr);
            sigaction(SIGTERM, &previousTerminate_, nullptr);
        }
        RunStateFixture::TearDown();
    }

    static void controlC() { ASSERT_EQ(std::raise(SIGINT), 0); }

private:
    struct sigaction previousInterrupt_ {};
    struct sigaction previousTerminate_ {};
    bool saved_ = false;
};

TEST_F(UserInterruptTest, ControlCRaisesAUserAbortAtTheNextCall)
{
    userInterrupt(); // nothing pending
    controlC();
    expectUserAbort(&userInterrupt);
    EXPECT_NO_THROW(userInterrupt());
}

TEST_F(UserInterruptTest, SecondControlCBeforeTheCallHasNoFurtherEffect)
{
    controlC();
    controlC();
    expectUserAbort(&userInterrupt);
    EXPECT_NO_THROW(userInterrupt());
}

TEST_F(UserInterruptTest, HandlerStaysInstalledAfterASignal)
{
    for (int signal : {SIGINT, SIGTERM}) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(testing::Message() << "signal " << signal << " round " << round);
            ASSERT_EQ(std::raise(signal), 0);
            struct sigaction current {};
            ASSERT_EQ(sigaction(signal, nullptr, &current), 0);
            EXPECT_EQ(current.sa_handler, &onInterruptSignal);
            expectUserAbort(&userInterrupt);
        }
    }
}

TEST_F(UserInterruptTest, QuietFlagConsumesTheInterrupt)
{
    settings().setBool("Tovra::FlagQuiet", true);
    controlC();
    EXPECT_NO_THROW(userInterrupt());
    settings().setBool("Tovra::FlagQuiet", false);
    EXPECT_NO_THROW(userInterrupt());
}

TEST_F(UserInterruptTest, MissingSettingsStoreThrowsNullPointer)
{
    RecordingAbortServer abortServer;
    ASSERT_TRUE(manager().removeObject(&settings()));
    Tovra::Utilities::ConfigurationServer* removed = &settings();
    controlC();
    EXPECT_THROW(userInterrupt(), Poco::NullPointerException);
    EXPECT_EQ(abortServer.expressions, std::vector<std::string>{"false"});
    // The interrupt was cleared before the settings were read.
    ASSERT_TRUE(manager().addObject(removed, false));
    EXPECT_NO_THROW(userInterrupt());
}

using AskReallyQuitTest = RunStateFixture;

TEST_F(AskReallyQuitTest, EndsTheRunWithoutAnInterfaceAndOnTheBatchPreset)
{
    for (bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "batch" : "interactive");
        legacyRunFlags().batch = batch;
        expectUserAbort(&askReallyQuit);
    }
}

class StepTimer : public Hal::Timer {
public:
    std::uint32_t now() override { return tick; }
    std::uint32_t ticksPerMillisecond() override { return 1; }
    std::uint32_t granularity() override { return 1; }
    std::uint32_t difference(std::uint32_t later, std::uint32_t earlier) override { return later - earlier; }
    std::uint32_t tick = 0;
};

int gPumpCalls = 0;
void countingPump() { ++gPumpCalls; }

using IdleTickTest = RunStateFixture;

TEST_F(IdleTickTest, WithoutMessagesGivesTheKeepAliveManagerAPoll)
{
    auto* timer = new StepTimer();
    ASSERT_TRUE(manager().addObject(timer, false));
    auto* keepAlive = new Tovra::Utilities::KeepAliveManager(manager());
    ASSERT_TRUE(manager().addObject(keepAlive, false));
    keepAlive->registerFunction(&countingPump);
    gPumpCalls = 0;

    IdleTick();
    EXPECT_EQ(gPumpCalls, 0); // not due yet
    timer->tick = 1002;
    IdleTick();
    EXPECT_EQ(gPumpCalls, 1);
    IdleTick();
    EXPECT_EQ(gPumpCalls, 1);
}

} // namespace
