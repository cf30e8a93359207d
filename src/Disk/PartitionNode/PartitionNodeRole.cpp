#include "Disk/PartitionNode/PartitionNodeRole.h"

#include <iterator>

namespace Tovra::Disk {

namespace {

using R = PartitionNodeRole;

const char* const kRoleNames[] = {
    "Unknown", "FreeSpace", "Volume", "LinuxVolume", "EfiSystem", "Diagnostic", "DellDiagnostic",
    "VolumeContainer", "LinuxVolumeContainer", "SwapPartition", "MicrosoftReserved", "Disk",
    "VolumeManagement", "Os2BootManager", "DynamicDiskProtection", "GptProtection", "Partition",
    "VolumeComponent", "HpDiagnostic", "LinuxRaidVolume", "IbmDiagnostic", "VolumeABootable",
    "VolumeBBootable", "PartiesReserved", "VolumeContainerDataArea", "LvmPhysicalVolume",
    "LvmLogicalVolume", "BiosBoot"};

const char* const kFormatNames[] = {
    "Disk", "Unknown", "Unformatted", "Fat", "Fat12", "Fat16", "Fat16Small", "Fat32",
    "InstallableFileSystem", "Hpfs", "Ntfs", "Ext2", "LinuxSwap", "BiosDisk", "BiosExtended",
    "BiosBootRecord", "DynamicDiskHeader", "DynamicDiskDatabase", "DynamicDiskData", "GptDisk",
    "GuidPartitionTableHeader", "GuidPartitionTable", "ScoUnix", "ScoXenix", "Os2BootManager",
    "GuidVolumeDataArea", "PartiesDisk", "PartiesBeer", "BiosSuperdisk", "BiosDataArea",
    "PartiesDataArea", "DynamicDiskDisk", "AppleHfs", "LvmPhysicalVolume", "LvmVolumeGroup", "Xfs"};

} // namespace

bool roleIsA(PartitionNodeRole role, PartitionNodeRole kind) noexcept
{
    if (role == kind) {
        return true;
    }
    switch (kind) {
    case R::Volume:
        switch (role) {
        case R::Unknown:
        case R::FreeSpace:
        case R::VolumeContainer:
        case R::LinuxVolumeContainer:
        case R::Disk:
        case R::VolumeManagement:
        case R::DynamicDiskProtection:
        case R::GptProtection:
        case R::Partition:
        case R::VolumeComponent:
        case R::VolumeContainerDataArea:
            return false;
        default:
            return true;
        }
    case R::Diagnostic:
        return role == R::DellDiagnostic || role == R::HpDiagnostic || role == R::IbmDiagnostic;
    case R::VolumeContainer:
        return role == R::LinuxVolumeContainer;
    default:
        return false;
    }
}

bool rolesCompatible(PartitionNodeRole kind, PartitionNodeRole role) noexcept
{
    return kind == R::Unknown || role == R::Unknown || roleIsA(role, kind);
}

bool isVolumeRole(PartitionNodeRole role) noexcept
{
    return roleIsA(role, R::Volume);
}

bool isDiagnosticRole(PartitionNodeRole role) noexcept
{
    return roleIsA(role, R::Diagnostic);
}

bool isVolumeContainerRole(PartitionNodeRole role) noexcept
{
    return roleIsA(role, R::VolumeContainer);
}

bool isDataVolumeRole(PartitionNodeRole role) noexcept
{
    return isVolumeRole(role) && !isDiagnosticRole(role) && role != R::EfiSystem && role != R::SwapPartition
           && role != R::PartiesReserved;
}

const char* roleName(PartitionNodeRole role) noexcept
{
    const auto i = static_cast<std::int32_t>(role);
    return i >= 0 && i < static_cast<std::int32_t>(std::size(kRoleNames)) ? kRoleNames[i] : "";
}

const char* formatName(PartitionNodeFormat format) noexcept
{
    const auto i = static_cast<std::int32_t>(format);
    return i >= 0 && i < static_cast<std::int32_t>(std::size(kFormatNames)) ? kFormatNames[i] : "";
}

} // namespace Tovra::Disk
