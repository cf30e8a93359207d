// Drives of image files and memory disks mounted into the disk layer and
// taken out again, with the real services in between.
#include "Disk/DiskMounter/DiskMounter.h"

#include "DiskFixture.h"
#include "DiskMounter/MountServices.h"
#include "VolumeMove/ListDiskManager.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/VolumeEvents/VolumeEventManager.h"
#include "Disk/VolumeManager/VolumeManager.h"
#include "Disk/BlockDevice/BlockDeviceDiskManager.h"
#include "Disk/BlockDevice/BlockDeviceManager.h"
#include "Disk/Cache/CacheController.h"
#include "Disk/Cache/StandardCache.h"
#include "Disk/DiskManager/DiskManager.h"
#include "Disk/VirtualDisk/DiskDriveVirtual.h"
#include "Disk/MemoryDisk/DiskDriveMemory.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/DiskFormat/RootPartitionNodeManager.h"
#include "Disk/VirtualDisk/XVirtualDiskError.h"
#include "Core/Exception.h"
#include "Hal/Timer/TimerWin32.h"
#include "PartitionNode/ImageDisk.h"

#include <gtest/gtest.h>

namespace {

using namespace Tovra::Disk;

// Looks a drive up among the inherited fixed drives. The comparison is by pointer, so a second
// drive object with the same id would not count as listed.
class ListDiskManager : public DiskTest::ListDiskManager {
public:
    bool lists(const DiskDriveRef& drive) const
    {
        return std::find(mFixedDrives.begin(), mFixedDrives.end(), drive) != mFixedDrives.end();
    }
};

// An image whose every read fails.
class UnreadableDisk : public GraphTest::ImageTestDisk {
public:
    using ImageTestDisk::ImageTestDisk;
    // The failure is handed back as a value, not thrown, and the buffer stays untouched.
    // Everything but reading is inherited from the image disk.
    XVirtualDiskErrorRef readDevice(std::uint64_t, std::uint64_t, void*) override
    {
        return std::make_shared<XVirtualDiskError>(Tovra::Core::SourceLocation{__FILE__, __LINE__},
                                                   std::make_shared<Tovra::Core::ErrorString>("unreadable"));
    }
};

class DiskMounterTest : public DiskTest::DiskFixture {
public:
    // The timer and the disk manager go in before the mount services. The lookups come last
    // because they can only find what is already registered.
    void SetUp() override
    {
        DiskFixture::SetUp();
        ASSERT_TRUE(mgr().addObject(new Tovra::Hal::TimerWin32(), false));
        // Kept under its own type, because lists() exists only on this subclass.
        disks_ = new ListDiskManager();
        ASSERT_TRUE(mgr().addObject(disks_, false));
        DiskTest::registerMountServices(mgr());
        caches_ = mgr().get<CacheController>();
        blockDisks_ = mgr().get<BlockDeviceDiskManager>();
        devices_ = mgr().get<BlockDeviceManager>();
        roots_ = mgr().get<RootPartitionNodeManager>();
        mounter_ = mgr().get<DiskMounter>();
    }

    // Compares by pointer. A new device made for the same drive is therefore not taken for the one
    // that was registered.
    bool registered(const BlockDeviceRef& device) const
    {
        const auto& list = devices_->getBlockDevices();
        return std::find(list.begin(), list.end(), device) != list.end();
    }

    // An MBR image with two partitions.
    DiskDriveRef partitionedImage(std::int32_t id)
    {
        // The id in the file name keeps drives of one test on separate images. 16 MiB are 32768
        // sectors of 512 bytes; the partitions take sectors 2048 to 10239 and 10240 to 18431, so
        // they touch but do not overlap.
        const auto image = folder_.image("disk" + std::to_string(id) + ".img", 16 * 1024 * 1024);
        GraphTest::sfdisk(image, "label: dos\\nstart=2048, size=8192, type=83\\nstart=10240, size=8192, type=7\\n");
        return GraphTest::imageDrive(image, 512, id);
    }

