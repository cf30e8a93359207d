// The optical drive and its MMC medium on the recorder doubles: discs
// written and closed on CD-R and DVD+RW and read back, and the recorder's
// failures failing the disc.
#include "MmcTest.h"
#include "OpticalTools.h"

#include "OpticalMedia/Drive/CdDrive.h"
#include "OpticalMedia/Media/MmcMedia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Tovra::Mmc {
namespace {

using Platform::OpticalDisc;
using Platform::OpticalDiscFaults;
using Platform::OpticalMedium;
using Testing::haveTool;
using Testing::patterned;
using Testing::toolOutput;

// Each round goes through an empty disc0.iso, a recorder() double, driveZero(), writeImage() and
// endWrite(); readBack() and the outside tools then look at the same disc.
class CdDriveTest : public MmcTest {
protected:
    std::shared_ptr<I_CdDrive> driveZero()
    {
        EXPECT_EQ(CDRLIB_GetDriveCount(), 1);
        return CDRLIB_GetNewICdDrive(0);
    }
    // Starts a disc and streams the bytes in blocks of 64 KiB: 0 when all
    // were taken, -1 for a failure, else the bytes the full disc took.
    int writeImage(I_CdDrive& drive, const std::string& bytes)
    {
        // A start that fails gives -2, so a test expecting -1 from a write error is not met by a
        // disc that never started.
        if (drive.startWrite(true, nullptr, nullptr) != Ok)
            return -2;
        for (std::size_t at = 0; at < bytes.size(); at += 65536) {
            const int n = static_cast<int>(std::min<std::size_t>(65536, bytes.size() - at));
            const int result = drive.writeData(bytes.data() + at, n);
            // A negative result is passed on as it is. A positive one counts only the bytes taken
            // of this block, so the earlier blocks are added: 1000 bytes of the block at 131072
            // give 132072.
            if (result != 0)
                return result < 0 ? result : static_cast<int>(at) + result;
        }
        return 0;
    }
    // Reads a span through a drive and reader of its own, so nothing held by the writing drive is
    // used. A drive, disc or span that cannot be opened gives an empty string.
    std::string readBack(int span, bool* skipped = nullptr)
    {
        std::shared_ptr<I_CdDrive> drive = CDRLIB_GetNewICdDrive(0);
        if (!drive)
            return {};
        std::shared_ptr<I_SimpleIsoReader> reader = CDRLIB_GetNewISimpleIsoReader(drive);
        if (reader->open() != Ok || !reader->openFile(span, skipped))
            return {};
        std::string bytes;
        char chunk[10000];
        // A failed read ends the loop just as the end of the span does, so callers must compare
        // the result with the bytes they expect.
        for (std::int64_t n; (n = reader->read(sizeof chunk, chunk)) > 0;)
            bytes.append(chunk, static_cast<std::size_t>(n));
        return bytes;
    }
    std::string discPath() const { return dir_ + "/disc0.iso"; }
};

TEST_F(CdDriveTest, DiscsWrittenOnEachRecorderAreClosedAndReadBack)
{
    if (!haveTool("isoinfo") || !haveTool("xorriso"))
        GTEST_SKIP() << "isoinfo or xorriso is not installed";
    const std::string image = patterned(150000 + 123, 13);
    for (OpticalMedium medium : {OpticalMedium::CdR, OpticalMedium::DvdPlusRw}) {
        SCOPED_TRACE(medium == OpticalMedium::CdR ? "CD-R" : "DVD+RW");
        // The disc is emptied for each medium, because the round before left its closed image in
        // this file.
        writeFile("disc0.iso", "");
        std::shared_ptr<OpticalDisc> disc = recorder(medium);
        std::shared_ptr<I_CdDrive> drive = driveZero();
        ASSERT_TRUE(drive);
        EXPECT_TRUE(drive->isWriter());
        EXPECT_EQ(drive->getReadyState(), Ok) << "an empty disc is blank";
        ASSERT_EQ(writeImage(*drive, image), 0);
        ASSERT_EQ(drive->endWrite("TOVRA_001"), Ok);
        if (medium == OpticalMedium::CdR) {
            EXPECT_TRUE(disc->closed());
            EXPECT_EQ(disc->commandCount(0x53), 1u) << "the metadata track is reserved once";
            EXPECT_EQ(disc->commandCount(0x5B), 4u) << "tracks 2, 1 and 255 closed, then the session";
        } else {
            EXPECT_EQ(disc->commandCount(0x53), 0u) << "nothing reserved on a random-writable disc";
        }

        const std::string info = toolOutput("isoinfo -d -i '" + discPath() + "' 2>&1");
        EXPECT_NE(info.find("Volume id: TOVRA_001"), std::string::npos) << info;
        EXPECT_NE(info.find("Joliet"), std::string::npos) << info;
        EXPECT_NE(info.find("Volume set size is: 1"), std::string::npos) << info;
        // xorriso copies files out of an image only with osirrox on. Its output is dropped, so the
        // exit status alone tells whether there is a file to compare.
        ASSERT_EQ(std::system(("xorriso -osirrox on -indev '" + discPath() + "' -extract /CDR00001.TOV '" + dir_ +
                               "/extracted.tov' >/dev/null 2>&1")
                                  .c_str()),
                  0);
        EXPECT_EQ(readFile("extracted.tov"), image);
        // Starts as true so that the check below passes only if openFile really cleared it.
        bool skipped = true;
        EXPECT_EQ(readBack(1, &skipped), image) << "the reader gives the streamed bytes";
        EXPECT_FALSE(skipped) << "the first span starts with the image header";
        resetLibrary();
    }
}

TEST_F(CdDriveTest, RecorderFailuresFailTheDisc)
{
    struct Case {
        const char* what;
        OpticalMedium medium;
        OpticalDiscFaults faults;
    };
    OpticalDiscFaults writeError;
    // The last test finds 304 to be the first writable sector on a DVD+RW; 330 is 26 sectors past
    // it, while the 200000 bytes need 98.
    writeError.writeErrorAt = 330;
    OpticalDiscFaults cache;
    cache.synchronizeFails = true;
    OpticalDiscFaults close;
    close.closeFails = true;
    OpticalDiscFaults endless;
    endless.neverFinishes = true;
    const Case cases[] = {
        {"a write error on the CD-R", OpticalMedium::CdR, writeError},
        {"a write error on the DVD+RW", OpticalMedium::DvdPlusRw, writeError},
        {"a failing SYNCHRONIZE CACHE", OpticalMedium::DvdPlusRw, cache},
        {"a failing close on the CD-R", OpticalMedium::CdR, close},
        {"a close that never finishes", OpticalMedium::DvdPlusRw, endless},
    };
    const std::string image = patterned(200000, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("disc0.iso", "");
        recorder(c.medium, c.faults);
        std::shared_ptr<I_CdDrive> drive = driveZero();
        ASSERT_TRUE(drive);
        const int written = writeImage(*drive, image);
        const CdResult ended = drive->endWrite("TOVRA_001");
        // A fault may show while streaming or only in endWrite, as a failing close does, so either
        // one reporting it is enough.
        EXPECT_TRUE(written != 0 || ended != Ok) << "written " << written << ", ended " << ended;
        if (c.faults.writeErrorAt >= 0) {
            EXPECT_EQ(written, -1) << "a write error is no full disc";
        }
        resetLibrary();
    }
}

TEST_F(CdDriveTest, AFullDiscTakesWhatFitsAndATooSmallOneFailsItsCheck)
{
    // With 304 as the first writable sector, 400 blocks leave at most 96, or 196608 bytes, while
    // the image of 400000 bytes needs 196. The write therefore has to stop short.
    OpticalDiscFaults small;
    small.capacityBlocks = 400;
    recorder(OpticalMedium::DvdPlusRw, small);
    std::shared_ptr<I_CdDrive> drive = driveZero();
    ASSERT_TRUE(drive);
    const std::string image = patterned(400000, 5);
    const int taken = writeImage(*drive, image);
    EXPECT_GT(taken, 0) << "a full disc is a short count";
    EXPECT_LT(taken, 400000);
    ASSERT_EQ(drive->endWrite("TOVRA_001"), Ok);
    const std::string back = readBack(1);
    // The checks on taken do not stop the test, and a negative count cast to size_t would select
    // the whole image, so it is held at 0.
    const std::string took = image.substr(0, static_cast<std::size_t>(std::max(taken, 0)));
    EXPECT_EQ(back.size(), took.size());
    // Compared as a bool so that a failure prints an offset and not the binary data. If one string
    // is the start of the other, the offset is the shorter length.
    EXPECT_TRUE(back == took) << "what the disc took is on it; first difference at "
                              << std::mismatch(back.begin(), back.end(), took.begin(), took.end()).first - back.begin();

    writeFile("disc0.iso", "");
    resetLibrary();
    recorder(OpticalMedium::DvdPlusRw, small);
    drive = driveZero();
    ASSERT_TRUE(drive);

    // The callback captures nothing and can reach this only because it is static; it is cleared
    // since a static outlives one run of the test.
    static std::vector<std::uint64_t> phase10;
    phase10.clear();
    const CdProgressFn progress = [](int phase, const char*, std::uint64_t done, std::uint64_t total) {
        if (phase == 10) {
            phase10.push_back(done);
            phase10.push_back(total);
        }
        return 0;
    };
    // 2 MiB is 1024 sectors of 2048 bytes, well over the 400 of the disc.
    writeFile("big.bin", patterned(2 << 20, 7));
    IsoImageTree tree;
    ASSERT_TRUE(addIsoFile(tree, "T:\\big.bin", "/"));
    EXPECT_EQ(drive->checkCapacity(tree, progress), NoSpace);
    // Phase 10 must be reported exactly once, with the disc's capacity as done and the needed
    // sectors as total. The total exceeds 1024 because the file system's own structures are
    // counted too.
    ASSERT_EQ(phase10.size(), 2u);
    EXPECT_EQ(phase10[0], 400u);
    EXPECT_GT(phase10[1], 1024u);
}

TEST_F(CdDriveTest, APartialPacketsHeadIsReadBackAndAFailedReadFailsTheWrite)
{
    std::shared_ptr<OpticalDisc> disc = recorder(OpticalMedium::DvdPlusRw);
    ASSERT_EQ(CDRLIB_GetDriveCount(), 1);
    MmcMedia media(0);
    ASSERT_EQ(media.startWrite(), Ok);
    EXPECT_EQ(media.packetSize(), 16u);
    std::uint32_t start = 0;
    // The refused write at sector 0 still fills in start, which is how the first writable sector
    // is learned.
    ASSERT_EQ(media.writeSectors(0, 1, nullptr, &start), Failed);
    EXPECT_EQ(start, 304u);
    const std::string data = patterned(16 * 2048, 9);
    // 304 is 19 times 16, so this fills one whole packet and has no head to fetch.
    ASSERT_EQ(media.writeSectors(304, 16, data.data(), nullptr), Ok);
    // Counted after the full packet, so that only the partial write below can add to it.
    const unsigned reads = disc->commandCount(0x28);
    // Sectors 5 to 8 of the packet at 320: 320 to 324 come from the disc.
    EXPECT_EQ(media.writeSectors(325, 4, data.data(), nullptr), Ok);
    EXPECT_EQ(disc->commandCount(0x28), reads + 1);

    OpticalDiscFaults faults;
    // Sector 341 lies in the packet from 336 to 351, whose head is 336 to 340. The unreadable 338
    // is in that head, so the write must fail although its own sector is sound.
    faults.readErrorAt = 338;
    disc->setFaults(faults);
    EXPECT_EQ(media.writeSectors(341, 1, data.data(), nullptr), Failed)
        << "without its head the packet would overwrite it";
}

} // namespace
} // namespace Tovra::Mmc
