#include "Disk/PartitionNode/PartitionNodeRole.h"

#include <gtest/gtest.h>

namespace Tovra::Disk {
namespace {

using R = PartitionNodeRole;

TEST(PartitionNodeRoleTest, UmbrellaRolesCoverTheirMembersOnly)
{
    struct Case {
        R role;
        R kind;
        bool expected;
    };
    const Case cases[] = {
        {R::HpDiagnostic, R::Diagnostic, true},   {R::Diagnostic, R::HpDiagnostic, false},
        {R::IbmDiagnostic, R::Diagnostic, true},  {R::LinuxVolumeContainer, R::VolumeContainer, true},
        {R::VolumeContainer, R::LinuxVolumeContainer, false}, {R::EfiSystem, R::Volume, true},
        {R::SwapPartition, R::Volume, true},      {R::VolumeManagement, R::Volume, false},
        {R::VolumeContainerDataArea, R::Volume, false}, {R::FreeSpace, R::Volume, false},
        {static_cast<R>(40), R::Volume, true},    {R::Volume, R::LinuxVolume, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(roleIsA(c.role, c.kind), c.expected) << roleName(c.role) << " / " << roleName(c.kind);
    }
}

TEST(PartitionNodeRoleTest, UnknownIsCompatibleWithEverything)
{
    EXPECT_TRUE(rolesCompatible(R::Unknown, R::Disk));
    EXPECT_TRUE(rolesCompatible(R::Disk, R::Unknown));
    EXPECT_FALSE(rolesCompatible(R::LinuxVolume, R::Volume));
    EXPECT_TRUE(rolesCompatible(R::Volume, R::LinuxVolume));
}

TEST(PartitionNodeRoleTest, DataVolumesExcludeSystemAreas)
{
    EXPECT_TRUE(isVolumeRole(R::EfiSystem));
    EXPECT_FALSE(isDataVolumeRole(R::EfiSystem));
    EXPECT_FALSE(isDataVolumeRole(R::SwapPartition));
    EXPECT_FALSE(isDataVolumeRole(R::DellDiagnostic));
    EXPECT_FALSE(isDataVolumeRole(R::PartiesReserved));
    EXPECT_TRUE(isDataVolumeRole(R::LinuxVolume));
}

TEST(PartitionNodeRoleTest, NamesAreTheEnumeratorTexts)
{
    EXPECT_STREQ(roleName(R::VolumeContainerDataArea), "VolumeContainerDataArea");
    EXPECT_STREQ(roleName(static_cast<R>(28)), "");
    EXPECT_STREQ(formatName(PartitionNodeFormat::Xfs), "Xfs");
    EXPECT_STREQ(formatName(PartitionNodeFormat::GuidPartitionTableHeader), "GuidPartitionTableHeader");
}

} // namespace
} // namespace Tovra::Disk
