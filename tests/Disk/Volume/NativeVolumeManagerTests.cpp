// The system's volumes as partition nodes that last as long as their devices.
#include "Disk/Volume/NativeVolumeManager.h"

#include "DiskFixture.h"
#include "DiskTestDoubles.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace Tovra::Disk;

// Hands out the devices the test puts in, by kind.
class ScriptedNativeManager : public NativeBlockDeviceManager {
public:
    BlockDeviceRefList getBlockDevices(std::int32_t kind) override
    {
        ++calls;
        return devices[kind];
    }
    std::map<std::int32_t, BlockDeviceRefList> devices;
    int calls = 0;
};

class NativeVolumeManagerTest : public DiskTest::DiskFixture {
protected:
    static BlockDeviceRef device() { return std::make_shared<DiskTest::RecordingDevice>(100); }
    ScriptedNativeManager native_;
};

TEST_F(NativeVolumeManagerTest, NodesLastAsLongAsTheirDevices)
{
    NativeVolumeManager volumes(native_);
    EXPECT_TRUE(volumes.getVolumes(kFixedVolumes).empty()) << "a kind never asked starts empty";
    const BlockDeviceRef a = device(), b = device(), c = device();
    native_.devices[kFixedVolumes] = {a, b};
    const std::vector<PartitionNodePtr> first = volumes.getVolumes(kFixedVolumes);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0]->getBlockDevice(), a);
    EXPECT_EQ(first[0]->getRole(), PartitionNodeRole::Volume);
    EXPECT_EQ(first[0]->getFormat(), PartitionNodeFormat::Unknown);
    EXPECT_EQ(volumes.getVolumes(kFixedVolumes), first) << "the same nodes again";

    native_.devices[kFixedVolumes] = {c, b, a};
    const std::vector<PartitionNodePtr> second = volumes.getVolumes(kFixedVolumes);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0]->getBlockDevice(), c);
    EXPECT_EQ(second[1], first[1]);
    EXPECT_EQ(second[2], first[0]);
    EXPECT_TRUE(volumes.getVolumes(kCdRomVolumes).empty());
}

TEST_F(NativeVolumeManagerTest, TheSettingKeepsTheSystemsVolumesOut)
{
    native_.devices[kFixedVolumes] = {device()};
    settings().setBool("NativeVolumeManager::NoNativeVolumes", true);
    NativeVolumeManager volumes(native_);
    EXPECT_TRUE(volumes.getVolumes(kFixedVolumes).empty());
    EXPECT_EQ(native_.calls, 0) << "not even asked";
    settings().setBool("NativeVolumeManager::NoNativeVolumes", false);
    EXPECT_EQ(volumes.getVolumes(kFixedVolumes).size(), 1u);
    settings().setBool("NativeVolumeManager::NoNativeVolumes", true);
    native_.devices[kFixedVolumes].clear();
    EXPECT_EQ(volumes.getVolumes(kFixedVolumes).size(), 1u) << "what was listed before stays";
}

} // namespace
