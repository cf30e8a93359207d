#include "Disk/OsBootDrive/OsBootMbrFile.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/OsBootDrive/OsBootDrive.h"
#include "Disk/PartitionNode/Bios/BiosBootRecord.h"
#include "Disk/PartitionNode/Bios/MbrBootFile.h"
#include "Disk/Volume/BlockDeviceNtVolume.h"
#include "Hal/Version/Version.h"
#include "Utilities/Text/StringConverter.h"
#include "Win32/BootPath/OsBootPath.h"
#include "Win32/Nt/NtNamespace.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace Tovra::Disk {

namespace {

constexpr char16_t kFileName[] = u"MBR.BIN";

bool isDrive(const DiskDriveDescriptor* descriptor, const DiskDrive& drive)
{
    return descriptor == &drive ||
           (descriptor != nullptr && descriptor->hasExternalId() && drive.hasExternalId() &&
            descriptor->getExternalId() == drive.getExternalId());
}

bool liesOn(BlockDevice& device, const DiskDrive& drive)
{
    const std::vector<DiskExtent> extents = device.getExtents();
    return !extents.empty() &&
           std::all_of(extents.begin(), extents.end(), [&](const DiskExtent& e) { return isDrive(e.drive, drive); });
}

// The first block of the first active entry of the drive's master boot
// record; none without a signed record or an active entry.
std::optional<std::uint64_t> firstActiveStart(DiskDrive& drive)
{
    const auto size = static_cast<std::size_t>(std::max<std::int64_t>(drive.getBytesPerSector(), 0));
    if (size < kBootSectorSize) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> sector(size, 0);
    drive.read(0, 1, sector.data());
    if (!hasBootSignature(sector.data())) {
        return std::nullopt;
    }
    const BiosBootRecord record(true, 4, sector.data());
    for (std::size_t slot = 0; slot < 4; ++slot) {
        if (record.isActive(slot)) {
            return record.getStartLba(slot);
        }
    }
    return std::nullopt;
}

// The root ("X:\") of the system volume that lies on the drive from the
// block on; empty when none has a drive letter.
std::u16string volumeRootAt(const DiskDrive& drive, std::uint64_t start)
{
    Utilities::StringConverterWin32 converter;
    for (const std::string& root : Win32::getRootDirectories()) {
        std::u16string path = converter.toUcs2(root, u'\uFFFD');
        if (path.size() < 2) {
            continue;
        }
        const std::unique_ptr<BlockDeviceNtVolume> volume(BlockDeviceNtVolume::make(u"\\\\.\\" + path.substr(0, 2)));
        if (!volume) {
            continue;
        }
        const std::vector<DiskExtent> extents = volume->getExtents();
        if (extents.size() == 1 && extents.front().start == start && isDrive(extents.front().drive, drive)) {
            const std::u16string mount = volume->getMountName();
            if (!mount.empty()) {
                return mount;
            }
        }
    }
    return {};
}

} // namespace

std::u16string findOsBootMbrFilePath(BlockDevice& device, bool force)
{
    Core::TraceScope scope("getMbrFilePath");
    if (!force && Hal::isWindowsPE()) {
        return {};
    }
    const DiskDriveRef boot = getOsBootDrive();
    if (!boot || !liesOn(device, *boot)) {
        return {};
    }
    if (const std::optional<std::uint64_t> start = firstActiveStart(*boot)) {
        const std::u16string root = volumeRootAt(*boot, *start);
        if (!root.empty()) {
            return root + kFileName;
        }
    }
    return Utilities::getOsBootPath() + kFileName;
}

void installOsBootMbrFileLookup()
{
    installMbrFilePathLookup(&findOsBootMbrFilePath);
}

} // namespace Tovra::Disk
