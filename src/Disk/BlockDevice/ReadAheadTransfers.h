// The reads of a copy: runs of blocks handed out in transfers of a few MiB,
// the reads of the next few transfers in flight while the caller writes the
// current one.
#pragma once

#include "Disk/Cache/StandardCache.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace Tovra::Utilities {
class AsyncIo;
}

namespace Tovra::Disk {

class BlockDevice;

// The bytes of one transfer.
inline constexpr std::uint64_t kReadAheadTransferBytes = 4 * 1024 * 1024;
// The transfers held at once: the one handed out and those read ahead.
inline constexpr std::size_t kReadAheadTransfers = 4;

// A read of the device's blocks past its cache that finishes later, after
// its cached writes of them: null where the device has none (a range it
// does not hold, a device that reads only while the caller waits, a
// failure to start).
std::shared_ptr<Utilities::AsyncIo> readAheadPastCache(BlockDevice& device, std::uint64_t start, std::uint64_t count,
                                                       void* buffer) noexcept;

class ReadAheadTransfers {
public:
    // later starts a read of the caller's units that finishes later (null:
    // none); now reads them at once, raising its failure. A read started
    // with later that fails or comes back short is read again with now, so
    // that its error is the one a plain read gives.
    struct Reads {
        std::function<std::shared_ptr<Utilities::AsyncIo>(std::uint64_t first, std::uint64_t count,
                                                          std::uint8_t* buffer)>
            later;
        std::function<void(std::uint64_t first, std::uint64_t count, std::uint8_t* buffer)> now;
    };
    struct Transfer {
        std::uint64_t first = 0;
        std::uint64_t count = 0;
        // count units; valid until the next call of next or clear.
        std::uint8_t* data = nullptr;
        // The buffer that holds data, whose memory the caller may take (a
        // write behind), leaving another buffer (or none) in its place;
        // data is not used after that.
        UnfilledPageBytes* bytes = nullptr;
    };

    // Transfers of at most transferUnits units of unitBytes (at least one).
    ReadAheadTransfers(Reads reads, std::uint64_t unitBytes, std::uint64_t transferUnits);
    // Waits for the reads in flight: their buffers are in use until then.
    ~ReadAheadTransfers();
    ReadAheadTransfers(const ReadAheadTransfers&) = delete;
    ReadAheadTransfers& operator=(const ReadAheadTransfers&) = delete;

    // Queues count units from first after the runs queued before.
    void add(std::uint64_t first, std::uint64_t count);
    // The next transfer of the queued runs, read, the reads of the ones
    // after it started; false when nothing is queued. With no read in
    // flight, a transfer that is the last one queued is read at once.
    bool next(Transfer& transfer);
    // Drops the queued runs and waits for the reads in flight.
    void clear() noexcept;

    std::uint64_t transferUnits() const noexcept { return transferUnits_; }

private:
    struct Slot {
        std::uint64_t first = 0;
        std::uint64_t count = 0;
        UnfilledPageBytes bytes;
        std::shared_ptr<Utilities::AsyncIo> io;
        bool taken = false;
    };
    // The next transfer of the queue into slot; ahead starts its read where it can be.
    bool take(Slot& slot, bool ahead);
    void finish(Slot& slot);
    static void settle(Slot& slot) noexcept;

    Reads reads_;
    std::uint64_t unitBytes_;
    std::uint64_t transferUnits_;
    std::deque<std::pair<std::uint64_t, std::uint64_t>> runs_;
    // A ring: from head_, used_ slots in the order of their transfers.
    Slot slots_[kReadAheadTransfers];
    std::size_t head_ = 0;
    std::size_t used_ = 0;
    // The slot at head_ is the one handed out last.
    bool handed_ = false;
};

} // namespace Tovra::Disk
