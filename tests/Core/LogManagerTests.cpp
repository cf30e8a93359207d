#include "Core/LogManager.h"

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

} // namespace
