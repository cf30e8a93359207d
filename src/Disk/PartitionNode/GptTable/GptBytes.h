// The GUID fields of the GPT sectors.
#pragma once

#include "Utilities/Properties/Uuid.h"

#include <cstdint>
#include <cstring>

namespace Tovra::Disk::GptBytes {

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

} // namespace Tovra::Disk::GptBytes
