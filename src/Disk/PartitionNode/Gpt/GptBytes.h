// Fields of the GPT sectors: little-endian integers and GUIDs, and the CRC.
#pragma once

#include "Disk/PartitionNode/LittleEndian.h"
#include "Utilities/Properties/Uuid.h"

#include <cstdint>
#include <cstring>

namespace Tovra::Disk::GptBytes {

using LittleEndian::readU32;
using LittleEndian::readU64;
using LittleEndian::writeU32;
using LittleEndian::writeU64;

// GUIDs on disk: first three fields little-endian.
inline Utilities::UUID readGuid(const std::uint8_t* p)
{
    Utilities::UUID stored;
    std::memcpy(&stored, p, sizeof stored);
    return Utilities::uuidFromLittleEndian(stored);
}

inline void writeGuid(std::uint8_t* p, const Utilities::UUID& uuid)
{
    const Utilities::UUID stored = Utilities::uuidToLittleEndian(uuid);
    std::memcpy(p, &stored, sizeof stored);
}

// CRC-32 of IEEE 802.3, as zlib computes it from 0.
std::uint32_t crc32(const std::uint8_t* data, std::uint64_t length);

} // namespace Tovra::Disk::GptBytes
