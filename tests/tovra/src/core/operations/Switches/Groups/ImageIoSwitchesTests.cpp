#include "DeviceSwitchesFixture.h"

#include "tovra/src/core/LogFilesSupport.h"

#include "tovra/src/core/base/MessageIds/DeviceSwitchMessages.h"

#include "tovra/src/core/base/MessageIds/MessageIds.h"

#include "OpticalMedia/CdLibrary/CdLibraryState.h"

#include <cstdio>
#include <string>

namespace Tovra::Testing {
namespace {

namespace Msg = DeviceSwitchMessages;

using ImageIoSwitches = DeviceSwitchesFixture;

TEST_F(ImageIoSwitches, ImageReadDelay)
{
    run("-SLEEP=250");
    EXPECT_EQ(imageIoOptions().imageReadDelay, 250u);
    run("-SLEEP=0");
    EXPECT_EQ(imageIoOptions().imageReadDelay, 0u);
}

TEST_F(ImageIoSwitches, ImageFileSettings)
{
    const struct {
        const char* text;
        const char* key;
        const char* value;
    } cases[] = {
        {"-DOUBLEBUFFERSIZE=0", "Tovra::DoubleBufferSize", "0"},
        {"-DOUBLEBUFFERSIZE=100", "Tovra::DoubleBufferSize", "100"},
        {"-DOUBLEBUFFERSIZE:8", "Tovra::DoubleBufferSize", "8"},
        {"-DOUBLEBUFFERSIZE#7", "Tovra::DoubleBufferSize", "7"},
        {"-NONATIVEBUFFERING", "Tovra::NoNativeBuffering", "true"},
        {"-ENABLEASYNCWRITE", "Tovra::enableAsyncWrite", "true"},
        {"-SEEKUNSAFE", "Tovra::seekok", "false"},
        {"-CREATEDESTDIR", "Tovra::createDestinationDirectory", "true"},
        {"-REMOVABLEMEDIA", "Tovra::FlagSourceImageOnRemovableMedia", "true"},
        {"-TOVRAONCD", "Tovra::FlagTovraOnCd", "true"},
    };
    for (const auto& c : cases) {
        clearSettings();
        EXPECT_NO_THROW(run(c.text)) << c.text;
        EXPECT_EQ(settings().getString(c.key, "?"), c.value) << c.text;
    }
}

TEST_F(ImageIoSwitches, BootCd)
{
    run("-BOOTCD=a:\\boot.img");
    EXPECT_TRUE(settings().getBool("Tovra::FlagBootCd", false));
    EXPECT_EQ(settings().getString("Tovra::CdBootFile", "?"), "a:\\boot.img");
    run("-BOOTCD");
    EXPECT_EQ(settings().getString("Tovra::CdBootFile", "?"), "");
}

TEST_F(ImageIoSwitches, TapeModes)
{
    const struct {
        const char* texts[3];
        std::uint8_t mode;
    } cases[] = {
        {{"-TAPEBUFFERED", "-TAPEUNBUFFERED", "-TAPESAFE"}, 2},
        {{"-TAPESAFE", "-TAPEBUFFERED", "-TAPEUNBUFFERED"}, 0},
        {{"-TAPEUNBUFFERED", "-TAPESAFE", "-tapebuffered"}, 1},
    };
    for (const auto& c : cases) {
        engineRunFlags() = EngineRunFlags{};
        for (const char* text : c.texts)
            run(text);
        EXPECT_EQ(engineRunFlags().tapeBufferMode, c.mode) << c.texts[2];
    }
    EXPECT_EQ(engineRunFlags().tapeEject, 0);
    run("-TAPEEJECT");
    EXPECT_EQ(engineRunFlags().tapeEject, 1);

    const struct {
        const char* text;
        std::uint8_t speed;
    } speeds[] = {{"-TAPESPEED=0", 0}, {"-TAPESPEED=9", 9}, {"-TAPESPEED=a", 10}, {"-TAPESPEED=f", 15}, {"-TAPESPEED=1F", 1}};
    for (const auto& c : speeds) {
        run(c.text);
        EXPECT_EQ(imageIoOptions().tapeSpeed, c.speed) << c.text;
    }

    EXPECT_EQ(imageIoOptions().tapeBlockBytes, 65536u);
    EXPECT_FALSE(imageIoOptions().tapeBlockGiven);
    run("-TAPEBSIZE=1");
    EXPECT_EQ(imageIoOptions().tapeBlockBytes, 512u);
    EXPECT_TRUE(imageIoOptions().tapeBlockGiven);
    run("-TAPEBSIZE=128");
    EXPECT_EQ(imageIoOptions().tapeBlockBytes, 65536u);
}

TEST_F(ImageIoSwitches, TapeTimeouts)
{
    const struct {
        const char* text;
        const char* key;
        int seconds;
    } cases[] = {
        {"-TAPETIMEOUT=M5", "Tovra::Tape::ReadWriteWait", 300},
        {"-TAPETIMEOUT=45", "Tovra::Tape::ReadWriteWait", 45},
        {"-TAPETIMEOUT=s20", "Tovra::Tape::ReadWriteWait", 20},
        {"-TAPETIMEOUT:=30", "Tovra::Tape::ReadWriteWait", 30},
        {"-TAPETIMEOUT:rewind=S90", "Tovra::Tape::RewindWait", 90},
        {"-TAPETIMEOUT:INQUIRY=m1", "Tovra::Tape::InquiryWait", 60},
        {"-TAPETIMEOUT:TestUnitReady=7", "Tovra::Tape::TestUnitReadyWait", 7},
        {"-TAPETIMEOUT:READWRITE=8", "Tovra::Tape::ReadWriteWait", 8},
        {"-TAPETIMEOUT:LOADUNLOAD=M3", "Tovra::Tape::LoadUnloadWait", 180},
        {"-TAPETIMEOUT:default=11", "Tovra::Tape::DefaultWait", 11},
        {"-TAPETIMEOUT=M35791394", "Tovra::Tape::ReadWriteWait", 35791394 * 60},
    };
    for (const auto& c : cases) {
        clearSettings();
        run(c.text);
        EXPECT_EQ(settings().getInt(c.key, 0), c.seconds) << c.text;
    }
}

TEST_F(ImageIoSwitches, UsageErrors)
{
    const struct {
        const char* text;
        std::string message;
    } cases[] = {
        {"-BUFFERSIZE", usage("BUFFERSIZE=buffersize")},
        {"-BUFFERSIZE:64", usage("BUFFERSIZE=buffersize")},
        {"-SLEEP", usage("SLEEP=delay")},
        {"-SLEEP=-1", usage("SLEEP=delay")},
        {"-DOUBLEBUFFERSIZE", usage("DOUBLEBUFFERSIZE")},
        {"-DOUBLEBUFFERSIZE=101", usage("DOUBLEBUFFERSIZE")},
        {"-DOUBLEBUFFERSIZE=-1", usage("DOUBLEBUFFERSIZE")},
        {"-SLOWFILE=1", usage("SLOWFILE")},
        {"-NONATIVEBUFFERING=1", usage("NONATIVEBUFFERING")},
        {"-SEEKUNSAFE:x", usage("SEEKUNSAFE")},
        {"-BOOTCD=", usage(std::string("BOOTCD") + Msg::kUsageBootCd.text)},
        {"-BOOTCD:a.img", usage(std::string("BOOTCD") + Msg::kUsageBootCd.text)},
        {"-CDFILE=", usage("CDFILE=filename")},
        {"-CDFILE:x.txt", usage("CDFILE=filename")},
        {"-TAPEEJECT=1", usage("TAPEEJECT")},
        {"-TAPESAFE=1", usage("TAPESAFE")},
        {"-TAPESPEED=G", usage("TAPESPEED=speed (1-F)")},
        {"-TAPESPEED", usage("TAPESPEED=speed (1-F)")},
        {"-TAPEBSIZE=129", usage(std::string("TAPEBSIZE") + Msg::kUsageTapeBlock.text)},
        {"-TAPEBSIZE=0", usage(std::string("TAPEBSIZE") + Msg::kUsageTapeBlock.text)},
        {"-TAPEBSIZE", usage(std::string("TAPEBSIZE") + Msg::kUsageTapeBlock.text)},
        {"-TAPETIMEOUT", usage("TAPETIMEOUT")},
        {"-TAPETIMEOUT=", usage("TAPETIMEOUT")},
        {"-TAPETIMEOUT:", usage("TAPETIMEOUT")},
        {"-TAPETIMEOUT:REWINDX=5", usage("TAPETIMEOUT")},
        {"-TAPETIMEOUT:FOO=5", usage("TAPETIMEOUT")},
        {"-TAPETIMEOUT:REWIND", usage("TAPETIMEOUT")},
        {"-TAPETIMEOUT:REWIND=", usage("TAPETIMEOUT")},
        {"-TAPETIMEOUT=M0", usage("TAPETIMEOUT")},
        {"-TAPETIMEOUT=S", usage("TAPETIMEOUT")},
        {"-TAPETIMEOUT=-4", usage("TAPETIMEOUT")},
        // Minutes that would not fit the setting as seconds.
        {"-TAPETIMEOUT=M35791395", usage("TAPETIMEOUT")},
    };
    for (const auto& c : cases) {
        const GError error = usageErrorOf(c.text);
        EXPECT_EQ(error.getText(), c.message) << c.text;
        EXPECT_EQ(error.getId(), static_cast<int>(ERROR_SWITCH_USAGE_USE_AS_FOLLOWS)) << c.text;
    }
    // Nothing was applied by the refused texts.
    EXPECT_EQ(imageIoOptions().imageReadDelay, 0u);
    EXPECT_EQ(imageIoOptions().tapeSpeed, 0);
    EXPECT_FALSE(imageIoOptions().tapeBlockGiven);
    EXPECT_EQ(engineRunFlags().tapeBufferMode, 255);
    EXPECT_FALSE(imageIoOptions().cdLogRequested);
    for (const char* key : {"Tovra::DoubleBufferSize", "Tovra::FlagBootCd", "Tovra::Tape::ReadWriteWait",
                            "Tovra::Tape::RewindWait"})
        EXPECT_FALSE(hasSetting(key)) << key;
}

bool cdrLibLogOpen()
{
    return cdLibraryState().log != nullptr && cdLibraryState().log->isOpen();
}

TEST_F(ImageIoSwitches, OpticalLibraryLog)
{
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    EXPECT_STREQ(imageIoOptions().cdLogName, "TOVRACDR.TXT");

    const std::string log = folder.file("cdr.txt");
    run("-CDFILE=" + log);
    EXPECT_TRUE(imageIoOptions().cdLogRequested);
    EXPECT_EQ(std::string(imageIoOptions().cdLogName), log);
    EXPECT_TRUE(cdrLibLogOpen());
    EXPECT_TRUE(fileExists(log));

    // Without a name the log opens again under the name given last.
    CDRLIB_CloseLog();
    imageIoOptions().cdLogRequested = false;
    std::remove(log.c_str());
    run("-CDFILE");
    EXPECT_TRUE(imageIoOptions().cdLogRequested);
    EXPECT_TRUE(cdrLibLogOpen());
    EXPECT_TRUE(fileExists(log));

    // A name that does not fit is refused whole, the earlier one stays.
    const std::string longName = folder.file(std::string(300, 'n'));
    const GError error = usageErrorOf("-CDFILE=" + longName);
    EXPECT_EQ(error.getText(), "Value of CDFILE too long (at most 259 characters)\n");
    EXPECT_EQ(std::string(imageIoOptions().cdLogName), log);
}

} // namespace
} // namespace Tovra::Testing
