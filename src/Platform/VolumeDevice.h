// The volume controls of a volume device (\\.\C:, \\?\Volume{guid}): its
// disk extents, the volume lock, dismounting and the mount test.
//
// A lock is this process's exclusive device lock (Platform/DeviceLock.h):
// O_EXCL on a block device (refused while the device is mounted or locked
// elsewhere) and a lock against every other process on an image file; one
// volume handle holds it at a time, until it is released or the handle is
// closed. A dismount never unmounts
// a host file system: on a mounted volume it fails with ERROR_ACCESS_DENIED.
#pragma once

#include "Platform/DeviceLock.h"
#include "Platform/Types.h"

#include <string>

#define FSCTL_LOCK_VOLUME 0x00090018u
#define FSCTL_UNLOCK_VOLUME 0x0009001Cu
#define FSCTL_DISMOUNT_VOLUME 0x00090020u
#define FSCTL_IS_VOLUME_MOUNTED 0x00090028u
#define FSCTL_ALLOW_EXTENDED_DASD_IO 0x00090083u
#define IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS 0x00560000u
#define IOCTL_DISK_GET_PARTITION_INFO 0x00074004u
#define IOCTL_DISK_GET_PARTITION_INFO_EX 0x00070048u

struct DISK_EXTENT {
    DWORD DiskNumber;
    LARGE_INTEGER StartingOffset;
    LARGE_INTEGER ExtentLength;
};
static_assert(sizeof(DISK_EXTENT) == 24);

struct VOLUME_DISK_EXTENTS {
    DWORD NumberOfDiskExtents;
    DISK_EXTENT Extents[1];
};
static_assert(sizeof(VOLUME_DISK_EXTENTS) == 32);

namespace Tovra::Platform::detail {

// A device control's answers: false with the error code, or true with the
// bytes returned (and ERROR_SUCCESS).
bool fail(DWORD code);
bool succeed(DWORD* returned, DWORD count);

// What the volume controls need of an open volume handle; lock is the
// handle's lock (null for none), released with the handle.
struct VolumeHandle {
    int fd = -1;
    std::string hostPath;
    bool blockDevice = false;
    DeviceLockPtr* lock = nullptr;
};

// Answers the controls above (handled = true); false with the last error.
// Other controls: handled = false.
bool volumeDeviceControl(const VolumeHandle& volume, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                         DWORD outSize, DWORD* returned, bool& handled);

// True when the block device (major:minor of the path) holds a mounted file
// system of this host (/proc/self/mountinfo).
bool isMountedBlockDevice(const std::string& hostPath);

} // namespace Tovra::Platform::detail
