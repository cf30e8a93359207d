/*
 * Serves sequential reads from a ring of blocks that are filled ahead of the reader, either by a
 * worker thread or by requests queued on the inner device. Blocks are planned at the tail of the
 * ring, settled with their data or error, and let go at the head once read() has passed them.
 * mutex_ guards the ring's state, and changed_ signals each change to the side that waits. A
 * position outside the planned range discards the ring and starts it again there.
 */
#include "TovraImageFile/TovraImageFileCommon/ReadAheadImageFileDevice.h"

#include "ComplexStream/XComplexStream.h"
#include "Core/Exception.h"
#include "Utilities/AsyncIo/AsyncIo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace Tovra {

ReadAheadImageFileDevice::ReadAheadImageFileDevice(ComplexStream::ImageFileDeviceRef inner, Transfers transfers,
                                                   std::uint64_t blockBytes, std::size_t blocks)
    : inner_(std::move(inner)), transfers_(transfers),
      blockBytes_(std::max(kAlignment, (blockBytes + kAlignment - 1) / kAlignment * kAlignment))
{
    // At least two blocks, so that one can fill while the other is being copied out.
    blocks_.resize(std::max<std::size_t>(blocks, 2));
    // Blocks of whole huge pages lie on them where the system gives them:
    // a direct read pins one page a huge page, not one every 4 KiB.
    const bool huge = blockBytes_ % kHugePageBytes == 0;
    for (Block& block : blocks_) {
        // aligned_alloc() wants a size that is a multiple of the alignment, which the rounding of
        // blockBytes_ and the test for huge ensure.
        void* bytes = std::aligned_alloc(huge ? kHugePageBytes : kAlignment, blockBytes_);
        if (bytes == nullptr)
            throw std::bad_alloc();
        // Only a hint: its result is ignored, as the block works without huge pages too.
        if (huge)
            ::madvise(bytes, blockBytes_, MADV_HUGEPAGE);
        block.bytes = {static_cast<std::uint8_t*>(bytes), &std::free};
    }
    length_ = inner_->getLength();
    position_ = inner_->getPosition();
    // The first block may start before position_, and read() skips the difference. If kAlignment
    // were 4096, position 5000 would plan a block at 4096 and copy from its offset 904.
    next_ = position_ / kAlignment * kAlignment;
    nextSize_ = std::min(kFirstBlockBytes, blockBytes_);
    // Started last, because serve() uses the members set above at once.
    if (transfers_ == Transfers::Thread)
        thread_ = std::thread([this] { serve(); });
}

ReadAheadImageFileDevice::~ReadAheadImageFileDevice()
{
    stop();
}

void ReadAheadImageFileDevice::stop()
{
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        // No buffer goes while a read into it is under way.
        for (Block& block : blocks_)
            if (block.request)
                block.request->waitForResult(nullptr);
    }
    // Wakes a waiting worker; one in the middle of a read finishes that read before join()
    // returns.
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

// Gives the first free slot the next range of the file; the caller holds mutex_. Sizes double up
// to blockBytes_, so a short read after a jump fetches little, while a long run soon uses full
// blocks.
void ReadAheadImageFileDevice::planBlock(Block& block)
{
    block.start = next_;
    block.size = nextSize_;
    block.filled = 0;
    block.ready = false;
    block.error = nullptr;
    next_ += block.size;
    nextSize_ = std::min(2 * nextSize_, blockBytes_);
    ++count_;
}

void ReadAheadImageFileDevice::settle(Block& block, std::uint64_t filled, std::exception_ptr error)
{
    block.filled = filled;
    block.error = std::move(error);
    block.ready = true;
    // A short block or an error stops further planning until restartAt() clears these flags.
    ended_ = ended_ || filled < block.size;
    failed_ = failed_ || block.error != nullptr;
}

void ReadAheadImageFileDevice::serve()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || (count_ < blocks_.size() && !ended_ && !failed_); });
        if (stopping_)
            return;
        Block& block = blocks_[(head_ + count_) % blocks_.size()];
        planBlock(block);
        // restartAt() raises generation_, so a read begun before it is recognised below and its
        // result dropped.
        const std::uint64_t generation = generation_;
        reading_ = true;
        // The lock is released during the read so that read() can meanwhile copy blocks that are
        // ready.
        lock.unlock();
        std::uint64_t filled = 0;
        std::exception_ptr error;
        try {
            inner_->setPosition(block.start);
            filled = inner_->read(block.bytes.get(), block.size, false, true);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        reading_ = false;
        if (generation == generation_)
            settle(block, filled, error);
        changed_.notify_all();
    }
}

