// Whether the disk manager lays an overlay over the disks that reads must go
// past.
#pragma once

namespace Tovra::Disk {

// This disk manager keeps none.
bool diskManagerHasOverlay();

} // namespace Tovra::Disk
