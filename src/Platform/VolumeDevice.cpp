#include "Platform/VolumeDevice.h"

#include "Platform/DiskIo.h"
#include "Platform/Error.h"
#include "Platform/Machine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace Tovra::Platform::detail {

bool fail(DWORD code)
{
    SetLastError(code);
    return false;
}

bool succeed(DWORD* returned, DWORD count)
{
    if (returned != nullptr)
        *returned = count;
    SetLastError(ERROR_SUCCESS);
    return true;
}

namespace {

#define ERROR_NOT_LOCKED_VOLUME 158u

bool sameFile(const struct stat& a, const struct stat& b)
{
    if (S_ISBLK(a.st_mode) && S_ISBLK(b.st_mode))
        return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string sysfsNode(dev_t device)
{
    return "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// The number of the machine's disk that is the device or file.
bool machineDiskOf(const struct stat& target, DWORD& number)
{
    std::shared_ptr<const Machine> machine;
    try {
        machine = Machine::current();
    } catch (const std::exception&) {
        return false;
    }
    struct stat drive {};
    for (const NumberedDevice& disk : machine->physicalDrives()) {
        if (::stat(disk.hostPath.c_str(), &drive) == 0 && sameFile(target, drive)) {
            number = disk.number;
            return true;
        }
    }
    return false;
}

std::uint64_t lengthOf(int fd, const struct stat& self)
{
    if (S_ISBLK(self.st_mode)) {
        std::uint64_t length = 0;
        return ::ioctl(fd, BLKGETSIZE64, &length) == 0 ? length : 0;
    }
    return static_cast<std::uint64_t>(self.st_size);
}

// The one extent of a volume that is a machine disk or a partition of one's
// block device; false for a volume on no disk of the machine.
bool extentOf(const VolumeHandle& volume, DISK_EXTENT& extent)
{
    struct stat self {};
    if (::fstat(volume.fd, &self) != 0)
        return false;
    DWORD number = 0;
    if (machineDiskOf(self, number)) {
        extent.DiskNumber = number;
        extent.StartingOffset.QuadPart = 0;
        extent.ExtentLength.QuadPart = static_cast<LONGLONG>(lengthOf(volume.fd, self));
        return true;
    }
    if (!S_ISBLK(self.st_mode))
        return false;
    const std::string node = sysfsNode(self.st_rdev);
    if (readSysfsLine(node + "/partition").empty())
        return false;
    unsigned parentMajor = 0, parentMinor = 0;
    char tail = 0;
    if (std::sscanf(readSysfsLine(node + "/../dev").c_str(), "%u:%u%c", &parentMajor, &parentMinor, &tail) != 2)
        return false;
    struct stat parent {};
    parent.st_mode = S_IFBLK;
    parent.st_rdev = makedev(parentMajor, parentMinor);
    if (!machineDiskOf(parent, number))
        return false;
    extent.DiskNumber = number;
    extent.StartingOffset.QuadPart =
        static_cast<LONGLONG>(std::strtoull(readSysfsLine(node + "/start").c_str(), nullptr, 10) * 512);
    extent.ExtentLength.QuadPart =
        static_cast<LONGLONG>(std::strtoull(readSysfsLine(node + "/size").c_str(), nullptr, 10) * 512);
    return true;
}

bool lockVolume(const VolumeHandle& volume)
{
    if (*volume.lock)
        return fail(ERROR_ACCESS_DENIED);
    DWORD error = ERROR_SUCCESS;
    *volume.lock = lockDevice(volume.hostPath, true, error, true);
    if (!*volume.lock)
        return fail(error == ERROR_LOCK_VIOLATION ? ERROR_ACCESS_DENIED : error);
    return true;
}

} // namespace

bool isMountedBlockDevice(const std::string& hostPath)
{
    struct stat st {};
    if (::stat(hostPath.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    const std::string wanted = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    std::ifstream mounts("/proc/self/mountinfo");
    std::string id, parent, device;
    std::string rest;
    while (mounts >> id >> parent >> device) {
        if (device == wanted)
            return true;
        std::getline(mounts, rest);
    }
    return false;
}

bool volumeDeviceControl(const VolumeHandle& volume, DWORD code, LPVOID, DWORD, LPVOID out, DWORD outSize,
                         DWORD* returned, bool& handled)
{
    handled = true;
    if (returned != nullptr)
        *returned = 0;
    switch (code) {
    case FSCTL_ALLOW_EXTENDED_DASD_IO:
    case FSCTL_IS_VOLUME_MOUNTED:
        return succeed(returned, 0);
    case FSCTL_LOCK_VOLUME:
        return lockVolume(volume) && succeed(returned, 0);
    case FSCTL_UNLOCK_VOLUME:
        if (!*volume.lock)
            return fail(ERROR_NOT_LOCKED_VOLUME);
        volume.lock->reset();
        return succeed(returned, 0);
    case FSCTL_DISMOUNT_VOLUME:
        // The host's file systems stay mounted.
        if (volume.blockDevice && isMountedBlockDevice(volume.hostPath))
            return fail(ERROR_ACCESS_DENIED);
        return succeed(returned, 0);
    case IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS: {
        DISK_EXTENT extent{};
        if (!extentOf(volume, extent))
            return fail(ERROR_INVALID_FUNCTION);
        if (out == nullptr || outSize < sizeof(VOLUME_DISK_EXTENTS))
            return fail(ERROR_INSUFFICIENT_BUFFER);
        VOLUME_DISK_EXTENTS answer{};
        answer.NumberOfDiskExtents = 1;
        answer.Extents[0] = extent;
        std::memcpy(out, &answer, sizeof answer);
        return succeed(returned, sizeof answer);
    }
    default:
        handled = false;
        return fail(ERROR_INVALID_FUNCTION);
    }
}

} // namespace Tovra::Platform::detail
