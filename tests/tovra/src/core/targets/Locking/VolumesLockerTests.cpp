#include "startup/CloneEngine/CloneEngineFixture.h"
#include "Disk/TestDrive.h"

#include "Hal/ConvMemory/ConvMemoryPool.h"
#include "Startup/DiskLevelServices.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/Locking/ForceLockAnswers.h"
#include "tovra/src/core/targets/Locking/VolumesLocker.h"

#include <optional>
#include <utility>
#include <vector>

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

// The peer's side as a test plays it: each record sent, and the answer to a
// lock request (bytes 11, 12 and 14 of the volume at refusedSector; the
// others locked), with byte 0 garbled to show only the holder's bytes count.
struct FakePeer {
    static inline std::vector<std::pair<VolumeLockInfo, bool>> sent;
    static inline std::uint64_t refusedSector = 0;
    static bool send(VolumeLockInfo& record, bool lock)
    {
        sent.emplace_back(record, lock);
        if (lock) {
            const bool refused = record.firstSector() == refusedSector;
            record.bytes[0] = 0xEE;
            record.bytes[11] = refused ? 0 : 1;
            record.bytes[12] = refused ? 1 : 0;
            record.bytes[14] = 0;
        }
        return true;
    }
};

class PeerVolumesLockerTest : public VolumesLockerTest {
protected:
    void SetUp() override
    {
        VolumesLockerTest::SetUp();
        ASSERT_TRUE(addPeerDisk(kSlot, kHome, std::make_shared<TestDrive>(kSlot, 8192, 512)));
        FakePeer::sent.clear();
        FakePeer::refusedSector = 0;
        setPeerVolumeLockSender(&FakePeer::send);
        point_.emplace();
        point_->getDriveRecord().drive = kSlot;
        point_->getDriveRecord().partitions.resize(2);
        point_->getDriveRecord().partitions[0].firstSector = 2048;
        point_->getDriveRecord().partitions[1].firstSector = 4096;
    }
    void TearDown() override
    {
        point_.reset();
        setPeerVolumeLockSender(nullptr);
        dropPeerDisk(kSlot);
        engineRunFlags() = EngineRunFlags{};
        legacyRunFlags() = LegacyRunFlags{};
        VolumesLockerTest::TearDown();
    }
    // The first sectors of the records sent, locks or unlocks.
    static std::vector<std::uint64_t> sectorsSent(bool lock)
    {
        std::vector<std::uint64_t> sectors;
        for (const auto& [record, isLock] : FakePeer::sent)
            if (isLock == lock)
                sectors.push_back(record.firstSector());
        return sectors;
    }

    static constexpr int kSlot = 120;
    static constexpr int kHome = 3;
    std::optional<ClonePoint> point_;
};

TEST_F(PeerVolumesLockerTest, APeerDisksVolumesAreLockedByThePeerAndLetGoThere)
{
    {
        VolumesLocker locker(&*point_, nullptr, false, 0);
        EXPECT_TRUE(locker.allLocked());
        EXPECT_EQ(sectorsSent(true), (std::vector<std::uint64_t>{2048, 4096}));
        EXPECT_TRUE(sectorsSent(false).empty()) << "held while the locker lives";
        for (const auto& [record, lock] : FakePeer::sent) {
            EXPECT_EQ(record.bytes.size(), 15u);
            EXPECT_EQ(record.disk(), kHome) << "the disk's number on the peer";
            EXPECT_EQ(record.lockKind(), 0);
            EXPECT_EQ(record.bytes[14], 0);
        }
    }
    EXPECT_EQ(sectorsSent(false), (std::vector<std::uint64_t>{2048, 4096}));
    for (const auto& [record, lock] : FakePeer::sent)
        EXPECT_EQ(record.disk(), kHome) << "the unlock names the volume that was asked for";
}

TEST_F(PeerVolumesLockerTest, AVolumeThePeerRefusesFailsTheLockAndTheOthersAreLetGo)
{
    FakePeer::refusedSector = 4096;
    engineRunFlags().sureMode = true;
    try {
        VolumesLocker locker(&*point_, nullptr, false, 2);
        ADD_FAILURE() << "a refused volume was reported locked";
    } catch (const GError& error) {
        EXPECT_EQ(error.getId(), static_cast<int>(ERROR_COULD_NOT_LOCK_SRC_VOLUME));
    }
    // Forced (-SURE) and tried again: only the refused volume is asked for.
    EXPECT_EQ(sectorsSent(true), (std::vector<std::uint64_t>{2048, 4096, 4096, 4096}));
    EXPECT_EQ(sectorsSent(false), (std::vector<std::uint64_t>{2048})) << "the locked one is let go";
}

TEST_F(PeerVolumesLockerTest, WithoutAPeerSessionNoPeerVolumeIsLocked)
{
    setPeerVolumeLockSender(nullptr);
    VolumesLocker locker(&*point_, nullptr, false, 2);
    EXPECT_FALSE(locker.allLocked());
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
