#include "Utilities/Streams/LogManagerCommandLineProcessor.h"

#include "Core/OFileStream.h"
#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/ResourceTestSupport.h"
#include "Utilities/Streams/CommitStream.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Tovra::Core::LogManager;
using Tovra::Utilities::ConfigurationServer;
using Tovra::Utilities::LogManagerCommandLineProcessor;
using ResourceTest::readText;
using ResourceTest::TempDir;
using ResourceTest::writeText;

using Switches = std::vector<std::pair<std::string, std::string>>;

// A live service manager whose settings store has been given the switches,
// and a processor that sets up the log manager made afterwards.
class LogStartupTest : public ::testing::Test {
protected:
    void apply(const Switches& switches)
    {
        settings_ = new ConfigurationServer;
        manager_.addObject(settings_, false);
        for (const auto& [name, value] : switches)
            ASSERT_EQ(settings_->handleArgument(name, value), ConfigurationServer::kArgumentApplied) << name;
    }

    std::ostream* streamFor(LogManager& log, const char* className, int level = 1)
    {
        bool flush = false;
        return log.getLogStream(className, level, flush);
    }

    Corvane::CorvaneMgr manager_{false};
    ConfigurationServer* settings_ = nullptr;
    LogManagerCommandLineProcessor processor_;
    TempDir dir_;
};

TEST_F(LogStartupTest, TheProgramHasOneProcessorAndTheLatestIsTheObserver)
{
    EXPECT_NE(&LogManagerCommandLineProcessor::instance(), &processor_);
    EXPECT_EQ(LogManager::getObserver(), &processor_);
}

TEST_F(LogStartupTest, WithoutSwitchesNothingIsLoggedToTheConsole)
{
    apply({});
    LogManager log;
    EXPECT_EQ(log.getLevel(), 1);
    EXPECT_TRUE(log.getEntries().empty());
    EXPECT_EQ(streamFor(log, "Ntfs"), nullptr);
    EXPECT_FALSE(processor_.getCommitStream());
    ASSERT_TRUE(processor_.getFileStream());
    EXPECT_EQ(processor_.getFileStream()->rdbuf(), std::cout.rdbuf());
}

TEST(LogStartupLevelTest, TheFirstLevelSwitchInTerseMediumVerboseOrderWins)
{
    struct Case {
        Switches switches;
        int level;
    };
    const Case cases[] = {
        {{{"CLASSLOGVERBOSE", ""}}, 3},
        {{{"CLASSLOGVERBOSE", ""}, {"CLASSLOGTERSE", ""}}, 1},
        {{{"CLASSLOGVERBOSE", ""}, {"CLASSLOGMEDIUM", ""}}, 2},
        {{{"CLASSLOGMEDIUM", ""}, {"CLASSLOGTERSE", ""}}, 1},
    };
    for (const Case& c : cases) {
        Corvane::CorvaneMgr manager(false);
        auto* settings = new ConfigurationServer;
        ASSERT_TRUE(manager.addObject(settings, false));
        for (const auto& [name, value] : c.switches)
            settings->handleArgument(name, value);
        LogManagerCommandLineProcessor processor;
        LogManager log;
        EXPECT_EQ(log.getLevel(), c.level) << c.switches.size() << " switches, first " << c.switches[0].first;
    }
}

TEST_F(LogStartupTest, EachClassLogSwitchAddsASectionOnTheOneStream)
{
    const std::string path = dir_.file("class.log");
    writeText(path, "old contents\n");
    apply({{"CLASSLOG", "Ntfs"}, {"CLASSLOG", ""}, {"CLASSLOG", "Disk"}, {"CLASSLOGFILE", path}});
    LogManager log;
    ASSERT_EQ(log.getEntries().size(), 2u);
    EXPECT_EQ(log.getEntries()[0].prefix, "Ntfs");
    EXPECT_EQ(log.getEntries()[1].prefix, "Disk");
    EXPECT_EQ(log.getEntries()[0].stream, log.getEntries()[1].stream);
    EXPECT_FALSE(log.getEntries()[0].flush);
    EXPECT_EQ(streamFor(log, "Fat"), nullptr);

    // The named file was emptied at start and takes every line on one stream.
    EXPECT_EQ(readText(path), "");
    std::ostream* ntfs = streamFor(log, "NtfsVolume");
    std::ostream* disk = streamFor(log, "DiskManager");
    ASSERT_NE(ntfs, nullptr);
    EXPECT_EQ(ntfs, disk);
    EXPECT_EQ(ntfs, processor_.getFileStream().get());
    *ntfs << "ntfs line\n";
    *disk << "disk line\n";
    ntfs->flush();
    EXPECT_EQ(readText(path), "ntfs line\ndisk line\n");
}

TEST_F(LogStartupTest, CommitWithoutAFileUsesTheConsole)
{
    apply({{"CLASSLOGFILECOMMIT", ""}, {"CLASSLOG", "Ntfs"}});
    LogManager log;
    EXPECT_FALSE(processor_.getCommitStream());
    ASSERT_TRUE(processor_.getFileStream());
    EXPECT_EQ(streamFor(log, "Ntfs"), processor_.getFileStream().get());
    EXPECT_EQ(processor_.getFileStream()->rdbuf(), std::cout.rdbuf());
}

TEST_F(LogStartupTest, CommittedFileHoldsEachLineAsSoonAsItEnds)
{
    const std::string path = dir_.file("commit.log");
    writeText(path, "old contents\n");
    apply({{"CLASSLOGFILE", path}, {"CLASSLOGFILECOMMIT", ""}, {"CLASSLOG", "Disk"}});
    LogManager log;
    EXPECT_EQ(readText(path), "");
    ASSERT_TRUE(processor_.getCommitStream());
    EXPECT_FALSE(processor_.getFileStream());
    std::ostream* disk = streamFor(log, "DiskDrive");
    ASSERT_EQ(disk, processor_.getCommitStream().get());
    *disk << "first\n";
    EXPECT_EQ(readText(path), "first\n");
    *disk << "second\n";
    EXPECT_EQ(readText(path), "first\nsecond\n");
}

} // namespace
