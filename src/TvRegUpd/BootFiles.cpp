#include "TvRegUpd/WindowsBootConfig.h"

#include "TvRegUpd/BootConfigCommon.h"

namespace Tovra::TvRegUpd {

using namespace BootConfig;

constexpr const char* kClassName = "WindowsBootConfig";

namespace {

constexpr std::size_t kTopsLength = 100;

bool isVolumeBootSector(const std::vector<std::uint8_t>& sector)
{
    return sector.size() >= 512 && Disk::isBootSector(sector.data()) && !Disk::isPartitionTableSector(sector.data());
}

bool hasOemName(const std::vector<std::uint8_t>& sector, const char* name)
{
    return std::equal(name, name + 8, sector.begin() + 3);
}

// The volumes of the disk, or the one of the ARC number.
Disk::VolumeList chosenVolumes(const std::u16string& diskPath, std::int32_t arcPartitionId)
{
    if (arcPartitionId < 1) {
        const Disk::VolumeContainerPtr container = WindowsBootConfig::getContainer(diskPath);
        return container ? container->getVolumes(-1) : Disk::VolumeList{};
    }
    std::u16string volumeId;
    if (!WindowsBootConfig::arcPartitionIdToVolumeId(diskPath, arcPartitionId, volumeId))
        return {};
    const Disk::PartitionNodePtr volume = findVolume(volumeId);
    return volume ? Disk::VolumeList{volume} : Disk::VolumeList{};
}

} // namespace

bool WindowsBootConfig::mergeRecoveryConsoleSector(std::vector<std::uint8_t>& volume,
                                                   const std::vector<std::uint8_t>& file)
{
    if (!isVolumeBootSector(volume) || !isVolumeBootSector(file))
        return false;
    std::size_t from = 0;
    std::size_t to = 0;
    if (hasOemName(volume, "NTFS    ") && hasOemName(file, "NTFS    ")) {
        from = 0x54;
        to = 0x200;
    } else if (Filesystem::FatBpb(volume.data()).isFat(0, true) && Filesystem::FatBpb(file.data()).isFat(0, true)) {
        from = Filesystem::FatBpb(file.data()).getDataClusterCount() < 0xFFF5 ? 0x3E : 0x5A;
        to = 0x1FE;
    } else {
        return false;
    }
    std::copy(file.begin() + static_cast<std::ptrdiff_t>(from), file.begin() + static_cast<std::ptrdiff_t>(to),
              volume.begin() + static_cast<std::ptrdiff_t>(from));
    return true;
}

void WindowsBootConfig::patchRecoveryConsole(const std::u16string& diskPath, std::int32_t arcPartitionId)
{
    Core::TraceScope trace(kClassName, "patchRecoveryConsole");
    for (const Disk::PartitionNodePtr& volume : chosenVolumes(diskPath, arcPartitionId)) {
        const int family = volumeFormatFamily(volume);
        if (family != Filesystem::fsfFat && family != Filesystem::fsfNtfs)
            continue;
        const std::u16string path = volume->getVolumeId(Disk::VolumeIdKind::VolumeId) + u"\\CMDCONS\\BOOTSECT.DAT";
        const Filesystem::LfoStreamRef stream = openStream(path, false);
        const auto device = volume->getBlockDevice();
        if (!stream || !device)
            continue;
        const std::size_t n = static_cast<std::size_t>(device->getBytesPerBlock());
        std::vector<std::uint8_t> sector(std::max<std::size_t>(n, 512), 0);
        std::vector<std::uint8_t> file(sector.size(), 0);
        // The volume's own device: its boot sector is block 0.
        if (!device->read(0, 1, sector.data()))
            continue;
        stream->setPos(0);
        readAll(*stream, file.data(), n);
        if (!mergeRecoveryConsoleSector(sector, file)) {
            log_.push_back("recovery console boot sector of another kind left as it is: " + ExtLib::ucs2ToNarrow(path));
            continue;
        }
        stream->setPos(0);
        stream->write(sector.data(), n);
    }
}

void WindowsBootConfig::renameTxNtfsRm(const std::u16string& diskPath, std::int32_t arcPartitionId)
{
    Core::TraceScope trace(kClassName, "renameTxNtfsRm");
    for (const Disk::PartitionNodePtr& volume : chosenVolumes(diskPath, arcPartitionId)) {
        if (volumeFormatFamily(volume) != Filesystem::fsfNtfs)
            continue;
        const Filesystem::LfoStreamRef stream = openStream(
            volume->getVolumeId(Disk::VolumeIdKind::VolumeId) + u"\\$Extend\\$RmMetadata\\$TxfLog\\$Tops", false);
        if (!stream)
            continue;
        std::uint8_t bytes[kTopsLength] = {};
        stream->setPos(0);
        if (readAll(*stream, bytes, kTopsLength) != kTopsLength)
            continue;
        Core::storeLittleEndian32(bytes + 24, Core::loadLittleEndian32(bytes + 24) | 2);
        stream->setPos(0);
        stream->write(bytes, kTopsLength);
    }
}

} // namespace Tovra::TvRegUpd
