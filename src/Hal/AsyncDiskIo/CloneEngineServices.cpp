#include "Hal/AsyncDiskIo/CloneEngineServices.h"

namespace Tovra::Hal {

namespace {

UnsafeAsyncTransferQuery gUnsafeQuery = nullptr;
int gActiveEnablers = 0;
OutstandingWriteCompletion gCompletion = nullptr;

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

OutstandingWriteCompletion setOutstandingWriteCompletion(OutstandingWriteCompletion completion) noexcept
{
    OutstandingWriteCompletion previous = gCompletion;
    gCompletion = completion;
    return previous;
}

// A failed write stays with the disk table, which reports it.
AsyncDiskIoEnabler::~AsyncDiskIoEnabler()
{
    if (gActiveEnablers == 1 && gCompletion != nullptr) {
        try {
            gCompletion();
        } catch (...) {
        }
    }
    --gActiveEnablers;
}

int AsyncDiskIoEnabler::activeCount() noexcept
{
    return gActiveEnablers;
}

} // namespace Tovra::Hal
