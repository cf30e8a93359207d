/*
 * Runs DiskDriveNormal over fake back-ends that share one in-memory disk and log the calls they
 * get, so a test can check the bytes moved as well as which back-end moved them and in what
 * pieces. The drive picks its best back-end at construction, splits transfers, retries or changes
 * back-end on errors, and goes asynchronous where its rules allow. Some settings are read at
 * construction and others at each use, so the order of setBool and makeDrive matters. The logs
 * grow through a test unless they are cleared.
 */
#include "Access/FakeDiskDriveAccess.h"
#include "DiskFixture.h"

#include "Disk/DiskManager/DiskManager.h"
#include "Disk/AsyncIo/DiskAsyncIo.h"
#include "Disk/Cache/CacheController.h"
#include "Disk/Drive/DiskDriveNormal.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/Access/PlainDiskLayout.h"
#include "Platform/Error.h"

#include "Utilities/AsyncIo/AsyncIo.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <tuple>

using namespace DiskTest;
using namespace Tovra::Disk;

namespace {

using Call = FakeDiskDriveAccess::Call;

// The registered disk manager the drives' unsafe transfers are completed through.
class TestDiskManager : public DiskManager {
public:
    std::uint32_t getFixedDriveCount() override { return static_cast<std::uint32_t>(mFixedDrives.size()); }
    DiskDriveRef getFixedDrive(std::uint32_t index) override { return mFixedDrives[index]; }
    std::uint32_t getFloppyDriveCount() override { return 0; }
    DiskDriveRef getFloppyDrive(std::uint32_t) override { return nullptr; }
    void add(DiskDriveRef drive) { mFixedDrives.push_back(std::move(drive)); }
};

class DiskDriveNormalTest : public DiskFixture {
protected:
    static constexpr std::int64_t kSectors = 4096;

    void SetUp() override
    {
        DiskFixture::SetUp();
        // All back-ends get this same vector, so what one writes the others read, and sectorBytes
        // sees what has really reached the disk.
        sectors_ = std::make_shared<std::vector<std::uint8_t>>(pattern(kSectors * 512, 3));
        makeBackEnds();
    }

    // An NT back-end, and a SCSI one that ranks below it.
    void makeBackEnds()
    {
        // New objects start with empty logs and no scripted failures, while the sectors keep their
        // contents; a test can call this again for a fresh round.
        nt_ = std::make_shared<FakeDiskDriveAccess>("WinNT", sectors_);
        scsi_ = std::make_shared<FakeDiskDriveAccess>("ASPI", sectors_);
        scsi_->bypass = true;
        scsi_->secondary = -5;
    }

    // The back-ends for reset, geometry and ids are separate arguments: being in the access list
    // does not give a back-end those tasks. The 4 is the user interface id the drive answers with
    // when no ids back-end is given.
    std::shared_ptr<DiskDriveNormal> makeDrive(DiskDriveAccessList accesses, DiskDriveAccessRef reset = nullptr,
                                               DiskDriveAccessRef geometry = nullptr, DiskDriveAccessRef ids = nullptr)
    {
        return std::make_shared<DiskDriveNormal>(mgr(), std::move(accesses), reset, nullptr, geometry, ids, nullptr,
                                                 nullptr, nullptr, 0, 4, DiskDriveDescriptor::kFixedDisk, false);
    }

    // Asynchronous transfers on the NT back-end, 16 sectors a piece.
    std::shared_ptr<DiskDriveNormal> makeDriveInPiecesOf16()
    {
        nt_->async = true;
        nt_->preferred = 16;
        // With the maximum equal to the preferred count, long runs cannot use larger pieces
        // either, so piece counts are easy to work out: 200 sectors make 12 pieces of 16 and one
        // of 8.
        nt_->maximum = 16;
        return makeDrive({nt_, scsi_}, nt_);
    }

    // Returns a copy, so a later write to the disk does not change a result already taken.
    std::vector<std::uint8_t> sectorBytes(std::int64_t first, std::int64_t count) const
    {
        auto begin = sectors_->begin() + first * 512;
        return {begin, begin + count * 512};
    }

