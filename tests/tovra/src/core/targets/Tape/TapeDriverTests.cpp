// The tape driver and the "@MT" device over an adapter that answers the
// tape commands from a medium in memory.
#include "tovra/src/core/images/ImageFile/ImageCheck.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/base/MessageIds/TapeMessageIds.h"
#include "tovra/src/core/base/InterfaceCallback.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/targets/Tape/TapeDriver.h"
#include "tovra/src/core/targets/TargetDevice/TapeDeviceCommand.h"
#include "tovra/src/core/base/TransferOptions.h"

#include "Disk/Scsi/AspiAdapterSynchronous.h"
#include "Disk/Scsi/AspiServer.h"
#include "Disk/Scsi/ErrorScsi.h"
#include "Utilities/ConfigurationServer.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunOptions/ImageIoState.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/base/MessageIds/RunStateMessageIds.h"

#include "EngineErrorFixture.h"
#include "ErrorCodeOf.h"
#include "TapeUnit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <numeric>
#include <sstream>
#include <vector>

namespace Tovra {
namespace {

using Testing::errorCodeOf;

// The tape unit behind a SCSI adapter.
class TapeAdapterDouble : public Disk::AspiAdapterSynchronous, public Testing::TapeUnit {
public:
    // One SCSI device type for each target, with the target number as index; 1 is a
    // sequential-access device, that is, a tape. Adding entries also raises the target count.
    std::vector<std::uint8_t> types{1};

    std::string getManagerId() override { return "double"; }
    std::string getAdapterIdentifier() override { return "double"; }
    std::size_t getTargetCount() override { return types.size(); }
    std::size_t getHostAdapterScsiId() override { return 7; }
    // answer() reports how many bytes really moved, so the driver can detect a short transfer.
    bool supportsResidualCount() override { return true; }
    std::uint32_t getMaxTransferLength() override { return 65536; }
    ErrorPtr getDeviceType(std::uint32_t target, std::uint32_t, std::uint8_t& type) override
    {
        type = types.at(target);
        return {};
    }
    ErrorPtr getDiskInformation(std::uint32_t, std::uint32_t, Disk::AspiDiskInformation&) override { return {}; }

protected:
    ErrorPtr doResetDevice(std::uint32_t, std::uint32_t, std::uint32_t) override { return {}; }
    // The three command hooks differ in the direction of the data alone; each hands its buffer to
    // answer(), which has one slot for data coming in and one for data going out.
    ErrorPtr doExecuteScsiCommandSync(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t* cdb,
                                      std::uint32_t) override
    {
        return answer(cdb, nullptr, nullptr, 0, nullptr);
    }
    ErrorPtr doExecuteScsiCommandSyncRead(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t* cdb,
                                          std::uint32_t, std::uint32_t length, void* buffer,
                                          std::uint32_t* transferred) override
    {
        return answer(cdb, static_cast<std::uint8_t*>(buffer), nullptr, length, transferred);
    }
    ErrorPtr doExecuteScsiCommandSyncWrite(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t* cdb,
                                           std::uint32_t, std::uint32_t length, const void* buffer,
                                           std::uint32_t* transferred) override
    {
        return answer(cdb, nullptr, static_cast<const std::uint8_t*>(buffer), length, transferred);
    }

private:
    // Runs the command on the tape unit and translates the result for the adapter. An empty
    // pointer means success; anything else becomes a SCSI error that carries the unit's sense
    // data.
    ErrorPtr answer(const std::uint8_t* cdb, std::uint8_t* in, const std::uint8_t* out, std::uint32_t length,
                    std::uint32_t* transferred)
    {
        const Answer result = run(cdb, in, out, length);
        // The count is stored before success is looked at, so a command that fails still reports
        // what it moved. Commands without data pass no place for it.
        if (transferred != nullptr)
            *transferred = result.transferred;
        if (result.good)
            return {};
        // Status 2 is SCSI's CHECK CONDITION, which tells the driver to look at the sense bytes.
        // The command block is passed with a length of 6.
        return std::make_shared<Disk::ErrorScsi>(0, 2, result.sense, sizeof result.sense, cdb, 6);
    }
};

// Presents a fixed set of adapters. An adapter's place in the list is the host number that appears
// in the texts, such as "Host=1".
class ListedServer : public Disk::AspiServer {
public:
    explicit ListedServer(std::vector<Disk::AspiAdapterRef> adapters) : adapters_(std::move(adapters)) {}
    std::size_t getAdapterCount() override { return adapters_.size(); }
    Disk::AspiAdapterRef getAdapter(std::size_t index) override { return adapters_.at(index); }

private:
    std::vector<Disk::AspiAdapterRef> adapters_;
};

// The tape driver, its options and its user interaction are all global, so they are put into a
// known state before each test and again after it.
class TapeTest : public Testing::EngineErrorFixture {
protected:
    void SetUp() override
    {
        EngineErrorFixture::SetUp();
        ASSERT_TRUE(manager().addObject(new Utilities::ConfigurationServer(), false));
        clearTapeDriver();
        imageIoOptions() = ImageIoOptions{};
        engineRunFlags().tapeBufferMode = 255;
        engineRunFlags().tapeEject = 0;
        engineRunFlags().sureMode = false;
        // The defaults come first and the hooks are replaced one by one afterwards; the other way
        // round would undo the replacements.
        tapeInteraction() = defaultTapeInteraction();
        // Waiting costs no time here, so retry loops run through at once. One test puts a signal
        // into this hook to act during a pause.
        tapeInteraction().delay = [](std::uint32_t) {};
        tape = std::make_shared<TapeAdapterDouble>();
    }
    void TearDown() override
    {
        clearTapeDriver();
        imageIoOptions() = ImageIoOptions{};
        engineRunFlags() = {};
        tapeInteraction() = defaultTapeInteraction();
        EngineErrorFixture::TearDown();
    }
    // The server exists just for this call. The adapters are shared pointers and are kept alive by
    // the fixture or the test.
    void list(std::vector<Disk::AspiAdapterRef> adapters)
    {
        ListedServer server(std::move(adapters));
        CreateTapeDeviceList(server);
    }
    // makeDevice hands back a bare pointer, which is wrapped at once so that the device is freed
    // when a test returns early.
    std::unique_ptr<deviceCommand> device(const char* name = "@MT0")
    {
        return std::unique_ptr<deviceCommand>(deviceCommand::makeDevice(1, name, nullptr, nullptr));
    }

