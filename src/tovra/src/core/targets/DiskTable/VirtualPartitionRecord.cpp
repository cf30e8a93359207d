#include "tovra/src/core/targets/DiskTable/VirtualPartitionRecord.h"

#include "Core/ByteOrder.h"

#include <cstring>

namespace Tovra {

std::uint32_t VirtualPartitionRecord::start() const
{
    return Core::loadLittleEndian32(mbrSlot.data() + 8);
}

std::uint32_t VirtualPartitionRecord::count() const
{
    return Core::loadLittleEndian32(mbrSlot.data() + 12);
}

void VirtualPartitionRecord::setStart(std::uint32_t start)
{
    Core::storeLittleEndian32(mbrSlot.data() + 8, start);
}

std::array<std::uint8_t, 21> VirtualPartitionRecord::serialise() const
{
    std::array<std::uint8_t, 21> bytes{};
    bytes[0] = found;
    Core::storeLittleEndian32(bytes.data() + 1, static_cast<std::uint32_t>(slotIndex));
    std::memcpy(bytes.data() + 5, mbrSlot.data(), 16);
    return bytes;
}

VirtualPartitionRecord VirtualPartitionRecord::deserialise(const std::uint8_t* bytes)
{
    VirtualPartitionRecord record;
    record.found = bytes[0];
    record.slotIndex = static_cast<std::int32_t>(Core::loadLittleEndian32(bytes + 1));
    std::memcpy(record.mbrSlot.data(), bytes + 5, 16);
    return record;
}

VirtualPartitionRecord& virtualPartitionRecord()
{
    static VirtualPartitionRecord record;
    return record;
}

} // namespace Tovra
