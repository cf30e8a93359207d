// The image CRC-32: most-significant bit first, polynomial 0x04C11DB7, a
// caller-given start and no complement. Entry 0 of its table holds
// 0x04C11DB7, not 0, so a zero index byte gives a value of its own; images
// store values computed exactly this way. Not zlib's CRC-32.
#pragma once

#include <cstdint>
#include <cstddef>
#include <memory>
#include <vector>

namespace Tovra {

inline constexpr std::uint32_t kCrc32Polynomial = 0x04C11DB7u;

// Nothing to build: the table is constant. Kept for the callers' first use.
void initCrcTable();

// The CRC of length bytes continuing from the register value start; a
// length of 0 or less gives start.
std::uint32_t crc32Update(std::uint32_t start, const void* bytes, std::int32_t length);

// Entry i of the table (entry 0 = entry 1).
std::uint32_t crc32TableEntry(std::uint8_t index);

// A run of bytes and the register value it goes on from.
struct Crc32Run {
    std::uint32_t value = 0;
    const void* bytes = nullptr;
    std::size_t length = 0;
};

// Runs taken at once on the carry-less forms.
inline constexpr std::size_t kRunLanes = 4;

// Each run's CRC, as crc32Update gives it, into its value (bytes and
// length are used up). The runs must be of different streams: up to
// kRunLanes are taken side by side, which on one core is faster than one
// after another, as each block of a run waits on the one before it.
void crc32UpdateRuns(Crc32Run* runs, std::size_t count);

class Crc32Gather;

// The batches of every accumulator handed to the workers that no thread
// has started.
std::size_t crc32BatchesWaiting();

// A running CRC; a disabled one stays 0. Long runs are taken on worker
// threads while the caller goes on: update() gathers a copy of the bytes
// and hands over each batch of kBatchBytes, value() takes what is left
// and every batch handed over that no thread has started, and waits for
// one that has. Batches of one accumulator are taken in order; those of
// others at once. An accumulator dropped (a walk ended by an error) takes
// its batches no thread has started with it, as does a gather once it and
// its accumulators are gone.
class Crc32Accumulator {
public:
    // A run shorter than this is taken at once when nothing is gathered or pending.
    static constexpr std::int32_t kHandOverBytes = 4096;
    static constexpr std::size_t kBatchBytes = 256 * 1024;

    // From the register value start (0 by default).
    explicit Crc32Accumulator(bool disabled, std::uint32_t start = 0);
    // Its bytes go into the gather's shared batches; it and the gather are
    // used on the same thread.
    Crc32Accumulator(bool disabled, std::uint32_t start, Crc32Gather& gather);
    Crc32Accumulator(const Crc32Accumulator&) = delete;
    Crc32Accumulator& operator=(const Crc32Accumulator&) = delete;
    ~Crc32Accumulator();
    void update(const void* bytes, std::int32_t length);
    std::uint32_t value() const;
    // Made with a gather.
    bool gathered() const noexcept { return mGather != nullptr; }

    struct State;
    struct Shared;

private:
    std::shared_ptr<State> mState;
    // Gathered, not handed over yet.
    mutable std::vector<std::uint8_t> mBatch;
    // Where its bytes go when made with a gather, and the number of the
    // gather's batch that holds its last bytes (0: none yet).
    std::shared_ptr<Shared> mGather;
    std::uint64_t mLastBatch = 0;
    bool mDisabled;
};

// The runs of many accumulators, each too short to be worth a batch of its
// own, gathered into shared batches of about kBatchBytes that a worker
// takes in order, each run into its own accumulator's value; an
// accumulator's value() hands over the batch it waits for when that is
// still being gathered. Accumulators of one gather take their bytes one
// after another, not at once: long runs belong in accumulators of their own.
class Crc32Gather {
public:
    Crc32Gather();
    Crc32Gather(const Crc32Gather&) = delete;
    Crc32Gather& operator=(const Crc32Gather&) = delete;
    ~Crc32Gather();

private:
    friend class Crc32Accumulator;
    std::shared_ptr<Crc32Accumulator::Shared> mShared;
};

} // namespace Tovra
