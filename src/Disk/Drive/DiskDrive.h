// A physical or virtual drive: its description, and sector transfers
// through its block cache.
#pragma once

#include "Disk/Cache/Device.h"
#include "Disk/Cache/StandardCache.h"
#include "Disk/Drive/DiskDriveDescriptor.h"

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

namespace Corvane {
class CorvaneMgr;
}

namespace Tovra::Disk {

class AtaDevice;
class DiskAsyncIo;
struct PlainDiskLayout;

class DiskDrive : public DiskDriveDescriptor, public Device {
public:
    explicit DiskDrive(Corvane::CorvaneMgr& manager);
    ~DiskDrive() override;

    std::uint64_t getBlockCount() const override;
    std::uint64_t getBytesPerBlock() const override;

    // Reads count sectors: the cache first unless uncached, then the device;
    // when the device fails, sector by sector, where a sector that still
    // fails is raised as XDiskError (or zero-filled when the error callback
    // says go on). A range past the drive's end is an XDiskError.
    bool read(std::uint64_t start, std::uint64_t count, void* buffer, bool uncached = false,
              std::int32_t deviceFlag = 0);
    // Success without writing under "Corvane::noWrite"; else the cache first
    // unless uncached, then the device. Failures are XDiskError (unless the
    // error callback says go on); nothing is written past the drive's end.
    // owned, where given, holds the data, and the cache may take its memory
    // (StandardCache::writeTaking).
    bool write(std::uint64_t start, std::uint64_t count, const void* data, bool uncached = false,
               bool writeThrough = false, bool verifyAfterWrite = false, std::int32_t deviceFlag = 0,
               UnfilledPageBytes* owned = nullptr);
    // Start a transfer that may finish later (the buffer stays valid until
    // it is complete). With a cache, or under "Corvane::noWrite", the
    // transfer is done at once like read and write and handed out as a
    // completed record.
    std::shared_ptr<DiskAsyncIo> asyncRead(std::uint64_t start, std::uint64_t count, void* buffer);
    std::shared_ptr<DiskAsyncIo> asyncWrite(std::uint64_t start, std::uint64_t count, const void* data);
    // ICacheCallback: the drive's asynchronous write.
    std::shared_ptr<Utilities::AsyncIo> asyncWriteDevice(std::uint64_t start, std::uint64_t count, const void* data,
                                                         bool uncached) override;

    // Resets the access path before a repeated transfer; nothing by default.
    virtual void reset();
    // The drive's diagnostic section.
    virtual std::ostream& diagnostic(std::ostream& out);
    // Has the back-ends finish their unsafe asynchronous writes; nothing by default.
    virtual void completeUnsafeAsyncIos();
    // Sectors per transfer call the drive prefers, and its limit (0: none).
    virtual std::uint64_t getPreferredBlockCount() const;
    virtual std::uint64_t getMaximumBlockCount() const;
    // Defaults: lock and unlock succeed without effect.
    virtual bool lock(std::int32_t mode, bool force);
    virtual bool unlock(std::int32_t mode);
    // Defaults: pushing a layout to the operating system is not supported.
    // The cached writes written back, and on to the medium; raises when
    // they cannot be. By default the cache alone.
    virtual void flushToMedium();
    virtual bool supportsNativeDiskLayout();
    virtual bool setNativeDiskLayout(const PlainDiskLayout& layout);
    // The drive's ATA device; none by default.
    virtual std::shared_ptr<AtaDevice> getAtaDevice() const;
    // Defaults: the total, not settable.
    virtual std::int64_t getNativeTotalSectors() const;
    virtual bool canSetTotalSectors() const;
    virtual bool setTotalSectors(std::int64_t totalSectors, bool first, bool second);

    // Defaults of the description for drives without ids.
    bool hasId(std::int32_t kind) const override;
    std::string getAsciiId(std::int32_t kind) const override;
    std::int32_t getNumericId(std::int32_t kind) const override;

    Corvane::CorvaneMgr& getManager() const noexcept { return manager_; }

protected:
    // A range past the drive's end is an XDiskError.
    void checkRange(std::uint64_t start, std::uint64_t count) const;
    // The device's own asynchronous transfers of a checked range; by
    // default synchronous, as a completed record.
    virtual std::shared_ptr<DiskAsyncIo> startAsyncRead(std::uint64_t start, std::uint64_t count, void* buffer);
    virtual std::shared_ptr<DiskAsyncIo> startAsyncWrite(std::uint64_t start, std::uint64_t count, const void* data);
    // A record standing for a transfer that has already finished.
    static std::shared_ptr<DiskAsyncIo> completedIo();
    // The device's write of these sectors failed (a read may write cached
    // blocks back first: its failure is then this write's).
    void noteFailedWrite(std::uint64_t start, std::uint64_t count) noexcept;
    // Raises the device's failed write of these sectors as XDiskWriteError.
    [[noreturn]] void throwWriteError(const XDiskError& error, std::uint64_t start, std::uint64_t count);
    // The name its errors give the drive: the error callback's, else "Disk <n>".
    std::string deviceName();

private:
    void readBlockByBlock(std::uint64_t start, std::uint64_t count, std::uint8_t* buffer, bool uncached);
    // A write that failed inside a read, or inside a write of other
    // sectors, given to the error callback as a write; raised as the
    // sectors that could not be written.
    [[noreturn]] void raiseFailedWrite(const XDiskError& error);
    // The error callback's answer to the failed write, else XDiskWriteError.
    [[noreturn]] void raiseWriteError(const XDiskError& error, std::uint64_t start, std::uint64_t count);

    Corvane::CorvaneMgr& manager_;
    struct FailedWrite {
        bool failed = false;
        std::uint64_t start = 0;
        std::uint64_t count = 0;
    } failedWrite_;
};

// The user-interface id of the drive last written in this process (a
// write begun counts), -1 while none has been.
std::atomic<std::int32_t>& lastWrittenDrive() noexcept;

using DiskDriveRef = std::shared_ptr<DiskDrive>;
using DiskDriveRefList = std::vector<DiskDriveRef>;

} // namespace Tovra::Disk
