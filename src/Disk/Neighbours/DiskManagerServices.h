// What a physical drive needs of the disk manager (stand-in: the disk
// manager is not here yet; the enumeration stand-in has no overlay).
#pragma once

namespace Tovra::Disk {

// Whether the disk manager has an overlay over the disks: never here.
bool diskManagerHasOverlay();

// Has every drive of the registered disk manager complete its back-ends'
// unsafe asynchronous writes; nothing without a disk manager.
void completeUnsafeAsyncIosOnAllDrives();

} // namespace Tovra::Disk