    std::shared_ptr<std::vector<std::uint8_t>> sectors_;
    std::shared_ptr<FakeDiskDriveAccess> nt_;
    std::shared_ptr<FakeDiskDriveAccess> scsi_;
};

TEST_F(DiskDriveNormalTest, TestReadFallsBackToTheNextBestAndLogsTheError)
{
    nt_->testReadFails = true;
    auto drive = makeDrive({nt_, scsi_}, nt_);
    EXPECT_EQ(drive->getGeneralAccess(), scsi_);
    // Each back-end is tested once, in order of rank. The failing one is reset through the reset
    // back-end, here nt_ itself, before the next is tried.
    EXPECT_EQ(nt_->testReads, 1);
    EXPECT_EQ(scsi_->testReads, 1);
    EXPECT_EQ(nt_->resets, 1);
    EXPECT_NE(logged().find("Disk error"), std::string::npos);
    EXPECT_NE(logged().find("WinNT cannot read block 0"), std::string::npos);
    // The failed back-end is not chosen for writing either.
    EXPECT_EQ(drive->getWriteAccess(), scsi_);

    // When no back-end passes its test read, construction throws, so there is no drive without a
    // usable back-end.
    scsi_->testReadFails = true;
    EXPECT_THROW(makeDrive({nt_, scsi_}), XDiskError);
}

TEST_F(DiskDriveNormalTest, DescribesItselfFromItsBackEnds)
{
    scsi_->model = "SCSI MODEL";
    nt_->serial = "NT SERIAL";
    scsi_->serial = "SCSI SERIAL";
    scsi_->idKind = DiskDriveAccess::kIdBiosDrive;
    scsi_->numericId = 0x80;
    nt_->totalSectors = 4000;
    scsi_->totalSectors = 4096;
    auto drive = makeDrive({nt_, scsi_});
    // NT has no model, so the SCSI answer fills the gap; both have a serial number, and there NT,
    // the first in the list, wins.
    EXPECT_EQ(drive->getModelNumber(), "SCSI MODEL");
    EXPECT_EQ(drive->getSerialNumber(), "NT SERIAL");
    EXPECT_TRUE(drive->hasId(DiskDriveAccess::kIdBiosDrive));
    EXPECT_EQ(drive->getNumericId(DiskDriveAccess::kIdBiosDrive), 0x80);
    EXPECT_FALSE(drive->hasId(DiskDriveAccess::kIdNtDrive));
    // No exact total: the largest.
    EXPECT_EQ(drive->getTotalSectors(), 4096);
    // Made-up geometry, the given number.
    EXPECT_EQ(drive->getHeads(), 255);
    EXPECT_EQ(drive->getSectorsPerTrack(), 63);
    // 4096 sectors are fewer than one cylinder of 255 * 63 = 16065, so not one whole cylinder
    // fits.
    EXPECT_EQ(drive->getCylinders(), 0);
    EXPECT_EQ(drive->getUserInterfaceId(), 4);
    EXPECT_FALSE(drive->hasExternalId());

    nt_->exact = true;
    nt_->cylinders = 3;
    nt_->heads = 16;
    nt_->sectorsPerTrack = 63;
    nt_->userInterfaceId = 9;
    nt_->externalId = 2;
    // NT now serves as geometry and ids back-end as well, so its values replace the made-up
    // geometry and the given number 4. Its total is marked exact and therefore beats the larger
    // 4096.
    auto exact = makeDrive({nt_, scsi_}, nullptr, nt_, nt_);
    EXPECT_EQ(exact->getTotalSectors(), 4000);
    EXPECT_EQ(exact->getCylinders(), 3);
    EXPECT_EQ(exact->getHeads(), 16);
    EXPECT_EQ(exact->getUserInterfaceId(), 9);
    EXPECT_EQ(exact->getExternalId(), 2);

    // Only back-ends of the chosen sector size count.
    scsi_->bytesPerSector = 4096;
    nt_->exact = false;
    // Without an exact total the largest would win, but the 4096 sectors of the SCSI back-end are
    // of another size and cannot be compared with 512-byte ones.
    EXPECT_EQ(makeDrive({nt_, scsi_})->getTotalSectors(), 4000);
}

TEST_F(DiskDriveNormalTest, SplitsTransfersByThePreferredCount)
{
    nt_->preferred = 100;
    auto drive = makeDrive({nt_});
    std::vector<std::uint8_t> buffer(250 * 512);
    ASSERT_TRUE(drive->read(1000, 250, buffer.data()));
    // 250 sectors by 100 give two full pieces and a rest of 50; the rest must not be rounded up,
    // or it would run past the buffer.
    EXPECT_EQ(nt_->reads, (std::vector<Call>{{1000, 100}, {1100, 100}, {1200, 50}}));
    EXPECT_EQ(buffer, sectorBytes(1000, 250));

    ASSERT_TRUE(drive->verifyDevice(0, 150, false));
    EXPECT_EQ(nt_->verifies, (std::vector<Call>{{0, 100}, {100, 50}}));

    // A back-end that moves fewer sectors than asked is called again.
    nt_->shortBy = 30;
    const auto data = pattern(70 * 512, 11);
    ASSERT_TRUE(drive->write(10, 70, data.data()));
    // Each call here moves at most 30 sectors: 70 asked at 10, then 40 left at 40, then 10 left at
    // 70. The drive has to go on from what was moved, not from what was asked, or sectors would be
    // skipped.
    EXPECT_EQ(nt_->writes, (std::vector<Call>{{10, 70}, {40, 40}, {70, 10}}));
    EXPECT_EQ(sectorBytes(10, 70), data);
}

// Any failure but a medium defect, the platform's I/O error of a sector
// among them, counts against the back-end.
TEST_F(DiskDriveNormalTest, AFailingPieceMovesToTheNextBestBackEnd)
{
    const std::shared_ptr<Tovra::Core::GenericError> failures[] = {
        nullptr,
        std::make_shared<Tovra::Core::ErrorWin32>(Tovra::Platform::errorFromErrno(EIO)),
        std::make_shared<Tovra::Core::ErrorWin32>(ERROR_CRC),
    };
    for (const auto& failure : failures) {
        // The pass before has left its failure, bad sector and logs in the back-ends, so each
        // failure starts with new ones.
        makeBackEnds();
        nt_->failure = failure;
        nt_->badReads.insert(130);
        auto drive = makeDrive({nt_, scsi_}, nt_);
        std::vector<std::uint8_t> buffer(200 * 512);
        ASSERT_TRUE(drive->read(100, 200, buffer.data()));
        EXPECT_EQ(buffer, sectorBytes(100, 200));
        EXPECT_EQ(nt_->reads, (std::vector<Call>{{100, 128}}));
        // Sector 130 lies in the first piece, 100 to 227. The next back-end repeats that whole
        // piece and then does the remaining 72 sectors, so the caller sees one successful read.
        EXPECT_EQ(scsi_->reads, (std::vector<Call>{{100, 128}, {228, 72}}));
        EXPECT_EQ(nt_->resets, 1);
        // The change lasts beyond this transfer: the drive goes on with the back-end that worked.
        EXPECT_EQ(drive->getGeneralAccess(), scsi_);
    }
}

TEST_F(DiskDriveNormalTest, AMediumDefectIsTriedAgainOnTheSameBackEnd)
{
    nt_->mediumErrors = true;
    nt_->badReads.insert(130);
    auto drive = makeDrive({nt_, scsi_}, nt_);
    std::vector<std::uint8_t> buffer(200 * 512);
    EXPECT_THROW(drive->read(100, 200, buffer.data()), XDiskError);
    // A medium error does not count against the back-end, so the drive neither asks the other one
    // nor changes its choice.
    EXPECT_TRUE(scsi_->reads.empty());
    EXPECT_EQ(drive->getGeneralAccess(), nt_);
    // The failing piece is narrowed to single sectors, and the bad one is asked for the full
    // number of attempts before the error is raised.
    EXPECT_EQ(std::count(nt_->reads.begin(), nt_->reads.end(), Call{130, 1}), DiskDriveNormal::kAttempts);
}

TEST_F(DiskDriveNormalTest, AReadErrorInASplitTransferIsRetriedSectorBySectorThenRaised)
{
    nt_->preferred = 16;
    nt_->badReads.insert(1040);
    auto drive = makeDrive({nt_});
    std::vector<std::uint8_t> buffer(64 * 512);
    EXPECT_THROW(drive->read(1000, 64, buffer.data()), XDiskError);
    // The pieces before the bad one, then sector by sector up to it.
    EXPECT_EQ(nt_->reads.front(), (Call{1000, 16}));
    // Pieces start at 1000, 1016 and 1032, and the third holds sector 1040. It is tried whole
    // first; after the last attempt its sectors are read singly, where 1032 to 1039 succeed and
    // 1040 uses up its own attempts.
    EXPECT_EQ(std::count(nt_->reads.begin(), nt_->reads.end(), Call{1032, 16}), DiskDriveNormal::kAttempts);
    EXPECT_EQ(std::count(nt_->reads.begin(), nt_->reads.end(), Call{1040, 1}), DiskDriveNormal::kAttempts);
    EXPECT_EQ(nt_->reads.back(), (Call{1040, 1}));
    // Even though the read throws, the 40 sectors before the bad one are in the buffer.
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 40 * 512, sectors_->begin() + 1000 * 512));

    // With the error callback going on, the bad sector reads as zeros.
    class GoOn : public DeviceErrorCallback {
    public:
        bool deviceError(std::int32_t kind, const XDiskError&, std::uint64_t start, std::uint64_t count) override
        {
            seen.push_back({static_cast<std::int64_t>(start), static_cast<std::int64_t>(count)});
            // True tells the drive to go on past the sector. It is given for read errors alone, so
            // an error of another kind would still stop the transfer.
            return kind == kRead;
        }
        std::vector<Call> seen;
    } goOn;
    drive->setErrorCallback(&goOn);
    ASSERT_TRUE(drive->read(1000, 64, buffer.data()));
    // The callback hears of the one bad sector, not of the piece around it, and once rather than
    // once per attempt.
    EXPECT_EQ(goOn.seen, (std::vector<Call>{{1040, 1}}));
    EXPECT_TRUE(std::all_of(buffer.begin() + 40 * 512, buffer.begin() + 41 * 512, [](std::uint8_t b) { return b == 0; }));
    // The sectors after the bad one land at their own places: sector 1041 is at index 41, so the
    // zeros take up exactly one sector.
    EXPECT_TRUE(std::equal(buffer.begin() + 41 * 512, buffer.end(), sectors_->begin() + 1041 * 512));
}

