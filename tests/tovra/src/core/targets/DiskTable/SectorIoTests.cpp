#include "Disk/TestDrive.h"

#include "startup/CloneEngine/CloneEngineFixture.h"

#include "Hal/AsyncDiskIo/CloneEngineServices.h"
#include "Hal/ConvMemory/ConvMemoryPool.h"
#include "Startup/DiskLevelServices.h"
#include "tovra/src/core/base/AsyncDiskIo.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/run/ErrorCallback/TovraErrorCallback.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/targets/SectorIo/SectorIo.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskReports/DiskReports.h"

#include <sstream>

namespace Tovra::Testing {
namespace {

class SectorIoTest : public CloneEngineFixture {
protected:
    void SetUp() override
    {
        CloneEngineFixture::SetUp();
        engineRunFlags() = EngineRunFlags{};
        getDiskErrorCallback() = TovraErrorCallback{};
        lastWrittenDiskNumber = -1;
        lastDiskError().reset();
        settings().setBool("StandardCache::cacheAllDisks", false);
        ASSERT_TRUE(manager().addObject(new Hal::ConvMemoryPool(), false));
        ASSERT_TRUE(manager().addObject(new Disk::DiskMounter(), false));
        disks_ = new TestDiskManager();
        drive_ = std::make_shared<TestDrive>(3, 64, 512);
        other_ = std::make_shared<TestDrive>(4, 64, 512);
        disks_->drives = {drive_, other_};
        ASSERT_TRUE(manager().addObject(disks_, false));
        initialiseDiskSubSystem(manager());
    }

    std::vector<std::uint8_t> pattern(std::uint64_t sectors, std::uint8_t value)
    {
        return std::vector<std::uint8_t>(static_cast<std::size_t>(sectors * 512), value);
    }