    std::shared_ptr<TapeAdapterDouble> tape;
};

// i * 7 alone would repeat every 256 bytes and make all 64 KiB buffers alike. The slow second term
// tells them apart: byte 0 is 0, while byte 65,536 is 65536 / 4099 = 15. Swapped or repeated
// buffers therefore show in a comparison.
std::vector<std::uint8_t> pattern(std::size_t size)
{
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 4099);
    return data;
}

TEST_F(TapeTest, ListsSequentialUnitsWithTheirInquiryOrTheUnknownText)
{
    auto second = std::make_shared<TapeAdapterDouble>();
    // Target 2 is the only tape on the second adapter. The units of types 0 and 5 are left out, so
    // the tapes are numbered 0 and 1 without gaps.
    second->types = {0, 5, 1};
    second->inquiryFails = true;
    tape->types = {1};
    list({tape, second});
    ASSERT_EQ(getTapeDeviceCount(), 2);
    EXPECT_EQ(getTapeDescription(0), "ACME Tape9");
    // The inquiry of this unit fails. It is still listed, under its host and target numbers.
    EXPECT_EQ(getTapeDescription(1), "Host=1 Target=2 Unknown");

    tapeDeviceCommand enumerator;
    DriveInfo info;
    enumerator.StartDriveEnumeration(false);
    ASSERT_TRUE(enumerator.GetNextDrive(info));
    EXPECT_STREQ(info.path, "@MT0");
    EXPECT_STREQ(info.desc, "@MT0 ACME Tape9");
    EXPECT_EQ(info.type, 5);
    EXPECT_EQ(info.keyCount, 1u);
    ASSERT_TRUE(enumerator.GetNextDrive(info));
    EXPECT_STREQ(info.keys[0], "@MT1");
    EXPECT_FALSE(enumerator.GetNextDrive(info));
    EXPECT_TRUE(enumerator.GetDriveInfo("@MT1", info));
    // GetDriveInfo compares names exactly, whereas opening a device as "@mt0" works, as the round
    // trip test shows.
    EXPECT_FALSE(enumerator.GetDriveInfo("@mt0", info));
    EXPECT_FALSE(enumerator.GetDriveInfo("@MT2", info));
}

TEST_F(TapeTest, CaptureThenRestoreRoundTripsThroughTheTape)
{
    list({tape});
    auto writer = device();
    ASSERT_EQ(writer->getDeviceType(), kDeviceTape);
    ASSERT_TRUE(deviceCommand::Open(writer.get(), "@MT0", kOpenCreate, false));
    // The test block is written once, at the create open, and overwritten.
    ASSERT_EQ(tape->writeLengths.size(), 1u);
    EXPECT_EQ(tape->writeLengths[0], 65536u);
    const std::vector<std::uint8_t> image = pattern(200000);
    // Pieces of 33,000 bytes do not divide a buffer of 65,536, so some writes straddle two
    // buffers. The seventh and last piece has 2,000 bytes.
    for (std::size_t at = 0; at < image.size(); at += 33000) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(33000, image.size() - at));
        ASSERT_EQ(writer->Write(image.data() + at, n), static_cast<std::int32_t>(n));
    }
    // A tape can't seek. The failed attempt must not disturb the write in progress either, which
    // the comparison after the close confirms.
    EXPECT_EQ(writer->Lseek(0, 0), -1);
    // Three buffers were full (196,608 bytes) and 3,392 bytes are still waiting; the close has to
    // write them.
    ASSERT_TRUE(writer->Close());
    // Four 64 KiB buffers, the last padded with zeros.
    ASSERT_EQ(tape->medium.size(), 4u * 65536);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), tape->medium.begin()));
    EXPECT_TRUE(std::all_of(tape->medium.begin() + 200000, tape->medium.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(tape->position, 0u);    // rewound on close

    auto reader = device("@mt0");
    ASSERT_TRUE(deviceCommand::Open(reader.get(), "@mt0", kOpenRead, false));
    std::vector<std::uint8_t> back(image.size());
    for (std::size_t at = 0; at < back.size(); at += 33000) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(33000, back.size() - at));
        ASSERT_EQ(reader->Read(back.data() + at, n), static_cast<std::int32_t>(n));
    }
    EXPECT_EQ(back, image);
    EXPECT_TRUE(reader->Close());
}

