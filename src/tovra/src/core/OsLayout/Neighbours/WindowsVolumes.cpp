#include "tovra/src/core/OsLayout/Neighbours/WindowsVolumes.h"

namespace Tovra {

bool updateNativeLayoutOfContainer(int, std::vector<Disk::BlockDeviceRef>&)
{
    return false;
}

std::vector<Disk::BlockDeviceRef> containerVolumes(int)
{
    return {};
}

char windowsVolumeLetter(const Disk::BlockDeviceRef&)
{
    return 0;
}

bool setWindowsVolumeLetter(const Disk::BlockDeviceRef&, char)
{
    return false;
}

} // namespace Tovra