    TestDiskManager* disks_ = nullptr;
    std::shared_ptr<TestDrive> drive_;
    std::shared_ptr<TestDrive> other_;
};

TEST_F(SectorIoTest, DrivesSitInTheSlotsOfTheirIds)
{
    EXPECT_EQ(getTovraDisk(3, true), drive_);
    EXPECT_EQ(getTovraDiskCount(), 2);
    EXPECT_EQ(getHighestTovraDiskNumber(), 4);
    EXPECT_EQ(getTovraDiskByPosition(1), other_);
    EXPECT_EQ(getTovraDiskByPosition(2), nullptr);
    EXPECT_EQ(getTovraDisk(300, true), nullptr) << "beyond the table: no error";
    EXPECT_EQ(raisedId([] { getTovraDisk(5, true); }), static_cast<int>(ERROR_DISK_UNPLUGGED));
    int free = -1;
    ASSERT_TRUE(findFreeDiskNumber(3, free));
    EXPECT_EQ(free, 5);
    EXPECT_TRUE(LocalGetGeometry(3, false));
    EXPECT_FALSE(LocalGetGeometry(9, false));

    ImageDriveRecord record;
    record.partitions.resize(1);
    drive_->storage[0] = 0xEB;
    ASSERT_TRUE(GetDriveParameters(record, 3, false));
    EXPECT_EQ(record.drive, 3);
    EXPECT_EQ(record.cylinders, 65535) << "70000 cylinders do not fit";
    EXPECT_EQ(record.heads, 255);
    EXPECT_EQ(record.sectorsPerTrack, 63);
    EXPECT_EQ(record.totalSectors, 64);
    EXPECT_EQ(record.diskFormat, 13u);
    EXPECT_EQ(record.mbr[0], 0xEB);
}

TEST_F(SectorIoTest, BadSectorStopsABatchRunAndIsZeroFilledWithForceCloning)
{
    drive_->badSectors = {5};
    auto buffer = pattern(8, 0);

    legacyRunFlags().batch = true;
    EXPECT_EQ(raisedId([&] { DiskRead(3, 2, 8, buffer.data(), 0); }),
              static_cast<int>(ERROR_BAD_BLOCKS_ENCOUNTERED_ON_READ));

    engineRunFlags().forceCloning = true;
    ASSERT_EQ(DiskRead(3, 2, 8, buffer.data(), 0), 0);
    for (std::size_t s = 0; s < 8; ++s)
        EXPECT_EQ(buffer[s * 512], s == 3 ? 0 : 0xA5) << "sector " << (2 + s);
}

TEST_F(SectorIoTest, FailedWriteIsAFailureOrTheEnginesErrorWhenWriteFailuresAreReported)
{
    drive_->failWrites = true;
    auto data = pattern(2, 0x11);
    EXPECT_EQ(DiskWrite(3, 0, 2, data.data(), 0), 1);
    EXPECT_EQ(lastWrittenDiskNumber, -1);
    std::ostringstream report;
    manager().getObjectByName("TovraDiskManager")->diagnostic(report);
    EXPECT_NE(report.str().find("Disk Error Details\n\ninjected write failure"), std::string::npos) << report.str();
    std::ostringstream second;
    DiskErrorDetails(second);
    EXPECT_EQ(second.str(), "") << "the held error is written once";

    getDiskErrorCallback().reportWriteFailures = true;
    EXPECT_EQ(raisedId([&] { DiskWrite(3, 0, 2, data.data(), 0); }), static_cast<int>(ERROR_WRITE_SECTOR_FAILURE_EX));

    drive_->failWrites = false;
    EXPECT_EQ(DiskWrite(3, 0, 2, data.data(), 0), 0);
    EXPECT_EQ(lastWrittenDiskNumber, 3);
    EXPECT_EQ(drive_->storage[512], 0x11);
}

TEST_F(SectorIoTest, NoWriteModeWritesNothingAndKeepsTheLastWrittenDisk)
{
    settings().setBool("Corvane::noWrite", true);
    auto data = pattern(1, 0x22);
    EXPECT_EQ(DiskWrite(4, 1, 1, data.data(), 0), 0);
    EXPECT_EQ(other_->storage[512], 0xA5);
    EXPECT_EQ(other_->syncWrites, 0);
    EXPECT_EQ(lastWrittenDiskNumber, -1);
}

TEST_F(SectorIoTest, AsynchronousWritesWaitForTheLastOneAndAFailedOneIsReported)
{
    auto enabler = std::make_unique<Hal::AsyncDiskIoEnabler>(nullptr);
    auto data = pattern(1, 0x33);
    ASSERT_EQ(DiskWrite(3, 1, 1, data.data(), 0), 0);
    data.assign(data.size(), 0x44); // the caller's buffer is free at once
    ASSERT_EQ(drive_->asyncWrites.size(), 1u);
    EXPECT_EQ(drive_->storage[512], 0xA5) << "still pending";

    ASSERT_EQ(DiskWrite(3, 2, 1, data.data(), 0), 0);
    EXPECT_EQ(drive_->asyncWrites[0]->completions, 1) << "the second write waits for the first";
    EXPECT_EQ(drive_->storage[512], 0x33) << "the first write's own copy of the data";
    ASSERT_EQ(DiskWrite(4, 2, 1, data.data(), 0), 0);
    EXPECT_EQ(drive_->asyncWrites[1]->completions, 0) << "another disk does not wait";

    // A read of the disk finishes its pending write first.
    auto back = pattern(1, 0);
    ASSERT_EQ(DiskRead(3, 2, 1, back.data(), 0), 0);
    EXPECT_EQ(back[0], 0x44);

    drive_->failAsyncWrites = true;
    ASSERT_EQ(DiskWrite(3, 3, 1, data.data(), 0), 0);
    EXPECT_FALSE(CompleteOutstandingAsyncIOs()) << "a failed write is never success";
    ASSERT_NE(lastDiskError(), nullptr);

    drive_->failAsyncWrites = false;
    getDiskErrorCallback().reportWriteFailures = true;
    drive_->asyncWrites.back()->fail = true;
    drive_->failAsyncWrites = true;
    ASSERT_EQ(DiskWrite(3, 4, 1, data.data(), 0), 0);
    EXPECT_EQ(raisedId([&] { DiskWrite(3, 5, 1, data.data(), 0); }), static_cast<int>(ERROR_WRITE_SECTOR_FAILURE_EX))
        << "the next write reports the pending one's failure";

    drive_->failAsyncWrites = false;
    getDiskErrorCallback().reportWriteFailures = false;
    ASSERT_EQ(DiskWrite(3, 6, 1, data.data(), 0), 0);
    enabler.reset();
    EXPECT_EQ(drive_->asyncWrites.back()->completions, 1) << "the last enabler finishes the writes";
    EXPECT_EQ(drive_->storage[6 * 512], 0x44);
}

TEST_F(SectorIoTest, VerifiedWritesAreNeverAsynchronous)
{
    Hal::AsyncDiskIoEnabler enabler(nullptr);
    settings().setBool("DiskConfigurationServer::verifyDiskWrites", true);
    auto data = pattern(1, 0x55);
    ASSERT_EQ(DiskWrite(3, 1, 1, data.data(), 0), 0);
    EXPECT_TRUE(drive_->asyncWrites.empty());
    EXPECT_EQ(drive_->syncWrites, 1);
    std::ostringstream dump;
    DumpDiskDetails(dump);
    EXPECT_NE(dump.str().find("AsyncIo : 1\n"), std::string::npos) << dump.str();
}

} // namespace
} // namespace Tovra::Testing