// Reads of 64 KiB from the beginning of the tape: false once one fails.
bool readBack(deviceCommand& reader, std::vector<std::uint8_t>& back, std::size_t size)
{
    // The target is cleared first, so after a failure it holds the blocks read until then and
    // zeros behind them.
    back.assign(size, 0);
    for (std::size_t at = 0; at < size; at += 65536) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(65536, size - at));
        if (reader.Read(back.data() + at, n) != static_cast<std::int32_t>(n))
            return false;
    }
    return true;
}

TEST_F(TapeTest, ShortImagesReadBackAndTheEndOfTheDataFailsTheRead)
{
    list({tape});
    // The sizes lie around the buffer limit: 65,536 bytes fit one buffer exactly and must not
    // cause an empty second one, while one byte more needs a whole second buffer.
    struct Case {
        std::size_t size;
        std::size_t buffers;
    } cases[] = {{1000, 1}, {65536, 1}, {65537, 2}, {140000, 3}};
    for (const Case& c : cases) {
        auto writer = device();
        ASSERT_TRUE(deviceCommand::Open(writer.get(), "@MT0", kOpenCreate, false));
        const std::vector<std::uint8_t> image = pattern(c.size);
        ASSERT_EQ(writer->Write(image.data(), static_cast<std::uint32_t>(c.size)), static_cast<std::int32_t>(c.size));
        ASSERT_TRUE(writer->Close());
        ASSERT_EQ(tape->medium.size(), c.buffers * 65536) << c.size;

        auto reader = device();
        ASSERT_TRUE(deviceCommand::Open(reader.get(), "@MT0", kOpenRead, false));
        std::vector<std::uint8_t> back;
        ASSERT_TRUE(readBack(*reader, back, c.size)) << c.size;
        EXPECT_EQ(back, image) << c.size;
        // Past the padding of the last buffer there is nothing more.
        std::vector<std::uint8_t> beyond(2 * 65536);
        // Less than one buffer of padding can be left, so a request for two buffers can't be met.
        // The result is -1 and not the number of bytes that were still there: after an image of
        // 1,000 bytes, 64,536 padding bytes remain and the read fails all the same.
        EXPECT_EQ(reader->Read(beyond.data(), static_cast<std::uint32_t>(beyond.size())), -1) << c.size;
        EXPECT_TRUE(reader->Close());
    }
}

