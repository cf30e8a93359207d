#include "Core/AbortServer.h"

#include "Core/EnvironmentLogProducer.h"
#include "Core/Exception.h"
#include "Core/Minidump.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Tovra::Core;

namespace {

using Events = std::vector<std::string>;
Events* g_events = nullptr;

void record(const std::string& event)
{
    if (g_events)
        g_events->push_back(event);
}

void recordingMinidump(EXCEPTION_POINTERS* pointers, bool full)
{
    record(std::string("minidump") + (pointers ? " pointers" : "") + (full ? " full" : ""));
}

void recordingCleanup()
{
    record("cleanup");
}

// Records its hooks; exitProcess answers as configured instead of exiting.
class TestAbortServer : public AbortServer {
public:
    std::ostream& getOutputStream() override { return out; }
    void beforeExit() override { record("beforeExit"); }
    bool exitProcess(int code, bool critical) override
    {
        record("exitProcess " + std::to_string(code) + (critical ? " critical" : ""));
        return exitAnswer;
    }
    std::ostringstream out;
    bool exitAnswer = true;
};

class TestReporter : public AbortServerReporter {
public:
    TestReporter(std::string name, bool claims = false, bool finishAnswer = true)
        : name_(std::move(name)), claims_(claims), finishAnswer_(finishAnswer)
    {
    }
    void writeReport(std::ostream& out) override
    {
        record(name_ + " report");
        out << "[" << name_ << "]";
    }
    bool handleGeneralException(const GeneralException&) override { return claim("general"); }
    bool handleStdException(const std::exception& e) override { return claim(std::string("std ") + e.what()); }
    bool handleUnknown() override { return claim("unknown"); }
    bool finish(bool critical) override
    {
        record(name_ + " finish" + (critical ? " critical" : ""));
        return finishAnswer_;
    }

private:
    bool claim(const std::string& what)
    {
        record(name_ + " claim " + what);
        return claims_;
    }
    std::string name_;
    bool claims_;
    bool finishAnswer_;
};

class EnvironmentSection : public EnvironmentLogProducer {
public:
    EnvironmentSection() : EnvironmentLogProducer(1) {}
    std::ostream& writeEnvironmentLog(std::ostream& out) override { return out << "<environment>"; }
};

class AbortServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_events = &events;
        previousServer = setAbortServer(&server);
        previousWriter = setProcessMinidumpWriter(&recordingMinidump);
        previousCleanup = setCriticalCleanupFunction(&recordingCleanup);
    }
    void TearDown() override
    {
        setCriticalCleanupFunction(previousCleanup);
        setProcessMinidumpWriter(previousWriter);
        setAbortServer(previousServer);
        g_events = nullptr;
    }

    Events events;
    TestAbortServer server;
    AbortServer* previousServer = nullptr;
    ProcessMinidumpWriter previousWriter = nullptr;
    CriticalCleanupFunction previousCleanup = nullptr;
};

} // namespace

TEST_F(AbortServerTest, UnknownAbortWithoutReporters)
{
    EnvironmentSection environment;
    EXPECT_TRUE(server.abortUnknown(true));
    EXPECT_EQ(server.out.str(), "Program terminated due to an unknown exception.\n<environment>");
    EXPECT_EQ(events, (Events{"minidump", "cleanup", "beforeExit", "exitProcess 1 critical"}));
    EXPECT_TRUE(server.isExiting());
}

TEST_F(AbortServerTest, NonCriticalAbortSkipsTheCleanup)
{
    std::runtime_error error("broken pipe");
    EXPECT_TRUE(server.abortStdException(error, false));
    EXPECT_EQ(server.out.str(), "broken pipe\n");
    EXPECT_EQ(events, (Events{"minidump", "beforeExit", "exitProcess 1"}));
}

