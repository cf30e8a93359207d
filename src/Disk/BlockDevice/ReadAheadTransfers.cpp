#include "Disk/BlockDevice/ReadAheadTransfers.h"

#include "Disk/BlockDevice/BlockDevice.h"
#include "Utilities/AsyncIo/AsyncIo.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace Tovra::Disk {

namespace {

// The buffers of transfers that ended, kept for the next ones: a copy makes
// transfers for each file, and fresh memory faults on every page it writes.
class SpareBuffers {
public:
    static constexpr std::size_t kKept = kReadAheadTransfers;

    SpareBuffers() { spare_.reserve(kKept); }

    UnfilledPageBytes take()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        UnfilledPageBytes bytes;
        if (!spare_.empty()) {
            bytes.swap(spare_.back());
            spare_.pop_back();
        }
        return bytes;
    }
    void give(UnfilledPageBytes& bytes) noexcept
    {
        if (bytes.empty())
            return;
        const std::lock_guard<std::mutex> lock(mutex_);
        if (spare_.size() < kKept) {
            spare_.emplace_back();
            spare_.back().swap(bytes);
        }
    }

private:
    std::mutex mutex_;
    std::vector<UnfilledPageBytes> spare_;
};

SpareBuffers& spareBuffers()
{
    static SpareBuffers spares;
    return spares;
}

} // namespace

std::shared_ptr<Utilities::AsyncIo> readAheadPastCache(BlockDevice& device, std::uint64_t start, std::uint64_t count,
                                                       void* buffer) noexcept
{
    try {
        if (count == 0 || start >= device.getBlockCount() || count > device.getBlockCount() - start)
            return {};
        device.flushCache(start, static_cast<std::int64_t>(count));
        return device.readAheadDevice(start, count, buffer);
    } catch (...) {
        // The plain read that follows gives the failure.
        return {};
    }
}

ReadAheadTransfers::ReadAheadTransfers(Reads reads, std::uint64_t unitBytes, std::uint64_t transferUnits)
    : reads_(std::move(reads)), unitBytes_(std::max<std::uint64_t>(unitBytes, 1)),
      transferUnits_(std::max<std::uint64_t>(transferUnits, 1))
{
}

ReadAheadTransfers::~ReadAheadTransfers()
{
    clear();
    for (Slot& slot : slots_)
        spareBuffers().give(slot.bytes);
}

void ReadAheadTransfers::add(std::uint64_t first, std::uint64_t count)
{
    if (count != 0)
        runs_.emplace_back(first, count);
}

void ReadAheadTransfers::clear() noexcept
{
    runs_.clear();
    for (Slot& slot : slots_)
        settle(slot);
    head_ = 0;
    used_ = 0;
    handed_ = false;
}

void ReadAheadTransfers::settle(Slot& slot) noexcept
{
    if (slot.io) {
        try {
            slot.io->waitForResult(nullptr);
        } catch (...) {
            try {
                slot.io->abort();
                slot.io->wait(0xFFFFFFFFu);
            } catch (...) {
            }
        }
        slot.io.reset();
    }
    slot.taken = false;
}

bool ReadAheadTransfers::take(Slot& slot, bool ahead)
{
    if (runs_.empty())
        return false;
    auto& run = runs_.front();
    slot.first = run.first;
    slot.count = std::min(transferUnits_, run.second);
    run.first += slot.count;
    run.second -= slot.count;
    if (run.second == 0)
        runs_.pop_front();
    const std::uint64_t bytes = slot.count * unitBytes_;
    if (slot.bytes.empty())
        slot.bytes = spareBuffers().take();
    if (slot.bytes.size() < bytes)
        resizeExactly(slot.bytes, static_cast<std::size_t>(bytes));
    slot.taken = true;
    slot.io.reset();
    if (ahead && reads_.later) {
        try {
            slot.io = reads_.later(slot.first, slot.count, slot.bytes.data());
        } catch (...) {
            slot.io.reset();
        }
    }
    return true;
}

void ReadAheadTransfers::finish(Slot& slot)
{
    if (slot.io) {
        std::uint64_t moved = 0;
        std::shared_ptr<Core::GenericError> error;
        try {
            error = slot.io->waitForResult(&moved);
        } catch (...) {
            settle(slot);
            throw;
        }
        slot.io.reset();
        if (!error && moved >= slot.count * unitBytes_)
            return;
    }
    try {
        reads_.now(slot.first, slot.count, slot.bytes.data());
    } catch (...) {
        slot.taken = false;
        throw;
    }
}

bool ReadAheadTransfers::next(Transfer& transfer)
{
    if (handed_) {
        slots_[head_].taken = false;
        head_ = (head_ + 1) % kReadAheadTransfers;
        --used_;
        handed_ = false;
    }
    if (used_ == 0) {
        // Nothing in flight: a transfer with more behind it is read beside
        // the next ones; a lone one is read at once.
        const bool more = runs_.size() > 1 || (!runs_.empty() && runs_.front().second > transferUnits_);
        if (!take(slots_[head_], more))
            return false;
        used_ = 1;
    }
    // The ones after it are read while the caller waits for and writes this one.
    while (used_ < kReadAheadTransfers && take(slots_[(head_ + used_) % kReadAheadTransfers], true))
        ++used_;
    Slot& ready = slots_[head_];
    try {
        finish(ready);
    } catch (...) {
        // The transfer is gone; those behind it stay in flight until clear.
        head_ = (head_ + 1) % kReadAheadTransfers;
        --used_;
        throw;
    }
    handed_ = true;
    transfer.first = ready.first;
    transfer.count = ready.count;
    transfer.data = ready.bytes.data();
    transfer.bytes = &ready.bytes;
    return true;
}

} // namespace Tovra::Disk
