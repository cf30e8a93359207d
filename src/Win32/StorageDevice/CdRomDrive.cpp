#include "Win32/StorageDevice/CdRomDrive.h"

#include "Win32/Win32File.h"

namespace Tovra::Win32 {

bool getStorageDeviceType(const std::u16string& path, std::uint32_t& deviceType)
{
    const std::size_t colon = path.find(u':');
    if (colon == std::u16string::npos) {
        return false;
    }
    const std::u16string device = u"\\\\.\\" + path.substr(0, colon + 1);
    std::shared_ptr<Win32File> file =
        Win32File::attemptOpen(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_NO_BUFFERING | FILE_FLAG_OVERLAPPED, nullptr);
    if (!file) {
        return false;
    }
    STORAGE_DEVICE_NUMBER number{};
    std::uint32_t returned = 0;
    if (file->deviceIoControlNoThrow(IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, returned)) {
        return false;
    }
    deviceType = number.DeviceType;
    return true;
}

bool isOnCdRomDrive(const std::u16string& path)
{
    std::uint32_t type = 0;
    return getStorageDeviceType(path, type) && (type == FILE_DEVICE_CD_ROM || type == FILE_DEVICE_CD_ROM_FILE_SYSTEM);
}

} // namespace Tovra::Win32
