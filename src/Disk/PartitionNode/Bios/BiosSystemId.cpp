#include "Disk/PartitionNode/Bios/BiosSystemId.h"

namespace Tovra::Disk {

using F = PartitionNodeFormat;
using R = PartitionNodeRole;

bool isExtendedSystemId(std::uint8_t id) noexcept
{
    return id == 0x05 || id == 0x0F || id == 0x85;
}

bool isDiagnosticSystemId(std::uint8_t id) noexcept
{
    return id == 0x12 || id == 0xA0 || id == 0xDE || id == 0xFE;
}

bool isFatSystemId(std::uint8_t id) noexcept
{
    switch (id) {
    case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E: case 0x11: case 0x12: case 0x14:
    case 0x16: case 0x1B: case 0x1C: case 0x1E: case 0xA0: case 0xDE: case 0xEF: case 0xFE:
        return true;
    default:
        return false;
    }
}

bool isChsSystemId(std::uint8_t id) noexcept
{
    switch (id) {
    case 0x01: case 0x04: case 0x05: case 0x06: case 0x0B: case 0x11: case 0x14: case 0x16: case 0x1B:
        return true;
    default:
        return false;
    }
}

std::uint8_t lbaSystemId(std::uint8_t id) noexcept
{
    switch (id) {
    case 0x04: case 0x06: return 0x0E;
    case 0x05: return 0x0F;
    case 0x0B: return 0x0C;
    case 0x14: case 0x16: return 0x1E;
    case 0x1B: return 0x1C;
    default: return id;
    }
}

PartitionNodeFormat formatFromBiosSystemId(std::uint8_t id) noexcept
{
    switch (id) {
    case 0x01: case 0x11: return F::Fat12;
    case 0x02: return F::ScoXenix;
    case 0x04: case 0x14: return F::Fat16Small;
    case 0x05: case 0x0F: case 0x85: return F::BiosExtended;
    case 0x06: case 0x0E: case 0x16: case 0x1E: return F::Fat16;
    case 0x07: return F::InstallableFileSystem;
    case 0x0A: return F::Os2BootManager;
    case 0x0B: case 0x0C: case 0x1B: case 0x1C: return F::Fat32;
    case 0x12: case 0xA0: case 0xDE: case 0xEF: case 0xFE: return F::Fat;
    case 0x63: return F::ScoUnix;
    case 0x82: return F::LinuxSwap;
    case 0x83: return F::Ext2;
    case 0x8E: return F::LvmPhysicalVolume;
    case 0xAF: return F::AppleHfs;
    default: return F::Unknown;
    }
}

PartitionNodeRole roleFromBiosSystemId(std::uint8_t id) noexcept
{
    switch (id) {
    case 0x05: case 0x0F: return R::VolumeContainer;
    case 0x0A: return R::Os2BootManager;
    case 0x12: return R::Diagnostic;
    case 0x42: return R::DynamicDiskProtection;
    case 0x82: return R::SwapPartition;
    case 0x83: return R::LinuxVolume;
    case 0x85: return R::LinuxVolumeContainer;
    case 0x8E: return R::LvmPhysicalVolume;
    case 0xA0: return R::HpDiagnostic;
    case 0xDE: return R::DellDiagnostic;
    case 0xEE: return R::GptProtection;
    case 0xEF: return R::EfiSystem;
    case 0xFE: return R::IbmDiagnostic;
    default: return R::Volume;
    }
}

bool systemIdFromRoleAndFormat(PartitionNodeRole role, PartitionNodeFormat format, std::uint8_t& id) noexcept
{
    switch (role) {
    case R::LinuxVolume: id = 0x83; return true;
    case R::EfiSystem: id = 0xEF; return true;
    case R::Diagnostic: id = 0x12; return true;
    case R::DellDiagnostic: id = 0xDE; return true;
    case R::VolumeContainer: id = 0x05; return true;
    case R::LinuxVolumeContainer: id = 0x85; return true;
    case R::MicrosoftReserved: id = 0x71; return true;
    case R::Os2BootManager: id = 0x0A; return true;
    case R::DynamicDiskProtection: id = 0x42; return true;
    case R::GptProtection: id = 0xEE; return true;
    case R::HpDiagnostic: id = 0xA0; return true;
    case R::IbmDiagnostic: id = 0xFE; return true;
    default: break;
    }
    switch (format) {
    case F::Fat: case F::Fat16: id = 0x06; return true;
    case F::Fat12: id = 0x01; return true;
    case F::Fat16Small: id = 0x04; return true;
    case F::Fat32: id = 0x0B; return true;
    case F::InstallableFileSystem: case F::Hpfs: case F::Ntfs: id = 0x07; return true;
    case F::Ext2: id = 0x83; return true;
    case F::LinuxSwap: id = 0x82; return true;
    case F::BiosExtended: id = 0x05; return true;
    case F::ScoUnix: id = 0x63; return true;
    case F::ScoXenix: id = 0x02; return true;
    case F::Os2BootManager: id = 0x0A; return true;
    case F::AppleHfs: id = 0xAF; return true;
    case F::LvmPhysicalVolume: id = 0x8E; return true;
    default: return false;
    }
}

bool isHideableSystemId(std::uint8_t id) noexcept
{
    const std::uint8_t plain = id & 0xEF;
    const std::uint8_t hidden = id | 0x10;
    const R role = roleFromBiosSystemId(plain);
    const F format = formatFromBiosSystemId(plain);
    return role != R::Unknown && format != F::Unknown && roleFromBiosSystemId(hidden) == role
           && formatFromBiosSystemId(hidden) == format;
}

} // namespace Tovra::Disk
