// Compresses and scrambles image records on worker threads and hands them
// back in the order they were given, so the image is byte for byte the one
// that compressing on one thread writes. Records in flight are bounded
// (eight per worker: about 270 KiB of buffers each); the submitting thread waits when
// all are taken.
#pragma once

#include "tovra/src/core/format/ImageCodec/ImageCompressor.h"
#include "tovra/src/core/format/ImageCodec/ImageKey.h"
#include "tovra/src/core/format/ImageCodec/ImageRecordWriter.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Tovra {

class ParallelRecordCompressor {
public:
    // Called on the submitting thread with each ready record, in order.
    using Sink = std::function<void(const std::uint8_t* record, std::size_t length)>;

    // workers 0: one per core; 1: everything on the calling thread. Records
    // are scrambled with key.
    ParallelRecordCompressor(int level, ImageKey key, Sink sink, unsigned workers = 0);
    ParallelRecordCompressor(const ParallelRecordCompressor&) = delete;
    ParallelRecordCompressor& operator=(const ParallelRecordCompressor&) = delete;
    // Stops the workers; records not yet handed over are dropped.
    ~ParallelRecordCompressor();

    // Takes a record: its head and n data bytes (n at most 32,988). The first
    // error of a record (in order) is raised here or by finish, after every
    // record before it went to the sink; nothing after it does.
    void submit(const std::uint8_t* record, std::uint16_t n);
    // Waits for every record and hands them over.
    void finish();

    unsigned getWorkerCount() const { return mWorkerCount; }

private:
    enum class SlotState { Free, Queued, Done };
    struct Slot {
        std::unique_ptr<std::uint8_t[]> buffer;
        std::uint16_t n = 0;
        std::size_t length = 0;
        std::exception_ptr error;
        SlotState state = SlotState::Free;
    };

    void work(unsigned index);
    // Hands over the oldest record when it is done; with wait, waits for it.
    bool emitOldest(bool wait);

    int mLevel;
    ImageKey mKey;
    Sink mSink;
    unsigned mWorkerCount;
    std::unique_ptr<ImageRecordWriter> mInlineWriter;
    std::vector<Slot> mSlots;
    std::deque<std::size_t> mQueue; // slot indices, oldest first
    std::uint64_t mSubmitted = 0;
    std::uint64_t mEmitted = 0;
    bool mStopping = false;
    bool mFailed = false;
    std::mutex mMutex;
    std::condition_variable mWorkReady;
    std::condition_variable mSlotDone;
    std::vector<std::thread> mThreads;
};

} // namespace Tovra