TEST_F(DiskDriveNormalTest, WritesPastTheEndAreRefusedAndNoWriteWritesNothing)
{
    auto drive = makeDrive({nt_});
    const auto data = pattern(8 * 512, 2);
    // The range runs four sectors past the end. It is refused as a whole before a back-end is
    // called, so the four sectors that do exist are not written either.
    EXPECT_THROW(drive->write(kSectors - 4, 8, data.data()), XDiskError);
    EXPECT_TRUE(nt_->writes.empty());

    settings().setBool("Corvane::noWrite", true);
    // The drive was built before the setting changed, so noWrite is looked up at the write. The
    // caller is told of success, and the asynchronous form returns a record already complete,
    // which can be treated like any other.
    EXPECT_TRUE(drive->write(0, 8, data.data()));
    EXPECT_TRUE(drive->asyncWrite(100, 8, data.data())->isComplete());
    EXPECT_TRUE(nt_->writes.empty());
    EXPECT_TRUE(nt_->asyncWrites.empty());
}

TEST_F(DiskDriveNormalTest, OnlyAWriteThatReachesTheDriveMarksItLastWritten)
{
    // The mark is shared state that does not belong to the drive, so the test sets it to a known
    // value first and puts it back at the end.
    lastWrittenDrive() = -1;
    auto drive = makeDrive({nt_});
    const auto data = pattern(8 * 512, 3);
    std::vector<std::uint8_t> buffer(8 * 512);
    ASSERT_TRUE(drive->read(0, 8, buffer.data()));
    EXPECT_THROW(drive->write(kSectors - 4, 8, data.data()), XDiskError);
    // A write of no sectors succeeds but moves nothing, so it must leave the mark alone, like the
    // refused and the suppressed writes around it.
    EXPECT_TRUE(drive->write(0, 0, data.data()));
    settings().setBool("Corvane::noWrite", true);
    EXPECT_TRUE(drive->write(0, 8, data.data()));
    EXPECT_TRUE(drive->asyncWrite(100, 8, data.data())->isComplete());
    EXPECT_EQ(lastWrittenDrive(), -1);

    settings().setBool("Corvane::noWrite", false);
    ASSERT_TRUE(drive->write(0, 8, data.data()));
    EXPECT_EQ(lastWrittenDrive(), drive->getUserInterfaceId());
    lastWrittenDrive() = -1;
    // The asynchronous path has to set the mark as well; it is checked once the transfer is
    // complete.
    drive->asyncWrite(100, 8, data.data())->complete(DiskAsyncIo::kPendingTimeoutMs);
    EXPECT_EQ(lastWrittenDrive(), drive->getUserInterfaceId());
    lastWrittenDrive() = -1;
}

