#include "Core/LogManager.h"

#include "Corvane/CorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace {

using Tovra::Core::LogManager;
using Tovra::Core::LogSuspendScope;

class RecordingObserver : public LogManager::LogManagerObserver {
public:
    void onLogManagerCreated(LogManager& manager) override
    {
        seen = &manager;
        manager.addClassLog("Observed", &out, true);
    }
    LogManager* seen = nullptr;
    std::ostringstream out;
};

TEST(LogManagerTest, TheLatestObserverSetsUpEachNewManager)
{
    RecordingObserver first;
    {
        RecordingObserver second;
        EXPECT_EQ(LogManager::getObserver(), &second);
        LogManager log;
        EXPECT_EQ(second.seen, &log);
        EXPECT_EQ(first.seen, nullptr);
        ASSERT_EQ(log.getEntries().size(), 1u);
    }
    EXPECT_EQ(LogManager::getObserver(), nullptr);
    LogManager alone;
    EXPECT_TRUE(alone.getEntries().empty());
}

TEST(LogManagerTest, FirstMatchingPrefixAtAWantedLevel)
{
    LogManager log;
    EXPECT_EQ(log.getLevel(), 1);
    std::ostringstream disk, diskManager, all;
    log.addClassLog("Disk", &disk, false);
    log.addClassLog("DiskManager", &diskManager, true);
    log.addClassLog("Disk", &all, true); // taken: ignored
    ASSERT_EQ(log.getEntries().size(), 2u);

    struct Case {
        int level;
        const char* className;
        int asked;
        std::ostream* expected;
    };
    const Case cases[] = {
        {1, "DiskManagerNt", 1, &disk},
        {1, "Dis", 1, nullptr},
        {1, "DiskManagerN", 1, &disk},
        {1, "disk", 1, nullptr},
        {1, "Disk", 2, nullptr},
        {2, "Disk", 2, &disk},
        {2, "Disk", 3, nullptr},
        {0, "Disk", 1, nullptr},
    };
    for (const Case& c : cases) {
        log.setLevel(c.level);
        bool flush = true;
        EXPECT_EQ(log.getLogStream(c.className, c.asked, flush), c.expected) << c.className << " " << c.level;
        if (c.expected == &disk) {
            EXPECT_FALSE(flush);
        }
    }

    log.addClassLog("", &all, false);
    log.setLevel(3);
    bool flush = false;
    EXPECT_EQ(log.getLogStream("Fat", 3, flush), &all);
}

TEST(LogManagerTest, LevelFourSendsEveryClassToStandardOutput)
{
    LogManager log;
    log.setLevel(LogManager::kLevelAll);
    bool flush = false;
    EXPECT_EQ(log.getLogStream("Anything", 3, flush), &std::cout);
    EXPECT_TRUE(flush);
}

TEST(LogManagerTest, NothingIsHandedOutWhileSuspended)
{
    LogManager log;
    std::ostringstream out;
    log.addClassLog("", &out, false);
    bool flush = false;
    {
        LogSuspendScope outer(&log);
        {
            LogSuspendScope inner(&log);
            EXPECT_EQ(log.getLogStream("A", 1, flush), nullptr);
        }
        log.setLevel(LogManager::kLevelAll);
        EXPECT_EQ(log.getLogStream("A", 1, flush), nullptr);
    }
    EXPECT_NE(log.getLogStream("A", 1, flush), nullptr);
}

TEST(LogManagerTest, PrefixLongerThanTheClassNameDoesNotMatch)
{
    LogManager log;
    std::ostringstream out;
    log.addClassLog("DiskManagerNtX", &out, false);
    bool flush = false;
    EXPECT_EQ(log.getLogStream("DiskManagerNt", 1, flush), nullptr);
    EXPECT_EQ(log.getLogStream("DiskManagerNtXY", 1, flush), &out);
}

TEST(LogManagerTest, SectionsCollectTheirClassesAndPrintInOrder)
{
    LogManager log;
    std::ostringstream classLog;
    log.addEnvironmentSection("Environment Variables");
    log.addClassLog("Fat", &classLog, true);
    log.addEnvironmentSection("MP Master Negotiation...");
    log.addEnvironmentSection("Empty");
    // Taken prefixes, of either kind, change nothing.
    log.addClassLog("Environment Variables", &classLog, true);
    log.addEnvironmentSection("Fat");
    log.addEnvironmentSection("Empty");
    ASSERT_EQ(log.getEntries().size(), 4u);
    EXPECT_EQ(log.getEntries()[0].kind, LogManager::kEnvironmentSection);
    EXPECT_EQ(log.getEntries()[1].kind, LogManager::kClassLog);

    bool flush = true;
    std::ostream* environment = log.getLogStream("Environment Variables", 1, flush);
    ASSERT_NE(environment, nullptr);
    EXPECT_NE(environment, &classLog);
    EXPECT_FALSE(flush);
    *environment << "PATH=/bin\nHOME=/root\n";
    std::ostream* negotiation = log.getLogStream("MP Master Negotiation...", 1, flush);
    ASSERT_NE(negotiation, nullptr);
    *negotiation << "offer 1\n";
    *log.getLogStream("FatVolume", 1, flush) << "not in the environment log";

    std::ostringstream out;
    EXPECT_EQ(&log.writeEnvironmentLog(out), &out);
    EXPECT_EQ(out.str(), "Environment Variables\n" + std::string(21, '=') + "\n\nPATH=/bin\nHOME=/root\n\n\n"
                             "MP Master Negotiation...\n" + std::string(24, '=') + "\n\noffer 1\n\n\n"
                             "Empty\n=====\n\n\n\n");
}

TEST(LogManagerTest, ListedAsEnvironmentLogProducerWhileItLives)
{
    std::string before;
    {
        std::ostringstream out;
        Tovra::Core::writeEnvironmentLogs(out);
        before = out.str();
    }
    {
        LogManager log;
        EXPECT_EQ(log.getPriority(), 100u);
        EXPECT_STREQ(log.getName(), "LogManager");
        log.addEnvironmentSection("Section");
        std::ostringstream out;
        Tovra::Core::writeEnvironmentLogs(out);
        EXPECT_NE(out.str().find("Section\n=======\n"), std::string::npos) << out.str();
    }
    std::ostringstream out;
    Tovra::Core::writeEnvironmentLogs(out);
    EXPECT_EQ(out.str(), before);
}

TEST(LogManagerTest, SuspendScopeFindsTheRegisteredManager)
{
    CorvaneTest::RecordingAbortServer abortServer;
    Corvane::CorvaneMgr manager(false);
    {
        LogSuspendScope none(Corvane::CorvaneMgr::getStaticHandle().get<LogManager>());
        ASSERT_EQ(abortServer.failures().size(), 1u);
        EXPECT_EQ(abortServer.failures()[0].expression, "false");
    }

    auto* log = new LogManager;
    ASSERT_TRUE(manager.addObject(log, false));
    EXPECT_EQ(manager.getObjectByName("LogManager"), log);
    std::ostringstream out;
    log->addClassLog("", &out, false);
    bool flush = false;
    {
        LogSuspendScope suspend(Corvane::CorvaneMgr::getStaticHandle().get<LogManager>());
        EXPECT_EQ(log->getLogStream("A", 1, flush), nullptr);
    }
    EXPECT_EQ(log->getLogStream("A", 1, flush), &out);
    EXPECT_EQ(abortServer.failures().size(), 1u);
}

} // namespace
