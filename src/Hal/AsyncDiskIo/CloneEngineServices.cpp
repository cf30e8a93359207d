#include "Hal/AsyncDiskIo/CloneEngineServices.h"

namespace Tovra::Hal {

namespace {

UnsafeAsyncTransferQuery gUnsafeQuery = nullptr;
int gActiveEnablers = 0;

} // namespace

ClonePoint* IsRemote(ClonePoint* point)
{
    if (point == nullptr || point->getDevice() == nullptr) {
        return nullptr;
    }
    const int type = point->getDevice()->getDeviceType();
    return type == kDeviceRemoteMaster || type == kDeviceRemoteSlave ? point : nullptr;
}

bool driveMayHaveUnsafeAsyncTransfers(std::uint8_t driveNumber)
{
    return gUnsafeQuery == nullptr || gUnsafeQuery(driveNumber);
}

UnsafeAsyncTransferQuery setUnsafeAsyncTransferQuery(UnsafeAsyncTransferQuery query) noexcept
{
    UnsafeAsyncTransferQuery previous = gUnsafeQuery;
    gUnsafeQuery = query;
    return previous;
}

AsyncDiskIoEnabler::AsyncDiskIoEnabler(ClonePoint* point) : point_(point)
{
    ++gActiveEnablers;
}

// Outstanding asynchronous writes complete at once in this system, so the
// last enabler has nothing to wait for.
AsyncDiskIoEnabler::~AsyncDiskIoEnabler()
{
    --gActiveEnablers;
}

int AsyncDiskIoEnabler::activeCount() noexcept
{
    return gActiveEnablers;
}

} // namespace Tovra::Hal
