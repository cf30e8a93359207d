// A partition table as a drive's back-end takes it: its style and identity,
// and one extent per slot in the drive's sectors.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::Disk {

struct PlainPartitionEntry {
    // A blank slot (an unused GPT entry before the last used one) is all zero.
    bool blank = false;
    std::uint64_t firstSector = 0;
    std::uint64_t sectorCount = 0;
    std::uint32_t number = 0;
    // MBR slots
    std::uint8_t type = 0;
    bool bootable = false;
    std::uint32_t hiddenSectors = 0;
    // GPT slots, the identifiers as stored on the disk
    std::array<std::uint8_t, 16> typeId{};
    std::array<std::uint8_t, 16> partitionId{};
    std::uint64_t attributes = 0;
    std::u16string name;
};

struct PlainDiskLayout {
    // None: no table the back-end can take.
    enum class Style { None, Mbr, Gpt };
    Style style = Style::None;
    std::uint32_t signature = 0;
    std::array<std::uint8_t, 16> diskId{};
    std::uint64_t firstUsableSector = 0;
    std::uint64_t usableSectors = 0;
    std::uint32_t maxPartitionCount = 0;
    std::vector<PlainPartitionEntry> entries;
};

} // namespace Tovra::Disk
