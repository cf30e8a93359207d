// Sector I/O of a mounted FAT volume through its block device: writes are
// refused on a read-only mount, batches run as one sweep of the head.
#pragma once

#include "Disk/BlockDevice/BlockDevice.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Tovra::Filesystem {

// One transfer: sectors (or clusters before the cluster server converts
// them). For a read flagA bypasses the cache; for a write flagA and flagB
// are the device write's first two flags.
struct FatIoRequest {
    std::uint64_t start = 0;
    std::uint64_t count = 0;
    void* buffer = nullptr;
    bool flagA = false;
    bool flagB = false;
};

// Told of every request before it runs.
class FatBlockAccessObserver {
public:
    virtual ~FatBlockAccessObserver() = default;
    virtual void accessed(std::uint64_t start, std::uint64_t count) = 0;
};

class FatBlockServer {
public:
    FatBlockServer(const std::uint8_t* readOnly, std::shared_ptr<Disk::BlockDevice> device, std::uint64_t sectorCount);
    ~FatBlockServer();

    // A range outside the volume is status 40; a transfer the device fails
    // is status 43 with the device's error as detail.
    void read(std::uint64_t start, std::uint64_t count, void* buffer, bool bypassCache);
    void readMultiple(std::size_t count, FatIoRequest* requests);
    void write(std::uint64_t start, std::uint64_t count, const void* buffer, bool flagA, bool flagB);
    void writeMultiple(std::size_t count, FatIoRequest* requests);
    void setObserver(FatBlockAccessObserver* observer) { observer_ = observer; }
    void setThirdWriteFlag(bool on) { thirdWriteFlag_ = on; }

    std::uint64_t getBytesPerSector() const { return bytesPerSector_; }
    std::uint64_t getSectorCount() const { return sectorCount_; }
    std::uint64_t getPreferredTransfer() const { return preferredTransfer_; }
    std::uint64_t getLastPosition() const { return lastPosition_; }
    const std::shared_ptr<Disk::BlockDevice>& getDevice() const { return device_; }
    // Some write reached the device since the mount or the last clearWritten.
    bool hasWritten() const { return written_; }
    void clearWritten() { written_ = false; }

    // Orders a batch as one sweep from the last position: requests at or past
    // it ascending, then the ones before it ascending.
    static void sortForSweep(std::size_t count, FatIoRequest* requests, std::uint64_t lastPosition);

private:
    void checkRange(std::uint64_t start, std::uint64_t count) const;
    void transfer(const FatIoRequest& request, bool writing);

    const std::uint8_t* readOnly_;
    std::shared_ptr<Disk::BlockDevice> device_;
    std::uint64_t sectorCount_;
    std::uint64_t bytesPerSector_;
    std::uint64_t preferredTransfer_;
    bool thirdWriteFlag_ = false;
    std::uint64_t lastPosition_ = 0;
    bool written_ = false;
    FatBlockAccessObserver* observer_ = nullptr;
};

} // namespace Tovra::Filesystem
