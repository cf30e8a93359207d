/*
 * Runs the drive commands against simulated optical drives and checks both their results and the
 * traces they leave. The fixture puts an image file behind each drive; a test either reads that
 * file as a finished disc or installs a double that counts commands by operation code and fails on
 * request. Sense bytes and format capacity lists are also parsed directly from hand-built buffers,
 * without a drive. The drive count, the history and the log belong to shared library state, which
 * the fixture resets around each of its tests.
 */
#include "MmcTest.h"

#include "OpticalMedia/CdLibrary/CdLibraryState.h"
#include "OpticalMedia/CdrLib.h"
#include "OpticalMedia/Mmc/MmcCommands.h"

#include "Platform/DebugOutput.h"
#include "Platform/HostFileTestSupport.h"
#include "Platform/OpticalDisc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Tovra::Mmc {
namespace {

using Platform::OpticalDisc;
using Platform::OpticalDiscFaults;
using Platform::OpticalMedium;

// Builds sense data in the fixed format, response code 0x70, with the key in byte 2 and the two
// code bytes in 12 and 13.
std::vector<BYTE> fixedSense(BYTE key, BYTE asc, BYTE ascq)
{
    std::vector<BYTE> sense(kSenseBytes, 0);
    sense[0] = 0x70;
    sense[2] = key;
    sense[12] = asc;
    sense[13] = ascq;
    return sense;
}

TEST(MmcSense, KeysCodesAndProgressOfEachFormat)
{
    struct Case {
        std::vector<BYTE> bytes;
        int key;
        std::uint16_t code;
        std::uint32_t progress;
    };
    std::vector<BYTE> fixedProgress = fixedSense(2, 0x04, 0x04);
    // The top bit of byte 15 only marks the field as valid and is dropped, so 0x81, 0x23, 0x45
    // read as 0x012345.
    fixedProgress[15] = 0x81;
    fixedProgress[16] = 0x23;
    fixedProgress[17] = 0x45;
    std::vector<BYTE> descriptor(kSenseBytes, 0);
    descriptor[0] = 0x72;
    descriptor[1] = 0x02;
    descriptor[2] = 0x04;
    descriptor[3] = 0x07;
    // Descriptors start at byte 8, and each takes its length byte plus 2. The first covers bytes 8
    // to 11, so the progress descriptor starts at 12 and its value lies in bytes 16 to 18.
    descriptor[7] = 14;
    descriptor[8] = 0x05; // another descriptor, 4 bytes in all
    descriptor[9] = 0x02;
    descriptor[12] = 0x02; // progress indication
    descriptor[13] = 0x06;
    descriptor[16] = 0x80;
    descriptor[17] = 0x10;
    descriptor[18] = 0x20;
    std::vector<BYTE> loop(kSenseBytes, 0); // descriptor lengths past the buffer
    loop[0] = 0x73;
    loop[7] = 0xFF;
    loop[8] = 0x07;
    // Held in eight bits, 0xFE + 2 would be 0 and a walk over the descriptors would never advance;
    // the call has to return with no progress found.
    loop[9] = 0xFE;
    const std::vector<Case> cases = {
        {std::vector<BYTE>(kSenseBytes, 0), 0, 0, 0},
        {fixedSense(5, 0x21, 0x02), 5, 0x2102, 0},
        {fixedProgress, 2, 0x0404, 0x012345},
        {descriptor, 2, 0x0407, 0x001020},
        {loop, 0, 0, 0},
        {[] {
             // With 0x45 as response code, the expected key is the low four bits of byte 0, and
             // the key and codes further on are ignored.
             auto s = fixedSense(2, 0x3A, 0x01);
             s[0] = 0x45;
             return s;
         }(),
         5, 0, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SenseData sense;
        std::copy(cases[i].bytes.begin(), cases[i].bytes.end(), sense);
        // No case expects these starting values, so an output that is left unwritten fails the
        // test.
        int key = -1;
        std::uint16_t code = 1;
        std::uint32_t progress = 1;
        senseProgress(sense, key, code, progress);
        EXPECT_EQ(key, cases[i].key) << i;
        EXPECT_EQ(code, cases[i].code) << i;
        EXPECT_EQ(progress, cases[i].progress) << i;
        // Case 4 is the overlong descriptor list, which is checked through senseProgress only.
        if (i != 4) {
            EXPECT_EQ(senseKey(sense), cases[i].key) << i;
        }
    }
}

// Answers TEST UNIT READY with one fixed sense.
class FailingReady : public Platform::DiskDeviceDouble {
public:
    explicit FailingReady(std::vector<BYTE> sense) : mSense(std::move(sense)) {}
    bool scsiCommand(Platform::ScsiCommand& command) override
    {
        // Status 2 is CHECK CONDITION: the command did reach the device, hence the true result,
        // and the sense says why it failed. The operation code is not looked at, so any command
        // gets this answer.
        command.status = 2;
        std::copy(mSense.begin(), mSense.end(), command.sense);
        return true;
    }

private:
    std::vector<BYTE> mSense;
};

TEST_F(MmcTest, ReadyStateByTheSenseOfTestUnitReady)
{
    useDrives({{0, OpticalMedium::Finished}});
    const std::string path = dir_ + "/disc0.iso";
    // TearDown removes the doubles of the paths listed here.
    doubles_.push_back(path);
    struct Case {
        BYTE key, asc, ascq;
        CdResult state;
    };
    // Key 2 alone does not decide the state: code 0x3A means no medium and 0x04 depends on its
    // qualifier, with 0x04 in progress and 0x01 or 0x08 busy, while 0x30 is an error. Key 6 with
    // 0x28, a changed medium, counts as busy.
    for (const Case& c : {Case{0, 0, 0, Ok}, Case{2, 0x3A, 0x01, NoMedium}, Case{2, 0x04, 0x04, InProgress},
                          Case{2, 0x04, 0x01, Busy}, Case{2, 0x04, 0x08, Busy}, Case{6, 0x28, 0x00, Busy},
                          Case{2, 0x30, 0x00, Error}, Case{3, 0x0C, 0x00, Error}}) {
        std::vector<BYTE> sense = fixedSense(c.key, c.asc, c.ascq);
        // Without a response code the sense is all zeros, which reads as ready even though the
        // status is still 2.
        if (c.key == 0)
            sense[0] = 0;
        Platform::installDiskDeviceDouble(path, std::make_shared<FailingReady>(sense));
        EXPECT_EQ(readyState(0), c.state) << int(c.key) << "/" << int(c.asc) << "/" << int(c.ascq);
    }
    Platform::installDiskDeviceDouble(path, nullptr);
    EXPECT_EQ(readyState(0), Error) << "a finished disc cannot be written";
    EXPECT_EQ(readyState(5), Error) << "no such drive";
}

TEST_F(MmcTest, WaitingForADriveIsBoundedAndPauses)
{
    OpticalDiscFaults faults;
    faults.notReadyPolls = 3;
    auto disc = recorder(OpticalMedium::CdR, faults);
    EXPECT_TRUE(waitUntilReady(0));
    // Operation 0x00 is TEST UNIT READY: three polls are refused and the fourth succeeds.
    EXPECT_EQ(disc->commandCount(0x00), 4u);

    faults = {};
    faults.neverFinishes = true;
    faults.longWritePolls = 1;
    disc->setFaults(faults);
    EXPECT_TRUE(closeTrack(0, 1) == false) << "a close that never finishes fails";
    EXPECT_FALSE(waitUntilReady(0));
    const unsigned polls = disc->commandCount(0x00);
    // The count runs on from the first wait: its 4 polls, then at most 8 for each of the two
    // failing calls, the number of tries the fixture sets in retryLimits.
    EXPECT_LE(polls, 4u + 8u + 8u) << "each loop gives up after its tries";
}

TEST_F(MmcTest, CdRWritesAtTheNextWritableAddressAndReportsFaults)
{
    OpticalDiscFaults faults;
    faults.writeErrorAt = 40;
    auto disc = recorder(OpticalMedium::CdR, faults);
    std::vector<BYTE> data(16 * 2048, 0x5A);
    EXPECT_TRUE(writeBlocks(0, 0, 16, data.data(), nullptr));
    std::uint32_t invalid = 0;
    // Sixteen blocks are written, so 16 is the next writable address; the refused address, 20, is
    // handed back.
    EXPECT_FALSE(writeBlocks(0, 20, 16, data.data(), &invalid));
    EXPECT_EQ(invalid, 20u);
    EXPECT_EQ(disc->commandCount(0x2A), 2u) << "an invalid address is not retried";
    EXPECT_TRUE(writeBlocks(0, 16, 16, data.data(), nullptr));
    EXPECT_FALSE(writeBlocks(0, 32, 16, data.data(), &invalid)) << "a write error fails the write";
    EXPECT_EQ(disc->commandCount(0x2A), 4u);

    std::uint32_t freeBlocks = 0, next = 0;
    ASSERT_TRUE(readTrackInformation(0, false, freeBlocks, nullptr, &next));
    // The write at 32 covered the faulty block 40 and failed as a whole, so the next address has
    // not moved.
    EXPECT_EQ(next, 32u);
    EXPECT_EQ(freeBlocks, OpticalDisc::kCdRBlocks - 32);

    std::vector<BYTE> back(2048);
    ASSERT_TRUE(readBlocks(0, 17, 1, back.data()));
    EXPECT_EQ(back[100], 0x5A);
}

TEST_F(MmcTest, ReserveTrackRetriesOnceWithTheSmallestSize)
{
    auto disc = recorder(OpticalMedium::CdR);
    std::uint32_t size = 200;
    EXPECT_FALSE(reserveTrack(0, size)) << "the double takes no track under 300 blocks";
    // The size is an in-out argument: after 200 is refused it is raised to 298 and tried once
    // more, which makes two RESERVE TRACK commands (0x53).
    EXPECT_EQ(size, 298u);
    EXPECT_EQ(disc->commandCount(0x53), 2u);
    size = 1000;
    EXPECT_TRUE(reserveTrack(0, size));
}

TEST_F(MmcTest, CacheAndCloseFailuresAreReported)
{
    OpticalDiscFaults faults;
    faults.synchronizeFails = true;
    faults.closeFails = true;
    auto disc = recorder(OpticalMedium::CdR, faults);
    EXPECT_FALSE(synchronizeCache(0));
    EXPECT_FALSE(closeSession(0, nullptr));
    EXPECT_FALSE(closeTrack(0, 1));
    EXPECT_FALSE(disc->closed());
}

// The callback gets no context argument, so it collects into this global, which a test clears
// before use.
std::vector<std::uint64_t> gProgress;
int recordProgress(int phase, const char*, std::uint64_t done, std::uint64_t total)
{
    // Other phases and totals may be reported too; just the reports measured against a full scale
    // of 65535 are kept.
    if (phase == 2 && total == 65535)
        gProgress.push_back(done);
    return 0;
}

TEST_F(MmcTest, CloseSessionWaitsForTheDriveAndReportsProgress)
{
    OpticalDiscFaults faults;
    faults.longWritePolls = 3;
    auto disc = recorder(OpticalMedium::CdR, faults);
    std::vector<BYTE> data(16 * 2048, 1);
    ASSERT_TRUE(writeBlocks(0, 0, 16, data.data(), nullptr));
    gProgress.clear();
    EXPECT_TRUE(closeSession(0, recordProgress));
    EXPECT_TRUE(disc->closed());
    // One report for each of the three polls during which the drive is still writing.
    ASSERT_EQ(gProgress.size(), 3u);
    EXPECT_LT(gProgress.front(), gProgress.back());
    EXPECT_EQ(readyState(0), Error) << "a closed CD-R holds data and cannot be erased";
    std::uint32_t invalid = 0;
    EXPECT_FALSE(writeBlocks(0, 16, 16, data.data(), &invalid));
}

TEST_F(MmcTest, MediaStatusOfEachMedium)
{
    std::vector<std::string> lines;
    Platform::setDebugOutputSink([&](std::string_view text) { lines.emplace_back(text); });
    struct Case {
        OpticalMedium medium;
        const char* logged;
    };
    for (const Case& c : {Case{OpticalMedium::CdR, "Media status: Blank Writable Buffered Streaming Linksize=7 "},
                          Case{OpticalMedium::DvdPlusRw, "Media status: Blank Writable Formattable Clustersize=16 "},
                          Case{OpticalMedium::Finished, "Media status: Streaming "}}) {
        // Each round replaces the machine, so the drive opened in the round before is closed
        // first.
        CDRLIB_CloseDrive();
        if (c.medium == OpticalMedium::Finished) {
            // The earlier rounds left a recorder double on this path; without removing it the
            // finished disc would not be read from the image file.
            Platform::installDiskDeviceDouble(dir_ + "/disc0.iso", nullptr);
            useDrives({{0, c.medium}});
            std::ofstream(dir_ + "/disc0.iso") << std::string(4096, 'd');
        } else {
            recorder(c.medium);
        }
        MediaStatus status;
        ASSERT_TRUE(readMediaStatus(0, status));
        logMediaStatus(status);
        EXPECT_EQ(cdLibraryState().history.back(), c.logged);
    }
    // The sink refers to the local lines, so it must be gone before they are.
    Platform::setDebugOutputSink(nullptr);
    // 0x1A is the DVD+RW profile, from the second round.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Drive 0 current profile 0x1a"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "\r\n"), lines.end());
}

TEST_F(MmcTest, InquiryTrimsTheTextsAndLogsThem)
{
    recorder(OpticalMedium::CdR);
    // The vendor field of an INQUIRY answer has 8 characters, padded with spaces, plus the
    // terminator; the product buffer leaves room for 5 characters.
    char vendor[9] = {}, product[6] = {};
    EXPECT_EQ(inquiry(0, sizeof vendor, vendor, sizeof product, product), Ok);
    EXPECT_STREQ(vendor, "TOVRA");
    EXPECT_STREQ(product, "DVD R") << "cut to the buffer";
    EXPECT_EQ(cdLibraryState().history.back(), "Device 0 type 0x5 vendor TOVRA product DVD R");
    EXPECT_EQ(inquiry(3, 0, nullptr, 0, nullptr), Error);
}

TEST_F(MmcTest, ModePagesAreLoggedInHexadecimal)
{
    recorder(OpticalMedium::CdR);
    BYTE page[52] = {0x05, 0x32, 0x80};
    ASSERT_TRUE(modeSelect10(0, sizeof page, page));
    const auto& history = cdLibraryState().history;
    ASSERT_GE(history.size(), 3u);
    EXPECT_EQ(history[history.size() - 4], "Mode select -");
    // A row shows 32 bytes as 64 digits. The second row has only 16 bytes, as logging stops at 48
    // of the 52.
    EXPECT_EQ(history[history.size() - 3], "053280" + std::string(58, '0'));
    EXPECT_EQ(history[history.size() - 2], std::string(32, '0')) << "48 bytes at most";
    BYTE capabilities[30] = {};
    ASSERT_TRUE(modeSense10(0, 0x2A, sizeof capabilities, capabilities));
    EXPECT_EQ(capabilities[0], 0x2A);
    BYTE buffer[64] = {};
    // The raw MODE SENSE(10) answer starts with an 8-byte header, and the returned pointer skips
    // it; modeSense10 above already delivers the page without it.
    EXPECT_EQ(modeSensePage(0, 0x2A, buffer, sizeof buffer), buffer + 8);
}

TEST(MmcFormatCapacity, ListsAreReadAsTheDriveGivesThem)
{
    std::vector<BYTE> answer(28, 0);
    // Byte 3 is the length of the list that follows the 4-byte header, and an entry takes 8 bytes,
    // so 12 is refused.
    answer[3] = 12;
    bool useTrack = false;
    EXPECT_EQ(Parse::formatCapacity(answer.data(), answer.size(), nullptr, useTrack), 0u) << "not a multiple of 8";
    // Three entries start at bytes 4, 12 and 20, each with a big-endian block count in its first
    // four bytes. The format type sits in the upper six bits of the fifth byte, hence the shift by
    // 2.
    answer[3] = 24;
    answer[7] = 100; // current: 100 blocks, unformatted
    answer[8] = 1;
    answer[15] = 50; // formattable 0x26: 50 blocks
    answer[16] = 0x26 << 2;
    answer[23] = 70; // formattable 0x00: 70 blocks
    EXPECT_EQ(Parse::formatCapacity(answer.data(), answer.size(), nullptr, useTrack), 100u);
    int type = 0x26;
    EXPECT_EQ(Parse::formatCapacity(answer.data(), answer.size(), &type, useTrack), 50u);
    // A type of -1 leaves the choice to the parser, which writes back what it took: here 0x26 with
    // 50 blocks, although type 0x00 offers 70.
    type = -1;
    EXPECT_EQ(Parse::formatCapacity(answer.data(), answer.size(), &type, useTrack), 50u);
    EXPECT_EQ(type, 0x26);
    type = 0x10;
    EXPECT_EQ(Parse::formatCapacity(answer.data(), answer.size(), &type, useTrack), 0u);
    // An empty list gives no capacity and sets useTrack instead.
    answer[3] = 0;
    Parse::formatCapacity(answer.data(), answer.size(), nullptr, useTrack);
    EXPECT_TRUE(useTrack);
}

TEST_F(MmcTest, DriveCountStopsAtTheFirstMissingDrive)
{
    EXPECT_EQ(CDRLIB_GetDriveCount(), 0);
    useDrives({{0, OpticalMedium::Finished}, {2, OpticalMedium::Finished}});
    // Drive 1 is missing, so counting ends there and drive 2 is not counted.
    EXPECT_EQ(CDRLIB_GetDriveCount(), 1) << "a count of 0 is probed again";
    std::vector<std::pair<DWORD, OpticalMedium>> eleven;
    for (DWORD i = 0; i < 11; ++i)
        eleven.emplace_back(i, OpticalMedium::Finished);
    useDrives(eleven);
    EXPECT_EQ(CDRLIB_GetDriveCount(), 1) << "a count above 0 stays";
    resetLibrary();
    // The reset clears the stored count, so the drives are probed again; counting stops at ten
    // although eleven exist.
    EXPECT_EQ(CDRLIB_GetDriveCount(), 10);
    EXPECT_EQ(CDRLIB_GetVersion(), 0x040000);
}

TEST_F(MmcTest, TheHistoryKeepsTheLastThousandLinesAndTheLogFileIsOptional)
{
    for (int i = 0; i < 1005; ++i)
        cdLog("line " + std::to_string(i));
    char buffer[8];
    CDRLIB_GetDiagnosticLine(0, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "line 5");
    CDRLIB_GetDiagnosticLine(999, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "line 10") << "cut to the buffer";
    CDRLIB_GetDiagnosticLine(1000, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir_)) << "no log file without one opened";

    Iostream::ofstream* log = CDRLIB_OpenLog("T:\\TOVRACDR.TXT");
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isOpen());
    cdLog("first");
    cdLog("second");
    CDRLIB_CloseLog();
    cdLog("after");
    EXPECT_EQ(readFile("TOVRACDR.TXT"), "first\r\nsecond\r\n");
    log = CDRLIB_OpenLog("T:\\missing\\x.txt");
    // A log that cannot be opened still yields a stream object, in a failed state, and the history
    // goes on without it.
    EXPECT_TRUE(log->fail());
    cdLog("still kept");
    EXPECT_EQ(cdLibraryState().history.back(), "still kept");
}

TEST_F(MmcTest, AFinishedDiscRefusesWrites)
{
    useDrives({{0, OpticalMedium::Finished}});
    // The temporary stream closes at the end of the statement, so the 8192 bytes, blocks 0 to 3,
    // are in the file before the drive is used.
    std::ofstream(dir_ + "/disc0.iso") << std::string(8192, 'r');
    std::vector<BYTE> data(2048, 1);
    EXPECT_FALSE(writeBlocks(0, 0, 1, data.data(), nullptr));
    std::uint32_t size = 1000;
    EXPECT_FALSE(reserveTrack(0, size));
    std::vector<BYTE> back(2 * 2048);
    ASSERT_TRUE(readBlocks(0, 2, 2, back.data()));
    EXPECT_EQ(back[0], 'r');
    // Block 3 exists but block 4 does not, and the read fails as a whole.
    EXPECT_FALSE(readBlocks(0, 3, 2, back.data())) << "past the end of the disc";
    EXPECT_EQ(readFile("disc0.iso"), std::string(8192, 'r'));
}

}
}
