#include "tovra/src/core/OsLayout/OsLayout.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Platform/LogicalDrives.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Utilities/StringTable.h"
#include "tovra/src/core/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/GError.h"
#include "tovra/src/core/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/OsLayout/Neighbours/WindowsVolumes.h"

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
    std::vector<Disk::BlockDeviceRef> volumes;
    if (!updateNativeLayoutOfContainer(disk, volumes))
        return false;
    if (assignLetters)
        assignDriveLetters(volumes);
    return true;
}

void assignDriveLetters(const std::vector<Disk::BlockDeviceRef>& volumes)
{
    Core::TraceScope scope("assignDriveLetters");
    Utilities::ConfigurationRef store = settings();
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        int letter = store.get(Utilities::Keys::kVolumeLetter.at(static_cast<int>(i)));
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
    return setWindowsVolumeLetter(device, letter);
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

char getVolumeDriveLetter(const Disk::BlockDeviceRef& device)
{
    return windowsVolumeLetter(device);
}

char getDiskVolumeDriveLetter(int disk, std::size_t volumeIndex)
{
    getTovraDisk(disk, true);
    const std::vector<Disk::BlockDeviceRef> volumes = containerVolumes(disk);
    if (volumeIndex >= volumes.size())
        return 0;
    return getVolumeDriveLetter(volumes[volumeIndex]);
}

} // namespace Tovra
