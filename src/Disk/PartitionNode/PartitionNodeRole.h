// What a partition node is (its role) and what it holds (its format).
#pragma once

#include <cstdint>

namespace Tovra::Disk {

enum class PartitionNodeRole : std::int32_t {
    Unknown = 0,
    FreeSpace = 1,
    Volume = 2,
    LinuxVolume = 3,
    EfiSystem = 4,
    Diagnostic = 5,
    DellDiagnostic = 6,
    VolumeContainer = 7,
    LinuxVolumeContainer = 8,
    SwapPartition = 9,
    MicrosoftReserved = 10,
    Disk = 11,
    VolumeManagement = 12,
    Os2BootManager = 13,
    DynamicDiskProtection = 14,
    GptProtection = 15,
    Partition = 16,
    VolumeComponent = 17,
    HpDiagnostic = 18,
    LinuxRaidVolume = 19,
    IbmDiagnostic = 20,
    VolumeABootable = 21,
    VolumeBBootable = 22,
    PartiesReserved = 23,
    VolumeContainerDataArea = 24,
    LvmPhysicalVolume = 25,
    LvmLogicalVolume = 26,
    BiosBoot = 27,
};

enum class PartitionNodeFormat : std::int32_t {
    Disk = 0,
    Unknown = 1,
    Unformatted = 2,
    Fat = 3,
    Fat12 = 4,
    Fat16 = 5,
    Fat16Small = 6,
    Fat32 = 7,
    InstallableFileSystem = 8,
    Hpfs = 9,
    Ntfs = 10,
    Ext2 = 11,
    LinuxSwap = 12,
    BiosDisk = 13,
    BiosExtended = 14,
    BiosBootRecord = 15,
    DynamicDiskHeader = 16,
    DynamicDiskDatabase = 17,
    DynamicDiskData = 18,
    GptDisk = 19,
    GuidPartitionTableHeader = 20,
    GuidPartitionTable = 21,
    ScoUnix = 22,
    ScoXenix = 23,
    Os2BootManager = 24,
    GuidVolumeDataArea = 25,
    PartiesDisk = 26,
    PartiesBeer = 27,
    BiosSuperdisk = 28,
    BiosDataArea = 29,
    PartiesDataArea = 30,
    DynamicDiskDisk = 31,
    AppleHfs = 32,
    LvmPhysicalVolume = 33,
    LvmVolumeGroup = 34,
    Xfs = 35,
};

// True when role is kind, or kind is an umbrella role that covers it:
// Volume (every role but the metadata, container and free-space roles; roles
// above 27 too), Diagnostic (Dell, HP and IBM diagnostics), VolumeContainer
// (LinuxVolumeContainer).
bool roleIsA(PartitionNodeRole role, PartitionNodeRole kind) noexcept;
// True when either is Unknown, else roleIsA(role, kind).
bool rolesCompatible(PartitionNodeRole kind, PartitionNodeRole role) noexcept;
bool isVolumeRole(PartitionNodeRole role) noexcept;
bool isDiagnosticRole(PartitionNodeRole role) noexcept;
bool isVolumeContainerRole(PartitionNodeRole role) noexcept;
// A volume role that is no diagnostic, EFI system, swap or PARTIES area.
bool isDataVolumeRole(PartitionNodeRole role) noexcept;

// The names as texts ("FreeSpace", "GptDisk"); "" for values outside the tables.
const char* roleName(PartitionNodeRole role) noexcept;
const char* formatName(PartitionNodeFormat format) noexcept;

} // namespace Tovra::Disk
