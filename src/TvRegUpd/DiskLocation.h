// Where a partition lies in the terms Windows uses to find it: GPT disk and
// partition GUIDs, or an MBR disk signature and byte offset.
#pragma once

#include "Utilities/Properties/PropertySet.h"
#include "Utilities/Properties/Uuid.h"

#include <cstdint>

namespace Tovra::TvRegUpd {

struct DiskLocation {
    static constexpr std::int32_t kGpt = 0;
    static constexpr std::int32_t kMbr = 1;

    std::int32_t style = kGpt;
    Utilities::UUID diskGuid{};
    Utilities::UUID partitionGuid{};
    std::uint64_t diskSignature = 0;
    std::uint64_t byteOffset = 0;

    // GPT when the disk set carries a GPT GUID (with the partition's GUID when
    // its set carries one), else MBR with the disk's NT signature and the offset.
    static DiskLocation fromProperties(const Utilities::PropertySet& diskProps, std::uint64_t byteOffset,
                                       const Utilities::PropertySet* partitionProps);

    // The partition the boot manager was started from.
    bool isZero() const noexcept;
    bool operator==(const DiskLocation& other) const noexcept;
};

} // namespace Tovra::TvRegUpd
