/*
 * Checks a sparse in-memory disk at three levels: called directly, wrapped in a virtual drive and
 * block device, and built from a setting string. Called directly, the disk reports failure by
 * returning a non-null pointer, while the layers above it raise an error that diskErrorText turns
 * into text. The creation tests first register a disk list and a mounter with the object manager,
 * because createMemoryDisks takes no arguments and has to find both by itself. The stored sector
 * count is the main evidence throughout, since it shows which requests really took memory.
 */
#include "CompoundDevice/MemberTestDevice.h"
#include "DiskFixture.h"
#include "VolumeMove/ListDiskManager.h"
#include "Disk/DiskMounter/DiskMounter.h"
#include "Disk/BlockDevice/BlockDeviceDisk.h"
#include "Disk/VirtualDisk/DiskDriveVirtual.h"
#include "Disk/MemoryDisk/DiskDriveMemory.h"
#include "Disk/MemoryDisk/MemoryDiskCreation.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace DiskTest;
using Disk::DiskDriveMemory;

TEST(DiskDriveMemory, IsSparseAndReadsZerosWhereNothingWasWritten)
{
    DiskDriveMemory disk(manager(), 50, 4096, 0, 4096);
    // The 0xEE fill makes a read that leaves the buffer untouched distinguishable from one that
    // delivers zeros.
    std::vector<std::uint8_t> buffer(16 * 512, 0xEE);
    EXPECT_EQ(disk.readDevice(0, 16, buffer.data()), nullptr);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(16 * 512, 0));
    EXPECT_EQ(disk.getStoredSectorCount(), 0u);

    const std::vector<std::uint8_t> data = blockPattern(512, 1);
    EXPECT_EQ(disk.writeDevice(10, 1, data.data()), nullptr);
    std::vector<std::uint8_t> three(3 * 512, 0xEE);
    // Reads sectors 9 to 11 around the single stored sector 10, so bytes 512 to 1023 must hold the
    // pattern and both neighbours must be zero-filled within the same request.
    EXPECT_EQ(disk.readDevice(9, 3, three.data()), nullptr);
    EXPECT_TRUE(std::all_of(three.begin(), three.begin() + 512, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), three.begin() + 512));
    EXPECT_TRUE(std::all_of(three.begin() + 1024, three.end(), [](std::uint8_t b) { return b == 0; }));

    // Memory grows by what is written, once per distinct sector; zeros too.
    EXPECT_EQ(disk.getStoredSectorCount(), 1u);
    // Rewriting sector 10 adds nothing, the zeros in 4000 to 4007 add eight and the full read adds
    // none: 1 + 0 + 8 + 0 = 9.
    disk.writeDevice(10, 1, data.data());
    disk.writeDevice(4000, 8, std::vector<std::uint8_t>(8 * 512, 0).data());
    disk.readDevice(0, 4096, std::vector<std::uint8_t>(4096 * 512).data());
    EXPECT_EQ(disk.getStoredSectorCount(), 9u);
}

TEST(DiskDriveMemory, RequestsPastTheEndAreErrorsAndTouchNothing)
{
    DiskDriveMemory disk(manager(), 50, 100, 0, 200);
    std::vector<std::uint8_t> buffer(4 * 512, 0xEE);
    // On 100 sectors, 97 + 4 ends at 101 and 100 is already one past the last sector. For {1,
    // ~0ull} the 64-bit sum wraps to 0, so a range check that merely adds first and count would
    // let it through.
    const struct {
        std::uint64_t first;
        std::uint64_t count;
    } bad[] = {{97, 4}, {100, 1}, {1ull << 40, 1}, {1, ~0ull}};
    for (const auto& request : bad) {
        EXPECT_NE(disk.writeDevice(request.first, request.count, buffer.data()), nullptr) << request.first;
        EXPECT_NE(disk.readDevice(request.first, request.count, buffer.data()), nullptr) << request.first;
    }
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(4 * 512, 0xEE));
    EXPECT_EQ(disk.getStoredSectorCount(), 0u);
    // Sectors 96 to 99 end exactly at the limit, which is still a valid request.
    EXPECT_EQ(disk.writeDevice(96, 4, buffer.data()), nullptr);
    EXPECT_EQ(disk.getStoredSectorCount(), 4u);

    // Grown up to its maximum, the new sectors can be reached.
    EXPECT_TRUE(disk.setTotalSectors(200));
    EXPECT_EQ(disk.writeDevice(150, 1, buffer.data()), nullptr);
    // 200 is the maximum given at construction, so one sector more is refused and the size stays
    // as it was.
    EXPECT_FALSE(disk.setTotalSectors(201));
    EXPECT_TRUE(disk.setTotalSectors(120));
    // Sector 150 was written before the disk shrank to 120; the current size decides what can be
    // reached, not what was stored.
    EXPECT_NE(disk.readDevice(150, 1, buffer.data()), nullptr);
    EXPECT_EQ(disk.getTotalSectors(), 120u);

    // Through its drive the error is raised.
    auto drive = std::make_shared<Disk::DiskDriveVirtual>(
        std::make_unique<DiskDriveMemory>(manager(), 51, 64, 0, 64), 51, std::nullopt, std::nullopt);
    Disk::BlockDeviceDisk whole(manager(), drive);
    // On 64 sectors, 60 + 8 and 63 + 2 run past the end, while 60 + 4 fits exactly and must give
    // no error text.
    EXPECT_NE(diskErrorText([&] { drive->writeDevice(60, 8, buffer.data(), false, false, false); }), "");
    EXPECT_NE(diskErrorText([&] { whole.write(63, 2, buffer.data()); }), "");
    EXPECT_EQ(diskErrorText([&] { whole.write(60, 4, std::vector<std::uint8_t>(4 * 512).data()); }), "");
}

