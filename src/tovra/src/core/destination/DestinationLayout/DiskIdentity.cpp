#include "tovra/src/core/destination/DestinationLayout/DiskIdentity.h"

#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "TvRegUpd/WindowsBootConfig.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionLoader.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Disk/PartitionNode/DiskFormatProperties.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"

#include <Poco/RandomStream.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace Tovra {

namespace {

constexpr int kMaxDraws = 32;

std::function<std::uint32_t()>& randomSource()
{
    static std::function<std::uint32_t()> draw;
    return draw;
}

std::uint64_t byteOffset(const ImageDriveRecord& record, const ImagePartitionRecord& entry)
{
    return static_cast<std::uint64_t>(entry.firstSector) * static_cast<std::uint64_t>(bytesPerSectorOf(record));
}

TvRegUpd::PartitionInfo mapEntry(ClonePoint& source, ClonePoint& destination, std::size_t i, std::size_t j)
{
    const ImageDriveRecord& from = source.getDriveRecord();
    const ImageDriveRecord& to = destination.getDriveRecord();
    TvRegUpd::PartitionInfo entry;
    entry.oldArcId = windowsPartitionNumber(source, destination, 0, from.partitions[i].order);
    entry.newArcId = windowsPartitionNumber(source, destination, 1, to.partitions[j].order);
    entry.oldByteOffset = byteOffset(from, from.partitions[i]);
    entry.newByteOffset = byteOffset(to, to.partitions[j]);
    entry.oldProps = from.partitions[i].extraProperties;
    return entry;
}

} // namespace

void setDiskIdRandomSource(std::function<std::uint32_t()> draw)
{
    randomSource() = std::move(draw);
}

std::uint32_t chooseDiskSignature(ClonePoint& source, ClonePoint& destination, std::uint32_t signature)
{
    Core::TraceScope scope("chooseDiskSignature");
    if (source.get(Utilities::Keys::kForceDiskSignatureZero))
        return 0;
    if (destination.get(Utilities::Keys::kForceDiskSignaturePreserve))
        return signature;
    const TransferOption option = source.getTransferOption();
    if ((option == OPTION_DISK_TO_DISK ||
         option == OPTION_FILE_TO_DISK) &&
        !source.get(Utilities::Keys::kFlagImageRaw))
        return generateNewDiskId(signature);
    if (source.get(Utilities::Keys::kForceDiskSignatureUpdate))
        return generateNewDiskId(signature);
    return signature;
}

std::uint32_t generateNewDiskId(std::uint32_t avoid)
{
    Core::TraceScope scope("generateNewDiskId");
    std::vector<std::uint32_t> existing;
    if (Disk::VolumeContainerManager* containers = volumeContainerService())
        for (const Disk::VolumeContainerPtr& container : containers->getVolumeContainers())
            if (container)
                existing.push_back(readExistingDiskId(*container));
    Poco::RandomInputStream random;
    const auto draw = [&random] {
        if (const std::function<std::uint32_t()>& source = randomSource())
            return source();
        std::uint8_t bytes[4] = {};
        random.read(reinterpret_cast<char*>(bytes), sizeof bytes);
        return Core::loadLittleEndian32(bytes);
    };
    std::uint32_t v = draw();
    for (int n = 1; n < kMaxDraws; ++n) {
        if (v != avoid && v != 0 && std::find(existing.begin(), existing.end(), v) == existing.end())
            break;
        v = draw();
    }
    return v;
}

std::uint32_t readExistingDiskId(Disk::VolumeContainer& container)
{
    Core::TraceScope scope("readExistingDiskId");
    const Disk::DiskFormatPropertiesBios bios(container.createContainerPropertySet());
    return bios.isNtIdAvailable() ? bios.getWindowsNtId() : 0;
}

bool updateWindowsDiskId(int disk, std::uint32_t id)
{
    Disk::VolumeContainerManager* containers = volumeContainerService();
    return containers != nullptr && updateWindowsDiskId(*containers, disk, id);
}

