#include "TovraImageFile/TovraImageFileCommon/Crc32.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace Tovra {

namespace {

constexpr std::uint32_t byteSwap(std::uint32_t x)
{
    return (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24);
}

constexpr std::uint32_t plainEntry(unsigned i)
{
    if (i == 0)
        return kCrc32Polynomial;
    std::uint32_t r = static_cast<std::uint32_t>(i) << 24;
    for (int bit = 0; bit < 8; ++bit)
        r = (r & 0x80000000u) != 0 ? (r << 1) ^ kCrc32Polynomial : r << 1;
    return r;
}

// Byte-swapped entries: the update runs on a byte-swapped register.
constexpr std::array<std::uint32_t, 256> makeSwappedTable()
{
    std::array<std::uint32_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i)
        table[i] = byteSwap(plainEntry(i));
    return table;
}

constexpr std::array<std::uint32_t, 256> kSwappedTable = makeSwappedTable();

// Eight bytes a step. The step tables are those of the textbook register
// (entry 0 is 0), which is linear: A[j][b] is what byte b adds after j more
// bytes. The register differs from the textbook one only where a table
// index is 0, and the eight indices of a step follow from the same bytes:
// byte m of the index word is y[m] ^ the low bytes of A[m-1-i][y[i]] for
// i < m, which Z[i][y[i]] holds in place. A step with a zero index is taken
// byte by byte.
struct StepTables {
    std::array<std::array<std::uint32_t, 256>, 8> a{};
    std::array<std::array<std::uint64_t, 256>, 8> z{};
};

constexpr StepTables makeStepTables()
{
    StepTables t;
    for (unsigned b = 0; b < 256; ++b)
        t.a[0][b] = b == 0 ? 0 : kSwappedTable[b];
    for (unsigned j = 1; j < 8; ++j)
        for (unsigned b = 0; b < 256; ++b)
            t.a[j][b] = (t.a[j - 1][b] >> 8) ^ t.a[0][t.a[j - 1][b] & 0xFFu];
    for (unsigned i = 0; i < 8; ++i)
        for (unsigned b = 0; b < 256; ++b)
            for (unsigned m = i + 1; m < 8; ++m)
                t.z[i][b] ^= static_cast<std::uint64_t>(t.a[m - 1 - i][b] & 0xFFu) << (8 * m);
    return t;
}

constexpr StepTables kSteps = makeStepTables();

std::uint32_t load32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool hasZeroByte(std::uint64_t v)
{
    return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0;
}

std::uint32_t bytewise(std::uint32_t h, const std::uint8_t* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        h = (h >> 8) ^ kSwappedTable[(h & 0xFFu) ^ p[i]];
    return h;
}

} // namespace

void initCrcTable() {}

std::uint32_t crc32TableEntry(std::uint8_t index)
{
    return byteSwap(kSwappedTable[index]);
}

std::uint32_t crc32Update(std::uint32_t start, const void* bytes, std::int32_t length)
{
    if (length <= 0)
        return start;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    auto n = static_cast<std::size_t>(length);
    std::uint32_t h = byteSwap(start);
    const auto& a = kSteps.a;
    const auto& z = kSteps.z;
    for (; n >= 8; p += 8, n -= 8) {
        const std::uint32_t lo = load32(p) ^ h;
        const std::uint32_t hi = load32(p + 4);
        const std::uint32_t y0 = lo & 0xFFu, y1 = (lo >> 8) & 0xFFu, y2 = (lo >> 16) & 0xFFu, y3 = lo >> 24;
        const std::uint32_t y4 = hi & 0xFFu, y5 = (hi >> 8) & 0xFFu, y6 = (hi >> 16) & 0xFFu, y7 = hi >> 24;
        const std::uint64_t index = (static_cast<std::uint64_t>(hi) << 32 | lo) ^ z[0][y0] ^ z[1][y1] ^ z[2][y2] ^
                                    z[3][y3] ^ z[4][y4] ^ z[5][y5] ^ z[6][y6];
        if (hasZeroByte(index))
            h = bytewise(h, p, 8);
        else
            h = a[7][y0] ^ a[6][y1] ^ a[5][y2] ^ a[4][y3] ^ a[3][y4] ^ a[2][y5] ^ a[1][y6] ^ a[0][y7];
    }
    return byteSwap(bytewise(h, p, n));
}

// What the worker shares with an accumulator, under the worker's lock.
struct Crc32Accumulator::State {
    std::uint32_t value = 0;
    std::size_t pending = 0;
};

