// The CRC comparisons of files, runs or records left in flight: while the
// pool still takes the CRC of one, the next is read; they are compared in the
// order they were added, and the first that differs raises its own error.
// The oldest is compared once too many are in flight.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/Crc32.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace Tovra {

class CrcComparisons {
public:
    // Raises the error of a stored CRC that differs from the data's.
    using Mismatch = std::function<void(std::uint32_t stored, std::uint32_t computed)>;
    static constexpr std::size_t kMostPending = 32;

    // At most mostPending in flight (0: each compared as it is added), and
    // mostGathered more whose accumulators are gathered (their bytes wait in
    // the gather's batches, not in the accumulators).
    explicit CrcComparisons(std::size_t mostPending = kMostPending, std::size_t mostGathered = 0);
    CrcComparisons(const CrcComparisons&) = delete;
    CrcComparisons& operator=(const CrcComparisons&) = delete;
    ~CrcComparisons();

    // The accumulator's value to be compared with stored; the oldest are
    // compared while more than the most are in flight.
    void add(std::unique_ptr<Crc32Accumulator> crc, std::uint32_t stored, Mismatch mismatch);
    // The oldest compared; false when none is in flight, or once a
    // comparison has raised (a mismatch, or what it released failing):
    // those behind it are never compared.
    bool compareOldest();
    // Every one compared, oldest first.
    void compareAll();
    // Comparisons ever added, and those of them that passed (in order).
    std::uint64_t added() const noexcept { return added_; }
    std::uint64_t passed() const noexcept { return passed_; }
    bool inFlight() const noexcept { return passed_ != added_; }
    // Called after each passing comparison with the count passed.
    std::function<void(std::uint64_t passed)> onPassed;

private:
    struct Pending {
        std::unique_ptr<Crc32Accumulator> crc;
        std::uint32_t stored = 0;
        Mismatch mismatch;
    };

    std::deque<Pending> pending_;
    std::size_t mostPending_;
    std::size_t mostGathered_;
    // Those in flight whose accumulators are not gathered.
    std::size_t ungathered_ = 0;
    std::uint64_t added_ = 0;
    std::uint64_t passed_ = 0;
    bool stopped_ = false;
};

} // namespace Tovra