void ReadAheadImageFileDevice::queueReads()
{
    while (count_ < blocks_.size() && !ended_ && !failed_) {
        Block& block = blocks_[(head_ + count_) % blocks_.size()];
        planBlock(block);
        try {
            block.request = inner_->asyncRead(block.start, block.size, block.bytes.get());
            if (!block.request)
                ComplexStream::throwComplexStream(TOVRA_HERE, "The image file cannot be read ahead");
        } catch (...) {
            // The error stays in its block and is raised only when reading gets there, after the
            // data of the blocks before it.
            settle(block, 0, std::current_exception());
        }
    }
}

// Waits for a block's request and settles the block with the outcome. A block that is already
// settled is left alone.
void ReadAheadImageFileDevice::finish(Block& block)
{
    if (block.ready || !block.request)
        return;
    std::uint64_t filled = 0;
    const std::shared_ptr<Core::GenericError> error = block.request->waitForResult(&filled);
    block.request.reset();
    std::exception_ptr raised;
    if (error)
        raised = std::make_exception_ptr(ComplexStream::XComplexStream(TOVRA_HERE, error));
    settle(block, error ? 0 : filled, raised);
}

void ReadAheadImageFileDevice::restartAt(std::uint64_t position)
{
    std::unique_lock lock(mutex_);
    ++generation_;
    // The worker may still be using inner_ and one of the buffers, so the ring is not reset before
    // its read has ended.
    changed_.wait(lock, [&] { return !reading_; });
    for (Block& block : blocks_)
        if (block.request) {
            // A pending request still writes to its buffer, so it must end before the slot is
            // planned again.
            block.request->waitForResult(nullptr);
            block.request.reset();
        }
    head_ = 0;
    count_ = 0;
    next_ = position / kAlignment * kAlignment;
    nextSize_ = std::min(kFirstBlockBytes, blockBytes_);
    ended_ = false;
    failed_ = false;
    position_ = position;
    changed_.notify_all();
}

std::uint64_t ReadAheadImageFileDevice::read(void* buffer, std::uint64_t length, bool partial, bool endAllowed)
{
    if (closed_)
        ComplexStream::throwComplexStream(TOVRA_HERE, "The image file is closed");
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t total = 0;
    std::unique_lock lock(mutex_);
    while (total < length) {
        if (transfers_ == Transfers::Queued) {
            queueReads();
            finish(blocks_[head_]);
        } else {
            changed_.wait(lock, [&] { return count_ != 0 && blocks_[head_].ready; });
        }
        Block& block = blocks_[head_];
        if (block.error) {
            const std::exception_ptr error = block.error;
            lock.unlock();
            // The failed block stays at the head, so later reads raise the same error until
            // setPosition() causes a restart.
            std::rethrow_exception(error);
        }
        if (position_ < block.start + block.filled) {
            // No read goes into a block until it is let go.
            const std::uint64_t at = position_ - block.start;
            const std::uint64_t n = std::min(block.filled - at, length - total);
            lock.unlock();
            std::memcpy(out + total, block.bytes.get() + at, n);
            lock.lock();
            position_ += n;
            total += n;
            if (partial)
                break;
            continue;
        }
        // The short block also stays at the head, so a further read at the end gets here again
        // without waiting for new data.
        if (block.filled < block.size)
            break; // the end of the file
        head_ = (head_ + 1) % blocks_.size();
        --count_;
        // The freed slot lets the worker plan another block.
        changed_.notify_all();
    }
    lock.unlock();
    // With partial set, any bytes at all are enough; none at the end of the file still raises
    // unless endAllowed is set.
    if (total < length && !endAllowed && !(partial && total > 0))
        ComplexStream::throwComplexStream(TOVRA_HERE, "End of file reached unexpectedly", true);
    return total;
}

std::uint64_t ReadAheadImageFileDevice::write(const void*, std::uint64_t, bool, bool noThrow)
{
    if (noThrow)
        return 0;
    ComplexStream::throwComplexStream(TOVRA_HERE, "The image file is open for reading only");
}

void ReadAheadImageFileDevice::setPosition(std::uint64_t position)
{
    {
        std::lock_guard lock(mutex_);
        // Inside the blocks planned: read() lets go of those before it.
        if (count_ != 0 && !failed_ && position >= blocks_[head_].start && position < next_) {
            position_ = position;
            return;
        }
    }
    // Reached for a position before the head block or from next_ onwards, and after a failure,
    // which only a restart clears.
    restartAt(position);
}

void ReadAheadImageFileDevice::close()
{
    // Stopped first, so that no read is under way when inner_ is closed.
    stop();
    closed_ = true;
    inner_->close();
}

std::uint64_t ReadAheadImageFileDevice::closeWithDataPassBack(std::uint64_t length, ComplexStream::SharedBytes& buffer)
{
    stop();
    closed_ = true;
    return inner_->closeWithDataPassBack(length, buffer);
}

} // namespace Tovra
