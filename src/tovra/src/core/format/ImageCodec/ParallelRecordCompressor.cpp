/*
 * Encodes records and parts on worker threads while handing the results to the sink in the order
 * they were submitted. Units pass through a ring of slots: claim finds a free one, enqueue queues
 * it or encodes it on the spot, a worker marks it done, and emitOldest delivers from the front
 * only. The submit calls, finish, the sink and the marks run on the calling thread, and mSubmitted
 * and mEmitted change without the lock, so one thread at a time must drive an object. Call finish
 * at the end: the destructor drops what has not been delivered.
 */
#include "tovra/src/core/format/ImageCodec/ParallelRecordCompressor.h"

#include "Core/Assert.h"
#include "Core/Trace.h"
#include "tovra/src/core/format/ImageCodec/StreamCrc32.h"

#include <algorithm>
#include <cstring>

#include <sched.h>
#include <zlib.h>

namespace Tovra {

namespace {
constexpr const char kClassName[] = "ParallelRecordCompressor";
constexpr unsigned kSlotsPerWorker = 8;
// Parts up to this size cost less to compress than to hand to a worker.
constexpr std::uint16_t kInlinePartMax = 1024;
} // namespace

// Counts the cores the calling thread may run on, not those of the machine; hardware_concurrency
// may give 0, so the fallback is at least 1.
unsigned usableCoreCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

ParallelRecordCompressor::ParallelRecordCompressor(int level, ImageKey key, Sink sink, unsigned workers)
    : mLevel(level),
      mKey(key),
      mSink(std::move(sink)),
      mWorkerCount(workers != 0 ? workers : usableCoreCount()),
      mInlineWriter(key, level)
{
    Core::TraceScope scope(kClassName, "ParallelRecordCompressor");
    // One worker means no threads at all: units are encoded in the calling thread, with one slot.
    if (mWorkerCount == 1) {
        mSlots.resize(1);
        return;
    }
    // Sized before any thread starts, as workers hold references into it; four workers get 32
    // slots.
    mSlots.resize(static_cast<std::size_t>(mWorkerCount) * kSlotsPerWorker);
    mThreads.reserve(mWorkerCount);
    for (unsigned i = 0; i < mWorkerCount; ++i)
        mThreads.emplace_back([this, i] { work(i); });
}

ParallelRecordCompressor::~ParallelRecordCompressor()
{
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
    }
    mWorkReady.notify_all();
    for (std::thread& thread : mThreads)
        thread.join();
}

void ParallelRecordCompressor::encode(ImageRecordWriter& writer, Slot& slot) const
{
    switch (slot.kind) {
    case Kind::Record:
        slot.length = writer.encodeRecord(slot.buffer.data(), slot.n);
        break;
    case Kind::Part: {
        std::uint16_t length = slot.n;
        const std::uint8_t* part = writer.encodePart(slot.buffer.data(), length, slot.scrambled);
        // The part lies in the writer's own buffer, which its next part reuses, so it is copied
        // back into the slot.
        std::memcpy(slot.buffer.data(), part, length);
        slot.length = length;
        break;
    }
    case Kind::Raw:
    case Kind::Mark:
        break;
    }
    // Each unit's CRC starts from 0, so workers need not know the bytes before it; deliver joins
    // them in order.
    if (mFingerprinted && slot.kind != Kind::Mark)
        slot.crc = streamCrc32(0, slot.buffer.data(), slot.length);
}