TEST_F(AbortServerTest, LastRegisteredReporterLeadsTheAbort)
{
    TestReporter a("A");
    TestReporter b("B", false, false);
    GeneralException e(SourceLocation("z.cpp", 4));

    EXPECT_FALSE(server.abortGeneralException(e, true));
    EXPECT_EQ(events, (Events{"B report", "A report", "B claim general", "A claim general", "minidump", "cleanup",
                              "beforeExit", "B finish critical"}));
    EXPECT_EQ(server.out.str(), "[B][A]Generated at z.cpp:4\n\n");
    EXPECT_EQ(server.getReporters(), (std::vector<AbortServerReporter*>{&a}));
    EXPECT_FALSE(server.isExiting());

    // The next abort is led by the next reporter.
    events.clear();
    EXPECT_TRUE(server.abortUnknown(false));
    EXPECT_EQ(events, (Events{"A report", "A claim unknown", "minidump", "beforeExit", "A finish"}));
    EXPECT_TRUE(server.getReporters().empty());
}

TEST_F(AbortServerTest, ClaimsStopAtTheFirstReporterThatClaims)
{
    TestReporter a("A", true);
    TestReporter b("B", true);
    TestReporter c("C", false);
    std::logic_error error("bad state");

    server.abortStdException(error, false);
    EXPECT_EQ(events, (Events{"C report", "A report", "B report", "C claim std bad state", "B claim std bad state",
                              "minidump", "beforeExit", "C finish"}));
}

TEST_F(AbortServerTest, ReporterLeavesTheListWhenDestroyed)
{
    TestReporter a("A");
    auto b = std::make_unique<TestReporter>("B");
    TestReporter c("C");
    b.reset();
    EXPECT_EQ(server.getReporters(), (std::vector<AbortServerReporter*>{&a, &c}));
}

TEST_F(AbortServerTest, FinishEndsWithAbortWhenExitDoesNotHappen)
{
    // exitProcess returned false.
    server.exitAnswer = false;
    EXPECT_EXIT(server.abortUnknown(false), ::testing::KilledBySignal(SIGABRT), "");

    // A second finish after the exit has begun.
    server.exitAnswer = true;
    EXPECT_TRUE(server.abortUnknown(false));
    EXPECT_EXIT(server.abortUnknown(false), ::testing::KilledBySignal(SIGABRT), "");
}

namespace {

// Any of these running ends the child with its own code.
void minidumpMustNotRun(EXCEPTION_POINTERS*, bool) { _exit(3); }

class FaultServer : public AbortServer {
public:
    std::ostream& getOutputStream() override { return std::cerr; }
    void beforeExit() override { _exit(4); }
};

class ClaimingReporter : public AbortServerReporter {
public:
    void writeReport(std::ostream& out) override { out << "[claimer report]"; }
    bool handleGeneralException(const GeneralException&) override { _exit(5); }
    bool finish(bool) override { _exit(6); }
};

void cleanupToStderr() { std::cerr << "[cleanup]" << std::endl; }

} // namespace

TEST_F(AbortServerTest, FaultEndsTheProcessWithCodeOne)
{
    FaultServer faultServer;
    setAbortServer(&faultServer);
    ClaimingReporter claimer;
    EnvironmentSection environment;
    setProcessMinidumpWriter(&minidumpMustNotRun);
    setCriticalCleanupFunction(&cleanupToStderr);

    XInternal fault(TOVRA_HERE);
    EXPECT_EXIT(faultServer.abortFault(fault), ::testing::ExitedWithCode(1),
                "\\[claimer report\\]Program terminated due to an unknown exception\\.\n<environment>\\[cleanup\\]");
    setAbortServer(&server);
}

TEST_F(AbortServerTest, BaseExitProcessUsesTheRuntimeExit)
{
    EXPECT_EXIT(server.AbortServer::exitProcess(7, false), ::testing::ExitedWithCode(7), "");
}

TEST(DefaultAbortServer, WritesToStandardErrorAndExitsWithOne)
{
    AbortServer* previous = setAbortServer(nullptr);
    AbortServer& standard = getAbortServer();
    EXPECT_EQ(&getAbortServer(), &standard);
    EXPECT_EQ(&standard.getOutputStream(), &std::cerr);
    EXPECT_EXIT(standard.abortUnknown(true), ::testing::ExitedWithCode(1),
                "Program terminated due to an unknown exception\\.");
    setAbortServer(previous);
}
