// What the asynchronous disk I/O switch needs of the clone engine and its
// target devices: clone points, the target device queries, the drive table's
// answer on unsafe asynchronous transfers and the count of active enablers.
// The clone engine's own classes implement these views; it installs its
// drive table.
#pragma once

#include <cstdint>
#include <memory>

namespace Tovra::Hal {

// Target device types of the peer link.
inline constexpr int kDeviceRemoteMaster = 3;
inline constexpr int kDeviceRemoteSlave = 4;

// Drive type of a network drive in a drive record.
inline constexpr std::uint32_t kDriveTypeNetwork = 4;

struct DriveInfo {
    std::uint32_t type = 0; // PID_DRIVEINFO_TYPE
};

// The target device interface.
class deviceCommand {
public:
    virtual ~deviceCommand() = default;

    virtual int getDeviceType() const = 0;
    // Whether the drive that holds the target was found.
    virtual bool GetDriveInfo(const char* target, DriveInfo& info) = 0;
    // Index of the local drive letter that holds the target (0 for A:), -1
    // when it is on none.
    virtual int GetLocalDriveLetterIndex(const char* /*target*/) { return -1; }
};

// One end of an operation.
class ClonePoint {
public:
    virtual ~ClonePoint() = default;

    // The drive record; its first byte is the drive number in the clone
    // engine's drive table.
    virtual const std::uint8_t* getDriveRecord() const = 0;
    // The point's target device, or null.
    virtual deviceCommand* getDevice() const = 0;
};

// The point itself when its device is the peer link's remote master or
// slave, otherwise null.
ClonePoint* IsRemote(ClonePoint* point);

// Whether the drive may have unsafe asynchronous transfers: asks the
// installed drive table; true while none is installed (an empty table).
bool driveMayHaveUnsafeAsyncTransfers(std::uint8_t driveNumber);
using UnsafeAsyncTransferQuery = bool (*)(std::uint8_t driveNumber);
// Installs the clone engine's drive table query (null: none); returns the
// previous one.
UnsafeAsyncTransferQuery setUnsafeAsyncTransferQuery(UnsafeAsyncTransferQuery query) noexcept;

// Finishes every outstanding asynchronous disk write; false when one failed.
// Installed by the clone engine's disk table (null: none); returns the
// previous one.
using OutstandingWriteCompletion = bool (*)();
OutstandingWriteCompletion setOutstandingWriteCompletion(OutstandingWriteCompletion completion) noexcept;

// While any enabler lives the disk layer writes restored sectors
// asynchronously; the last one to go first finishes the outstanding writes.
class AsyncDiskIoEnabler {
public:
    explicit AsyncDiskIoEnabler(ClonePoint* point);
    AsyncDiskIoEnabler(const AsyncDiskIoEnabler&) = delete;
    AsyncDiskIoEnabler& operator=(const AsyncDiskIoEnabler&) = delete;
    ~AsyncDiskIoEnabler();

    ClonePoint* getClonePoint() const noexcept { return point_; }

    // The process-wide count of active enablers.
    static int activeCount() noexcept;

private:
    ClonePoint* point_;
};

} // namespace Tovra::Hal