TEST_F(DiskDriveNormalTest, VerifiesWrittenRangesWhenTheSettingWasSetAtConstruction)
{
    auto unverified = makeDrive({nt_});
    // Set after the first drive was built, so that drive goes on without verifying while the next
    // one verifies.
    settings().setBool("DiskConfigurationServer::verifyDiskWrites", true);
    const auto data = pattern(200 * 512, 6);
    ASSERT_TRUE(unverified->write(0, 200, data.data()));
    EXPECT_TRUE(nt_->verifies.empty());

    auto verified = makeDrive({nt_});
    ASSERT_TRUE(verified->write(0, 200, data.data()));
    // The check covers the whole written range, split like a transfer: 200 sectors by the
    // preferred 128 give 128 and 72.
    EXPECT_EQ(nt_->verifies, (std::vector<Call>{{0, 128}, {128, 72}}));
    nt_->failVerify = true;
    // A failed check makes the write throw, although the back-end took the data without an error.
    EXPECT_THROW(verified->write(0, 1, data.data()), XDiskError);
}

TEST_F(DiskDriveNormalTest, AsynchronousTransfersOnlyWhereThePolicyAllows)
{
    nt_->async = true;
    nt_->maximum = 64;
    auto drive = makeDrive({nt_});
    std::vector<std::uint8_t> buffer(128 * 512);
    struct Case {
        const char* name;
        std::uint64_t start;
        std::uint64_t count;
        bool disabled;
        bool expectAsync;
    };
    // The first case sits on both limits, the lowest allowed start, 63, and the full maximum of 64
    // sectors. The next two each step one over a limit, and the last meets both but has the
    // setting against it.
    for (const Case& c : {Case{"allowed", 63, 64, false, true}, Case{"below sector 63", 62, 1, false, false},
                          Case{"above the maximum", 100, 65, false, false},
                          Case{"switched off", 100, 1, true, false}}) {
        SCOPED_TRACE(c.name);
        settings().setBool("DiskDrive::disableAsyncIo", c.disabled);
        const std::size_t before = nt_->asyncReads.size();
        std::shared_ptr<DiskAsyncIo> io = drive->asyncRead(c.start, c.count, buffer.data());
        ASSERT_NE(io, nullptr);
        // A transfer that may not go asynchronously still yields a record, so callers complete
        // both kinds in the same way and find the data in the buffer.
        io->complete(DiskAsyncIo::kPendingTimeoutMs);
        EXPECT_EQ(nt_->asyncReads.size() - before, c.expectAsync ? 1u : 0u);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(c.count * 512),
                               sectors_->begin() + static_cast<std::ptrdiff_t>(c.start * 512)));
    }
    settings().setBool("DiskDrive::disableAsyncIo", false);

    // A back-end without asynchronous I/O is never asked.
    auto plain = makeDrive({scsi_});
    plain->asyncWrite(100, 4, buffer.data())->complete(DiskAsyncIo::kPendingTimeoutMs);
    EXPECT_TRUE(scsi_->asyncWrites.empty());
    EXPECT_EQ(scsi_->writes.back(), (Call{100, 4}));
}

