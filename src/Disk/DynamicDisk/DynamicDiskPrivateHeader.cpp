#include "Disk/DynamicDisk/DynamicDiskPrivateHeader.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"

#include <cstring>

namespace Tovra::Disk {

namespace {

bool checksumMatches(const std::uint8_t* block, std::size_t length)
{
    return byteSumChecksum(block, length, 8) == Core::loadBigEndian32(block + 8);
}

} // namespace

std::uint32_t byteSumChecksum(const std::uint8_t* block, std::size_t length, std::size_t checksumOffset)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (i < checksumOffset || i >= checksumOffset + 4) {
            sum += block[i];
        }
    }
    return sum;
}

bool isPrivateHeader(const std::uint8_t* block, std::size_t length)
{
    Core::TraceScope scope("isPrivateHeader");
    if (block == nullptr || length < kDynamicDiskHeaderSize || std::memcmp(block, "PRIVHEAD", 8) != 0
        || !checksumMatches(block, length)) {
        return false;
    }
    if (Core::loadBigEndian32(block + 0x10F) < 1) {
        return false;
    }
    for (std::size_t offset : {0x123, 0x133, 0x13B}) {
        if (static_cast<std::int64_t>(Core::loadBigEndian64(block + offset)) < 1) {
            return false;
        }
    }
    return true;
}

bool isTableOfContentsBlock(const std::uint8_t* block, std::size_t length)
{
    Core::TraceScope scope("isTableOfContentsBlock");
    return block != nullptr && length >= 70 && std::memcmp(block, "TOCBLOCK", 8) == 0 && checksumMatches(block, length);
}

const char* volumeManagerDatabaseHeaderFault(const std::uint8_t* block, std::size_t length)
{
    Core::TraceScope scope("isVolumeManagerDatabaseHeader");
    if (block == nullptr || length < kVolumeManagerDatabaseHeaderSize || std::memcmp(block, "VMDB", 4) != 0) {
        return "no volume manager database header";
    }
    const std::uint32_t slotSize = Core::loadBigEndian32(block + 0x08);
    const std::uint32_t firstOffset = Core::loadBigEndian32(block + 0x0C);
    if (Core::loadBigEndian32(block + 0x04) == 0 || slotSize == 0 || firstOffset == 0 || firstOffset > length) {
        return "volume manager database header out of range";
    }
    // No whole slot in a block: nothing could be walked.
    if (slotSize > length) {
        return "record slot size above the block size";
    }
    return nullptr;
}

bool isRecordBlock(const std::uint8_t* slot, std::size_t slotSize)
{
    return slot != nullptr && slotSize > 15 && std::memcmp(slot, "VBLK", 4) == 0;
}

DynamicDiskHeaderFields readPrivateHeader(const std::uint8_t* header)
{
    DynamicDiskHeaderFields fields;
    const char* id = reinterpret_cast<const char*>(header + 0x30);
    fields.diskId.assign(id, strnlen(id, 64));
    fields.dataStart = Core::loadBigEndian64(header + 0x11B);
    fields.dataSize = Core::loadBigEndian64(header + 0x123);
    fields.databaseStart = Core::loadBigEndian64(header + 0x12B);
    fields.databaseSize = Core::loadBigEndian64(header + 0x133);
    fields.searchCount = Core::loadBigEndian64(header + 0x13B);
    return fields;
}

} // namespace Tovra::Disk
