#include "Disk/Drive/DiskOverlay.h"

namespace Tovra::Disk {

bool diskManagerHasOverlay()
{
    return false;
}

} // namespace Tovra::Disk
