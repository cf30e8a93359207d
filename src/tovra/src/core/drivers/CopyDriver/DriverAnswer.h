// A copy driver's answer about one partition entry: whether it copies the
// partition, and the marks it leaves on the entry, which the caller applies.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include <cstdint>
#include <optional>

namespace Tovra {

struct DriverAnswer {
    bool takes = false;
    // gflags bits cleared, then those set.
    std::uint64_t clearFlags = 0;
    std::uint64_t setFlags = 0;
    std::optional<std::uint8_t> systemId = std::nullopt;
    std::optional<std::int64_t> sectorsUsed = std::nullopt;
    // Marks the entry bootable; a mark is never taken away.
    bool bootable = false;

    void applyTo(ImagePartitionRecord& entry) const;
};

} // namespace Tovra
