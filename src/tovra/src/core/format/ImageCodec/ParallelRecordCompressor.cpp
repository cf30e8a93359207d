#include "tovra/src/core/format/ImageCodec/ParallelRecordCompressor.h"

#include "Core/Assert.h"
#include "Core/Trace.h"

#include <algorithm>
#include <cstring>

namespace Tovra {

namespace {
constexpr const char kClassName[] = "ParallelRecordCompressor";
constexpr unsigned kSlotsPerWorker = 8;
} // namespace

ParallelRecordCompressor::ParallelRecordCompressor(int level, ImageKey key, Sink sink, unsigned workers)
    : mLevel(level),
      mKey(key),
      mSink(std::move(sink)),
      mWorkerCount(workers != 0 ? workers : std::max(1u, std::thread::hardware_concurrency()))
{
    Core::TraceScope scope(kClassName, "ParallelRecordCompressor");
    if (mWorkerCount == 1) {
        mInlineWriter = std::make_unique<ImageRecordWriter>(mKey, mLevel);
        mSlots.resize(1);
        mSlots[0].buffer = std::make_unique<std::uint8_t[]>(kRecordBufferSize);
        return;
    }
    mSlots.resize(static_cast<std::size_t>(mWorkerCount) * kSlotsPerWorker);
    for (Slot& slot : mSlots)
        slot.buffer = std::make_unique<std::uint8_t[]>(kRecordBufferSize);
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

void ParallelRecordCompressor::work(unsigned /*index*/)
{
    // Each worker has its own writer: the streams keep their level.
    ImageRecordWriter writer(mKey, mLevel);
    for (;;) {
        std::size_t index = 0;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mWorkReady.wait(lock, [this] { return mStopping || !mQueue.empty(); });
            if (mStopping)
                return;
            index = mQueue.front();
            mQueue.pop_front();
        }
        Slot& slot = mSlots[index];
        try {
            slot.length = writer.encodeRecord(slot.buffer.get(), slot.n);
        } catch (...) {
            slot.error = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock(mMutex);
            slot.state = SlotState::Done;
        }
        mSlotDone.notify_all();
    }
}

bool ParallelRecordCompressor::emitOldest(bool wait)
{
    if (mEmitted == mSubmitted)
        return false;
    Slot& slot = mSlots[mEmitted % mSlots.size()];
    {
        std::unique_lock<std::mutex> lock(mMutex);
        if (wait)
            mSlotDone.wait(lock, [&] { return slot.state == SlotState::Done; });
        else if (slot.state != SlotState::Done)
            return false;
    }
    if (slot.error) {
        mFailed = true;
        std::rethrow_exception(slot.error);
    }
    mSink(slot.buffer.get(), slot.length);
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        slot.state = SlotState::Free;
    }
    ++mEmitted;
    return true;
}

void ParallelRecordCompressor::submit(const std::uint8_t* record, std::uint16_t n)
{
    Core::TraceScope scope(kClassName, "submit");
    TOVRA_ASSERT(!mFailed && n <= kRecordDataRoom);
    if (mInlineWriter) {
        Slot& slot = mSlots[0];
        std::memcpy(slot.buffer.get(), record, kRecordHeadSize + n);
        const std::size_t length = mInlineWriter->encodeRecord(slot.buffer.get(), n);
        mSink(slot.buffer.get(), length);
        return;
    }
    // Room: the slot of the record one ring ahead must have been handed over.
    while (mSubmitted - mEmitted == mSlots.size())
        emitOldest(true);
    Slot& slot = mSlots[mSubmitted % mSlots.size()];
    std::memcpy(slot.buffer.get(), record, kRecordHeadSize + n);
    slot.n = n;
    slot.error = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        slot.state = SlotState::Queued;
        mQueue.push_back(static_cast<std::size_t>(mSubmitted % mSlots.size()));
    }
    ++mSubmitted;
    mWorkReady.notify_one();
    while (emitOldest(false)) {
    }
}

void ParallelRecordCompressor::finish()
{
    Core::TraceScope scope(kClassName, "finish");
    if (mFailed)
        return;
    while (emitOldest(true)) {
    }
}

} // namespace Tovra
