// The Windows volumes of the native volume manager and the temporary unlock
// of a Windows volume device (stand-in: the volume layer is not here yet; a
// machine without it lists no volumes).
#pragma once

#include "Disk/BlockDevice/BlockDevice.h"

#include <functional>
#include <memory>
#include <vector>

namespace Tovra::Disk {

// What a Windows volume device does around a partition-table update.
class NativeVolumeTempState {
public:
    virtual ~NativeVolumeTempState();
    virtual void doUnlockToTempState() = 0;
    virtual void doLockFromTempState() = 0;
    // Drops the volume's device handle.
    virtual void closeHandle() = 0;
};

struct NativeVolume {
    std::shared_ptr<void> node;                     // the partition node; identity only
    BlockDeviceRef device;
    std::shared_ptr<NativeVolumeTempState> windowsVolume;   // set for a Windows volume device
};

// The volumes of the kind (fixed disks or floppies).
std::vector<NativeVolume> listNativeVolumes(bool floppies);

// Tests: the source of the volumes (empty restores the machine's own).
void setNativeVolumeSource(std::function<std::vector<NativeVolume>(bool floppies)> source);

} // namespace Tovra::Disk
