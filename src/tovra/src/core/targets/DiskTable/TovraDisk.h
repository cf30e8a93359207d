// One disk of the application disk table: the disk layer's drive, its
// geometry record and its one pending asynchronous write.
#pragma once

#include "Disk/Drive/DiskDrive.h"
#include "tovra/src/core/targets/DiskTable/DriveGeometryRecord.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Core {
class GenericError;
}
namespace Tovra::Disk {
class DiskAsyncIo;
}
namespace Tovra::Hal {
class ConvMemoryAllocation;
}

namespace Tovra {

class TovraDisk {
public:
    // The wait for a pending write before the next one and before a read.
    static constexpr std::uint32_t kPendingWriteTimeoutMs = 15000;

    explicit TovraDisk(Disk::DiskDriveRef drive);
    TovraDisk(const TovraDisk&) = delete;
    TovraDisk& operator=(const TovraDisk&) = delete;
    // Waits for the pending write; a buffer a transfer may still use is
    // kept until it has finished.
    ~TovraDisk();

    const Disk::DiskDriveRef& getDrive() const noexcept { return mpDrive; }

    // False on a disk error (then held in lastDiskError). A pending write
    // of this disk is finished first; one that failed fails this call.
    bool read(std::uint64_t start, std::uint64_t count, void* buffer, bool uncached);
    bool write(std::uint64_t start, std::uint64_t count, const void* data, bool uncached);
    // Finishes the pending write and checks it; false when it failed (the
    // error is then held in lastDiskError and reported as a write failure
    // when the write-report flag is set).
    bool completePendingWrite();
    bool hasPendingWrite() const noexcept { return static_cast<bool>(mPendingWrite); }

    bool getDriveGeometry(bool force);
    DriveGeometryRecord& geometry() noexcept { return mGeometry; }
    bool isAsyncIoSafe() const;

private:
    bool takePendingResult();

    Disk::DiskDriveRef mpDrive;
    bool mAsyncIoAllowed = false;
    DriveGeometryRecord mGeometry;
    bool mGeometryKnown = false;
    std::shared_ptr<Disk::DiskAsyncIo> mPendingWrite;
    std::shared_ptr<Hal::ConvMemoryAllocation> mPendingBuffer;
    std::uint64_t mPendingStart = 0;
    std::uint64_t mPendingCount = 0;
    // Transfers that did not confirm their end, with their buffers.
    std::vector<std::pair<std::shared_ptr<Disk::DiskAsyncIo>, std::shared_ptr<Hal::ConvMemoryAllocation>>> mUnfinished;
};

using TovraDiskRef = std::shared_ptr<TovraDisk>;

// The disk error that the last read or write caught; empty when none.
std::shared_ptr<Core::GenericError>& lastDiskError();

} // namespace Tovra
