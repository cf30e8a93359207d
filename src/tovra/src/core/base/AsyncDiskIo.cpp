#include "tovra/src/core/base/AsyncDiskIo.h"

namespace Tovra {

AsyncDiskIoHooks& asyncDiskIoHooks()
{
    static AsyncDiskIoHooks hooks;
    return hooks;
}

bool CompleteOutstandingAsyncIOs()
{
    const AsyncDiskIoHooks& hooks = asyncDiskIoHooks();
    return hooks.completeOutstanding == nullptr || hooks.completeOutstanding();
}

int currentDestinationDriveNumber()
{
    const AsyncDiskIoHooks& hooks = asyncDiskIoHooks();
    return hooks.destinationDriveNumber != nullptr ? hooks.destinationDriveNumber() : 0;
}

} // namespace Tovra
