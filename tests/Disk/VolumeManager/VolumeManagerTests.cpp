// Disk ids per disk, lookups by id text, and the wait for the system's
// volumes after a layout push.
#include "Disk/VolumeManager/VolumeManager.h"

#include "DiskFixture.h"
#include "DiskTestDoubles.h"
#include "Disk/BlockDevice/BlockDeviceManager.h"
#include "Disk/BlockDevice/BlockDeviceUnified.h"
#include "Disk/Drive/GenericDiskDriveDescriptor.h"
#include "Disk/PartitionNode/PartitionNodeGeneric.h"
#include "Disk/DiskFormat/RootPartitionNodeManager.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/Volume/NativeVolumeManager.h"
#include "Hal/Timer/TimerWin32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace Tovra::Disk;

// A device lying where the test says.
class PlacedDevice : public DiskTest::RecordingDevice {
public:
    explicit PlacedDevice(std::vector<DiskExtent> extents, std::uint64_t blocks = 1000)
        : RecordingDevice(blocks), extents_(std::move(extents))
    {
    }
    bool handleGetExtents(IoRequestGetExtents& request) override
    {
        request.extents = extents_;
        return true;
    }

private:
    std::vector<DiskExtent> extents_;
};

// Counts the id updates it hears of.
class UpdateCounter : public VolumeEventManagerObserver {
public:
    using VolumeEventManagerObserver::VolumeEventManagerObserver;
    bool notifyVolumeUpdated(const PartitionNodePtr&, bool descriptionChanged) override
    {
        updates += descriptionChanged ? 100 : 1;
        return true;
    }
    int updates = 0;
};

class SystemVolumes : public NativeBlockDeviceManager {
public:
    BlockDeviceRefList getBlockDevices(std::int32_t) override { return devices; }
    bool mountsNewPartitions() const override { return mounts; }
    BlockDeviceRefList devices;
    bool mounts = true;
};

class VolumeManagerTest : public DiskTest::DiskFixture {
protected:
    void SetUp() override
    {
        DiskFixture::SetUp();
        ASSERT_TRUE(mgr().addObject(new Tovra::Hal::TimerWin32(), false));
        devices_ = std::make_unique<BlockDeviceManager>(BlockDeviceRefList{});
        roots_ = std::make_unique<RootPartitionNodeManager>(*devices_, true);
        containers_ = std::make_unique<VolumeContainerManager>(*roots_, events_);
    }
    void TearDown() override
    {
        containers_.reset();
        roots_.reset();
        devices_.reset();
        DiskFixture::TearDown();
    }

    static PartitionNodePtr volume(std::vector<DiskExtent> extents, PartitionNodeRole role = PartitionNodeRole::Volume)
    {
        return std::make_shared<PartitionNodeGeneric>(std::make_shared<PlacedDevice>(std::move(extents)), role,
                                                      PartitionNodeFormat::Unknown, false, false, false,
                                                      std::string());
    }
    static std::u16string ids(const PartitionNodePtr& node)
    {
        VolumeIdList list;
        node->getVolumeId(VolumeIdKind::DiskIds, list);
        std::u16string text;
        for (const auto& id : list)
            text += (text.empty() ? u"" : u" ") + id;
        return text;
    }

    GenericDiskDriveDescriptor disk0_{1 << 20, 512, 255, 63, 0, 0, true, 0, false, "", ""};
    GenericDiskDriveDescriptor disk1_{1 << 20, 512, 255, 63, 0, 1, true, 1, false, "", ""};
    VolumeEventManager events_;
    std::unique_ptr<BlockDeviceManager> devices_;
    std::unique_ptr<RootPartitionNodeManager> roots_;
    std::unique_ptr<VolumeContainerManager> containers_;
};

TEST_F(VolumeManagerTest, DiskIdsCountEachDiskByFirstBlock)
{
    VolumeManager manager(events_, *containers_, nullptr);
    EXPECT_EQ(manager.getVolumeCount(), 0u);
    const auto b1 = volume({{&disk1_, 5000, 100}});
    const auto a2 = volume({{&disk0_, 9000, 100}});
    const auto a1 = volume({{&disk0_, 2048, 100}});
    const auto b2 = volume({{&disk1_, 7000, 100}});
    // Spans both disks; on disk 0 it also has a second piece further down.
    const auto spread = volume({{&disk0_, 12000, 10}, {&disk1_, 100, 10}, {&disk0_, 1000, 10}});
    for (const auto& v : {b1, a2, a1, b2})
        EXPECT_TRUE(manager.notifyVolumeCreated(v));
    EXPECT_EQ(ids(a1), u"1:1:");
    EXPECT_EQ(ids(a2), u"1:2:");
    EXPECT_EQ(ids(b1), u"2:1:");
    EXPECT_EQ(ids(b2), u"2:2:");
    EXPECT_TRUE(manager.notifyVolumeCreated(spread));
    EXPECT_EQ(ids(spread), u"1:1: 2:1:") << "by its lower piece on disk 0, once per disk";
    EXPECT_EQ(ids(a1), u"1:2:");
    EXPECT_EQ(ids(b1), u"2:2:");

    // A volume created on disk 1 renumbers disk 1 only: the spanning volume
    // keeps just its disk-1 id, and every volume is told.
    UpdateCounter counter(events_);
    const auto b0 = volume({{&disk1_, 50, 10}});
    EXPECT_TRUE(manager.notifyVolumeCreated(b0));
    EXPECT_EQ(ids(b0), u"2:1:");
    EXPECT_EQ(ids(spread), u"2:2:");
    EXPECT_EQ(ids(a1), u"1:2:");
    EXPECT_EQ(counter.updates, 6);

    EXPECT_TRUE(manager.prepareForVolumeDelete(b0, false));
    EXPECT_EQ(ids(spread), u"2:1:");
    EXPECT_EQ(ids(b1), u"2:2:");
    EXPECT_FALSE(manager.prepareForVolumeDelete(b0, false)) << "no longer held";
    EXPECT_EQ(manager.getVolumeCount(), 5u);
}

