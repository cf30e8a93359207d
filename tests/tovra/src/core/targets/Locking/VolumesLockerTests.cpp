#include "startup/CloneEngine/CloneEngineFixture.h"
#include "Disk/TestDrive.h"

#include "Hal/ConvMemory/ConvMemoryPool.h"
#include "Startup/DiskLevelServices.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/Locking/ForceLockAnswers.h"
#include "tovra/src/core/targets/Locking/VolumesLocker.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"

namespace Tovra::Testing {
namespace {

class VolumesLockerTest : public CloneEngineFixture {
protected:
    void SetUp() override
    {
        CloneEngineFixture::SetUp();
        settings().setBool("StandardCache::cacheAllDisks", false);
        ASSERT_TRUE(manager().addObject(new Hal::ConvMemoryPool(), false));
        ASSERT_TRUE(manager().addObject(new Disk::DiskMounter(), false));
        auto* disks = new TestDiskManager();
        disks->drives = {std::make_shared<TestDrive>(0, 4096, 512)};
        ASSERT_TRUE(manager().addObject(disks, false));
        initialiseDiskSubSystem(manager());
        resetForceVolumeLockAnswers();
    }
};

TEST_F(VolumesLockerTest, PartitionsWithoutAKnownVolumeCountAsSecured)
{
    ClonePoint source;
    source.getDriveRecord().drive = 0;
    source.getDriveRecord().partitions.resize(2);
    source.getDriveRecord().partitions[0].firstSector = 2048;
    source.getDriveRecord().partitions[1].firstSector = 3072;
    ClonePoint destination;
    destination.getDriveRecord().drive = 0;
    destination.getDriveRecord().partitions.resize(1);
    VolumesLocker locker(&source, &destination, false, 0);
    EXPECT_TRUE(locker.allLocked());

    VolumesLocker none(nullptr, nullptr, false, 0);
    EXPECT_FALSE(none.allLocked()) << "neither point: nothing is secured";
}

TEST_F(VolumesLockerTest, UnattendedRunsForceTheSourceLockButNeverADestination)
{
    legacyRunFlags().batch = true;
    EXPECT_EQ(getForceSrcVolumeLocks(), 0) << "Force Lock";
    EXPECT_FALSE(getForceDstVolumeLocks());
    resetForceVolumeLockAnswers();
    legacyRunFlags().batch = false;
    engineRunFlags().sureMode = true;
    EXPECT_EQ(getForceSrcVolumeLocks(), 0);
    EXPECT_FALSE(getForceDstVolumeLocks());
    engineRunFlags() = EngineRunFlags{};
}

TEST(VolumeLockInfo, IsFifteenBytesWithTheFirstSectorLittleEndian)
{
    const VolumeLockInfo info = VolumeLockInfo::make(3, 0x0102030405060708ull, 2, true, 1);
    EXPECT_EQ(info.bytes.size(), 15u);
    EXPECT_EQ(info.bytes[0], 3);
    EXPECT_EQ(info.bytes[1], 0x08);
    EXPECT_EQ(info.bytes[8], 0x01);
    EXPECT_EQ(info.bytes[9], 2);
    EXPECT_EQ(info.bytes[10], 1);
    EXPECT_EQ(info.bytes[13], 1);
    EXPECT_EQ(info.bytes[14], 0);
    EXPECT_EQ(info.firstSector(), 0x0102030405060708ull);
}

} // namespace
} // namespace Tovra::Testing