    // These members are public because LayerWitness, which is no subclass of the fixture, reads
    // the device and root managers through its reference to the test.
    GraphTest::ImageFolder folder_;
    ListDiskManager* disks_ = nullptr;
    CacheController* caches_ = nullptr;
    BlockDeviceDiskManager* blockDisks_ = nullptr;
    BlockDeviceManager* devices_ = nullptr;
    RootPartitionNodeManager* roots_ = nullptr;
    DiskMounter* mounter_ = nullptr;
};

TEST_F(DiskMounterTest, AMountedDriveHasItsListEntryCacheDeviceAndGraphAndDismountTakesThemOut)
{
    // The id 50 is given to the memory disk and again to the drive around it, and the two have to
    // agree.
    auto memory = std::make_unique<DiskDriveMemory>(mgr(), 50, 8192, 0, 8192);
    const DiskDriveRef memoryDrive = std::make_shared<DiskDriveVirtual>(
        std::move(memory), 50, std::string("[MEMDISK 50]"), std::string("MemoryDisk"));
    // Each drive is mounted and dismounted before the next one has its turn, so the counts and
    // empty lists checked below hold for both rounds.
    for (const DiskDriveRef& drive : {partitionedImage(3), memoryDrive}) {
        SCOPED_TRACE(drive->getUserInterfaceId());
        // Starts as false, so the true expected for the memory disk can only have come from
        // mount().
        bool allVisible = false;
        ASSERT_TRUE(mounter_->mount(drive, true, 0, &allVisible));
        // The image's two partitions have no system volume to meet; the
        // memory disk has no volume to wait for.
        EXPECT_EQ(allVisible, drive == memoryDrive);
        EXPECT_TRUE(disks_->lists(drive));
        EXPECT_NE(drive->getCache(), nullptr);
        // The test keeps its own reference to this device beyond the dismount. The object stays
        // alive, so the later pointer comparison cannot be fooled by a new device at the same
        // address.
        const BlockDeviceRef device = blockDisks_->getBlockDeviceDisk(drive);
        EXPECT_TRUE(registered(device));
        const PartitionNodePtr root = roots_->getRootNode(device);
        ASSERT_NE(root, nullptr);
        EXPECT_GE(root->getChildCount(), 1u);
        ASSERT_EQ(mounter_->getMountedDrives().size(), 1u);

        EXPECT_TRUE(mounter_->dismount(drive, false));
        EXPECT_FALSE(disks_->lists(drive));
        EXPECT_EQ(drive->getCache(), nullptr);
        EXPECT_FALSE(registered(device));
        EXPECT_EQ(roots_->getRootNode(device), nullptr);
        EXPECT_TRUE(roots_->getRootNodes().empty());
        EXPECT_NE(blockDisks_->getBlockDeviceDisk(drive), device) << "the old device was released";
        // The lookup in the check above makes a new device for the drive, and this lets go of it
        // again.
        blockDisks_->release(drive.get());
        EXPECT_TRUE(mounter_->getMountedDrives().empty());
        EXPECT_FALSE(mounter_->dismount(drive, false)) << "a second dismount finds nothing";
    }
}

// What the disk layer holds of a drive when one of its volumes comes or
// goes: "cache device graph" as far as they are there.
class LayerWitness : public VolumeEventManagerObserver {
public:
    // Has to exist before the mount whose volumes it is to see. It records the layer's state at
    // the moment of each call, which a check after mount() or dismount() could not show.
    LayerWitness(VolumeEventManager& events, DiskMounterTest& test) : VolumeEventManagerObserver(events), test_(test) {}
    bool notifyVolumeCreated(const PartitionNodePtr&) override
    {
        seen.push_back("created: " + state());
        return true;
    }
    bool prepareForVolumeDelete(const PartitionNodePtr&, bool) override
    {
        seen.push_back("deleted: " + state());
        return true;
    }