void ParallelRecordCompressor::work(unsigned /*index*/)
{
    // Each worker has its own writer: the streams keep their level.
    ImageRecordWriter writer(mKey, mLevel);
    std::size_t index = kNoSlot;
    for (;;) {
        {
            // The unit done and the next taken under one lock; the
            // submitting thread is woken only for the unit it waits for.
            std::unique_lock<std::mutex> lock(mMutex);
            if (index != kNoSlot) {
                mSlots[index].state = SlotState::Done;
                if (mAwaited == index)
                    mSlotDone.notify_one();
            }
            ++mIdleWorkers;
            mWorkReady.wait(lock, [this] { return mStopping || !mQueue.empty(); });
            --mIdleWorkers;
            if (mStopping)
                return;
            index = mQueue.front();
            mQueue.pop_front();
        }
        Slot& slot = mSlots[index];
        try {
            encode(writer, slot);
        } catch (...) {
            // Kept in the slot rather than thrown on the worker, where it would end the process:
            // it is raised when the unit's turn comes.
            slot.error = std::current_exception();
        }
    }
}

void ParallelRecordCompressor::deliver(Slot& slot)
{
    if (slot.error) {
        mFailure = slot.error;
        std::rethrow_exception(slot.error);
    }
    try {
        if (slot.kind == Kind::Mark) {
            const std::function<void()> mark = std::move(slot.mark);
            slot.mark = nullptr;
            mark();
        } else {
            mSink(slot.buffer.data(), slot.length);
            if (mFingerprinted) {
                // Joins two CRCs without rereading the bytes: the CRC so far, the unit's own and
                // the unit's length give the CRC of the whole.
                mHandedCrc = static_cast<std::uint32_t>(
                    ::crc32_combine(mHandedCrc, slot.crc, static_cast<z_off_t>(slot.length)));
                mHandedBytes += slot.length;
            }
        }
    } catch (...) {
        mFailure = std::current_exception();
        throw;
    }
}

void ParallelRecordCompressor::waitUntilDone(std::uint64_t last)
{
    std::unique_lock<std::mutex> lock(mMutex);
    for (std::uint64_t unit = mEmitted; unit <= last; ++unit) {
        const auto index = static_cast<std::size_t>(unit % mSlots.size());
        const Slot& slot = mSlots[index];
        if (slot.state == SlotState::Done)
            continue;
        mAwaited = index;
        // The wait releases the lock, and a worker marks a slot done and reads mAwaited under it,
        // so a wake-up cannot be missed.
        mSlotDone.wait(lock, [&] { return slot.state == SlotState::Done; });
        mAwaited = kNoSlot;
    }
}

bool ParallelRecordCompressor::emitOldest(bool wait)
{
    if (idle())
        return false;
    Slot& slot = mSlots[mEmitted % mSlots.size()];
    if (wait) {
        waitUntilDone(mEmitted);
    } else {
        // An unfinished oldest unit holds back finished ones behind it, which keeps the order.
        const std::lock_guard<std::mutex> lock(mMutex);
        if (slot.state != SlotState::Done)
            return false;
    }
    deliver(slot);
    // No worker touches a done slot: it is queued again under the lock.
    slot.state = SlotState::Free;
    ++mEmitted;
    return true;
}

ParallelRecordCompressor::Slot& ParallelRecordCompressor::claim()
{
    // After a failure nothing more goes out: each call raises it again.
    if (mFailure)
        std::rethrow_exception(mFailure);
    // Room: the slot of the unit one ring ahead must have been handed over.
    // A full ring waits for its older half at once, so the workers wake
    // this thread once for several units.
    while (mSubmitted - mEmitted == mSlots.size()) {
        // With 32 slots this waits for the 16 oldest units; with one slot, for that one.
        waitUntilDone(mEmitted + std::max<std::size_t>(mSlots.size() / 2, 1) - 1);
        while (emitOldest(false)) {
        }
    }
    Slot& slot = mSlots[mSubmitted % mSlots.size()];
    slot.error = nullptr;
    slot.length = 0;
    slot.n = 0;
    return slot;
}