TEST(DiskDriveMemory, SizeGeometryAndDescription)
{
    // Even setting the size the disk already has is refused here, so false does not mean that the
    // value was out of range. Drive number 0 also leaves the disk without an external id.
    DiskDriveMemory locked(manager(), 0, 100, 2, 200);
    EXPECT_FALSE(locked.setTotalSectors(100));
    EXPECT_FALSE(locked.setTotalSectors(50));
    EXPECT_FALSE(locked.hasExternalId());

    // Cylinders are the total divided by sectors per track times heads, rounded down. For 4194304
    // that is 4194304 / (63 * 255) = 261, leaving 1339 sectors outside the geometry; 1025 / 2
    // gives 512 and leaves one.
    const struct {
        std::int64_t total;
        std::uint64_t sectors;
        std::uint64_t heads;
        std::uint64_t cylinders;
    } geometry[] = {
        {2048, 2, 1, 1024},        {65536, 32, 2, 1024},  {2097152, 32, 64, 1024},
        {4194304, 63, 255, 261},   {100, 1, 1, 100},      {1025, 2, 1, 512},
    };
    for (const auto& row : geometry) {
        DiskDriveMemory disk(manager(), 50, row.total, 0, row.total);
        EXPECT_EQ(disk.getSectorsPerTrack(), row.sectors) << row.total;
        EXPECT_EQ(disk.getHeads(), row.heads) << row.total;
        EXPECT_EQ(disk.getCylinders(), row.cylinders) << row.total;
    }

    DiskDriveMemory disk(manager(), 53, 4096, 0, 8192);
    EXPECT_EQ(disk.describe(), "[MEM]");
    EXPECT_EQ(disk.getVirtualDiskType(), 0);
    EXPECT_EQ(disk.getPath(), "");
    EXPECT_EQ(disk.getBytesPerSector(), 512u);
    EXPECT_EQ(disk.getPreferredBlockCount(), 1u);
    EXPECT_EQ(disk.getMaximumBlockCount(), 0u);
    // The native size is the maximum from construction, 8192, and not the current size of 4096.
    EXPECT_EQ(disk.getNativeTotalSectors(), 8192u);
    EXPECT_TRUE(disk.canSetTotalSectors());
    EXPECT_FALSE(disk.hasMediumFlag());
    EXPECT_TRUE(disk.hasExternalId());
    EXPECT_EQ(disk.getExternalId(), 53);
    EXPECT_EQ(disk.getUserInterfaceId(), 53);
    EXPECT_EQ(disk.open("x", 0, nullptr), nullptr);
    EXPECT_EQ(disk.close(), nullptr);
}

// A mounter that refuses the drives it is told to.
class TestMounter : public Tovra::Disk::DiskMounter {
public:
    bool mount(const Disk::DiskDriveRef& drive, bool, std::uint32_t, bool*) override
    {
        // The number is recorded before the answer is chosen, so refused drives also appear in the
        // list of attempts.
        mounted.push_back(drive->getUserInterfaceId());
        return refuse.count(drive->getUserInterfaceId()) == 0;
    }
    std::vector<std::int32_t> mounted;
    std::set<std::int32_t> refuse;
};

