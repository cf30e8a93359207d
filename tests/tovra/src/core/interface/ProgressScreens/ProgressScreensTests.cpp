// The progress record from the engine's counters, the numbers' repaint on
// the screen, in the window title and on the blind console line, the shown
// form of paths and the statistics line.
#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/base/InterfaceCallback.h"
#include "../../system/LegacyUiFixture.h"

#include "Core/LogManager.h"
#include "Gui/Components/Screen.h"
#include "Gui/Device/GraphicsDevice.h"
#include "tovra/src/core/base/ProductIdentity.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/controls/Window.h"
#include "tovra/src/core/interface/ProgressScreens/ProgressScreens.h"
#include "tovra/src/core/interface/screens/OperationLog.h"
#include "tovra/src/core/run/Progress/ProgressCallback.h"
#include "tovra/src/core/run/Progress/StatisticalLog.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/startup/CloneEngine/TovraClonerImpl.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Text.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "Utilities/KeepAlive/StopwatchClock.h"
#include "Utilities/Settings/SettingKeys.h"

#include "../../QuietDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

namespace Tovra {
namespace {

class ProgressScreens : public Testing::LegacyUiFixture {
protected:
    void SetUp() override
    {
        LegacyUiFixture::SetUp();
        ASSERT_TRUE(manager().addObject(new TovraState(), false));
    }
    // The engine whose current source counts the sectors; the operation
    // started seconds ago.
    ClonePoint& startOperation(int seconds)
    {
        if (engine_ == nullptr) {
            engine_ = new TovraClonerImpl(manager(), &ui());
            EXPECT_TRUE(manager().addObject(engine_, false));
        }
        auto* timer = dynamic_cast<Utilities::StopwatchClock*>(manager().getObjectByName("Timer"));
        ui().progressState().startTick = timer->now() - std::uint32_t(seconds) * 1000U - 100U;
        return *engine_->getCurrentSource();
    }
    void withUi()
    {
        ui_ = new OldTovraUI(&manager());
        ASSERT_TRUE(manager().addObject(ui_, false));
    }
    OldTovraUI& ui() { return ui_ != nullptr ? *ui_ : LegacyUiFixture::ui(); }
    static std::string title()
    {
        const std::u16string text = Gui::Screen::instance()->device()->getTitle();
        return std::string(text.begin(), text.end());
    }

    // The rightmost pixel in colour 8 of the details line at y, from x 130
    // of the main window, and the pixels in colour 12 there.
    void measureLine(int lineY, int& right, int& coloured)
    {
        Window* main = ui().mainWindow();
        ASSERT_NE(main, nullptr);
        // Where the window's (0, 0) lies on the screen.
        FillArea(main, 0, 0, 1, 1, 13);
        int ox = -1, oy = -1;
        for (int y = 0; y < 480 && ox < 0; ++y)
            for (int x = 0; x < 640 && ox < 0; ++x)
                if (*screenPixel(x, y) == 13)
                    ox = x, oy = y;
        ASSERT_GE(ox, 0);
        right = -1;
        coloured = 0;
        for (int y = oy + lineY; y < oy + lineY + 12; ++y)
            for (int x = ox + 130; x < 640; ++x) {
                if (*screenPixel(x, y) == 8)
                    right = std::max(right, x - ox - 130);
                coloured += *screenPixel(x, y) == 12 ? 1 : 0;
            }
    }
    int lineWidth(const std::string& line)
    {
        return int(TextExtent(ui().mainWindow(), line.c_str(), nullptr, 0, 0, false) >> 16);
    }