namespace Tovra::Testing {
namespace {

TEST_F(SectorIoTest, TheTableFollowsDrivesThatComeAndGo)
{
    auto* diskManager = dynamic_cast<TovraDiskManager*>(manager().getObjectByName("TovraDiskManager"));
    ASSERT_NE(diskManager, nullptr);
    TovraDisk* before = getTovraDiskEntry(3);
    auto newcomer = std::make_shared<TestDrive>(7, 32, 512);
    auto twin = std::make_shared<TestDrive>(3, 32, 512);
    diskManager->diskConfigurationChanged({newcomer, twin}, {});
    EXPECT_EQ(getTovraDisk(7, false), newcomer);
    EXPECT_EQ(getTovraDiskEntry(3), before) << "an occupied slot keeps its disk";

    getTovraState(manager())->disksInUse().insert(4);
    EXPECT_EQ(raisedId([&] { diskManager->diskConfigurationChanged({}, {other_}); }),
              static_cast<int>(ERROR_DISK_UNPLUGGED));
    EXPECT_NE(getTovraDisk(4, false), nullptr);
    getTovraState(manager())->disksInUse().clear();
    diskManager->diskConfigurationChanged({}, {other_, newcomer});
    EXPECT_EQ(getTovraDisk(4, false), nullptr);
    EXPECT_EQ(getTovraDisk(7, false), nullptr);
    EXPECT_EQ(getTovraDiskCount(), 1);
}

TEST_F(SectorIoTest, GeometryRecordCutsTheModelAndPadsTheSerial)
{
    auto drive = std::make_shared<TestDrive>(9, 100, 4096);
    drive->model = std::string(45, 'M');
    drive->serial = "SER12345";
    TovraDisk disk(drive);
    const DriveGeometryRecord& record = disk.geometry();
    ASSERT_TRUE(record.isValid());
    EXPECT_EQ(record.modelNumber(), std::string(40, 'M'));
    EXPECT_EQ(record.bytes[249 + 40], 0);
    EXPECT_EQ(record.serialNumber(), "SER12345");
    EXPECT_EQ(record.bytesPerSector(), 4096u) << "a peer learns the sector size from the record";
    for (std::size_t i = 228 + 8; i < 248; ++i)
        EXPECT_EQ(record.bytes[i], 0) << i;

    disk.geometry().setDiskType(1);
    EXPECT_TRUE(disk.getDriveGeometry(false));
    EXPECT_EQ(disk.geometry().diskType(), 1u) << "without force the record stays";
    EXPECT_TRUE(disk.getDriveGeometry(true));
    EXPECT_EQ(disk.geometry().diskType(), 0u) << "with force it is computed again";

    TovraDisk odd(std::make_shared<TestDrive>(10, 100, 2048));
    EXPECT_FALSE(odd.geometry().isValid());
    EXPECT_EQ(odd.geometry().bytes, DriveGeometryRecord().bytes);
}

TEST_F(SectorIoTest, APeersDiskIsRemoteInTheDiskReportAndKeepsThePeersDiskType)
{
    auto peer = std::make_shared<TestDrive>(99, 64, 512);
    ASSERT_TRUE(addPeerDisk(99, 2, peer));
    const auto remoteLine = [](int disk) {
        ClonePoint point;
        point.getDriveRecord().drive = static_cast<std::uint8_t>(disk);
        std::ostringstream report;
        DumpDiskInfo(report, point);
        const std::string text = report.str();
        const std::size_t at = text.find("  remote.............");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    EXPECT_EQ(remoteLine(99), "  remote.............1");
    EXPECT_EQ(remoteLine(3), "  remote.............0");
    EXPECT_EQ(remoteLine(50), "  remote.............0") << "an empty slot";

    // A peer's disk is dynamic when the peer's record says so.
    EXPECT_FALSE(LocalFindDiskType(99));
    getTovraDiskGeometry(99).setDiskType(1);
    EXPECT_TRUE(LocalFindDiskType(99));
    EXPECT_FALSE(LocalFindDiskType(3)) << "a local disk of no dynamic group";
    dropPeerDisk(99);
    EXPECT_EQ(remoteLine(99), "  remote.............0");
}

} // namespace
} // namespace Tovra::Testing
