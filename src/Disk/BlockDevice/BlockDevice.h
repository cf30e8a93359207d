// Base class of the block devices: a receiver of block requests with a
// device face for its block cache, and the senders every user calls.
#pragma once

#include "Disk/Cache/Device.h"
#include "Disk/Cache/StandardCache.h"
#include "Disk/IoRequest/DiskExtent.h"
#include "Disk/IoRequest/IoRequestReceiver.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Corvane {
class CorvaneMgr;
}

namespace Tovra::Disk {

class BlockDeviceExtent;
class BlockRangeCallback;
class DiskDriveDescriptor;
struct PlainDiskLayout;

class BlockDevice : public IoRequestReceiver, public Device {
public:
    explicit BlockDevice(Corvane::CorvaneMgr& manager);
    ~BlockDevice() override;

    std::uint64_t getBytesPerBlock() const override = 0;
    std::uint64_t getBlockCount() const override = 0;

    // The capacity: the largest block count the device can take, a new
    // count (with passToDrive, the drive's capacity too, where it can be
    // set), and whether the drive's capacity stays as it is when the
    // device's count changes. By default the size cannot change.
    virtual std::uint64_t getMaxBlockCount();
    // False when the count is not taken; nothing changes then.
    virtual bool setBlockCount(std::uint64_t count, bool passToDrive);
    virtual bool keepsDriveCapacity();

    // The cache callbacks: each sends its request to handleIoRequest.
    bool readDevice(std::uint64_t start, std::uint64_t count, void* buffer, bool uncached) override;
    bool writeDevice(std::uint64_t start, std::uint64_t count, const void* data, bool uncached, bool writeThrough,
                     bool verifyAfterWrite) override;
    std::shared_ptr<Utilities::AsyncIo> asyncWriteDevice(std::uint64_t start, std::uint64_t count, const void* data,
                                                         bool uncached) override;
    bool verifyDevice(std::uint64_t start, std::uint64_t count, bool uncached) override;
    // The cache's range, then an IoRequestFlushCache.
    void flushCache(std::uint64_t start, std::int64_t count) override;

    // Extent index of a device with extents (index 0 of a single-extent
    // one); null for a device without. The setters move it on the parent.
    virtual BlockDeviceExtent* getExtent(std::size_t index);
    virtual void setExtentStart(std::size_t index, std::uint64_t block);
    virtual void setExtentEnd(std::size_t index, std::uint64_t block);
    virtual std::u16string getName() const;
    void setName(std::u16string name) { name_ = std::move(name); }
    // By default the name.
    virtual std::u16string getDeviceName() const;

    // Reads through the cache, else readDevice (block by block when that
    // reports failure). True; XDiskError passes through. A range past the
    // device's end is an XDiskError.
    bool read(std::uint64_t firstBlock, std::uint64_t count, void* buffer, bool uncached = false);
    // Writes through the cache, else writeDevice; failures and a range past
    // the end are XDiskError, and nothing is written then.
    bool write(std::uint64_t firstBlock, std::uint64_t count, const void* data, bool uncached = false,
               bool writeThrough = false, bool verifyAfterWrite = false);
    // The same for count blocks held in bytes, whose memory the cache may
    // take for a write behind, a spare buffer (or none) left in its place.
    bool writeTaking(std::uint64_t firstBlock, std::uint64_t count, UnfilledPageBytes& bytes);
    // forceNeeded (when given) tells whether a forced lock would be needed.
    bool lock(std::int32_t mode, bool force, bool* forceNeeded = nullptr);
    // Flushes the whole cache first.
    bool unlock(std::int32_t mode);
    // Flushes the whole cache first.
    void trim(std::uint64_t start, std::uint64_t count);
    std::vector<DiskExtent> getExtents();
    // The block's number on the underlying disk.
    std::uint64_t getAbsoluteLba(std::uint64_t block);
    void getChsGeometry(std::uint64_t& cylinders, std::uint64_t& heads, std::uint64_t& sectorsPerTrack);
    // The inverse of translateChsToLba with the device's geometry; sectors from 1.
    void translateLbaToChs(std::uint64_t block, std::uint64_t& cylinder, std::uint64_t& head, std::uint64_t& sector);
    std::uint64_t translateChsToLba(std::uint64_t cylinder, std::uint64_t head, std::uint64_t sector);
    // The drive at the end of the chain, or null.
    const DiskDriveDescriptor* getDiskDrive();
    std::uint64_t getPreferredBlockCount();
    bool supportsNativeDiskLayout();
    bool setNativeDiskLayout(const PlainDiskLayout& layout);
    void callbackOnBlocks(std::uint64_t start, std::uint64_t count, BlockRangeCallback& callback);

    Corvane::CorvaneMgr& getManager() const noexcept { return manager_; }

protected:
    // A range past the device's end is an XDiskError.
    void checkRange(std::uint64_t start, std::uint64_t count) const;

    std::u16string name_;

private:
    Corvane::CorvaneMgr& manager_;
};

using BlockDeviceRef = std::shared_ptr<BlockDevice>;
using BlockDeviceRefList = std::vector<BlockDeviceRef>;

} // namespace Tovra::Disk
