#include "Disk/CompoundDevice/BlockRangeCheck.h"

#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/IoRequest/IoRequest.h"

namespace Tovra::Disk {

bool BlockRangeCheck::handleBlock(IoRequestBlock& request)
{
    checkBlockRange(device_.getBlockCount(), request.start, request.count);
    return true;
}

bool BlockRangeCheck::handleAbsoluteLbaBlock(IoRequestAbsoluteLbaBlock&)
{
    return false;
}

namespace {

class NoDataKinds : public IoRequestHandler {
public:
    bool handleFlushCache(IoRequestFlushCache&) override { return true; }
    bool handleTrim(IoRequestTrim&) override { return true; }
};

} // namespace

bool carriesNoData(IoRequest& request)
{
    NoDataKinds kinds;
    return request.accept(kinds);
}

} // namespace Tovra::Disk