TEST_F(DiskDriveNormalTest, ALongTransferGoesInPiecesSeveralAtATimeAndAFailingPieceOnePieceAtATime)
{
    auto drive = makeDriveInPiecesOf16();
    std::vector<std::uint8_t> buffer(200 * 512);
    ASSERT_TRUE(drive->read(1000, 200, buffer.data()));
    EXPECT_EQ(buffer, sectorBytes(1000, 200));
    // 200 sectors in pieces of 16 make 12 full ones and a last one of 8, starting at 1000 + 12 *
    // 16 = 1192.
    ASSERT_EQ(nt_->asyncReads.size(), 13u);
    EXPECT_EQ(nt_->asyncReads[1], (Call{1016, 16}));
    EXPECT_EQ(nt_->asyncReads.back(), (Call{1192, 8}));
    const auto data = pattern(40 * 512, 5);
    ASSERT_TRUE(drive->write(2000, 40, data.data()));
    EXPECT_EQ(nt_->asyncWrites, (std::vector<Call>{{2000, 16}, {2016, 16}, {2032, 8}}));
    EXPECT_EQ(sectorBytes(2000, 40), data);
    // Below sector 63, or one piece long: one transfer at a time.
    ASSERT_TRUE(drive->read(0, 40, buffer.data()));
    ASSERT_TRUE(drive->read(100, 16, buffer.data()));
    EXPECT_EQ(nt_->asyncReads.size(), 13u);

    // The pieces before a failing one count; from it on the drive goes on
    // piece by piece, here on the next-best back-end.
    nt_->asyncReads.clear();
    nt_->badReads.insert(1100);
    // The buffer still holds the right bytes from the read above; cleared, it shows that the
    // recovery really delivers them again.
    std::fill(buffer.begin(), buffer.end(), 0);
    ASSERT_TRUE(drive->read(1000, 200, buffer.data()));
    EXPECT_EQ(buffer, sectorBytes(1000, 200));
    // Sector 1100 is in the seventh piece, which starts at 1000 + 6 * 16 = 1096. No piece after it
    // is started, and the 104 sectors left fit into one call of the next back-end.
    EXPECT_EQ(nt_->asyncReads.back(), (Call{1096, 16}));
    EXPECT_EQ(scsi_->reads.front(), (Call{1096, 104}));
    EXPECT_EQ(drive->getGeneralAccess(), scsi_);
}

