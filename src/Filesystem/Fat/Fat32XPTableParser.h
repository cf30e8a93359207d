// FAT32 entries read and written as whole 32-bit cells: the parser a FAT32
// mount reads entry 1 with, and keeps for a volume in the XP layout.
#pragma once

#include "Core/ByteOrder.h"
#include "Filesystem/Fat/FatTableParser.h"

namespace Tovra::Filesystem {

class Fat32XPTableParser : public FatTableParser {
public:
    using FatTableParser::FatTableParser;
    std::uint32_t getBitsPerEntry() const override { return 32; }
    std::uint64_t getSectorsPerChunk() const override { return 64; }
    std::uint32_t getEntry(std::uint64_t index, const FatTableChunk& chunk) const override
    {
        return Core::loadLittleEndian32(chunk.buffer.get() + index * 4);
    }
    void setEntry(std::uint64_t index, FatTableChunk& chunk, std::uint32_t value) const override
    {
        Core::storeLittleEndian32(chunk.buffer.get() + index * 4, value);
        chunk.dirty = true;
    }

    // Entry 1 read whole: bit 28 or 29 set marks the XP layout.
    static bool isXpLayout(std::uint32_t entry1) { return (entry1 & 0x30000000u) != 0; }
};

} // namespace Tovra::Filesystem
