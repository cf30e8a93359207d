// The record of the boot disk's virtual boot partition ("-ZOVEREZOR-"):
// whether the start-up scan found it, and its slot of the first sector.
#pragma once

#include <array>
#include <cstdint>

namespace Tovra {

// As the peer sends it: 21 bytes, packed, little-endian.
struct VirtualPartitionRecord {
    std::uint8_t found = 0;
    std::int32_t slotIndex = 0;
    std::array<std::uint8_t, 16> mbrSlot{};

    std::uint32_t start() const;
    std::uint32_t count() const;
    void setStart(std::uint32_t start);
    std::array<std::uint8_t, 21> serialise() const;
    static VirtualPartitionRecord deserialise(const std::uint8_t* bytes);
};
VirtualPartitionRecord& virtualPartitionRecord();

} // namespace Tovra