namespace {

// The worker thread of every accumulator: runs in the order handed over, at
// most kQueuedBytes of them waiting at once (a caller ahead of it waits).
class CrcWorker {
public:
    static constexpr std::size_t kQueuedBytes = 8 * 1024 * 1024;

    static CrcWorker& instance()
    {
        // Left running at exit: nothing it holds needs ending.
        static CrcWorker* worker = new CrcWorker;
        return *worker;
    }

    // Takes the batch; gives an empty one with room.
    void handOver(const std::shared_ptr<Crc32Accumulator::State>& state, std::vector<std::uint8_t>& batch)
    {
        std::unique_lock lock(mutex_);
        if (queued_ >= kQueuedBytes) {
            ++waiting_;
            roomy_.wait(lock, [&] { return queued_ < kQueuedBytes; });
            --waiting_;
        }
        queued_ += batch.size();
        ++state->pending;
        runs_.push_back(Run{state, std::move(batch)});
        batch.clear();
        if (!spare_.empty()) {
            batch = std::move(spare_.back());
            spare_.pop_back();
            batch.clear();
        }
        if (idle_)
            work_.notify_one();
    }

    bool pending(const Crc32Accumulator::State& state)
    {
        std::lock_guard lock(mutex_);
        return state.pending != 0;
    }

    std::uint32_t wait(const Crc32Accumulator::State& state)
    {
        std::unique_lock lock(mutex_);
        if (state.pending != 0) {
            ++waiting_;
            done_.wait(lock, [&] { return state.pending == 0; });
            --waiting_;
        }
        return state.value;
    }

private:
    struct Run {
        std::shared_ptr<Crc32Accumulator::State> state;
        std::vector<std::uint8_t> bytes;
    };

    CrcWorker() { std::thread([this] { serve(); }).detach(); }

    void serve()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (runs_.empty()) {
                idle_ = true;
                work_.wait(lock, [&] { return !runs_.empty(); });
                idle_ = false;
            }
            Run run = std::move(runs_.front());
            runs_.pop_front();
            // Only the worker changes a value with runs pending.
            const std::uint32_t start = run.state->value;
            lock.unlock();
            const std::uint32_t value =
                crc32Update(start, run.bytes.data(), static_cast<std::int32_t>(run.bytes.size()));
            lock.lock();
            run.state->value = value;
            --run.state->pending;
            queued_ -= run.bytes.size();
            if (spare_.size() < 8)
                spare_.push_back(std::move(run.bytes));
            // Wake-ups only for a caller that waits.
            if (waiting_ != 0) {
                roomy_.notify_all();
                done_.notify_all();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::condition_variable roomy_;
    std::deque<Run> runs_;
    std::vector<std::vector<std::uint8_t>> spare_;
    std::size_t queued_ = 0;
    int waiting_ = 0;
    bool idle_ = false;
};

} // namespace

Crc32Accumulator::Crc32Accumulator(bool disabled, std::uint32_t start)
    : mState(std::make_shared<State>()), mDisabled(disabled)
{
    mState->value = start;
}

// The worker holds what it still needs of the state.
Crc32Accumulator::~Crc32Accumulator() = default;

void Crc32Accumulator::update(const void* bytes, std::int32_t length)
{
    if (mDisabled || length <= 0)
        return;
    CrcWorker& worker = CrcWorker::instance();
    if (mBatch.empty() && length < kHandOverBytes && !worker.pending(*mState)) {
        mState->value = crc32Update(mState->value, bytes, length);
        return;
    }
    if (mBatch.capacity() < kBatchBytes)
        mBatch.reserve(kBatchBytes + 65536);
    const auto* at = static_cast<const std::uint8_t*>(bytes);
    mBatch.insert(mBatch.end(), at, at + length);
    if (mBatch.size() >= kBatchBytes)
        worker.handOver(mState, mBatch);
}

std::uint32_t Crc32Accumulator::value() const
{
    if (mDisabled)
        return 0;
    CrcWorker& worker = CrcWorker::instance();
    if (!mBatch.empty()) {
        // Nothing ahead of it: no reason to hand it over.
        if (!worker.pending(*mState))
            mState->value = crc32Update(mState->value, mBatch.data(), static_cast<std::int32_t>(mBatch.size()));
        else
            worker.handOver(mState, mBatch);
        mBatch.clear();
    }
    return worker.wait(*mState);
}

} // namespace Tovra
