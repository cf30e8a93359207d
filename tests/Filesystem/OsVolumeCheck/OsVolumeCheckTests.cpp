#include "Filesystem/OsVolumeCheck/OsVolumeCheck.h"

#include "Disk/BlockDevice/BlockDeviceDisk.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/DiskFixture.h"
#include "Disk/DiskTestDoubles.h"
#include "Disk/VirtualDisk/DiskDriveVirtual.h"
#include "Disk/Drive/GenericDiskDriveDescriptor.h"
#include "Disk/PartitionNode/PartitionNodeRole.h"
#include "FilesystemTestDoubles.h"

#include <gtest/gtest.h>

using namespace Tovra::Filesystem;
using Tovra::Disk::DiskExtent;
using Tovra::Disk::GenericDiskDriveDescriptor;

namespace {

GenericDiskDriveDescriptor osVolumeCheckDisk(bool hasId, std::int32_t id)
{
    return GenericDiskDriveDescriptor(1 << 20, 512, 255, 63, 12, 0, hasId, id, false, "model", "serial");
}

} // namespace

TEST(OsVolumeCheck, ExtentConflicts)
{
    const GenericDiskDriveDescriptor first = osVolumeCheckDisk(true, 7);
    const GenericDiskDriveDescriptor sameDisk = osVolumeCheckDisk(true, 7);
    const GenericDiskDriveDescriptor other = osVolumeCheckDisk(true, 8);
    const GenericDiskDriveDescriptor noId = osVolumeCheckDisk(false, 7);
    struct Case {
        const char* what;
        DiskExtent a;
        DiskExtent b;
        bool conflict;
    };
    const std::vector<Case> cases = {
        {"the same range on the same disk", {&first, 2048, 1000}, {&sameDisk, 2048, 1000}, false},
        {"one block earlier and overlapping", {&first, 2047, 1000}, {&sameDisk, 2048, 1000}, true},
        {"the same start, another length", {&first, 2048, 999}, {&sameDisk, 2048, 1000}, true},
        {"adjacent ranges", {&first, 1048, 1000}, {&sameDisk, 2048, 1000}, false},
        {"another disk", {&first, 2047, 1000}, {&other, 2048, 1000}, false},
        {"a disk without an external id", {&noId, 2047, 1000}, {&noId, 2048, 1000}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extentsConflict(c.a, c.b), c.conflict) << c.what;
        EXPECT_EQ(findExtentConflict({c.a, c.b}).has_value(), c.conflict) << c.what;
    }
}

class OsVolumeCheckVolumes : public DiskTest::DiskFixture {};

TEST_F(OsVolumeCheckVolumes, LogicalVolumesAreLeftOut)
{
    auto drive = std::make_shared<Tovra::Disk::DiskDriveVirtual>(std::make_unique<DiskTest::MemoryTestDisk>(8192), 0,
                                                                  std::nullopt, std::nullopt);
    auto whole = std::make_shared<Tovra::Disk::BlockDeviceDisk>(mgr(), drive);
    auto partition = std::make_shared<FilesystemTest::TestVolume>(
        std::make_shared<Tovra::Disk::BlockDeviceSingleExtent>(mgr(), whole, 2048, 4096));
    auto logical = std::make_shared<FilesystemTest::TestVolume>(
        std::make_shared<Tovra::Disk::BlockDeviceSingleExtent>(mgr(), whole, 2049, 100));
    logical->role = static_cast<std::int32_t>(Tovra::Disk::PartitionNodeRole::LvmLogicalVolume);
    auto native = std::make_shared<FilesystemTest::TestVolume>(
        std::make_shared<Tovra::Disk::BlockDeviceSingleExtent>(mgr(), whole, 2048, 4096));

    const std::vector<DiskExtent> extents = collectVolumeExtents({partition, logical}, {native});
    ASSERT_EQ(extents.size(), 2u);
    EXPECT_EQ(extents[0].start, 2048u);
    EXPECT_EQ(extents[1].start, 2048u);
    EXPECT_EQ(extents[1].count, 4096u);
}