TEST_F(TapeTest, ReadStoppedByAFilemarkIsNoData)
{
    list({tape});
    auto writer = device();
    ASSERT_TRUE(deviceCommand::Open(writer.get(), "@MT0", kOpenCreate, false));
    const std::vector<std::uint8_t> image = pattern(3 * 65536);
    // Exactly three full blocks, so the mark set below falls on a block boundary.
    ASSERT_EQ(writer->Write(image.data(), 3 * 65536), 3 * 65536);
    ASSERT_TRUE(writer->Close());
    // A filemark ahead of the third block: the read that meets it moves nothing.
    tape->filemarks = {2 * 65536};

    auto reader = device();
    ASSERT_TRUE(deviceCommand::Open(reader.get(), "@MT0", kOpenRead, false));
    std::vector<std::uint8_t> back;
    EXPECT_TRUE(readBack(*reader, back, 2 * 65536));
    // back has two blocks, so this compares the first 131,072 bytes of the image and ignores the
    // third.
    EXPECT_TRUE(std::equal(back.begin(), back.end(), image.begin()));
    std::vector<std::uint8_t> third(65536);
    EXPECT_EQ(reader->Read(third.data(), 65536), -1) << "the data before the mark is not given again";
    EXPECT_TRUE(reader->Close());
}

TEST_F(TapeTest, CheckingTheDestinationOfACaptureWritesNothing)
{
    list({tape});
    tapeDeviceCommand device;
    TovImage_11 image("@MT0", device);
    image.setTransferOption(OPTION_DISK_TO_FILE);
    // The check comes before the user confirms: it opens the tape, no more.
    ASSERT_TRUE(CheckDumpFile(image, true, true, 0, nullptr));
    // 0x0A is the WRITE command, so not even the test block may have been written.
    EXPECT_EQ(tape->count(0x0A), 0u);
    EXPECT_TRUE(tape->medium.empty());
    // The open that creates the image writes the test block.
    ASSERT_TRUE(deviceCommand::Open(&device, "@MT0", kOpenCreate, false));
    EXPECT_EQ(tape->count(0x0A), 1u);
    EXPECT_TRUE(device.Close());
}

// One buffer stays at 65,536 bytes whatever the block length, so the blocks in a buffer are 65,536
// divided by that length: 2 for 32,768 and 64 for 1,024. A length reported by the drive replaces
// the default when none was given.
TEST_F(TapeTest, BlockLengthFromTheSwitchOrTheDrive)
{
    struct Case {
        bool given;
        std::uint32_t requested, reported, blockLength;
        std::uint8_t blocks;
    } cases[] = {
        {false, 65536, 0, 65536, 1},
        {true, 32768, 0, 32768, 2},
        {false, 65536, 1024, 1024, 64},
    };
    for (const Case& c : cases) {
        // The driver is cleared before the tape is exchanged, and the options are set before the
        // open, which is where the block length is worked out.
        clearTapeDriver();
        tape = std::make_shared<TapeAdapterDouble>();
        tape->reportedBlock = c.reported;
        imageIoOptions().tapeBlockGiven = c.given;
        imageIoOptions().tapeBlockBytes = c.requested;
        list({tape});
        ASSERT_TRUE(OpenTape(0));
        EXPECT_EQ(tapeDriverState().blockLength, c.blockLength);
        EXPECT_EQ(tapeDriverState().blocksPerBuffer, c.blocks);
        EXPECT_EQ(tape->selectedBlock, c.blockLength);
        const std::vector<std::uint8_t> data = pattern(70000);
        ASSERT_TRUE(WriteTape(0, data.data(), 70000));
        // One full buffer is on its way, 4,464 bytes wait in the other.
        ASSERT_EQ(tape->count(0x0A), 1u);
        // Byte 4 is the low byte of the transfer length in a six-byte WRITE. It counts blocks and
        // not bytes, since the tape is used with fixed blocks.
        EXPECT_EQ(tape->cdbs.back()[4], c.blocks);
        // 70,000 - 65,536 = 4,464.
        EXPECT_EQ(tapeDriverState().bytesUsed, 4464u);
        ASSERT_TRUE(FlushBuffer(0));
        // The flush writes the second buffer at its full length, which makes 2 x 65,536 bytes on
        // the medium.
        EXPECT_EQ(tape->medium.size(), 131072u);
    }
}

