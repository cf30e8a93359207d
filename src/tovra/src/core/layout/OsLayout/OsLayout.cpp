#include "tovra/src/core/layout/OsLayout/OsLayout.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDeviceUnified.h"
#include "Disk/Volume/BlockDeviceNtVolume.h"
#include "Disk/VolumeContainer/VolumeContainerDisk.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Platform/LogicalDrives.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Utilities/StringTable.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"

#include <iterator>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

const StringTableEntry kOsLayoutMessages[] = {
    {"ERROR_DRIVE_LETTER_IN_USE", ERROR_DRIVE_LETTER_IN_USE,
     "Drive letter \"%c:\" is already in use and therefore cannot be assigned."},
    {"MSG_CONFIGURING_OS_DISK_LAYOUT", MSG_CONFIGURING_OS_DISK_LAYOUT, "Configuring operating systems disk layout..."},
    {"DLG_PROGRESS_TXT_LOCAL", DLG_PROGRESS_TXT_LOCAL, "Local"},
};
const Utilities::StringTable kOsLayoutMessageTable(kOsLayoutMessages, std::size(kOsLayoutMessages));

constexpr int kNextFree = '*';
constexpr int kNoLetter = '-';

Utilities::ConfigurationRef settings()
{
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    return store;
}

// The container whose id is the disk's number from 1 ("1:" for slot 0);
// null before the disk layer is up or when the disk has none.
Disk::VolumeContainerPtr containerOfDisk(int disk)
{
    Disk::VolumeContainerManager* containers = volumeContainerService();
    if (containers == nullptr)
        return nullptr;
    return containers->findVolumeContainer(Disk::formatContainerId({}, static_cast<std::uint64_t>(disk) + 1));
}

std::vector<Disk::BlockDeviceRef> blockDevicesOf(const Disk::VolumeList& volumes)
{
    std::vector<Disk::BlockDeviceRef> devices;
    devices.reserve(volumes.size());
    for (const Disk::PartitionNodePtr& volume : volumes)
        devices.push_back(volume ? volume->getBlockDevice() : nullptr);
    return devices;
}

} // namespace

bool updateOsDiskLayout(std::uint8_t disk, bool assignLetters)
{
    Core::TraceScope scope("updateOsDiskLayout");
    if (!isDiskTableSized())
        return false;
    Disk::DiskDriveRef drive = getTovraDisk(disk, true);
    if (!getTovraDiskEntry(disk)->completePendingWrite())
        return false;
    drive->flushCache(0, -1);
    if (!drive->supportsNativeDiskLayout() || settings().get(Utilities::Keys::kNoOsLayout))
        return false;
    const Disk::VolumeContainerPtr container = containerOfDisk(disk);
    if (!container)
        return false;
    const Disk::PartitionNodeFormat kind = container->getPartitionNodeFormat();
    if (kind != Disk::PartitionNodeFormat::BiosDisk && kind != Disk::PartitionNodeFormat::GptDisk)
        return false;
    auto* diskContainer = dynamic_cast<Disk::VolumeContainerDisk*>(container.get());
    if (diskContainer == nullptr || !diskContainer->updateNativeDiskLayout(true))
        return false;
    if (assignLetters)
        assignDriveLetters(blockDevicesOf(container->getVolumes(-1)));
    return true;
}

void assignDriveLetters(const std::vector<Disk::BlockDeviceRef>& volumes)
{
    Core::TraceScope scope("assignDriveLetters");
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        int letter = getVolumeLetter(static_cast<int>(i));
        if (letter == kNoLetter)
            continue;
        if (letter == kNextFree) {
            letter = nextFreeDriveLetter();
            if (letter == kNoLetter || getVolumeDriveLetter(volumes[i]) != 0)
                continue;
        }
        assignDriveLetter(volumes[i], static_cast<char>(letter));
    }
}

bool assignDriveLetter(const Disk::BlockDeviceRef& device, char letter)
{
    Core::TraceScope scope("assignDriveLetter");
    if (isDriveLetterInUse(letter)) {
        ShowErrorMessage(static_cast<int>(ERROR_DRIVE_LETTER_IN_USE), letter);
        return false;
    }
    Disk::BlockDeviceNtVolume* windows = getNtVolume(device);
    return windows != nullptr && windows->setDriveLetter(letter);
}

char nextFreeDriveLetter()
{
    const DWORD mask = GetLogicalDrives();
    if (mask < 4)
        return 'C';
    for (int k = 2; k < 26; ++k)
        if ((mask & (DWORD{1} << k)) == 0)
            return static_cast<char>('A' + k);
    return '-';
}

bool isDriveLetterInUse(char letter)
{
    const unsigned bit = (static_cast<unsigned char>(letter) - 1u) % 32u;
    return (GetLogicalDrives() & (DWORD{1} << bit)) != 0;
}

Disk::BlockDeviceNtVolume* getNtVolume(const Disk::BlockDeviceRef& device)
{
    const auto* unified = dynamic_cast<const Disk::BlockDeviceUnified*>(device.get());
    return unified == nullptr ? nullptr : dynamic_cast<Disk::BlockDeviceNtVolume*>(unified->getOsDevice().get());
}

char getVolumeDriveLetter(const Disk::BlockDeviceRef& device)
{
    const Disk::BlockDeviceNtVolume* windows = getNtVolume(device);
    return windows != nullptr ? windows->getDriveLetter() : 0;
}

char getDiskVolumeDriveLetter(int disk, std::size_t volumeIndex)
{
    getTovraDisk(disk, true);
    const Disk::VolumeContainerPtr container = containerOfDisk(disk);
    if (!container)
        return 0;
    const Disk::VolumeList volumes = container->getVolumes(-1);
    if (volumeIndex >= volumes.size() || !volumes[volumeIndex])
        return 0;
    return getVolumeDriveLetter(volumes[volumeIndex]->getBlockDevice());
}

} // namespace Tovra
