#include "Disk/IoRequest/IoRequestHandler.h"

#include "Disk/IoRequest/IoRequest.h"

namespace Tovra::Disk {

IoRequestHandler::~IoRequestHandler() = default;

bool IoRequestHandler::handleBlock(IoRequestBlock&)
{
    return false;
}

bool IoRequestHandler::handleAbsoluteLbaBlock(IoRequestAbsoluteLbaBlock& request)
{
    return handleBlock(request);
}

bool IoRequestHandler::handleBlockCallback(IoRequestBlockCallback& request)
{
    return handleBlock(request);
}

bool IoRequestHandler::handleGetChsGeometry(IoRequestGetChsGeometry&)
{
    return false;
}

bool IoRequestHandler::handleGetExtents(IoRequestGetExtents& request)
{
    return handleBlock(request);
}

bool IoRequestHandler::handleGetPreferredBlockCount(IoRequestGetPreferredBlockCount&)
{
    return false;
}

bool IoRequestHandler::handleLock(IoRequestLock&)
{
    return false;
}

bool IoRequestHandler::handleRead(IoRequestRead& request)
{
    return handleBlock(request);
}

bool IoRequestHandler::handleVerify(IoRequestVerify& request)
{
    return handleBlock(request);
}

bool IoRequestHandler::handleUnlock(IoRequestUnlock&)
{
    return false;
}

bool IoRequestHandler::handleWrite(IoRequestWrite& request)
{
    return handleBlock(request);
}

bool IoRequestHandler::handleDiskDrive(IoRequestDiskDrive&)
{
    return false;
}

bool IoRequestHandler::handleNativeDiskLayout(IoRequestNativeDiskLayout&)
{
    return false;
}

bool IoRequestHandler::handleFlushCache(IoRequestFlushCache& request)
{
    handleBlock(request);
    return true;
}

bool IoRequestHandler::handleTrim(IoRequestTrim& request)
{
    handleBlock(request);
    return true;
}

} // namespace Tovra::Disk
