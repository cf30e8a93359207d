#include "tovra/src/core/LogFilesSupport.h"
#include "tovra/src/rml/TransportLog.h"

#include <gtest/gtest.h>

namespace Tovra {
namespace {

using Testing::readFile;
using Testing::TempFolder;

unsigned long gTick = 0;
unsigned long fixedTick()
{
    return gTick;
}

class TransportLogFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetTransportLog();
        setTransportLogTicks(&fixedTick);
        gTick = 1234;
    }
    void TearDown() override
    {
        resetTransportLog();
        setTransportLogTicks(nullptr);
    }
    TempFolder folder_;
};

TEST_F(TransportLogFile, LevelNoneWritesNothing)
{
    MCastLogPrintf(100, "closed %d\n", 1);
    const std::string name = folder_.file("t.log");
    ASSERT_TRUE(MCastSetLog(50, name.c_str()));
    ASSERT_TRUE(MCastSetLog(100, nullptr));
    MCastLogPrintf(100, "after %d\n", 2);
    EXPECT_EQ(readFile(name), "Log Level Error\n\nLog Level None\n");
}

TEST_F(TransportLogFile, LevelChangeOnTheOpenFileIsAnnouncedAndLinesAreStamped)
{
    const std::string name = folder_.file("t.log");
    ASSERT_TRUE(MCastSetLog(20, name.c_str()));
    MCastLogPrintf(10, "below the level\n");
    MCastLogPrintf(20, "one %s\ntwo", "x");
    MCastLogPrintf(20, " more\n");
    ASSERT_TRUE(MCastSetLog(10, name.c_str()));
    gTick = 99;
    MCastLogPrintf(50, "three\n\nfour\n");
    MCastLogPrintf(50, "five\n");
    EXPECT_EQ(readFile(name), "Log Level Informational\n"
                              "      1234 one x\n"
                              "           two more\n"
                              "\nLog Level Debug\n"
                              "        99 three\n"
                              "\n"
                              "           four\n"
                              "           five\n");
    EXPECT_EQ(transportLogLevel(), 10);
}

TEST_F(TransportLogFile, AFileThatCannotBeOpenedKeepsTheLevel)
{
    EXPECT_FALSE(MCastSetLog(20, folder_.file("missing/t.log").c_str()));
    EXPECT_EQ(transportLogLevel(), kTransportLogClosed);
    EXPECT_FALSE(MCastSetLog(20, ""));
}

TEST(TransportLogTexts, LevelNamesAndSocketErrors)
{
    EXPECT_STREQ(transportLogLevelName(-1), "Trace");
    EXPECT_STREQ(transportLogLevelName(40), "Statistical");
    EXPECT_STREQ(transportLogLevelName(41), "Unknown");
    EXPECT_STREQ(socketErrorText(0), "No Error");
    EXPECT_STREQ(socketErrorText(10054), "Connection reset by peer.");
    EXPECT_STREQ(socketErrorText(10048), "Address already on use.");
    EXPECT_STREQ(socketErrorText(11004), "Valid name, no data record of requested type.");
    EXPECT_STREQ(socketErrorText(12345), "Unknown error 12345");
}

} // namespace
} // namespace Tovra
