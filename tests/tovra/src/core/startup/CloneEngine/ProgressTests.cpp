#include "CloneEngineFixture.h"

#include "Disk/BlockDevice/BlockDevice.h"
#include "Platform/Machine.h"
#include "tovra/src/core/startup/CloneEngine/TovraClonerImpl.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/operations/CopyOperations/CloneOperationFlags.h"
#include "tovra/src/core/interface/OperationSetups/OldTovraUI.h"
#include "tovra/src/core/interface/screens/ProgressState.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/base/MessageIds/CopyMessageIds.h"
#include "tovra/src/core/base/MessageIds/RunStateMessageIds.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"

#include <csignal>

#include <set>

namespace Tovra::Testing {
namespace {

class RecordingListener : public ProgressCallback {
public:
    explicit RecordingListener(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    void onProgress0(std::uint64_t) override { log_.push_back(name_ + " progress"); }
    void onMessage(const std::string& text) override { log_.push_back(name_ + " message " + text); }
    void prePartitionClone(ClonePoint*) override { log_.push_back(name_ + " pre-partition"); }
    void postPartitionClone(ClonePoint*) override { log_.push_back(name_ + " post-partition"); }
    void preFileClone(ClonePoint*, const std::u16string&, std::uint64_t count) override
    {
        log_.push_back(name_ + " pre-file " + std::to_string(count));
    }
    void fileClone(ClonePoint*, const std::u16string&) override { log_.push_back(name_ + " file"); }
    void postFileClone(ClonePoint*, const std::u16string&) override { log_.push_back(name_ + " post-file"); }
    void recordBadSectors(Disk::BlockDevice&, std::uint64_t, std::vector<std::uint64_t>&) override
    {
        log_.push_back(name_ + " scan");
    }

private:
    std::string name_;
    std::vector<std::string>& log_;
};

class StatusInterface : public OldTovraUI {
public:
    void showStatusMessage(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// Sectors in bad do not verify; every verified run is recorded.
class ScanDevice : public Disk::BlockDevice {
public:
    explicit ScanDevice(std::uint64_t blocks) : BlockDevice(Corvane::CorvaneMgr::getStaticHandle()), blocks_(blocks) {}
    std::uint64_t getBytesPerBlock() const override { return 512; }
    std::uint64_t getBlockCount() const override { return blocks_; }
    void handleIoRequest(Disk::IoRequest&) override {}
    bool verifyDevice(std::uint64_t start, std::uint64_t count, bool uncached) override
    {
        runs.push_back(count);
        EXPECT_TRUE(uncached);
        for (std::uint64_t s = start; s < start + count; ++s)
            if (bad.count(s) != 0)
                return false;
        return true;
    }
    std::set<std::uint64_t> bad;
    std::vector<std::uint64_t> runs;

private:
    std::uint64_t blocks_;
};

using ProgressTest = CloneEngineFixture;

TEST_F(ProgressTest, NotificationsGoToEveryListenerInOrderOnce)
{
    StatusInterface ui;
    TovraClonerImpl engine(manager(), &ui);
    std::vector<std::string> log;
    RecordingListener first("first", log);
    RecordingListener second("second", log);
    EXPECT_TRUE(engine.addListener(&first));
    EXPECT_TRUE(engine.addListener(&second));
    EXPECT_FALSE(engine.addListener(&first)) << "a listener appears once";
    {
        PartitionCloneScope partition(&engine, engine.getCurrentSource());
        FileCloneScope file(engine.getCurrentSource(), 3, u"a.txt", &engine);
    }
    engine.onMessage("hello");
    // A partition starts by clearing the file shown.
    EXPECT_EQ(log, (std::vector<std::string>{"first pre-partition", "second pre-partition", "first pre-file 0",
                                              "second pre-file 0", "first pre-file 3",
                                              "second pre-file 3", "first post-file", "second post-file",
                                              "first post-partition", "second post-partition", "first message hello",
                                              "second message hello"}));
    EXPECT_TRUE(engine.removeListener(&first));
    EXPECT_FALSE(engine.removeListener(&first));
}

// The window's file box: a file of one partition is not shown while the
// next one is copied.
TEST_F(ProgressTest, EachPartitionClearsTheFileTheWindowShows)
{
    StatusInterface ui;
    TovraClonerImpl engine(manager(), &ui);
    ProgressState& state = ui.progressState();
    {
        PartitionCloneScope first(&engine, engine.getCurrentSource());
        FileCloneScope file(engine.getCurrentSource(), 3, u"\\DIR\\A.TXT", &engine);
    }
    EXPECT_EQ(state.currentFileName, "\\DIR\\A.TXT");
    state.newFilePending = false;
    PartitionCloneScope second(&engine, engine.getCurrentSource());
    EXPECT_EQ(state.currentFileName, "");
    EXPECT_TRUE(state.newFilePending) << "the box is drawn again, empty";
}

TEST_F(ProgressTest, SurfaceScanVerifiesRunsOf127AndListsTheSectorsThatFail)
{
    StatusInterface ui;
    TovraClonerImpl engine(manager(), &ui);
    std::vector<std::uint64_t> bad;

    ScanDevice empty(0);
    engine.recordBadSectors(empty, 0, bad);
    EXPECT_TRUE(empty.runs.empty());
    EXPECT_EQ(ui.lines, (std::vector<std::string>{""})) << "only the closing empty message";

    ui.lines.clear();
    ScanDevice device(128);
    device.bad = {1, 127};
    engine.recordBadSectors(device, 128, bad);
    const std::uint64_t base = device.getAbsoluteLba(0);
    EXPECT_EQ(bad, (std::vector<std::uint64_t>{base + 1, base + 127}));
    ASSERT_GE(device.runs.size(), 2u);
    EXPECT_EQ(device.runs[0], 127u);
    EXPECT_EQ(ui.lines.front(), "Destination partition surface scan - 128 sectors to go");
    EXPECT_EQ(ui.lines.size(), 2u) << "one message for two runs, then the empty one";
}

TEST_F(ProgressTest, EachCycleStartsWithoutSpanSplittingUnlessTheUserSetOne)
{
    StatusInterface ui;
    TovraClonerImpl engine(manager(), &ui);
    engine.prepareClonePoints(false);
    EXPECT_EQ(settings().getUInt64("Tovra::SpanSplit", 0), 9223372036854775807ull);
    settings().setBool("Tovra::HaveUserDefinedSplit", true);
    settings().setUInt64("Tovra::UserDefinedSplit", 650u << 20);
    engine.prepareClonePoints(false);
    EXPECT_EQ(settings().getUInt64("Tovra::SpanSplit", 0), 650ull << 20);

    std::ostringstream dump;
    engine.dumpClonePoints(dump);
    EXPECT_NE(dump.str().find("\nSource Point\n============\n\nName:"), std::string::npos) << dump.str();
    EXPECT_NE(dump.str().find("\nSink Point\n==========\n\n"), std::string::npos) << dump.str();
}

} // namespace
} // namespace Tovra::Testing

namespace Tovra::Testing {
namespace {

class OperationLoopTest : public CloneEngineFixture {
protected:
    void SetUp() override
    {
        CloneEngineFixture::SetUp();
        cloneArguments() = CloneArguments{};
        engineRunFlags() = EngineRunFlags{};
        // A machine without disks: the host's own are never opened.
        Platform::Machine::install(Platform::Machine());
    }
    void TearDown() override
    {
        Platform::Machine::reset();
        cloneArguments() = CloneArguments{};
        CloneEngineFixture::TearDown();
    }
};

TEST_F(OperationLoopTest, CommandLineOperationRunsOneCycleAndReturnsTheCopysError)
{
    StatusInterface ui;
    TovraClonerImpl engine(manager(), &ui);
    cloneArguments().commandLineOperation = true;
    cloneArguments().interactiveRun = false;
    settings().setInt("Tovra::TransferOption", 70);
    std::shared_ptr<GError> result;
    int code = -1;
    bool reboot = false;
    engine.runMainScript(result, &reboot, &code);
    // The CRC-32 list of a disk the switches did not name.
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->getId(), static_cast<int>(ERROR_NOT_A_DISK_NUMBER));
    EXPECT_EQ(code, 0);
}

TEST_F(OperationLoopTest, InterruptDuringACycleEndsTheRunWithTheUserAbort)
{
    StatusInterface ui;
    TovraClonerImpl engine(manager(), &ui);
    cloneArguments().commandLineOperation = true;
    cloneArguments().interactiveRun = false;
    settings().setInt("Tovra::TransferOption", 40);
    onInterruptSignal(SIGINT);
    std::shared_ptr<GError> result;
    int code = -1;
    EXPECT_EQ(raisedId([&] { engine.runMainScript(result, nullptr, &code); }), static_cast<int>(ERROR_USER_ABORT));
}

TEST_F(OperationLoopTest, NoOperationEndsTheLoopWithTheRunStatesCode)
{
    StatusInterface ui;
    TovraClonerImpl engine(manager(), &ui);
    std::shared_ptr<GError> result;
    int code = -1;
    testing::internal::CaptureStdout();
    engine.runMainScript(result, nullptr, &code);
    const std::string said = testing::internal::GetCapturedStdout();
    // No menu can be shown: the console says how to run an operation, and
    // the run ends with the screen's error.
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->getId(), 8000);
    EXPECT_NE(said.find("There is no screen"), std::string::npos) << said;
    EXPECT_EQ(code, 0);