TEST_F(TapeTest, RefusedBlockLimitsAndModeDataLength)
{
    // The drive answers READ BLOCK LIMITS (0x05) with an illegal request, sense key 5. The open
    // must survive that and fall back to the default length.
    tape->senses = {{0x05, 5, 0x20, 0}};
    list({tape});
    ASSERT_TRUE(OpenTape(0));
    EXPECT_EQ(tapeDriverState().blockLength, 65536u);

    // A drive that rejects byte 0 of the mode list: the second select sends it as sensed.
    clearTapeDriver();
    tape = std::make_shared<TapeAdapterDouble>();
    list({tape});
    tape->senses = {{0x15, 5, 0x26, 0, true}};
    ASSERT_TRUE(OpenTape(0));
    // Two MODE SELECTs: the refused one and its repetition, which carries the sensed length of 11
    // in byte 0. The flag checked below records which form this drive takes.
    EXPECT_EQ(tape->count(0x15), 2u);
    EXPECT_EQ(tape->selectedDataLength, 11);
    EXPECT_TRUE(tapeDriverState().keepModeDataLength);
}

TEST_F(TapeTest, DeviceNamesAndMissingDrives)
{
    // No list was made yet, so there is no drive at all, and that raises an error. With a list, a
    // name that matches no drive makes the open return false instead.
    EXPECT_EQ(errorCodeOf([&] { device()->DoOpen("@MT0", kOpenRead, false); }),
              static_cast<int>(ERROR_NO_TAPE_DRIVES_FOUND));
    list({tape});
    EXPECT_FALSE(device()->DoOpen("@MT1", kOpenRead, false));
    // The minus sign must not lead to an index ahead of the first drive.
    EXPECT_FALSE(device()->DoOpen("@MT-1", kOpenRead, false));
    EXPECT_TRUE(tape->cdbs.size() == 1);    // only the listing's INQUIRY
}

