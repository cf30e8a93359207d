// The peer's disks in the master's disk table, from slot 99 on (shown as
// disks 100, 101, ...).
#pragma once

#include "Disk/BlockDevice/BlockDevice.h"
#include "tovra/src/core/targets/DriveList/DriveInfo.h"

#include <vector>

namespace Tovra {

class deviceCommand;

// Enters the slave's disks for a peer master device on a link that is not
// multicast; false for any other device (nothing is added), and false when
// mounting a peer disk fails (then no peer disk is left).
bool addRemoteDisks(deviceCommand* device);

// Names "REM_" + the record's path the first volume of the peer's disk home
// (from 0) that starts and ends where one of the peer's volume records of
// that disk does; the other volumes keep their names.
void nameRemoteVolumes(const std::vector<DriveInfo>& records, int home, const Disk::BlockDeviceRefList& volumes);

} // namespace Tovra
