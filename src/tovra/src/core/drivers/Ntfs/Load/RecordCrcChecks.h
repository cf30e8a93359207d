// The CRCs of FILE records read from an image, compared with their CRC
// packets in record order a few records behind the one being read, so that
// the CRC threads take the data of several records at once.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/CrcComparisons.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Ntfs {

class NtfsPacketStream;

class RecordCrcChecks {
public:
    // Records whose CRC may still be in the making, and records beside them
    // whose CRCs are gathered.
    static constexpr std::size_t kMostWaiting = 8;
    static constexpr std::size_t kMostGathered = 2048;

    explicit RecordCrcChecks(NtfsPacketStream& stream) : stream_(stream) {}

    // Record n, shown as name, whose data crc gathered, against the value
    // its CRC packet holds; the oldest is compared first when too many wait.
    void add(std::int64_t n, std::string name, std::unique_ptr<Crc32Accumulator> crc, std::uint32_t stored);
    // Every waiting record compared, oldest first: a mismatch is reported
    // at its own record, as the stream reports it.
    void settle() { comparisons_.compareAll(); }
    // Where the CRCs of records too short for a batch of their own go.
    Crc32Gather& gather() { return gather_; }

private:
    NtfsPacketStream& stream_;
    Crc32Gather gather_;
    CrcComparisons comparisons_{kMostWaiting, kMostGathered};
};

} // namespace Tovra::Ntfs
