// Volume operations of the engine service: new formatted volumes, fresh MBR
// disks, drive letters, releasing the own engines' mounts, and moving and
// resizing a volume in its container.
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/FileOperations/CorvaneService.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/BlockDevice/BlockDeviceDiskManager.h"
#include "Disk/BlockDevice/BlockDeviceUnified.h"
#include "Disk/PartitionNode/DiskFormatProperties.h"
#include "Disk/DiskFormat/RootPartitionNodeManager.h"
#include "Disk/Volume/BlockDeviceNtVolume.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/VolumeManager/VolumeManager.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Filesystem/Formatter/FilesystemFormatter.h"
#include "Filesystem/Mounter/FilesystemMounter.h"
#include "Filesystem/Proxy/UnifiedLfoFilesystem.h"
#include "Platform/LogicalDrives.h"

namespace Corvane {

namespace {

namespace Disk = Tovra::Disk;
namespace Fs = Tovra::Filesystem;

constexpr const char* kClassName = "CorvaneService";

CorvaneReturnRef codeOf(std::uint32_t code)
{
    return std::make_shared<CorvaneReturn>(code);
}

// The volume of the disk's primary container at start with size (blocks of
// the disk), its old property set and the block size and base; the code 2
// or 3 when there is none.
struct VolumeAt {
    Disk::VolumeContainerPtr container;
    Tovra::Utilities::PropertySet oldSet;
    std::uint64_t blockSize = 0;
    std::uint64_t base = 0;
    std::uint32_t code = 0;
};

VolumeAt findVolumeAt(CorvaneMgr& manager, std::int32_t disk, std::uint64_t start, std::uint64_t size)
{
    VolumeAt found;
    found.container = manager.getVolumeContainerManager()->findPrimaryContainer(disk);
    if (!found.container) {
        found.code = 2;
        return found;
    }
    const Disk::VolumeList volumes = found.container->getVolumes(-1);
    if (volumes.empty()) {
        found.code = 2;
        return found;
    }
    // Volume starts count from the container's first extent (its data area).
    const Disk::VolumeList extents = found.container->getExtents();
    const std::shared_ptr<Disk::BlockDevice> device =
        (extents.empty() ? volumes.front() : extents.front())->getBlockDevice();
    found.blockSize = device->getBytesPerBlock();
    found.base = device->getAbsoluteLba(0);
    for (const Disk::PartitionNodePtr& volume : volumes) {
        Tovra::Utilities::PropertySet set = found.container->createVolumePropertySet(volume);
        const Disk::VolumeProperties properties(set);
        if (found.blockSize != 0 && start >= found.base &&
            properties.getStart() != Disk::VolumeProperties::kUnavailable &&
            properties.getStart() / found.blockSize == start - found.base &&
            properties.getMaximumSize() / found.blockSize == size) {
            found.oldSet = std::move(set);
            return found;
        }
    }
    found.code = 3;
    return found;
}

CorvaneReturnRef updateVolumeAt(VolumeAt& found, std::uint64_t newStart, std::uint64_t preferredSize,
                                Disk::MoveVolumeCallback* callback)
{
    Tovra::Utilities::PropertySet newSet = found.oldSet;
    Disk::VolumeProperties properties(newSet);
    properties.setStart(newStart * found.blockSize);
    properties.setPreferredSize(preferredSize * found.blockSize);
    properties.setNotifyOs(true);
    properties.setAlignment(0);
    properties.write(newSet);
    // A change the container or an observer refused is no success.
    return codeOf(found.container->updateVolume(found.oldSet, newSet, callback) ? 0 : 4);
}

// The node format stored for a filesystem kind of createFormattedVolume.
Disk::PartitionNodeFormat nodeFormatOfKind(std::int32_t kind)
{
    switch (kind) {
    case 0:
        return Disk::PartitionNodeFormat::Fat;
    case 1:
        return Disk::PartitionNodeFormat::Fat12;
    case 2:
        return Disk::PartitionNodeFormat::Fat16;
    case 3:
        return Disk::PartitionNodeFormat::Fat32;
    default:
        return Disk::PartitionNodeFormat::Ntfs;
    }
}

// The Windows volume behind a unified device, or null.
Disk::BlockDeviceNtVolume* windowsVolumeOf(const Disk::PartitionNodePtr& volume)
{
    const auto* unified = dynamic_cast<const Disk::BlockDeviceUnified*>(volume->getBlockDevice().get());
    return unified == nullptr ? nullptr : dynamic_cast<Disk::BlockDeviceNtVolume*>(unified->getOsDevice().get());
}

} // namespace

CorvaneService::VolumeRef CorvaneService::createFormattedVolume(const std::shared_ptr<Disk::DiskDrive>& disk,
                                                                std::int32_t kind, const std::u16string& label,
                                                                const VolumeFormatOptions& options,
                                                                std::uint64_t start, std::uint64_t size)
{
    Tovra::Core::TraceScope scope(kClassName, "createFormattedVolume");
    if (!disk)
        return {};
    const Disk::VolumeContainerList containers =
        mManager->getVolumeContainerManager()->findContainers(disk->getUserInterfaceId());
    const std::size_t wanted = disk->getMediaType() != 0 ? 1 : 0;
    if (containers.size() <= wanted)
        return {};
    const Disk::VolumeContainerPtr& container = containers[wanted];

    Disk::VolumeProperties properties;
    properties.setRole(static_cast<std::uint32_t>(Disk::PartitionNodeRole::Volume));
    properties.setNotifyOs(false);
    properties.setFormat(static_cast<std::uint32_t>(nodeFormatOfKind(kind)));
    if (start == kNoPosition && size == kNoPosition) {
        properties.setPreferredSizePercent(100);
    } else if (start != kNoPosition && size != kNoPosition) {
        properties.setStart(start);
        properties.setMaximumSize(size);
    } else {
        return {};
    }
    properties.activate();
    Tovra::Utilities::PropertySet set;
    properties.write(set);
    const Disk::PartitionNodePtr volume = container->createVolume(set);
    if (!volume)
        return {};

    // Nothing of a volume that could not be finished stays on the disk.
    const auto removeVolume = [&container, &volume] {
        container->delectVolume(container->createVolumePropertySet(volume));
    };
    Fs::FilesystemStatus status;
    const std::uint8_t* bootCode = options.bootCode.empty() ? nullptr : options.bootCode.data();
    if (!mManager->get<Fs::FilesystemFormatter>()->format(
            status, volume, false, static_cast<std::int32_t>(Disk::PartitionNodeRole::Volume),
            static_cast<Fs::FilesystemFormatType>(kind), u"", options.clusterSize, bootCode, options.bootCode.size(),
            options.bootCodeKind)) {
        removeVolume();
        return {};
    }
    if (!label.empty()) {
        Fs::FilesystemMounter& mounter = *mManager->get<Fs::FilesystemMounter>();
        const Fs::FileBasedFilesystemRef filesystem = mounter.getFilesystem(status, volume, Fs::mountReadWrite, false);
        if (filesystem) {
            filesystem->setVolumeName(status, label);
            // An engine that caches its writes has the label on the disk too.
            if (status.code() == 0)
                filesystem->flush();
        }
        if (!filesystem || status.code() != 0) {
            mounter.unmount(volume);
            removeVolume();
            return {};
        }
    }
    volume->hide();
    return volume;
}

bool CorvaneService::initialiseBiosDisk(const std::shared_ptr<Disk::DiskDrive>& disk, std::int32_t diskFormat,
                                        const std::uint8_t* bootCode, bool withBootCode)
{
    Tovra::Core::TraceScope scope(kClassName, "initialiseBiosDisk");
    if (diskFormat != static_cast<std::int32_t>(Disk::PartitionNodeFormat::BiosDisk) || !disk)
        return false;
    const Disk::BlockDeviceDiskRef device = mManager->get<Disk::BlockDeviceDiskManager>()->getBlockDeviceDisk(disk);
    if (!device)
        return false;
    Disk::DiskFormatProperties format;
    format.setPartitionNodeFormat(diskFormat);
    Disk::DiskFormatPropertiesBios bios;
    if (withBootCode && bootCode != nullptr)
        bios.setBootCode(bootCode, kBiosBootCodeSize);
    bios.preserve9xId();
    bios.preserveNtId();
    Tovra::Utilities::PropertySet set;
    format.write(set);
    bios.write(set);
    const Disk::PartitionNodePtr root = mManager->get<Disk::RootPartitionNodeManager>()->getOrCreateRootNode(device);
    if (!root)
        return false;
    return mManager->getVolumeContainerManager()->create(root, set) != nullptr;
}

void CorvaneService::assignDriveLetters(const std::vector<VolumeRef>& volumes, const std::string& letters)
{
    Tovra::Core::TraceScope scope(kClassName, "assignDriveLetters");
    std::string padded = letters;
    if (padded.size() < volumes.size())
        padded.resize(volumes.size(), '*');
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        char letter = padded[i];
        if (letter == '-' || !volumes[i])
            continue;
        Disk::BlockDeviceNtVolume* windows = windowsVolumeOf(volumes[i]);
        if (letter == '*') {
            letter = firstFreeDriveLetter();
            if (letter == '-' || (windows != nullptr && windows->getDriveLetter() != 0))
                continue;
        }
        if (letter >= 'a' && letter <= 'z')
            letter = static_cast<char>(letter - 'a' + 'A');
        if (letter < 'A' || letter > 'Z' || isDriveLetterInUse(letter) || windows == nullptr)
            continue;
        windows->setDriveLetter(letter);
    }
}

