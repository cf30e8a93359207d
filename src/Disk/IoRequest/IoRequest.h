// The block requests: built by a sender for one call, answered in place by
// the receivers of a device chain.
#pragma once

#include "Disk/Cache/StandardCache.h"
#include "Disk/IoRequest/DiskExtent.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Utilities {
class AsyncIo;
}

namespace Tovra::Disk {

class BlockRangeCallback;
class DiskDriveDescriptor;
class IoRequestHandler;
class IoRequestReceiver;
struct PlainDiskLayout;

class IoRequest {
public:
    IoRequest() = default;
    IoRequest(const IoRequest&) = default;
    IoRequest& operator=(const IoRequest&) = default;
    virtual ~IoRequest();

    // Calls the handler's operation of the request's kind and answers its result.
    virtual bool accept(IoRequestHandler& handler) = 0;
};

// A request on a range of blocks, in the numbering of the receiver the
// request currently sits at (translators shift start in place).
class IoRequestBlock : public IoRequest {
public:
    IoRequestBlock(std::uint64_t start, std::uint64_t count) : start(start), count(count) {}

    bool accept(IoRequestHandler& handler) override;
    // Sends a request of the same kind for newCount blocks from newStart to
    // the receiver; offset is the number of blocks of this range before the
    // sub-range. Nothing for this class.
    virtual void reissue(std::uint64_t offset, IoRequestReceiver& receiver, std::uint64_t newStart,
                         std::uint64_t newCount);

    std::uint64_t start;
    std::uint64_t count;
};

// Its start after the call is the block's number at the bottom of the chain.
class IoRequestAbsoluteLbaBlock : public IoRequestBlock {
public:
    explicit IoRequestAbsoluteLbaBlock(std::uint64_t start) : IoRequestBlock(start, 0) {}

    bool accept(IoRequestHandler& handler) override;
};

class IoRequestBlockCallback : public IoRequestBlock {
public:
    IoRequestBlockCallback(std::uint64_t start, std::uint64_t count, BlockRangeCallback* callback)
        : IoRequestBlock(start, count), callback(callback)
    {
    }

    bool accept(IoRequestHandler& handler) override;
    void reissue(std::uint64_t offset, IoRequestReceiver& receiver, std::uint64_t newStart,
                 std::uint64_t newCount) override;

    // Not owned.
    BlockRangeCallback* callback;
};

class IoRequestGetChsGeometry : public IoRequest {
public:
    IoRequestGetChsGeometry() = default;

    bool accept(IoRequestHandler& handler) override;
    void setGeometry(std::uint64_t cylinders, std::uint64_t heads, std::uint64_t sectorsPerTrack);
    void getGeometry(std::uint64_t& cylinders, std::uint64_t& heads, std::uint64_t& sectorsPerTrack) const;

    bool valid = false;
    std::uint64_t cylinders = 0;
    std::uint64_t heads = 0;
    std::uint64_t sectorsPerTrack = 0;
};

class IoRequestGetExtents : public IoRequestBlock {
public:
    IoRequestGetExtents(std::uint64_t start, std::uint64_t count) : IoRequestBlock(start, count) {}

    bool accept(IoRequestHandler& handler) override;

    // In the order the receivers append them.
    std::vector<DiskExtent> extents;
};

class IoRequestGetPreferredBlockCount : public IoRequest {
public:
    bool accept(IoRequestHandler& handler) override;

    std::uint64_t blockCount = 0;
};

class IoRequestLock : public IoRequest {
public:
    IoRequestLock(std::int32_t mode, bool force) : mode(mode), force(force) {}

    bool accept(IoRequestHandler& handler) override;

    std::int32_t mode;
    // The receiver may take drastic steps (such as dismounting).
    bool force;
    bool locked = false;
    // Set when the lock was refused and force was false.
    bool forceNeeded = false;
};

class IoRequestRead : public IoRequestBlock {
public:
    IoRequestRead(std::uint64_t start, std::uint64_t count, void* buffer, bool uncached)
        : IoRequestBlock(start, count), buffer(buffer), uncached(uncached)
    {
    }
    ~IoRequestRead() override;

