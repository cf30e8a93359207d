#include "EndOfRunFixture.h"

#include "Core/Exception.h"
#include "Corvane/AtExitManager.h"
#include "tovra/src/core/startup/CloneEngine/TovraClonerImpl.h"
#include "tovra/src/core/startup/EndOfRun/ProcessHandlers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <sstream>
#include <string>

namespace Tovra {
namespace {

using Testing::EndOfRunFixture;
using Testing::readFile;

// The clone engine of a test: says when it is reset, and may fault again.
class FakeCloner : public TovraClonerImpl {
public:
    explicit FakeCloner(bool faultAgain)
        : TovraClonerImpl(Corvane::CorvaneMgr::getStaticHandle(), nullptr), faultAgain_(faultAgain)
    {
    }
    void resetClonePoints(bool abort) override
    {
        std::fprintf(stderr, "reset abort=%d\n", abort ? 1 : 0);
        if (faultAgain_)
            AbortOnFault(99, "fault inside the reset");
    }

private:
    bool faultAgain_;
};

class FakeUi : public OldTovraUI {
public:
    void showStatusMessage(const char* text) override { std::printf("%s\n", text); }
};

// Set inside the death tests' children only.
bool gReportCleanup = false;

void reportCleanup()
{
    if (gReportCleanup)
        std::fprintf(stderr, "cleanup screens=%s\n", legacyScreenState().screensOpen ? "open" : "closed");
}

// Writes what the full report describes to the standard error.
void describeToStderr(std::ostream& out, std::uint16_t, const char*)
{
    std::ostringstream text;
    if (currentException != nullptr)
        currentException->describe(text);
    std::fprintf(stderr, "described: %s", text.str().c_str());
    out << "report";
}

class EmergencyPathTest : public EndOfRunFixture {
protected:
    void SetUp() override
    {
        EndOfRunFixture::SetUp();
        batchMode();
    }