bool CorvaneService::releaseVolumeMount(const std::shared_ptr<Fs::UnifiedLfoFilesystem>& filesystem,
                                        const std::u16string& volumeId)
{
    Tovra::Core::TraceScope scope(kClassName, "releaseVolumeMount");
    if (!filesystem || filesystem->isNative())
        return false;
    const Disk::PartitionNodePtr volume = mManager->get<Disk::VolumeManager>()->getVolume(volumeId);
    if (!volume)
        return false;
    Fs::FilesystemMounter& mounter = *mManager->get<Fs::FilesystemMounter>();
    if (!mounter.isFilesystemMounted(volume))
        return false;
    mounter.unmount(volume);
    return true;
}

CorvaneReturnRef CorvaneService::moveVolume(std::int32_t disk, std::uint64_t start, std::uint64_t size,
                                            std::int64_t shift, Disk::MoveVolumeCallback* callback)
{
    if (!callback)
        return codeOf(1);
    VolumeAt found = findVolumeAt(*mManager, disk, start, size);
    if (found.code != 0)
        return codeOf(found.code);
    const std::uint64_t moved = start + static_cast<std::uint64_t>(shift);
    if ((shift < 0 && moved > start) || moved < found.base)
        return codeOf(3); // a shift before the disk's first block
    return updateVolumeAt(found, moved - found.base, size, callback);
}

CorvaneReturnRef CorvaneService::resizeVolume(std::int32_t disk, std::uint64_t start, std::uint64_t size,
                                              std::uint64_t newSize)
{
    VolumeAt found = findVolumeAt(*mManager, disk, start, size);
    if (found.code != 0)
        return codeOf(found.code);
    return updateVolumeAt(found, start - found.base, newSize, nullptr);
}

char CorvaneService::firstFreeDriveLetter()
{
    const DWORD mask = GetLogicalDrives();
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        if ((mask & (DWORD{1} << (letter - 'A'))) == 0)
            return letter;
    }
    return '-';
}

bool CorvaneService::isDriveLetterInUse(char letter)
{
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z')
        return false;
    return (GetLogicalDrives() & (DWORD{1} << (letter - 'A'))) != 0;
}

} // namespace Corvane
