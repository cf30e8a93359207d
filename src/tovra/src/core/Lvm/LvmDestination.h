// Logical volumes on the destination: the disks that one volume container
// joins.
#pragma once

namespace Tovra {

namespace Disk {
class VolumeContainerManager;
}

// True when some volume container lies on both disks.
bool disksShareContainer(int a, int b);
bool disksShareContainer(Disk::VolumeContainerManager& containers, int a, int b);

} // namespace Tovra