// A drive reserved elsewhere: the open waits in a window titled "Tape",
// retrying with an idle step each time, until the reservation is had.
TEST_F(TapeTest, AReservedDriveIsWaitedForInItsWindow)
{
    list({tape});
    // The hook has no captures, so the list it fills is static. It is cleared because it would
    // otherwise keep its content if the test is run again in the same process.
    static std::vector<std::string> shown;
    shown.clear();
    tapeInteraction().ioMessage = [](std::uint32_t title, std::uint32_t text, int kind) {
        shown.push_back(getMessageText(title) + "|" + getMessageText(text) + "|" + std::to_string(kind));
    };
    // The wait can also be ended with Escape; it is reported as never pressed, so the reservation
    // alone ends it.
    tapeInteraction().escapePressed = [] { return false; };
    // The first RESERVE UNIT and two retries are refused; then the drive is
    // not ready twice. The waits for the drive, its load and its rewind are
    // shown in the same window.
    tape->senses = {{0x16, 2, 0x04, 0}, {0x16, 2, 0x04, 0}, {0x16, 2, 0x04, 0},
                    {0x00, 2, 0x04, 1}, {0x00, 2, 0x04, 1}};
    ASSERT_TRUE(OpenTape(0));
    // Three refusals and the RESERVE UNIT that succeeds.
    EXPECT_EQ(tape->count(0x16), 4u);
    const std::string wait = "Tape|Waiting For Reservation|";
    const std::string ready = "Tape|" + getMessageText(MSG_TAPE_WAITING_FOR_RESPONSE) + "|";
    // In the last field 0 opens a window, 1 is a step of waiting and 2 closes it. The first
    // refusal opens the reservation's window, the two retries are its steps, and success closes
    // it. Two not-ready answers give 0, 1, 2 in the same way. Loading and rewinding finish without
    // a step in between.
    EXPECT_EQ(shown, (std::vector<std::string>{wait + "0", wait + "1", wait + "1", wait + "2", ready + "0", ready + "1",
                                               ready + "2", "Tape|Loading tape|0", "Tape|Loading tape|2",
                                               "Tape|Rewinding tape|0", "Tape|Rewinding tape|2"}));

    // Without a window the status line names the wait under its title.
    struct StatusLines : InterfaceCallback {
        void showStatusMessage(const char* text) override { lines.emplace_back(text); }
        std::vector<std::string> lines;
    } status;
    // The earlier callback is put back before the check, since status is a local and must not stay
    // installed.
    InterfaceCallback* before = installInterfaceCallback(&status);
    defaultTapeInteraction().ioMessage(IO_MSG_TAPE_TITLE, IO_MSG_TAPE_TXT_WAITING_FOR_RESERVATION, 0);
    installInterfaceCallback(before);
    EXPECT_EQ(status.lines, std::vector<std::string>{"Tape: Waiting For Reservation"});
}

TEST_F(TapeTest, ControlCEndsTheWaitForTheDriveAndClosesItsWindow)
{
    list({tape});
    static std::vector<int> kinds;
    kinds.clear();
    // Other waits use the same hook; just the messages about the drive's response are recorded.
    tapeInteraction().ioMessage = [](std::uint32_t, std::uint32_t text, int kind) {
        if (text == MSG_TAPE_WAITING_FOR_RESPONSE)
            kinds.push_back(kind);
    };
    // The drive never becomes ready; Control-C comes during the first pause.
    tape->senses.assign(50, {0x00, 2, 0x04, 1});
    // The handler is called directly, so the interrupt falls into the first pause each time and
    // does not depend on timing.
    tapeInteraction().delay = [](std::uint32_t) { onInterruptSignal(SIGINT); };
    EXPECT_EQ(errorCodeOf([] { OpenTape(0); }), static_cast<int>(ERROR_USER_ABORT));
    EXPECT_EQ(kinds, (std::vector<int>{0, 1, 2}));
    // Fifty not-ready answers were prepared. Fewer than three being used shows that the interrupt
    // ended the wait and not the end of the script.
    EXPECT_LT(tape->count(0x00), 3u);
    // Raising the abort has to consume the interrupt, or the next wait would be aborted as well.
    EXPECT_FALSE(interruptPending());
}

