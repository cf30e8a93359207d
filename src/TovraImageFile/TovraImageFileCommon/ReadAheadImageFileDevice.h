// An image file read from start to end in large blocks ahead of the
// caller, at offsets and into buffers aligned for direct transfers: all of
// them at once as the inner device's asynchronous reads (Transfers::Queued),
// or one after another by a thread of its own (Transfers::Thread), while the
// caller takes the bytes of the first. Reads only. A move inside the blocks
// planned keeps them; one elsewhere, or after a failed read, starts again
// there with a small block, each next one twice as large up to the full size.
#pragma once

#include "ComplexStream/ImageFileDevice.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Tovra {

class ReadAheadImageFileDevice : public ComplexStream::ImageFileDevice {
public:
    enum class Transfers { Queued, Thread };

    static constexpr std::uint64_t kBlockBytes = 4 * 1024 * 1024;
    static constexpr std::size_t kBlocks = 4;
    // Offsets and buffers are multiples of this.
    static constexpr std::uint64_t kAlignment = 4096;
    // The first block after a move.
    static constexpr std::uint64_t kFirstBlockBytes = 64 * 1024;
    // Blocks of a multiple of this are asked to lie on huge pages.
    static constexpr std::uint64_t kHugePageBytes = 2 * 1024 * 1024;

    // From the inner device's position. Queued: the inner device's reads
    // are its asynchronous ones at offsets, whose handle may move no file
    // pointer; Thread: the inner device is used by the reading thread alone
    // from now on.
    ReadAheadImageFileDevice(ComplexStream::ImageFileDeviceRef inner, Transfers transfers,
                             std::uint64_t blockBytes = kBlockBytes, std::size_t blocks = kBlocks);
    ~ReadAheadImageFileDevice() override;
    ReadAheadImageFileDevice(const ReadAheadImageFileDevice&) = delete;
    ReadAheadImageFileDevice& operator=(const ReadAheadImageFileDevice&) = delete;

    // A failed block read raises its own error once the caller reaches it.
    std::uint64_t read(void* buffer, std::uint64_t length, bool partial, bool endAllowed) override;
    // Raises: the device reads only.
    std::uint64_t write(const void* buffer, std::uint64_t length, bool partial, bool noThrow) override;
    void setPosition(std::uint64_t position) override;
    std::uint64_t getPosition() override { return position_; }
    // The length when the device was made.
    std::uint64_t getLength() override { return length_; }
    void close() override;
    std::uint64_t closeWithDataPassBack(std::uint64_t length, ComplexStream::SharedBytes& buffer) override;

private:
    struct Block {
        std::unique_ptr<std::uint8_t, void (*)(void*)> bytes{nullptr, nullptr};
        std::uint64_t start = 0;
        std::uint64_t size = 0;
        std::uint64_t filled = 0;
        bool ready = false;
        std::exception_ptr error;
        // Queued: the read under way.
        std::shared_ptr<Utilities::AsyncIo> request;
    };

    void serve();
    // Queued: a read started for each free block.
    void queueReads();
    // Queued: the block's read waited for.
    void finish(Block& block);
    // Sets the block's place and size, the next block's after it.
    void planBlock(Block& block);
    // Thread and Queued: the block's result taken.
    void settle(Block& block, std::uint64_t filled, std::exception_ptr error);
    // The blocks from the one holding position on, no read under way
    // meanwhile.
    void restartAt(std::uint64_t position);
    // Every read under way finished; the thread ended.
    void stop();

    ComplexStream::ImageFileDeviceRef inner_;
    Transfers transfers_;
    std::uint64_t blockBytes_;
    std::uint64_t length_ = 0;
    std::uint64_t position_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    // A ring: blocks_[head_] holds the first bytes still wanted, the next
    // ones follow it; count_ of them are planned, the rest free.
    std::vector<Block> blocks_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    // Where the next planned block starts, and its size.
    std::uint64_t next_ = 0;
    std::uint64_t nextSize_ = 0;
    // Thread: bumped by each restart, so that a block read before it is dropped.
    std::uint64_t generation_ = 0;
    bool reading_ = false;
    // No block is planned past a short one or a failed one.
    bool ended_ = false;
    bool failed_ = false;
    bool stopping_ = false;
    bool closed_ = false;
    std::thread thread_;
};

} // namespace Tovra