TEST_F(VolumeManagerTest, LookupsFindExactlyOneVolume)
{
    VolumeManager manager(events_, *containers_, nullptr);
    const auto a1 = volume({{&disk0_, 2048, 100}});
    const auto a2 = volume({{&disk0_, 9000, 100}});
    manager.notifyVolumeCreated(a1);
    manager.notifyVolumeCreated(a2);
    a1->setVolumeId(u"Hd1:1", VolumeIdKind::VolumeId);
    a2->setVolumeId(u"Hd1:2", VolumeIdKind::VolumeId);
    a2->setVolumeId(u"{shared}", VolumeIdKind::ArcId);
    a1->setVolumeId(u"{SHARED}", VolumeIdKind::OsId);

    EXPECT_EQ(manager.getVolume(u"1:2:", VolumeIdKind::DiskIds), a2);
    EXPECT_EQ(manager.getVolume(u"1:2", VolumeIdKind::DiskIds), nullptr) << "the final colon belongs to the id";
    EXPECT_EQ(manager.getVolume(u"hD1:1", VolumeIdKind::VolumeId), a1) << "case-blind";
    EXPECT_EQ(manager.getVolume(u"hd1:1", VolumeIdKind::ContainerId), nullptr);
    EXPECT_EQ(manager.getVolume(u"HD1:2"), a2);
    EXPECT_EQ(manager.getVolume(u"1:1:"), a1);
    EXPECT_EQ(manager.getVolume(u"{shared}"), nullptr) << "carried by two volumes";
    EXPECT_EQ(manager.getVolume(u"{shared}", VolumeIdKind::ArcId), a2);
    EXPECT_EQ(manager.getVolume(std::size_t{1}), a2);
}

TEST_F(VolumeManagerTest, TheSystemsVolumesAreUnifiedAtStartAndAfterALayoutPush)
{
    SystemVolumes system;
    NativeVolumeManager native(system);
    {
        VolumeManager manager(events_, *containers_, &native);
        EXPECT_EQ(manager.getVolumeCount(), 0u) << "system volumes without a direct one are not kept";
        // Nothing that is a volume: no wait.
        EXPECT_TRUE(manager.notifyOsLayoutUpdated({volume({{&disk0_, 0, 10}}, PartitionNodeRole::FreeSpace),
                                                   volume({{&disk0_, 0, 10}}, PartitionNodeRole::VolumeContainer)}));

        const auto created = volume({{&disk0_, 2048, 1000}});
        system.devices = {std::make_shared<PlacedDevice>(std::vector<DiskExtent>{{&disk0_, 2048, 1000}})};
        EXPECT_TRUE(manager.notifyOsLayoutUpdated({created}));
        const auto* unified = dynamic_cast<BlockDeviceUnified*>(created->getBlockDevice().get());
        ASSERT_NE(unified, nullptr);
        EXPECT_EQ(unified->getOsDevice(), system.devices.front());
    }
    VolumeManager without(events_, *containers_, nullptr);
    EXPECT_TRUE(without.notifyOsLayoutUpdated({volume({{&disk0_, 2048, 1000}})})) << "no system volumes to wait for";

    // A system that mounts no new partitions: what matches is unified, the
    // rest is not waited for (the wait would be two minutes).
    system.mounts = false;
    VolumeManager fixed(events_, *containers_, &native);
    const auto matched = volume({{&disk0_, 2048, 1000}});
    const auto unmatched = volume({{&disk0_, 9000, 1000}});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(fixed.notifyOsLayoutUpdated({matched, unmatched}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    EXPECT_NE(dynamic_cast<BlockDeviceUnified*>(matched->getBlockDevice().get()), nullptr);
    EXPECT_EQ(dynamic_cast<BlockDeviceUnified*>(unmatched->getBlockDevice().get()), nullptr);
}

} // namespace