TEST_F(TapeTest, SenseConditions)
{
    list({tape});
    ASSERT_TRUE(OpenTape(0));
    // A write-protected tape fails the test write and is rewound.
    tape->senses = {{0x0A, 7, 0x27, 0}};
    // The open has already rewound the tape, so the count is taken here and compared with one
    // more.
    const std::size_t rewinds = tape->count(0x01);
    EXPECT_FALSE(WriteTapeTest(0));
    EXPECT_EQ(tape->count(0x01), rewinds + 1);

    // Command 0x00 is TEST UNIT READY, which TapeReady sends. Sense key 3 is a medium error; with
    // 0x3B it means a position past the end.
    tape->senses = {{0x00, 3, 0x3B, 0}};
    EXPECT_EQ(errorCodeOf([] { TapeReady(0); }), static_cast<int>(ERROR_TAPE_READ_WRITE_PAST_END_OF_MEDIUM));
    tape->senses = {{0x00, 4, 0, 0}};
    EXPECT_EQ(errorCodeOf([] { TapeReady(0); }), static_cast<int>(ERROR_TAPE_HARDWARE_DETECTED_INTERNAL_ERR));
    // Sense key 1 is a recovered error: the command did its work, so the call succeeds. It is
    // counted but not remembered as the last error.
    tape->senses = {{0x00, 1, 0, 0}};
    EXPECT_TRUE(TapeReady(0));
    EXPECT_EQ(tapeDriverState().recoveredErrors, 1);
    EXPECT_FALSE(tapeDriverState().lastError);

    // The first unhandled condition fails silently; the second asks, and No
    // (the batch answer) raises.
    tapeInteraction().requesterMsg = [](std::uint32_t, int preset, std::uint32_t, std::uint32_t) { return preset; };
    tape->senses = {{0x00, 9, 0, 0}};
    EXPECT_FALSE(TapeReady(0));
    tape->senses = {{0x00, 9, 0x44, 0}};
    EXPECT_EQ(errorCodeOf([] { TapeReady(0); }), static_cast<int>(ERROR_TAPE_CMD_FAILED));
    // In sure mode nobody is asked, so the same kind of condition makes the call return false and
    // raises nothing.
    engineRunFlags().sureMode = true;
    tape->senses = {{0x00, 9, 0, 0}};
    EXPECT_FALSE(TapeReady(0));

    std::ostringstream report;
    TapeDetails(report);
    EXPECT_EQ(report.str().rfind("Tape Error Details\n\n", 0), 0u);
    // The first report used up the recorded details, so a second one stays empty.
    std::ostringstream again;
    TapeDetails(again);
    EXPECT_TRUE(again.str().empty());
}

TEST_F(TapeTest, CreateOpenOnAProtectedTapeIsRefused)
{
    list({tape});
    auto writer = device();
    // Sense key 7 with 0x27 is a write-protected medium. The test block of the create open is the
    // first WRITE and meets it, so the open fails before any image data is accepted.
    tape->senses = {{0x0A, 7, 0x27, 0}};
    EXPECT_EQ(errorCodeOf([&] { deviceCommand::Open(writer.get(), "@MT0", kOpenCreate, false); }),
              static_cast<int>(ERROR_COULD_NOT_WRITE_TO_TAPE));
    EXPECT_TRUE(tape->medium.empty());
}

TEST_F(TapeTest, ALastWriteThatFailsFailsTheClose)
{
    list({tape});
    auto writer = device();
    ASSERT_TRUE(deviceCommand::Open(writer.get(), "@MT0", kOpenCreate, false));
    const std::vector<std::uint8_t> data = pattern(1000);
    // The 1,000 bytes stay in the buffer, so this write succeeds. The failure can show up only in
    // the close, when the buffer goes to the tape.
    ASSERT_EQ(writer->Write(data.data(), 1000), 1000);
    tape->senses = {{0x0A, 2, 0x04, 0}};    // not ready
    EXPECT_EQ(errorCodeOf([&] { writer->Close(); }), static_cast<int>(ERROR_TAPE_WRITE_ERROR));
    // 0x17 is RELEASE UNIT. A close that fails must still rewind the tape and give the drive back,
    // or it would stay reserved.
    EXPECT_EQ(tape->count(0x17), 1u) << "released";
    EXPECT_EQ(tape->position, 0u) << "rewound";
    EXPECT_EQ(tape->writeLengths.size(), 1u) << "only the test block reached the tape";
}

TEST_F(TapeTest, CommandNames)
{
    EXPECT_EQ(tapeCommandName(0x0A), "WRITE_6");
    EXPECT_EQ(tapeCommandName(0x1B), "LOAD_UNLOAD");
    // 0x2A is the ten-byte WRITE, which is not among the commands the driver knows; an unknown
    // code raises an error and gets no made-up name.
    EXPECT_EQ(errorCodeOf([] { tapeCommandName(0x2A); }), static_cast<int>(ERROR_UNKNOWN_COMMAND_XXX));
    // A rewind may have to run the whole tape, so it gets far more time than a release.
    EXPECT_EQ(getTapeTimeout(0x01), 180000u);
    EXPECT_EQ(getTapeTimeout(0x17), 10000u);
}

} // namespace
} // namespace Tovra
