// Double dispatch of block requests: one operation per request kind.
#pragma once

namespace Tovra::Disk {

class IoRequestBlock;
class IoRequestAbsoluteLbaBlock;
class IoRequestBlockCallback;
class IoRequestGetChsGeometry;
class IoRequestGetExtents;
class IoRequestGetPreferredBlockCount;
class IoRequestLock;
class IoRequestRead;
class IoRequestVerify;
class IoRequestUnlock;
class IoRequestWrite;
class IoRequestDiskDrive;
class IoRequestNativeDiskLayout;
class IoRequestFlushCache;
class IoRequestTrim;

// Each operation answers whether it handled the request. The range kinds
// default to handleBlock; flush and trim call it and count as handled
// whatever it answers; the queries, lock and unlock default to false.
class IoRequestHandler {
public:
    virtual ~IoRequestHandler();

    virtual bool handleBlock(IoRequestBlock& request);
    virtual bool handleAbsoluteLbaBlock(IoRequestAbsoluteLbaBlock& request);
    virtual bool handleBlockCallback(IoRequestBlockCallback& request);
    virtual bool handleGetChsGeometry(IoRequestGetChsGeometry& request);
    virtual bool handleGetExtents(IoRequestGetExtents& request);
    virtual bool handleGetPreferredBlockCount(IoRequestGetPreferredBlockCount& request);
    virtual bool handleLock(IoRequestLock& request);
    virtual bool handleRead(IoRequestRead& request);
    virtual bool handleVerify(IoRequestVerify& request);
    virtual bool handleUnlock(IoRequestUnlock& request);
    virtual bool handleWrite(IoRequestWrite& request);
    virtual bool handleDiskDrive(IoRequestDiskDrive& request);
    virtual bool handleNativeDiskLayout(IoRequestNativeDiskLayout& request);
    virtual bool handleFlushCache(IoRequestFlushCache& request);
    virtual bool handleTrim(IoRequestTrim& request);
};

} // namespace Tovra::Disk