    getTovraState(manager())->requestExit(7);
    engine.runMainScript(result, nullptr, &code);
    EXPECT_EQ(code, 7);
}

TEST_F(OperationLoopTest, ConsoleRestoreOfAnImageWithTheBootPartitionEndsWithCodeFourOrThree)
{
    StatusInterface ui;
    TovraClonerImpl engine(manager(), &ui);
    settings().setBool("Tovra::RunFromConsole", true);
    struct Case {
        TransferOption option;
        std::size_t destinationPartitions;
        int expected;
    };
    for (const Case& c : {Case{OPTION_FILE_TO_DISK, 0, 4}, Case{OPTION_FILE_TO_PART, 1, 4}, Case{OPTION_FILE_TO_PART, 2, 3}}) {
        TovraState* old = getTovraState(manager());
        ASSERT_TRUE(manager().removeObject(old));
        delete old;
        ASSERT_TRUE(manager().addObject(new TovraState(), false));
        auto* source = new ClonePoint();
        auto* destination = new ClonePoint();
        source->setSink(destination);
        source->setTransferOption(c.option);
        source->getDriveRecord().partitions.resize(1);
        destination->getDriveRecord().partitions.resize(c.destinationPartitions);
        engine.setCurrentSource(source);
        engine.setCurrentDestination(destination);
        cloneOperationFlags().sourceHoldsBootPartition = true;
        engine.ResetState(nullptr);
        EXPECT_TRUE(getTovraState(manager())->isExitRequested()) << transferOptionCode(c.option);
        EXPECT_EQ(getTovraState(manager())->getExitCode(), c.expected) << transferOptionCode(c.option);
        EXPECT_FALSE(cloneOperationFlags().sourceHoldsBootPartition) << "the reset clears it";
        EXPECT_FALSE(engine.operationChosen()) << "the defaults are current again";
    }
}

TEST_F(OperationLoopTest, ResetClearsThePerPartitionSettingsAndTheScreen)
{
    struct ResettingInterface : StatusInterface {
        void resetScreen() override { ++resets; }
        int resets = 0;
    } ui;
    TovraClonerImpl engine(manager(), &ui);
    settings().setString("Tovra::Volumes.1.Size", "50%");
    settings().setString("Tovra::Volumes.2.Letter", "69");
    settings().setString("Tovra::TargetDiskFormat", "GPT");
    engine.ResetState(nullptr);
    EXPECT_EQ(settings().getString("Tovra::Volumes.1.Size", "gone"), "gone");
    EXPECT_EQ(settings().getString("Tovra::Volumes.2.Letter", "gone"), "gone");
    EXPECT_EQ(settings().getString("Tovra::TargetDiskFormat", ""), "GPT") << "not a per-partition setting";
    EXPECT_EQ(ui.resets, 1);
}

TEST_F(OperationLoopTest, ACopyStartsANewProgressLine)
{
    StatusInterface ui;
    TovraClonerImpl engine(manager(), &ui);
    ui.progressState().lastPercent = 40;
    // No operation was chosen: the copy fails, after the line was reset.
    (void)raisedId([&] { (void)engine.copy(false); });
    EXPECT_EQ(ui.progressState().lastPercent, -1);
}

TEST(CommandTexts, InterfaceOperationsBecomeTheSwitchTextsAUserTypes)
{
    EXPECT_EQ(cloneCommandText(OPTION_DISK_TO_FILE, "1", "C:\\a.tov"), "-clone,mode=create,src=1,dst=C:\\a.tov");
    EXPECT_EQ(cloneCommandText(OPTION_FILE_TO_PART, "C:\\a.tov:1", "2:1"), "-clone,mode=prestore,src=C:\\a.tov:1,dst=2:1");
    EXPECT_EQ(cloneCommandText(OPTION_CHECK_FILE, "1", "2"), "-clone,mode=,src=1,dst=2");
    EXPECT_EQ(checkImageCommandText("C:\\a.tov"), "-chkimg,C:\\a.tov");
    EXPECT_EQ(crc32CommandText(OPTION_CRC32_DISK_VERIFY, "1", "TOVRA.CRC", "TOVRA.LS"),
              "-crc32,action=verify,src=1,crcfile=TOVRA.CRC,vlist=TOVRA.LS");
    EXPECT_EQ(crc32CommandText(OPTION_QUIT, "1", "a", "b"), "-crc32,action=,src=1,crcfile=a,vlist=b");
}

TEST_F(OperationLoopTest, CommandTextRunsOneCycleAndPutsTheRunFlagsBack)
{
    StatusInterface ui;
    TovraClonerImpl engine(manager(), &ui);
    legacyRunFlags().batch = false;
    cloneArguments().interactiveRun = true;
    std::string crcFile;
    std::string listFile;
    // No disk 1 here: the cycle's error is the answer.
    const std::shared_ptr<GError> result = engine.runCrc32Command(OPTION_CRC32_DISK_CREATE, u"1", crcFile, listFile);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->getId(), static_cast<int>(ERROR_NO_SUCH_DISK)) << result->getText();
    EXPECT_TRUE(crcFile.empty());
    EXPECT_TRUE(listFile.empty());
    EXPECT_FALSE(legacyRunFlags().batch);
    EXPECT_TRUE(cloneArguments().interactiveRun);
    EXPECT_FALSE(cloneArguments().commandLineOperation);
    EXPECT_FALSE(engineRunFlags().sureMode);
}

TEST_F(OperationLoopTest, ImageDescriptionOf255CharactersIsTakenAndOf256Refused)
{
    StatusInterface ui;
    TovraClonerImpl engine(manager(), &ui);
    EXPECT_FALSE(engine.setTovDescription(std::string(256, 'd')));
    EXPECT_EQ(settings().getString("Tovra::ImageFileDescription", ""), "");
    // Without an image point the text is kept but nobody takes it.
    EXPECT_FALSE(engine.setTovDescription(std::string(255, 'd')));
    EXPECT_EQ(settings().getString("Tovra::ImageFileDescription", ""), std::string(255, 'd'));
}

} // namespace
} // namespace Tovra::Testing