class MemoryDiskCreationTest : public DiskFixture {
protected:
    void SetUp() override
    {
        DiskFixture::SetUp();
        disks_ = new ListDiskManager();
        ASSERT_TRUE(mgr().addObject(disks_, false));
        mounter_ = new TestMounter();
        ASSERT_TRUE(mgr().addObject(mounter_, false));
    }

    ListDiskManager* disks_ = nullptr;
    TestMounter* mounter_ = nullptr;
};

TEST_F(MemoryDiskCreationTest, EachSizeBecomesANumberedMountedDrive)
{
    // Numbering starts at 50 while the list is empty; with drive 60 present the next number is 61,
    // so it follows the number in use and not the count of drives.
    EXPECT_EQ(Disk::nextVirtualDriveNumber(), 50);
    disks_->addDrive(std::make_shared<Disk::DiskDriveVirtual>(std::make_unique<MemoryTestDisk>(10), 60,
                                                              std::nullopt, std::nullopt));
    EXPECT_EQ(Disk::nextVirtualDriveNumber(), 61);

    // The entries "x" and "0" make no drive and use up no number, so 4096 becomes drive 61 and
    // 2048 becomes drive 62.
    settings().setString("DiskManager::memoryDisk", "4096,x,0,2048");
    mounter_->refuse.insert(62);
    const Disk::DiskDriveRefList added = Disk::createMemoryDisks();
    // Both drives were offered to the mounter, but the refused 62 is missing from the result and
    // from the disk list, which holds just 60 and 61.
    EXPECT_EQ(mounter_->mounted, (std::vector<std::int32_t>{61, 62}));
    ASSERT_EQ(added.size(), 1u);
    const Disk::DiskDriveRef& drive = added[0];
    EXPECT_EQ(drive->getUserInterfaceId(), 61);
    EXPECT_EQ(drive->getModelNumber(), "[MEMDISK 61]");
    EXPECT_EQ(drive->getSerialNumber(), "MemoryDisk");
    EXPECT_EQ(drive->getTotalSectors(), 4096);
    EXPECT_EQ(drive->getNativeTotalSectors(), 4096);
    ASSERT_EQ(disks_->getFixedDriveCount(), 2u);
    EXPECT_EQ(disks_->getFixedDrive(1), drive);

    // The drive reads and writes through the disk chain.
    Disk::BlockDeviceDisk whole(mgr(), drive);
    const std::vector<std::uint8_t> data = blockPattern(3 * 512, 2);
    // Sectors 4093 to 4095 are the last three of the drive, so this also covers a transfer that
    // ends at the limit.
    whole.write(4093, 3, data.data());
    std::vector<std::uint8_t> back(data.size());
    whole.read(4093, 3, back.data());
    EXPECT_EQ(back, data);
    // The static casts are unchecked and rely on createMemoryDisks having built a virtual drive
    // around a memory disk.
    auto& memory = static_cast<DiskDriveMemory&>(static_cast<Disk::DiskDriveVirtual&>(*drive).getVirtualDisk());
    EXPECT_EQ(memory.getStoredSectorCount(), 3u);
}

TEST_F(MemoryDiskCreationTest, NothingIsMadeWithoutADiskMounterOrASetting)
{
    EXPECT_TRUE(Disk::createMemoryDisks().empty());
    EXPECT_TRUE(mounter_->mounted.empty());
    // The mounter leaves the manager before it is deleted, so a later lookup cannot return a
    // dangling pointer. The setting made afterwards is valid, which leaves the absent mounter as
    // the reason for the empty result.
    ASSERT_TRUE(mgr().removeObject(mounter_));
    delete mounter_;
    mounter_ = nullptr;
    settings().setString("DiskManager::memoryDisk", "2048");
    EXPECT_TRUE(Disk::createMemoryDisks().empty());
    EXPECT_EQ(disks_->getFixedDriveCount(), 0u);
    EXPECT_EQ(Disk::memoryDiskSizes("32768,16384"), (std::vector<std::uint64_t>{32768, 16384}));
    // An empty entry, a negative number, an exponent form and a value above the 64-bit maximum are
    // each dropped, without an error.
    EXPECT_TRUE(Disk::memoryDiskSizes(",-5,1e3,99999999999999999999").empty());
}

} // namespace
