#include "Disk/BlockDevice/BlockDeviceDiskManager.h"
#include "Disk/BlockDevice/BlockDeviceManager.h"
#include "Disk/DiskFormat/RootPartitionNodeManager.h"
#include "Disk/TestDrive.h"
#include "startup/CloneEngine/CloneEngineFixture.h"

#include "Hal/ConvMemory/ConvMemoryPool.h"
#include "QuietCloneEngine.h"
#include "LinkedDevice.h"
#include "QuietDevice.h"
#include "Startup/DiskLevelServices.h"
#include "tovra/src/core/operations/CopyOperations/CopyDispatch.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/ClonePoint/DestinationPlan.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/PeerLink/RemoteComm.h"

namespace Tovra::Testing {
namespace {

class CopyDispatchTest : public CloneEngineFixture {
protected:
    void SetUp() override
    {
        CloneEngineFixture::SetUp();
        settings().setBool("StandardCache::cacheAllDisks", false);
        ASSERT_TRUE(manager().addObject(new Hal::ConvMemoryPool(), false));
        ASSERT_TRUE(manager().addObject(new Disk::DiskMounter(), false));
        // What a peer's disk leaving the mounter is taken out of.
        auto* devices = new Disk::BlockDeviceManager({});
        ASSERT_TRUE(manager().addObject(devices, false));
        ASSERT_TRUE(manager().addObject(new Disk::RootPartitionNodeManager(*devices, true), false));
        ASSERT_TRUE(manager().addObject(new Disk::BlockDeviceDiskManager(manager()), false));
        disks_ = new TestDiskManager();
        ASSERT_TRUE(manager().addObject(disks_, false));
        initialiseDiskSubSystem(manager());
    }

    // A peer's disk in its slot and in the disk manager, as the link adds it.
    void addPeersDisk()
    {
        auto drive = std::make_shared<TestDrive>(99, 64, 512);
        ASSERT_TRUE(addPeerDisk(99, 2, drive));
        disks_->addDrive(drive);
    }

    TestDiskManager* disks_ = nullptr;
};

// After an operation over the peer link its disks leave the table with the
// link; an operation without one keeps them.
TEST_F(CopyDispatchTest, ThePeersDisksLeaveTheTableWithTheLinkOfTheOperation)
{
    const struct {
        const char* name;
        bool linkedSource;
        bool linkedDestination;
        bool peerDiskKept;
    } cases[] = {
        {"source over the link", true, false, false},
        {"destination over the link", false, true, false},
        {"no link", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        addPeersDisk();
        ClonePoint source;
        ClonePoint destination;
        if (c.linkedSource)
            source.setDevice(new LinkedDevice(), true);
        if (c.linkedDestination)
            destination.setDevice(new LinkedDevice(), true);
        QuietCloneEngine engine;
        engine.source = &source;
        engine.destination = &destination;
        EXPECT_EQ(runCopyOperation(engine, false), nullptr);
        ImageDriveRecord record;
        record.drive = 99;
        EXPECT_EQ(isRemoteDrive(record), c.peerDiskKept);
        removeRemoteDisks();
    }
}

// Every operation that writes reaches its writer only through the gate:
// a destination no gate passed (a road set up around it) is refused before
// anything is opened, on every writing operation; with the plan made for
// another destination too.
TEST_F(CopyDispatchTest, AWriterRefusesADestinationNoGatePassed)
{
    for (const TransferOption option : {OPTION_DISK_TO_DISK, OPTION_FILE_TO_DISK, OPTION_PART_TO_PART,
                                        OPTION_FILE_TO_PART, OPTION_DISK_TO_FILE, OPTION_PART_TO_FILE}) {
        SCOPED_TRACE(static_cast<int>(option));
        ClonePoint source;
        ClonePoint destination;
        ClonePoint other;
        source.setTransferOption(option);
        QuietCloneEngine engine;
        engine.source = &source;
        engine.destination = &destination;
        for (const ClonePoint* planned : {static_cast<const ClonePoint*>(nullptr), static_cast<const ClonePoint*>(&other)}) {
            clearDestinationPlan();
            if (planned != nullptr) {
                DestinationPlan plan;
                plan.destination = planned;
                plan.option = option;
                setDestinationPlan(plan);
            }
            const std::shared_ptr<GError> refused = runCopyOperation(engine, false);
            ASSERT_NE(refused, nullptr);
            EXPECT_EQ(refused->getType(), GError::Internal);
            EXPECT_NE(refused->getText().find("not checked before writing"), std::string::npos)
                << refused->getText();
        }
    }
    clearDestinationPlan();
}

} // namespace
} // namespace Tovra::Testing