bool updateWindowsDiskId(Disk::VolumeContainerManager& containers, int disk, std::uint32_t id)
{
    Core::TraceScope scope("updateWindowsDiskId");
    const Disk::VolumeContainerPtr container = containers.findPrimaryContainer(disk);
    if (!container || static_cast<std::uint32_t>(container->getPartitionNodeFormat()) != kFormatBiosDisk)
        return false;
    Utilities::PropertySet set = container->createContainerPropertySet();
    Disk::DiskFormatPropertiesBios bios(set);
    bios.setWindowsNtId(id);
    bios.setWindows9xId(0);
    bios.write(set);
    Disk::DiskFormatProperties format(set);
    format.setNotifyOs(false);
    format.write(set);
    container->update(set);
    return true;
}

int windowsPartitionNumber(ClonePoint& source, ClonePoint& destination, int side, std::uint32_t order)
{
    Core::TraceScope scope("windowsPartitionNumber");
    (void)source;
    if (side == 0)
        return static_cast<int>(order) + 1;
    std::vector<std::uint32_t> primaries;
    std::vector<std::uint32_t> logicals;
    for (const ImagePartitionRecord& entry : destination.getDriveRecord().partitions)
        (entry.extended ? logicals : primaries).push_back(entry.order);
    std::sort(primaries.begin(), primaries.end());
    std::sort(logicals.begin(), logicals.end());
    // A kept boot partition holds slot 0 without being in the table.
    if (restoreFixupOptions().virirIzuzPresent && isOsBootDisk(destination.getDriveRecord()) &&
        (primaries.empty() || primaries.front() != 0))
        primaries.insert(primaries.begin(), 0);
    primaries.insert(primaries.end(), logicals.begin(), logicals.end());
    const auto at = std::find(primaries.begin(), primaries.end(), order);
    return at == primaries.end() ? -1 : static_cast<int>(at - primaries.begin()) + 1;
}

Utilities::PropertySet diskPropertiesWithNtId(const ImageDriveRecord& record)
{
    Core::TraceScope scope("diskPropertiesWithNtId");
    Utilities::PropertySet set = record.extraProperties;
    if (record.diskFormat == kFormatBiosDisk) {
        Disk::DiskFormatPropertiesBios bios(set);
        bios.setWindowsNtId(Core::loadLittleEndian32(record.mbr.data() + 440));
        bios.write(set);
    }
    return set;
}

Utilities::PropertySet buildWindowsDiskConfig(ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("buildWindowsDiskConfig");
    const bool renameTxf = settingsFlag(Utilities::Keys::kUpdateRmGuid);
    const TvRegUpd::WindowsBootConfig config(1);
    if (source.get(Utilities::Keys::kForceDiskSignatureZero))
        return config.buildUpdateDiskConfig(renameTxf);
    const ImageDriveRecord& from = source.getDriveRecord();
    const ImageDriveRecord& to = destination.getDriveRecord();
    std::vector<TvRegUpd::PartitionInfo> map;
    for (std::size_t i = 0; i < from.partitions.size() && i < to.partitions.size(); ++i) {
        TvRegUpd::PartitionInfo entry = mapEntry(source, destination, i, i);
        if (entry.oldArcId != -1 && entry.newArcId != -1)
            map.push_back(std::move(entry));
    }
    return config.buildUpdateDiskConfig(diskPropertiesWithNtId(from), renameTxf, map);
}

Utilities::PropertySet buildWindowsPartitionConfig(ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("buildWindowsPartitionConfig");
    if (source.get(Utilities::Keys::kForceDiskSignatureUpdate) || source.get(Utilities::Keys::kForceDiskSignatureZero))
        return {};
    const std::size_t i = source.getCurrentVolume();
    const std::size_t j = destination.getCurrentVolume();
    if (i >= source.getDriveRecord().partitions.size() || j >= destination.getDriveRecord().partitions.size())
        return {};
    TvRegUpd::PartitionInfo entry = mapEntry(source, destination, i, j);
    if (entry.oldArcId == -1 || entry.newArcId == -1)
        return {};
    const TvRegUpd::WindowsBootConfig config(1);
    return config.buildUpdatePartitionConfig(
        destination.getDriveRecord().partitions[j].order, diskPropertiesWithNtId(source.getDriveRecord()),
        settingsFlag(Utilities::Keys::kUpdateRmGuid), isImageRestoreOption(source.getTransferOption()), {entry});
}

} // namespace Tovra