// Where the back-end takes long transfers, a long read moves in pieces of
// 1 MiB, not of its preferred count, and a shorter one in four pieces; a
// write in pieces of the back-end's maximum; a
// piece that fails is done again piece by piece in the preferred count; a
// read-ahead of more than the bytes kept in flight is refused.
TEST_F(DiskDriveNormalTest, ALongRunMovesInPiecesOfOneMebibyteWhereTheBackEndTakesThem)
{
    struct Case {
        const char* name;
        std::int64_t bytesPerSector;
        std::int64_t maximum;
        std::int64_t piece;
    };
    // 1 MiB is 2048 sectors of 512 bytes or 256 of 4 KiB. A maximum of 1000 sectors caps the
    // piece, and one of 64, below the preferred 128, rules out asynchronous pieces.
    for (const Case& c : {Case{"512-byte sectors", 512, 8192, 2048}, Case{"4 KiB sectors", 4096, 1024, 256},
                          Case{"the maximum caps it", 512, 1000, 1000}, Case{"no more than preferred", 512, 64, 128}}) {
        SCOPED_TRACE(c.name);
        const std::int64_t total = 10 * 1024 * 1024 / c.bytesPerSector;
        auto memory = std::make_shared<std::vector<std::uint8_t>>(pattern(static_cast<std::size_t>(total * c.bytesPerSector), 9));
        auto access = std::make_shared<FakeDiskDriveAccess>("WinNT", memory, c.bytesPerSector);
        access->async = true;
        access->maximum = c.maximum;
        auto drive = makeDrive({access});
        // Four whole pieces and a tail of 100, so that both the repeated full size and the short
        // end show in the log.
        const std::int64_t count = c.piece * 4 + 100;
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count * c.bytesPerSector));
        ASSERT_TRUE(drive->read(100, static_cast<std::uint64_t>(count), buffer.data()));
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), memory->begin() + 100 * c.bytesPerSector));
        if (c.maximum < c.piece) {
            // Too long for one asynchronous piece: one at a time, each as the back-end prefers.
            EXPECT_TRUE(access->asyncReads.empty());
            EXPECT_EQ(access->reads.front(), (Call{100, 128}));
            continue;
        }
        EXPECT_EQ(access->asyncReads, (std::vector<Call>{{100, c.piece},
                                                         {100 + c.piece, c.piece},
                                                         {100 + 2 * c.piece, c.piece},
                                                         {100 + 3 * c.piece, c.piece},
                                                         {100 + 4 * c.piece, 100}}));
        const auto data = pattern(buffer.size(), 4);
        ASSERT_TRUE(drive->write(100, static_cast<std::uint64_t>(count), data.data()));
        // A write goes in pieces as long as the back-end takes.
        std::vector<Call> writes;
        // With 2048-sector pieces the count is 8292, and a maximum of 8192 splits the write into
        // 8192 and 100, where the read took five pieces.
        for (std::int64_t at = 0; at < count; at += c.maximum)
            writes.push_back({100 + at, std::min(c.maximum, count - at)});
        EXPECT_EQ(access->asyncWrites, writes);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), memory->begin() + 100 * c.bytesPerSector));

        // The first piece counts; from the failing one on, pieces of the preferred count.
        access->asyncReads.clear();
        access->reads.clear();
        // The bad sector is 200 sectors into the second long piece. Redone by 128, the first short
        // piece there succeeds and the second, holding offsets 128 to 255, fails.
        access->badReads.insert(100 + c.piece + 200);
        EXPECT_THROW(drive->read(100, static_cast<std::uint64_t>(count), buffer.data()), XDiskError);
        EXPECT_EQ(access->asyncReads.front(), (Call{100, c.piece}));
        EXPECT_EQ(access->reads.at(2), (Call{100 + c.piece, 128}));
        // The failed read still leaves the first long piece and the 128 sectors after it in the
        // buffer.
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + (c.piece + 128) * c.bytesPerSector,
                               memory->begin() + 100 * c.bytesPerSector));
        access->badReads.clear();

        // A read-ahead within the bytes kept in flight goes in long pieces; beyond them, none.
        const std::int64_t inFlight = 4 * 1024 * 1024 / (c.piece * c.bytesPerSector) * c.piece;
        std::vector<std::uint8_t> ahead(static_cast<std::size_t>((inFlight + c.piece) * c.bytesPerSector));
        access->asyncReads.clear();
        auto io = drive->readAheadDevice(100, static_cast<std::uint64_t>(inFlight), ahead.data());
        ASSERT_NE(io, nullptr);
        std::uint64_t bytes = 0;
        EXPECT_EQ(io->waitForResult(&bytes), nullptr);
        EXPECT_EQ(bytes, static_cast<std::uint64_t>(inFlight * c.bytesPerSector));
        EXPECT_EQ(access->asyncReads.front(), (Call{100, c.piece}));
        // One piece too many gets no read-ahead at all, not a shortened one, so a caller must be
        // ready for a null result.
        EXPECT_EQ(drive->readAheadDevice(100, static_cast<std::uint64_t>(inFlight + c.piece), ahead.data()), nullptr);

        // A shorter run is shared among four pieces, none shorter than the preferred count.
        access->asyncReads.clear();
        ASSERT_TRUE(drive->read(100, 1000, buffer.data()));
        // A quarter of 1000 sectors is 250, which is above the preferred 128 and within the long
        // piece in each case that gets here.
        EXPECT_EQ(access->asyncReads.front(), (Call{100, std::min<std::int64_t>(c.piece, 250)}));
        access->asyncReads.clear();
        ASSERT_TRUE(drive->read(100, 300, buffer.data()));
        // A quarter of 300 would be 75, below the preferred count, so the pieces are 128, 128 and
        // the remaining 44.
        EXPECT_EQ(access->asyncReads, (std::vector<Call>{{100, 128}, {228, 128}, {356, 44}}));

        // A shorter write is not shared: it goes whole.
        access->asyncWrites.clear();
        ASSERT_TRUE(drive->write(100, 1000, data.data()));
        // 1000 sectors are within the maximum of each case that gets here, the smallest being
        // exactly 1000, so one call takes them all.
        EXPECT_EQ(access->asyncWrites, (std::vector<Call>{{100, 1000}}));
        access->asyncWrites.clear();
        ASSERT_TRUE(drive->write(100, 300, data.data()));
        EXPECT_EQ(access->asyncWrites, (std::vector<Call>{{100, 300}}));
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + 1000 * c.bytesPerSector,
                               memory->begin() + 100 * c.bytesPerSector));
    }
}