    TovraClonerImpl* engine_ = nullptr;
    OldTovraUI* ui_ = nullptr;
};

TEST_F(ProgressScreens, TheRecordMovesInWholePercentStepsAndLeavesWaitsOutOfTheSpeed)
{
    withUi();
    ClonePoint& source = startOperation(10);
    ProgressInfo info;
    EXPECT_FALSE(GetProgressInfo(ui(), nullptr));

    source.setProgressTotal(0);
    EXPECT_TRUE(GetProgressInfo(ui(), &info));
    EXPECT_EQ(info.percent, 100) << "nothing to copy is done";

    ui().progressState().lastPercent = -1;
    source.setProgressTotal(2048 * 1000);
    source.setProgressDone(2048 * 250);
    EXPECT_TRUE(GetProgressInfo(ui(), &info));
    EXPECT_EQ(info.timeElapsed, 10);
    EXPECT_EQ(info.percent, 25);
    EXPECT_EQ(info.percentRemaining, 75);
    EXPECT_EQ(info.totalMb, 1000);
    EXPECT_EQ(info.mbCopied, 250);
    EXPECT_EQ(info.mbRemaining, 750);
    EXPECT_EQ(info.speed, 250 * 60 / 10);
    EXPECT_EQ(info.timeRemaining, 30);

    source.setProgressDone(2048 * 255);
    EXPECT_FALSE(GetProgressInfo(ui(), &info)) << "less than a whole step";
    EXPECT_EQ(info.mbCopied, 250);

    info.waitedSeconds = 10; // all of the time was waiting
    source.setProgressDone(2048 * 500);
    EXPECT_TRUE(GetProgressInfo(ui(), &info));
    EXPECT_EQ(info.speed, 1500) << "the speed keeps its last value";

    source.setProgressDone(2048 * 2000);
    EXPECT_TRUE(GetProgressInfo(ui(), &info));
    EXPECT_EQ(info.percent, 100) << "past the total stays at 100";

    ui().progressState().startTick = 0;
    EXPECT_FALSE(GetProgressInfo(ui(), &info)) << "no operation timed";
}

// Under a megabyte copied the speed in whole megabytes a minute is 0: the
// time left comes from the sectors, never 0:00 while megabytes remain.
TEST_F(ProgressScreens, TheTimeLeftIsKnownBeforeAWholeMegabyteIsCopied)
{
    withUi();
    ClonePoint& source = startOperation(10);
    ProgressInfo info;
    source.setProgressTotal(2048 * 200);
    source.setProgressDone(1024);
    EXPECT_TRUE(GetProgressInfo(ui(), &info));
    EXPECT_EQ(info.mbCopied, 0);
    EXPECT_EQ(info.mbRemaining, 200);
    EXPECT_EQ(info.speed, 0);
    EXPECT_EQ(info.timeRemaining, (2048 * 200 - 1024) * 10 / 1024);
}

TEST_F(ProgressScreens, TheBlindLineIsRewrittenInPlace)
{
    withUi();
    legacyRunFlags().blind = true;
    legacyRunFlags().consoleOnly = true;
    ui().showStatusMessage("Saving");
    ClonePoint& source = startOperation(2);
    source.setProgressTotal(2048 * 100);
    // 0% shows its digit too.
    for (const auto& [done, shown] : {std::pair{0, "  0%"}, std::pair{42, " 42%"}}) {
        source.setProgressDone(2048 * done);
        testing::internal::CaptureStdout();
        ui().paintPercentCopied();
        const std::string line = testing::internal::GetCapturedStdout();
        EXPECT_EQ(line, std::string("Percent complete : ") + shown + "  " + ui().blindStatusText() + " \r");
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
}

TEST_F(ProgressScreens, TheWindowTitleCountsUpAndQuietMovesOnlyTheBar)
{
    openScreens();
    ClonePoint& source = startOperation(3);
    source.setTransferOption(OPTION_DISK_TO_DISK);
    ui().paintProgressScreen(&source, nullptr);
    ASSERT_NE(ui().progressState().bar, nullptr);
    ASSERT_NE(ui().progressState().fileTextBox, nullptr);
    const std::string product = ExpandProductTokens("|l");

    source.setProgressTotal(2048 * 100);
    source.setProgressDone(2048 * 37);
    ui().paintPercentCopied();
    EXPECT_EQ(title(), product + " - 37%");
    source.setProgressDone(2048 * 100);
    ui().paintPercentCopied();
    EXPECT_EQ(title(), product);

    Utilities::ConfigurationRef settings;
    manager().getConfiguration(settings);
    settings.set(Utilities::Keys::kFlagQuiet, true);
    ui().closeProgressWindow();
    EXPECT_EQ(ui().progressState().bar, nullptr);
    startOperation(3);
    ui().paintProgressScreen(&source, nullptr);
    EXPECT_NE(ui().progressState().bar, nullptr);
    EXPECT_EQ(ui().progressState().fileTextBox, nullptr) << "only the progress band";
    source.setProgressDone(2048 * 50);
    ui().paintPercentCopied();
    EXPECT_EQ(title(), product) << "no title change when quiet";
}

// The image line shows its name as given (its codes and product tokens are
// letters); the line's own tab is a code, not text.
TEST_F(ProgressScreens, TheImageLineShowsItsNameAsGivenAndItsTabIsNotDrawn)
{
    openScreens();
    ClonePoint& source = startOperation(3);
    source.setTransferOption(OPTION_CHECK_FILE);
    const std::string name = "C:\\a|c12b|g00001234|l.TOV";
    source.setName(name);
    ui().paintProgressScreen(&source, nullptr);
    int right = -1, coloured = 0;
    ASSERT_NO_FATAL_FAILURE(measureLine(236, right, coloured));
    EXPECT_EQ(coloured, 0) << "the name's colour code is not a code";
    const int width = lineWidth(plainText("Local file " + name + ", 0 MB"));
    EXPECT_GT(right, width - 8) << "the whole name is drawn";
    EXPECT_LT(right, width) << "the tab is no text";
}

// A client of a multicast peer session shows the session, not the file.
TEST_F(ProgressScreens, AMulticastPeerClientsImageLineNamesTheSession)
{
    struct ClientDevice : Testing::QuietDevice {
        int getMulticastMode() override { return 1; }
    } device;
    openScreens();
    Utilities::ConfigurationRef settings;
    manager().getConfiguration(settings);
    settings.set(Utilities::Keys::kMpSession, std::string("lab"));
    ClonePoint& source = startOperation(3);
    source.setTransferOption(OPTION_CHECK_FILE);
    source.setName("C:\\a-much-longer-image-name-than-the-session.TOV");
    deviceCommand* before = source.getDevice();
    source.setDevice(&device, false);
    ui().paintProgressScreen(&source, nullptr);
    source.setDevice(before, false);
    int right = -1, coloured = 0;
    ASSERT_NO_FATAL_FAILURE(measureLine(236, right, coloured));
    const int width = lineWidth("Multicast Peer Session <lab>, 0 MB");
    EXPECT_GT(right, width - 8);
    EXPECT_LT(right, width);
}

// The interface listens to the engine: the file being copied waits for the
// file box, unless quiet; a numbered file is "<number> <name>".
TEST_F(ProgressScreens, TheFileBeingCopiedWaitsForTheFileBoxUnlessQuiet)
{
    withUi();
    ClonePoint& source = startOperation(1);
    ProgressCallback* listener = ui().getProgressListener();
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(ui().getProgressListener(), listener);
    ProgressState& state = ui().progressState();

    listener->preFileClone(&source, u"\\DIR\\A.TXT", 10);
    EXPECT_EQ(state.currentFileName, "\\DIR\\A.TXT");
    EXPECT_TRUE(state.newFilePending);

    state.newFilePending = false;
    // A copy driver's numbered file, through the engine's interface seam.
    getInterfaceCallback().notifyFile(42, "$MFT");
    EXPECT_EQ(state.currentFileName, "42 $MFT");
    getInterfaceCallback().notifyFileMessage(43, Ntfs::MSG_NTFS_UNNAMED_MFT_TABLE_ENTRY);
    EXPECT_EQ(state.currentFileName, "43 Unnamed MFT Table entry");
    EXPECT_TRUE(state.newFilePending);

    listener->preFileClone(&source, std::u16string(5000, u'x'), 1);
    EXPECT_EQ(state.currentFileName.size(), 4094U);

    // Quiet, from the point's settings: nothing changes.
    state.newFilePending = false;
    source.set(Utilities::Keys::kFlagQuiet, true);
    listener->preFileClone(&source, u"B.TXT", 1);
    EXPECT_EQ(state.currentFileName.size(), 4094U);
    EXPECT_FALSE(state.newFilePending);
}

// The file box shows the file, the current-partition row the partition, and
// waits are left out of the speed.
TEST_F(ProgressScreens, TheDetailsShowTheFileAndThePartitionAndWaitsAreLeftOutOfTheSpeed)
{
    openScreens();
    // The main window's title bar names the product.
    EXPECT_EQ(std::string(ui().mainWindow()->title), ExpandProductTokens("|l |Vr   |Cp"));
    ClonePoint& source = startOperation(20);
    source.setTransferOption(OPTION_DISK_TO_FILE);
    ImagePartitionRecord entry;
    entry.systemId = 0xda;
    entry.sectorCount = 2048 * 630;
    source.getDriveRecord().partitions = {entry, entry};
    source.setCurrentVolume(1);
    EXPECT_EQ(partitionDetails(source), "2/2 Type:da [Unknown], Size: 630 MB");
    ui().paintProgressScreen(&source, nullptr);
    ui().paintPartitionDetails(&source, nullptr);
    ASSERT_NE(ui().progressState().fileTextBox, nullptr);
    ui().notifyFileText(7, "BOOT.INI");

    ui().addWaitTime(10999); // ten whole seconds
    source.setProgressTotal(2048 * 100);
    source.setProgressDone(2048 * 50);
    ui().paintPercentCopied();
    EXPECT_FALSE(ui().progressState().newFilePending) << "the file box took the name";
    EXPECT_EQ(ui().progressState().shownFileName, "7 BOOT.INI");
    EXPECT_EQ(ui().progressState().info.waitedSeconds, 10);
    EXPECT_EQ(ui().progressState().info.speed, 50 * 60 / 10);
}

TEST(ProgressTexts, PathsAreShownWithoutUserInformationAndShortened)
{
    struct Case {
        std::string path, shown;
    } cases[] = {
        {"C:\\images\\cap.TOV", "C:\\images\\cap.TOV"},
        {std::string("C:\\") + std::string(57, 'a'), std::string("C:\\aaaaaaa ... ") + std::string(38, 'a')},
        {"HTTPS://u:pw@h/x", "HTTPS://h/x"},
        {"http://user:secret@server/" + std::string(60, 'x'), "http://ser ... " + std::string(38, 'x')},
    };
    for (const Case& c : cases) {
        const std::string shown = shortenedPath(c.path);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(shown.find("pw"), std::string::npos);
        EXPECT_EQ(shown.find("secret"), std::string::npos);
    }
    std::string path = "D:\\cap.TOV";
    stripTranslatedDriveLetter(path, false);
    EXPECT_EQ(path, "D:\\cap.TOV");
    stripTranslatedDriveLetter(path, true);
    EXPECT_EQ(path, "\\cap.TOV");
    EXPECT_EQ(OldTovraUI::formatTime(3725), "1:02:05");
    EXPECT_EQ(OldTovraUI::formatTime(125), "2:05   ");
}

TEST_F(ProgressScreens, TheStatisticsLineGoesToItsClassLogOnly)
{
    withUi();
    auto* log = new Core::LogManager();
    ASSERT_TRUE(manager().addObject(log, false));
    generateStatisticalLog("DiskToImage"); // no stream configured: nothing

    std::ostringstream out;
    log->addClassLog("TovraOperationLog", &out, true);
    log->setLevel(1);
    ProgressInfo& info = ui().progressState().info;
    info = {250, 750, 1000, 3725, 125, 0, 300, 25, 75};
    Utilities::ConfigurationRef settings;
    manager().getConfiguration(settings);
    settings.set(Utilities::Keys::kFatCacheBlockSize, 4096);
    settings.set(Utilities::Keys::kFatCacheMinimiseIo, true);
    generateStatisticalLog("DiskToImage");
    EXPECT_EQ(out.str(), "DiskToImage|1000|25|300|250|750|125|3725|4096|0|1\n");
}

} // namespace
} // namespace Tovra