void ParallelRecordCompressor::enqueue(Slot& slot, bool queue)
{
    const auto index = static_cast<std::size_t>(mSubmitted % mSlots.size());
    if (!queue || mThreads.empty()) {
        try {
            encode(mInlineWriter, slot);
        } catch (...) {
            // An error here is stored too, so that earlier units go out before it is raised.
            slot.error = std::current_exception();
        }
        const std::lock_guard<std::mutex> lock(mMutex);
        slot.state = SlotState::Done;
    } else {
        bool wake = false;
        {
            const std::lock_guard<std::mutex> lock(mMutex);
            slot.state = SlotState::Queued;
            mQueue.push_back(index);
            // A worker still awake takes it when it asks for the next.
            wake = mIdleWorkers != 0;
        }
        if (wake)
            mWorkReady.notify_one();
    }
    ++mSubmitted;
    // A submission also delivers whatever is ready at the front, so the sink may run, and throw,
    // inside a submit call.
    while (emitOldest(false)) {
    }
}

void ParallelRecordCompressor::submit(const std::uint8_t* record, std::uint16_t n)
{
    Core::TraceScope scope(kClassName, "submit");
    TOVRA_ASSERT(n <= kRecordDataRoom);
    Slot& slot = claim();
    // The full record room, not only n, because encoding works in place. Buffers stay with their
    // slots and are reused.
    if (slot.buffer.size() < kRecordBufferSize)
        slot.buffer.resize(kRecordBufferSize);
    std::memcpy(slot.buffer.data(), record, kRecordHeadLength + n);
    slot.kind = Kind::Record;
    slot.n = n;
    enqueue(slot, true);
}

void ParallelRecordCompressor::submitPart(const std::uint8_t* data, std::uint16_t n, bool scrambled)
{
    Slot& slot = claim();
    // Room for the encoded part as well as the source: encode copies the result back here.
    const std::size_t room = std::max<std::size_t>(n, COPY_BUFFER_SIZE);
    if (slot.buffer.size() < room)
        slot.buffer.resize(room);
    // An empty part may come without bytes.
    if (n != 0)
        std::memcpy(slot.buffer.data(), data, n);
    slot.kind = Kind::Part;
    slot.n = n;
    slot.scrambled = scrambled;
    // A part of 1024 bytes is encoded at once, one of 1025 goes to a worker.
    enqueue(slot, n > kInlinePartMax);
}

void ParallelRecordCompressor::handOver(const std::uint8_t* bytes, std::size_t n)
{
    try {
        mSink(bytes, n);
    } catch (...) {
        mFailure = std::current_exception();
        throw;
    }
    if (mFingerprinted) {
        mHandedCrc = streamCrc32(mHandedCrc, bytes, n);
        mHandedBytes += n;
    }
}

void ParallelRecordCompressor::submitRaw(const std::uint8_t* bytes, std::size_t n)
{
    if (mFailure)
        std::rethrow_exception(mFailure);
    // Nothing before it in flight: straight to the sink, never copied.
    if (idle()) {
        handOver(bytes, n);
        return;
    }
    Slot& slot = claim();
    if (slot.buffer.size() < n)
        slot.buffer.resize(n);
    if (n != 0)
        std::memcpy(slot.buffer.data(), bytes, n);
    slot.kind = Kind::Raw;
    // Set after claim, which zeroes it; encode leaves a raw unit's bytes and length as they are.
    slot.length = n;
    enqueue(slot, false);
}

// The mark runs after everything submitted before it has reached the sink and before anything
// submitted later; with nothing in flight it runs at once.
void ParallelRecordCompressor::submitMark(std::function<void()> mark)
{
    if (mFailure)
        std::rethrow_exception(mFailure);
    if (idle()) {
        try {
            mark();
        } catch (...) {
            mFailure = std::current_exception();
            throw;
        }
        return;
    }
    Slot& slot = claim();
    slot.kind = Kind::Mark;
    slot.mark = std::move(mark);
    enqueue(slot, false);
}

void ParallelRecordCompressor::finish()
{
    Core::TraceScope scope(kClassName, "finish");
    if (mFailure)
        std::rethrow_exception(mFailure);
    // Waits for the oldest unit in turn until none is left; the object can take units again
    // afterwards.
    while (emitOldest(true)) {
    }
}

} // namespace Tovra