// What the cache reads ahead and writes behind with: the pieces in flight at
// once, finished when waited for; a piece that fails (here when it is
// asked for) makes the whole short, and where the back-end takes no
// asynchronous transfer there is none.
TEST_F(DiskDriveNormalTest, AReadAheadOrWriteBehindGoesInPiecesAndAFailingPieceMakesItShort)
{
    auto drive = makeDriveInPiecesOf16();
    std::vector<std::uint8_t> buffer(200 * 512);
    auto io = drive->readAheadDevice(1000, 200, buffer.data());
    ASSERT_NE(io, nullptr);
    std::uint64_t bytes = 0;
    // waitForResult returns the failure, null meaning none, and gives the bytes moved by all
    // pieces together.
    EXPECT_EQ(io->waitForResult(&bytes), nullptr);
    EXPECT_EQ(bytes, 200u * 512);
    EXPECT_EQ(buffer, sectorBytes(1000, 200));
    EXPECT_EQ(nt_->asyncReads.size(), 13u);

    const auto data = pattern(40 * 512, 8);
    io = drive->writeBehindDevice(2000, 40, data.data());
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->waitForResult(&bytes), nullptr);
    EXPECT_EQ(bytes, 40u * 512);
    EXPECT_EQ(sectorBytes(2000, 40), data);

    nt_->badReads.insert(1100);
    io = drive->readAheadDevice(1000, 200, buffer.data());
    ASSERT_NE(io, nullptr);
    io->waitForResult(&bytes);
    // The piece at 1096 fails, so the six pieces before it count: 6 * 16 = 96 sectors. There is no
    // retry or change of back-end here; the caller has to compare the byte count with what it
    // asked for.
    EXPECT_EQ(bytes, 96u * 512);
    // More than the pieces kept in flight, below sector 63, or without
    // asynchronous transfers: none.
    std::vector<std::uint8_t> large(17 * 16 * 512);
    EXPECT_EQ(drive->readAheadDevice(1000, 17 * 16, large.data()), nullptr);
    EXPECT_EQ(drive->readAheadDevice(0, 40, buffer.data()), nullptr);
    nt_->async = false;
    auto plain = makeDrive({nt_});
    EXPECT_EQ(plain->readAheadDevice(1000, 40, buffer.data()), nullptr);
}

TEST_F(DiskDriveNormalTest, UnsafeAsynchronousWritesAreCompletedOnEveryDriveBeforeTheNextTransfer)
{
    auto* disks = new TestDiskManager();
    ASSERT_TRUE(mgr().addObject(disks, false));
    scsi_->async = true;
    scsi_->unsafeAsync = true;
    auto other = std::make_shared<FakeDiskDriveAccess>("WinNT other", sectors_);
    auto drive = makeDrive({scsi_});
    auto second = makeDrive({other});
    // The drives have to be listed with the registered disk manager, as a transfer on one reaches
    // the others through that list.
    disks->add(drive);
    disks->add(second);

    std::vector<std::uint8_t> buffer(4 * 512);
    drive->asyncWrite(100, 4, buffer.data())->complete(DiskAsyncIo::kPendingTimeoutMs);
    EXPECT_EQ(scsi_->asyncWrites.size(), 1u);
    // Completing the record does not yet complete the unsafe transfer at the back-end; that waits
    // for the next transfer on a listed drive.
    EXPECT_EQ(scsi_->unsafeCompletions, 0);
    ASSERT_TRUE(second->read(0, 1, buffer.data()));
    EXPECT_EQ(scsi_->unsafeCompletions, 1);
    // The round covers each listed drive, so this back-end is called too, though it had no
    // asynchronous write of its own.
    EXPECT_EQ(other->unsafeCompletions, 1);
    // Done once: the mark is cleared.
    ASSERT_TRUE(second->read(0, 1, buffer.data()));
    EXPECT_EQ(scsi_->unsafeCompletions, 1);
}

// A cached write that the drive refuses when a read writes it back: the read
// raises it as the sectors that could not be written, and the error callback
// is told of a write, not of a bad block on read.
TEST_F(DiskDriveNormalTest, AWriteBackThatFailsInsideAReadIsReportedAsTheWrite)
{
    // Made before the drive, so that it outlives it: the drive's last
    // write-back, on its release, fails again and tells it.
    class Record : public DeviceErrorCallback {
    public:
        bool deviceError(std::int32_t kind, const XDiskError&, std::uint64_t start, std::uint64_t count) override
        {
            seen.push_back({kind, static_cast<std::int64_t>(start), static_cast<std::int64_t>(count)});
            return true;
        }
        std::vector<std::tuple<std::int32_t, std::int64_t, std::int64_t>> seen;
    } record;
    auto drive = makeDrive({nt_});
    auto* controller = new CacheController(mgr(), 1024 * 1024);
    ASSERT_TRUE(mgr().addObject(controller, false));
    // 3 cache blocks of 64 sectors.
    ASSERT_TRUE(controller->setCache(drive.get(), 10, -1));
    drive->setErrorCallback(&record);
    nt_->badWrites.insert(100);
    const auto data = pattern(64 * 512, 8);
    // The write stays in the cache and succeeds, although sector 100 in its range cannot be
    // written; the error shows when the block is written back.
    ASSERT_TRUE(drive->write(64, 64, data.data()));
    std::vector<std::uint8_t> buffer(64 * 512);
    std::string message;
    try {
        // Eight blocks of reads do not fit into three cache blocks, so one of them pushes out the
        // written block. The test does not depend on which read it is, hence the whole loop in the
        // try.
        for (std::uint64_t start = 1024; start < 1024 + 8 * 64; start += 64)
            drive->read(start, 64, buffer.data());
    } catch (const XDiskError& e) {
        std::ostringstream text;
        e.describe(text);
        message = text.str();
    }
    ASSERT_FALSE(record.seen.empty());
    // The callback gets the range written back, the block of 64 sectors from 64 on, not the single
    // bad sector 100.
    EXPECT_EQ(record.seen.front(), std::make_tuple(DeviceErrorCallback::kWrite, std::int64_t{64}, std::int64_t{64}));
    for (const auto& [kind, start, count] : record.seen)
        EXPECT_NE(kind, DeviceErrorCallback::kRead) << start;
    // The message counts disks from one, so the drive with user interface id 4 is Disk 5. The read
    // raises the error even though the callback answered true.
    EXPECT_NE(message.find("Sectors 64 to 127 of Disk 5 could not be written"), std::string::npos) << message;
}