    bool accept(IoRequestHandler& handler) override;
    // The sub-read's buffer starts offset blocks (of the receiver) further on.
    void reissue(std::uint64_t offset, IoRequestReceiver& receiver, std::uint64_t newStart,
                 std::uint64_t newCount) override;

    // count x bytes per block.
    void* buffer;
    bool uncached;
    std::shared_ptr<Utilities::AsyncIo> asyncIo;
};

class IoRequestVerify : public IoRequestBlock {
public:
    IoRequestVerify(std::uint64_t start, std::uint64_t count, bool uncached)
        : IoRequestBlock(start, count), uncached(uncached)
    {
    }

    bool accept(IoRequestHandler& handler) override;
    void reissue(std::uint64_t offset, IoRequestReceiver& receiver, std::uint64_t newStart,
                 std::uint64_t newCount) override;

    bool uncached;
};

class IoRequestUnlock : public IoRequest {
public:
    explicit IoRequestUnlock(std::int32_t mode) : mode(mode) {}

    bool accept(IoRequestHandler& handler) override;
    std::int32_t getMode() const noexcept { return mode; }
    bool getResult() const noexcept { return unlocked; }
    void setResult(bool result) noexcept { unlocked = result; }

    std::int32_t mode;
    bool unlocked = false;
};

class IoRequestWrite : public IoRequestBlock {
public:
    IoRequestWrite(std::uint64_t start, std::uint64_t count, const void* data, bool uncached, bool writeThrough,
                   bool verifyAfterWrite)
        : IoRequestBlock(start, count), data(data), uncached(uncached), writeThrough(writeThrough),
          verifyAfterWrite(verifyAfterWrite)
    {
    }
    ~IoRequestWrite() override;

    bool accept(IoRequestHandler& handler) override;
    // Always a synchronous write; the data start offset blocks further on.
    void reissue(std::uint64_t offset, IoRequestReceiver& receiver, std::uint64_t newStart,
                 std::uint64_t newCount) override;
    // Takes the handle of a started asynchronous write. An older handle that
    // is still pending is waited for (10 s, then aborted) and its result
    // collected: a failed or unfinished write throws XDiskError.
    void setAsyncIo(const std::shared_ptr<Utilities::AsyncIo>& handle);

    // count x bytes per block.
    const void* data;
    bool uncached;
    bool writeThrough;
    bool verifyAfterWrite;
    bool asynchronous = false;
    std::shared_ptr<Utilities::AsyncIo> asyncIo;
    // Where given, holds the data: the drive's cache may take its memory for
    // a write behind, leaving a spare buffer (or none). A request issued
    // again in pieces or to several members does not pass it on.
    UnfilledPageBytes* owned = nullptr;
};

class IoRequestDiskDrive : public IoRequest {
public:
    bool accept(IoRequestHandler& handler) override;

    // The drive at the end of the chain.
    const DiskDriveDescriptor* drive = nullptr;
};

class IoRequestNativeDiskLayout : public IoRequest {
public:
    // Null asks whether pushing a layout is supported.
    explicit IoRequestNativeDiskLayout(const PlainDiskLayout* layout) : layout(layout) {}

    bool accept(IoRequestHandler& handler) override;
    const PlainDiskLayout* getLayout() const noexcept { return layout; }
    bool getResult() const noexcept { return result; }
    void setResult(bool value) noexcept { result = value; }

    const PlainDiskLayout* layout;
    bool result = false;
};

class IoRequestFlushCache : public IoRequestBlock {
public:
    IoRequestFlushCache(std::uint64_t start, std::uint64_t count) : IoRequestBlock(start, count) {}

    bool accept(IoRequestHandler& handler) override;
    void reissue(std::uint64_t offset, IoRequestReceiver& receiver, std::uint64_t newStart,
                 std::uint64_t newCount) override;
};

class IoRequestTrim : public IoRequestBlock {
public:
    IoRequestTrim(std::uint64_t start, std::uint64_t count) : IoRequestBlock(start, count) {}

    bool accept(IoRequestHandler& handler) override;
    void reissue(std::uint64_t offset, IoRequestReceiver& receiver, std::uint64_t newStart,
                 std::uint64_t newCount) override;
};

} // namespace Tovra::Disk
