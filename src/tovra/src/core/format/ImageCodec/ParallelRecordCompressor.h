// Compresses and scrambles image records and parts on worker threads and
// hands them back in the order they were given, so the image is byte for
// byte the one that compressing on one thread writes. Units in flight are
// bounded (eight per worker: about 270 KiB of buffers each); the submitting
// thread waits when all are taken. Small units and bytes written as they are
// take their place in the order without a worker.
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

// The cores this process may run on (its affinity), at least 1.
unsigned usableCoreCount();

class ParallelRecordCompressor {
public:
    // Called on the submitting thread with each ready unit, in order.
    using Sink = std::function<void(const std::uint8_t* unit, std::size_t length)>;

    // workers 0: one per usable core; 1: everything on the calling thread.
    // Units are scrambled with key.
    ParallelRecordCompressor(int level, ImageKey key, Sink sink, unsigned workers = 0);
    ParallelRecordCompressor(const ParallelRecordCompressor&) = delete;
    ParallelRecordCompressor& operator=(const ParallelRecordCompressor&) = delete;
    // Stops the workers; units not yet handed over are dropped.
    ~ParallelRecordCompressor();

    // Takes a record: its head and n data bytes (n at most 32,988). The first
    // error of a unit (in order) is raised here or by finish, after every
    // unit before it went to the sink; nothing after it does, and every
    // call after it raises that error again.
    void submit(const std::uint8_t* record, std::uint16_t n);
    // Takes n data bytes to go as a part (ImageRecordWriter::encodePart),
    // its block scrambled when scrambled.
    void submitPart(const std::uint8_t* data, std::uint16_t n, bool scrambled);
    // Takes bytes that go to the sink as they are: at once, without a copy,
    // when no unit is in flight.
    void submitRaw(const std::uint8_t* bytes, std::size_t n);
    // Runs mark on the submitting thread once every unit before it went to
    // the sink (at once when none is in flight).
    void submitMark(std::function<void()> mark);
    // Waits for every unit and hands them over.
    void finish();

    unsigned getWorkerCount() const { return mWorkerCount; }
    int level() const { return mLevel; }

    // With on (before the first unit), the zlib CRC-32 of every byte handed
    // to the sink is kept, each unit's taken where it was made.
    void setFingerprinted(bool on) { mFingerprinted = on; }
    std::uint32_t getHandedCrc() const { return mHandedCrc; }
    std::uint64_t getHandedBytes() const { return mHandedBytes; }

private:
    enum class SlotState { Free, Queued, Done };
    enum class Kind { Record, Part, Raw, Mark };
    struct Slot {
        std::vector<std::uint8_t> buffer;
        std::uint16_t n = 0;
        std::size_t length = 0;
        std::uint32_t crc = 0;
        Kind kind = Kind::Record;
        bool scrambled = false;
        std::function<void()> mark;
        std::exception_ptr error;
        SlotState state = SlotState::Free;
    };

    void work(unsigned index);
    void encode(ImageRecordWriter& writer, Slot& slot) const;
    // The next free slot in order, the oldest handed over to make room.
    Slot& claim();
    // Into the order: to a worker with queue, else done here.
    void enqueue(Slot& slot, bool queue);
    // Hands over the oldest unit when it is done; with wait, waits for it.
    bool emitOldest(bool wait);
    // Waits until every unit in flight up to number last is done.
    void waitUntilDone(std::uint64_t last);
    void deliver(Slot& slot);
    // To the sink from the submitting thread, into the fingerprint.
    void handOver(const std::uint8_t* bytes, std::size_t n);
    bool idle() const { return mSubmitted == mEmitted; }

    int mLevel;
    ImageKey mKey;
    Sink mSink;
    unsigned mWorkerCount;
    ImageRecordWriter mInlineWriter;
    std::vector<Slot> mSlots;
    std::deque<std::size_t> mQueue; // slot indices, oldest first
    std::uint64_t mSubmitted = 0;
    std::uint64_t mEmitted = 0;
    bool mStopping = false;
    // The first error handed over; raised again by every later call.
    std::exception_ptr mFailure;
    bool mFingerprinted = false;
    std::uint32_t mHandedCrc = 0;
    std::uint64_t mHandedBytes = 0;
    static constexpr std::size_t kNoSlot = ~std::size_t{0};
    // The slot the submitting thread waits for (kNoSlot: none), and the
    // workers waiting for a unit.
    std::size_t mAwaited = kNoSlot;
    unsigned mIdleWorkers = 0;
    std::mutex mMutex;
    std::condition_variable mWorkReady;
    std::condition_variable mSlotDone;
    std::vector<std::thread> mThreads;
};

} // namespace Tovra