    // The services the emergency steps act on.
    void addEngineServices(bool faultAgain)
    {
        ASSERT_TRUE(manager().addObject(new FakeCloner(faultAgain), false));
        ASSERT_TRUE(manager().addObject(new FakeUi(), false));
        auto* exits = new Core::AtExitManager(false);
        ASSERT_TRUE(manager().addObject(exits, true));
        exits->registerCriticalFunction(&reportCleanup);
        openScreens();
    }
};

using EmergencyPathDeathTest = EmergencyPathTest;

TEST_F(EmergencyPathDeathTest, AFaultIsReportedAsAnInternalErrorAndEndsTheProcessWithCode1)
{
    EXPECT_EXIT(
        {
            consoleToStderr();
            AbortOnFault(36000, "A signal or windows exception occurred");
        },
        ::testing::ExitedWithCode(1), "\nABORT: 36000, A signal or windows exception occurred\n");
}

TEST_F(EmergencyPathDeathTest, EveryStepRunsOnceInOrderAndAFaultInsideAStepGoesOnWithTheNext)
{
    addEngineServices(true);
    EXPECT_EXIT(
        {
            consoleToStderr();
            gReportCleanup = true;
            AbortOnFault(36000, "A signal or windows exception occurred");
        },
        ::testing::ExitedWithCode(1),
        "^\nABORT: 36000, A signal or windows exception occurred\n.*reset abort=1\ncleanup screens=closed\n$");
}

TEST_F(EmergencyPathDeathTest, TheAbortServerHandsAFaultToTheEmergencyPathDescribingIt)
{
    gErrorReportHooks().writeFullReport = &describeToStderr;
    EXPECT_EXIT(
        {
            consoleToStderr();
            const Core::XRuntimeGeneric fault(TOVRA_HERE, std::make_shared<Core::ErrorString>("page fault"));
            getAbortServerTovra()->abortFault(fault);
        },
        ::testing::ExitedWithCode(1), "described: A runtime error occurred\npage fault\n.*ABORT: 36000, ");
}

TEST_F(EmergencyPathDeathTest, QuietAbortExitNeverEndsWithCode0AndLeavesADebugLogLine)
{
    const std::string log = folder().file("tovralog.txt");
    legacyRunFlags().debug[5].given = true;
    legacyRunFlags().debug[5].text = log;
    addEngineServices(false);
    EXPECT_EXIT(
        {
            consoleToStderr();
            quietAbortExit(0, "TCP/IP Connection Closed");
        },
        ::testing::ExitedWithCode(1), "^reset abort=1\n$");
    EXPECT_EQ(readFile(log), "quietAbortExit: TCP/IP Connection Closed, exit code 1\n");

    EXPECT_EXIT(quietAbortExit(3, "TCP/IP Connection Closed"), ::testing::ExitedWithCode(3), "");
}

// Process-wide handlers ---------------------------------------------------

void throwEscaped()
{
    throw std::runtime_error("escaped");
}
void (*volatile gThrowEscaped)() = &throwEscaped;

void throwsThroughNoexcept() noexcept
{
    gThrowEscaped();
}

class HandlerTest : public EndOfRunFixture {};
using HandlerDeathTest = HandlerTest;

TEST_F(HandlerDeathTest, TerminateReportsAnXTerminateThroughTheAbortPathAndEndsTheProcess)
{
    batchMode();
    gErrorReportHooks().writeFullReport = &describeToStderr;
    const char* const expected =
        "described: Program was unexpectedly terminated\n.*\nABORT: 36000, A GeneralException occurred\n";
    EXPECT_EXIT(
        {
            consoleToStderr();
            Core::installTerminateHandler();
            std::terminate();
        },
        ::testing::ExitedWithCode(1), expected);
    EXPECT_EXIT(
        {
            consoleToStderr();
            Core::installTerminateHandler();
            throwsThroughNoexcept();
        },
        ::testing::ExitedWithCode(1), expected);
}

TEST_F(HandlerDeathTest, TheUnexpectedHandlerReportsAnXBadExceptionAndEndsTheProcess)
{
    batchMode();
    gErrorReportHooks().writeFullReport = &describeToStderr;
    EXPECT_EXIT(
        {
            consoleToStderr();
            Core::installUnexpectedHandler();
            Core::UnexpectedHandlerThrowBad::ourHandler();
        },
        ::testing::ExitedWithCode(1),
        "described: An unexpected exception was thrown\n.*\nABORT: 36000, A GeneralException occurred\n");
}

TEST_F(HandlerTest, TheExitManagerPutsThePreviousTerminateHandlerBack)
{
    Core::AtExitManager exits(false);
    const std::terminate_handler previous = std::get_terminate();
    Core::installTerminateHandler();
    Core::installTerminateHandler();
    EXPECT_EQ(std::get_terminate(), &Core::TerminateHandlerAbort::ourHandler);
    exits.runAll();
    EXPECT_EQ(std::get_terminate(), previous);
}

#if !defined(__SANITIZE_ADDRESS__)
void* allocateTooMuch()
{
    return ::operator new(static_cast<std::size_t>(-1) / 4);
}
#endif

TEST_F(HandlerTest, OutOfMemoryRaisesTheMemoryExceptionUntilTheExitManagerRemovesTheHandler)
{
    Core::AtExitManager exits(false);
    const std::new_handler previous = std::get_new_handler();
    Core::NewHandler* handler = Core::installNewHandler();
    EXPECT_EQ(Core::installNewHandler(), handler);
    ASSERT_EQ(std::get_new_handler(), &Core::NewHandlerThrow::handler);

    try {
        std::get_new_handler()();
        ADD_FAILURE() << "the handler returned";
    } catch (const std::bad_alloc& failure) {
        const auto* memory = dynamic_cast<const Core::XMemoryException*>(&failure);
        ASSERT_NE(memory, nullptr);
        std::ostringstream described;
        memory->describe(described);
        EXPECT_EQ(described.str().rfind("A memory allocation failed\nGenerated at ", 0), 0u) << described.str();
        std::ostringstream payload;
        Core::writeGenericError(payload, memory->getError());
        EXPECT_EQ(payload.str(), "Out of memory\n");
    }
#if !defined(__SANITIZE_ADDRESS__)
    // A real allocation failure goes through the handler.
    EXPECT_THROW(allocateTooMuch(), Core::XMemoryException);
#endif

    exits.runAll();
    EXPECT_EQ(std::get_new_handler(), previous);
    EXPECT_EQ(Core::outOfMemoryPayload(), nullptr);
#if !defined(__SANITIZE_ADDRESS__)
    try {
        allocateTooMuch();
        ADD_FAILURE() << "the allocation succeeded";
    } catch (const std::bad_alloc& failure) {
        EXPECT_EQ(dynamic_cast<const Core::XMemoryException*>(&failure), nullptr);
    }
#endif
}

} // namespace
} // namespace Tovra
