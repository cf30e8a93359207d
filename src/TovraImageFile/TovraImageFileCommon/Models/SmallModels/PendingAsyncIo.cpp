#include "TovraImageFile/TovraImageFileCommon/Models/SmallModels/PendingAsyncIo.h"

#include "Core/Trace.h"
#include "Disk/AsyncIo/DiskAsyncIo.h"

namespace Tovra {

void finishAsyncIo(std::shared_ptr<Disk::DiskAsyncIo>& pending)
{
    Core::TraceScope scope("finishAsyncIo");
    if (!pending)
        return;
    // Dropped also when completing raises: the request has ended either way.
    std::shared_ptr<Disk::DiskAsyncIo> request = std::move(pending);
    pending.reset();
    request->complete(Disk::DiskAsyncIo::kPendingTimeoutMs);
}

} // namespace Tovra