// Takes the layout as the system does: from the table sectors on the disk.
class LayoutTakingAccess : public FakeDiskDriveAccess {
public:
    using FakeDiskDriveAccess::FakeDiskDriveAccess;

    bool setNativePartitionLayout(const PlainDiskLayout&) override
    {
        std::vector<std::uint8_t> mbr(512);
        // Reads through the back-end itself, past the drive's cache, so the copy shows what was on
        // the disk at the moment of the call.
        read(0, 1, mbr.data());
        tablesTaken.push_back(mbr);
        return true;
    }

    std::vector<std::vector<std::uint8_t>> tablesTaken;
};

TEST_F(DiskDriveNormalTest, TheSystemIsToldOfALayoutOnlyOnceItsTableSectorsAreOnTheDisk)
{
    auto access = std::make_shared<LayoutTakingAccess>("WinNT", sectors_);
    // Built directly because makeDrive passes no back-end for the native layout; here access is
    // both the one that transfers and the one told of the layout.
    auto drive =
        std::make_shared<DiskDriveNormal>(mgr(), DiskDriveAccessList{access}, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, access, nullptr, 0, 4, DiskDriveDescriptor::kFixedDisk, false);
    auto* controller = new CacheController(mgr(), 1024 * 1024);
    ASSERT_TRUE(mgr().addObject(controller, false));
    ASSERT_TRUE(controller->setCache(drive.get(), 50, -1));
    const auto table = pattern(512, 21);
    ASSERT_TRUE(drive->write(0, 1, table.data()));
    // Shows that the new table is still in the cache alone. Had it gone straight to the disk, the
    // test would pass without any write-back by setNativeDiskLayout.
    ASSERT_NE(sectorBytes(0, 1), table) << "the write did not stay in the cache";
    // The cached sectors have to be written back before the back-end is told, or it would read the
    // old table from the disk.
    ASSERT_TRUE(drive->setNativeDiskLayout(PlainDiskLayout{}));
    ASSERT_EQ(access->tablesTaken.size(), 1u);
    EXPECT_EQ(access->tablesTaken[0], table);
}

TEST_F(DiskDriveNormalTest, ANativeLayoutIsSupportedThroughItsBackEndUnlessTheSettingSaysNo)
{
    auto access = std::make_shared<LayoutTakingAccess>("WinNT", sectors_);
    // access is in the transfer list for both drives and the layout target alone varies, so the
    // last check shows that being in the list is not enough.
    const auto withTarget = [&](DiskDriveAccessRef target) {
        return std::make_shared<DiskDriveNormal>(mgr(), DiskDriveAccessList{access}, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, target, nullptr, 0, 4,
                                                 DiskDriveDescriptor::kFixedDisk, false);
    };
    const auto drive = withTarget(access);
    EXPECT_TRUE(drive->supportsNativeDiskLayout());
    settings().setBool("Disk::noOsLayout", true);
    EXPECT_FALSE(drive->supportsNativeDiskLayout());
    settings().setBool("Disk::noOsLayout", false);
    EXPECT_TRUE(drive->supportsNativeDiskLayout()) << "read on every question";
    EXPECT_FALSE(withTarget(nullptr)->supportsNativeDiskLayout()) << "no back-end takes a layout";
}

TEST_F(DiskDriveNormalTest, IsReadOnlyWhenItsWriteBackEndRefusesWrites)
{
    const auto drive = makeDrive({nt_, scsi_});
    // The test rests on this: writes go through nt_, so its protection decides the drive's answer
    // and that of scsi_ does not.
    ASSERT_EQ(drive->getWriteAccess(), nt_);
    EXPECT_FALSE(drive->hasMediumFlag());
    scsi_->writeProtected = true;
    EXPECT_FALSE(drive->hasMediumFlag()) << "another back-end's answer";
    nt_->writeProtected = true;
    EXPECT_TRUE(drive->hasMediumFlag());
    nt_->writeProtected = false;
    EXPECT_FALSE(drive->hasMediumFlag()) << "asked on every question";
}

} // namespace