    // Must be set before the first notification, because state() dereferences it without a check.
    DiskDriveRef drive;
    std::vector<std::string> seen;

private:
    std::string state() const;
    DiskMounterTest& test_;
};

TEST_F(DiskMounterTest, VolumesOfAMemoryDiskAndAVirtualDiskComeAfterTheirGraphAndGoBeforeIt)
{
    // Both with two MBR partitions; the memory disk takes the image's table.
    const DiskDriveRef virtualDrive = partitionedImage(6);
    // This image only lends its partition table. The second partition ends at sector 6143, within
    // the 8192 sectors that 4 MiB hold.
    const auto table = folder_.image("table.img", 4 * 1024 * 1024);
    GraphTest::sfdisk(table, "label: dos\\nstart=2048, size=2048, type=83\\nstart=4096, size=2048, type=7\\n");
    auto memory = std::make_unique<DiskDriveMemory>(mgr(), 51, 8192, 0, 8192);
    // An MBR keeps its four primary entries in sector 0, so copying 512 bytes is enough to carry
    // both partitions over.
    const auto sector = GraphTest::readBytes(table, 0, 512);
    // The table has to be written now, since the pointer is moved into the drive next. A null
    // result means no error.
    ASSERT_EQ(memory->writeDevice(0, 1, sector.data()), nullptr);
    const DiskDriveRef memoryDrive = std::make_shared<DiskDriveVirtual>(
        std::move(memory), 51, std::string("[MEMDISK 51]"), std::string("MemoryDisk"));

    auto* containers = mgr().get<VolumeContainerManager>();
    auto* volumes = mgr().get<VolumeManager>();
    // Counts are compared with those from before the mount, so the test does not depend on the
    // managers starting out empty.
    const std::size_t containersBefore = containers->getVolumeContainers().size();
    const std::size_t volumesBefore = volumes->getVolumeCount();
    for (const DiskDriveRef& drive : {virtualDrive, memoryDrive}) {
        SCOPED_TRACE(drive->getUserInterfaceId());
        // A new witness for each drive, so that its record begins empty and it is gone before the
        // next round.
        LayerWitness witness(*mgr().get<VolumeEventManager>(), *this);
        witness.drive = drive;
        ASSERT_TRUE(mounter_->mount(drive, false, 0, nullptr));
        EXPECT_GT(containers->getVolumeContainers().size(), containersBefore);
        EXPECT_EQ(volumes->getVolumeCount(), volumesBefore + 2);
        // One entry for each of the two partitions, both made when cache, device and graph were
        // already in place.
        const std::vector<std::string> created(2, "created: cache device graph");
        EXPECT_EQ(witness.seen, created);

        // Drops the creation entries, so that the next comparison sees only what the dismount
        // causes.
        witness.seen.clear();
        ASSERT_TRUE(mounter_->dismount(drive, false));
        const std::vector<std::string> deleted(2, "deleted: cache device graph");
        EXPECT_EQ(witness.seen, deleted) << "the volumes go while the rest is still there";
        EXPECT_EQ(containers->getVolumeContainers().size(), containersBefore);
        EXPECT_EQ(volumes->getVolumeCount(), volumesBefore);
        EXPECT_EQ(drive->getCache(), nullptr);
        EXPECT_TRUE(roots_->getRootNodes().empty());
        blockDisks_->release(drive.get());
    }
}

// Names the parts in a fixed order so that the text can be compared whole. With a device and a
// graph but no cache it gives "device graph"; with nothing held it is empty.
std::string LayerWitness::state() const
{
    std::string held;
    if (drive->getCache() != nullptr)
        held += "cache";
    // If the drive's device had been released already, this would yield a new one that is neither
    // registered nor has a root, and both words would be missing from the text.
    const BlockDeviceRef device = test_.blockDisks_->getBlockDeviceDisk(drive);
    if (test_.registered(device))
        held += held.empty() ? "device" : " device";
    if (test_.roots_->getRootNode(device) != nullptr)
        held += held.empty() ? "graph" : " graph";
    return held;
}

TEST_F(DiskMounterTest, TheCacheSettingDecidesWhetherAMountedDriveIsCached)
{
    // Set before the mount, which is when the drive would get its cache.
    settings().setBool("StandardCache::cacheAllDisks", false);
    const DiskDriveRef drive = partitionedImage(4);
    ASSERT_TRUE(mounter_->mount(drive, false, 0, nullptr));
    EXPECT_EQ(drive->getCache(), nullptr);
    // Shows that the mount itself went through and that only the cache was left out.
    EXPECT_TRUE(disks_->lists(drive));
}

TEST_F(DiskMounterTest, AFailedMountLeavesTheDriveNeitherListedNorCached)
{
    const auto image = folder_.image("bad.img", 4 * 1024 * 1024);
    const DiskDriveRef drive = std::make_shared<DiskDriveVirtual>(std::make_unique<UnreadableDisk>(image, 512), 7,
                                                                  std::string("Bad"), std::string("SN"));
    // Stays false when mount() throws, so a false result and an exception both count as a failed
    // mount. An exception of another type is not caught here and fails the test.
    bool mounted = false;
    try {
        mounted = mounter_->mount(drive, false, 0, nullptr);
    } catch (const Tovra::Core::GeneralException&) {
        // The read error passes to the caller.
    }
    EXPECT_FALSE(mounted);
    EXPECT_FALSE(disks_->lists(drive));
    EXPECT_EQ(drive->getCache(), nullptr);
    EXPECT_TRUE(devices_->getBlockDevices().empty());
    EXPECT_TRUE(roots_->getRootNodes().empty());
    EXPECT_TRUE(mounter_->getMountedDrives().empty());
}

TEST_F(DiskMounterTest, OnlyAForcedDismountTakesOutADriveNotMountedHere)
{
    // A drive loaded at start-up: listed, with its device and root.
    const DiskDriveRef drive = partitionedImage(5);
    // Does by hand what a mount would do, so the drive is in the layer while the mounter has no
    // record of it.
    disks_->addDrive(drive);
    const BlockDeviceRef device = blockDisks_->getBlockDeviceDisk(drive);
    devices_->addBlockDevice(device);
    ASSERT_NE(roots_->getOrCreateRootNode(device), nullptr);

    // A refused dismount must change nothing, so list entry, device and root are all checked again
    // before the forced one.
    EXPECT_FALSE(mounter_->dismount(drive, false));
    EXPECT_TRUE(disks_->lists(drive));
    EXPECT_TRUE(registered(device));
    EXPECT_NE(roots_->getRootNode(device), nullptr);

    EXPECT_TRUE(mounter_->dismount(drive, true));
    EXPECT_FALSE(disks_->lists(drive));
    EXPECT_FALSE(registered(device));
    EXPECT_EQ(roots_->getRootNode(device), nullptr);
}

TEST_F(DiskMounterTest, TheServiceTakesOutItsDrivesWhenItGoes)
{
    const DiskDriveRef first = partitionedImage(1);
    const DiskDriveRef second = partitionedImage(2);
    ASSERT_TRUE(mounter_->mount(first, false, 0, nullptr));
    ASSERT_TRUE(mounter_->mount(second, false, 0, nullptr));
    ASSERT_EQ(roots_->getRootNodes().size(), 2u);
    // Called directly while the other services are still alive, so that what they hold can be
    // looked at afterwards.
    mounter_->dismountAll();
    EXPECT_TRUE(roots_->getRootNodes().empty());
    EXPECT_TRUE(devices_->getBlockDevices().empty());
    EXPECT_EQ(disks_->getFixedDriveCount(), 0u);
    EXPECT_EQ(first->getCache(), nullptr);
}

} // namespace
