// Snapshots on a machine without Volume Shadow Copy, the refusal on a
// server product, and the unified device of a matched pair.
#include "Disk/Snapshot/CVolumeSnapshot.h"

#include "Disk/BlockDevice/BlockDeviceUnified.h"
#include "Disk/PartitionNode/PartitionNodeGeneric.h"
#include "DiskTestDoubles.h"
#include "Volume/VolumeFixture.h"
#include "Win32/VolumeSnapshot/VssServiceDouble.h"

#include <gtest/gtest.h>

namespace {

using namespace Tovra::Disk;
using Tovra::Platform::Machine;

class SnapshotTest : public DiskTest::VolumeFixture {
protected:
    PartitionNodePtr node(const BlockDeviceRef& device)
    {
        return std::make_shared<PartitionNodeGeneric>(device, PartitionNodeRole::Volume,
                                                      PartitionNodeFormat::Unknown, false, false, false, "");
    }
};

TEST_F(SnapshotTest, WithoutShadowCopiesTheVolumeKeepsItsDeviceAndTheCallerIsToldWhy)
{
    const BlockDeviceRef live = std::make_shared<DiskTest::RecordingDevice>(100);
    const PartitionNodePtr volume = node(live);
    CVolumeSnapshot snapshot(volume);
    EXPECT_FALSE(snapshot.hasSnapshot());
    EXPECT_EQ(volume->getBlockDevice(), live) << "never the live volume posing as a snapshot";
    EXPECT_FALSE(snapshot.getErrorText().empty());
    EXPECT_NE(snapshot.getErrorCode(), 0);
}

// The live volume C:, as the snapshot asks for it by name.
class VolumeC : public DiskTest::RecordingDevice {
public:
    VolumeC() : RecordingDevice(100) {}
    std::u16string getName() const override { return u"C:"; }
};

TEST_F(SnapshotTest, ASnapshotWhoseDeviceCannotBeOpenedIsAFailureWithItsReason)
{
    // The shadow copy service makes a set whose device is not on this machine.
    Machine machine;
    std::filesystem::create_directories(dir_ + "/c");
    machine.addVolume(volume('C', "", 0x11111111, dir_ + "/c"));
    Machine::install(machine);
    VssTest::g_script = VssTest::Script{};
    VssTest::installVssLibrary();

    const BlockDeviceRef live = std::make_shared<VolumeC>();
    const PartitionNodePtr node = this->node(live);
    {
        CVolumeSnapshot snapshot(node);
        EXPECT_FALSE(snapshot.hasSnapshot());
        EXPECT_EQ(node->getBlockDevice(), live) << "never the live volume posing as a snapshot";
        EXPECT_NE(snapshot.getErrorText().find("HarddiskVolumeShadowCopy1"), std::string::npos)
            << snapshot.getErrorText();
        EXPECT_NE(snapshot.getErrorCode(), 0);
        EXPECT_EQ(VssTest::g_script.released, 1) << "the set is given back at once";
    }
    EXPECT_EQ(VssTest::g_script.released, 1);
    Tovra::Platform::removeLibrary("vssapi.dll");
}

TEST_F(SnapshotTest, AServerProductGetsNoSnapshotAndOneReturnCodeOfEleven)
{
    Machine machine;
    Tovra::Platform::WindowsProfile server;
    server.productType = 3;
    machine.setWindows(server);
    Machine::install(machine);
    const PartitionNodePtr volume = node(std::make_shared<DiskTest::RecordingDevice>(100));
    for (int attempt = 0; attempt < 2; ++attempt) {
        CVolumeSnapshot snapshot(volume);
        EXPECT_FALSE(snapshot.hasSnapshot());
        EXPECT_EQ(snapshot.getErrorCode(), 0);
    }
    auto* code = dynamic_cast<CVolumeSnapshotReturnCode*>(mgr().getObjectByName("CVolumeSnapshotReturnCode"));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->code, kSnapshotUnsupportedOs);
    const auto names = mgr().getServiceNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "CVolumeSnapshotReturnCode"), 1);
}

// With servers allowed, Server 2003 (no Longhorn) asks the shadow copy
// service of the 64-bit edition, as Windows 10 asks the Longhorn one: both
// reach the service, which answers with the set and its device name.
TEST_F(SnapshotTest, EveryVersionThatMaySnapshotReachesTheService)
{
    struct Case {
        const char* name;
        BYTE productType;
        DWORD major, minor;
        WORD servicePack;
    };
    for (const Case c : {Case{"Server 2003", 3, 5, 2, 0}, Case{"Server 2003 SP1", 3, 5, 2, 1},
                         Case{"Windows 10", 1, 10, 0, 0}}) {
        SCOPED_TRACE(c.name);
        Machine machine;
        Tovra::Platform::WindowsProfile windows;
        windows.productType = c.productType;
        windows.majorVersion = c.major;
        windows.minorVersion = c.minor;
        windows.servicePackMajor = c.servicePack;
        machine.setWindows(windows);
        std::filesystem::create_directories(dir_ + "/c");
        machine.addVolume(volume('C', "", 0x11111111, dir_ + "/c"));
        Machine::install(machine);
        settings().setBool("VolumeSnapshot::cloneServers", true);
        VssTest::g_script = VssTest::Script{};
        VssTest::installVssLibrary();
        const PartitionNodePtr node = this->node(std::make_shared<VolumeC>());
        {
            CVolumeSnapshot snapshot(node);
            EXPECT_NE(snapshot.getErrorText().find("HarddiskVolumeShadowCopy1"), std::string::npos)
                << snapshot.getErrorText();
        }
        EXPECT_EQ(mgr().getObjectByName("CVolumeSnapshotReturnCode"), nullptr);
        Tovra::Platform::removeLibrary("vssapi.dll");
    }
}

TEST_F(SnapshotTest, OnlyAPairWithBothNodesIsUnified)
{
    const BlockDeviceRef direct = std::make_shared<DiskTest::RecordingDevice>(100);
    const BlockDeviceRef os = std::make_shared<DiskTest::RecordingDevice>(100);
    const PartitionNodePtr directNode = node(direct);
    const PartitionNodePtr lone = node(std::make_shared<DiskTest::RecordingDevice>(50));
    universalVolumeSetUnifier({{directNode, node(os)}, {lone, nullptr}, {nullptr, node(os)}});
    auto* unified = dynamic_cast<BlockDeviceUnified*>(directNode->getBlockDevice().get());
    ASSERT_NE(unified, nullptr);
    EXPECT_EQ(unified->getOsDevice(), os);
    EXPECT_EQ(unified->getDirectDevice(), direct);
    EXPECT_EQ(dynamic_cast<BlockDeviceUnified*>(lone->getBlockDevice().get()), nullptr);
}

} // namespace
