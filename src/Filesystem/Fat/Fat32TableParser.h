// 28-bit FAT32 entries in 32-bit cells: the top four bits are not part of
// the entry and are kept on every write.
#pragma once

#include "Core/ByteOrder.h"
#include "Filesystem/Fat/FatTableParser.h"

namespace Tovra::Filesystem {

class Fat32TableParser : public FatTableParser {
public:
    using FatTableParser::FatTableParser;
    std::uint32_t getBitsPerEntry() const override { return 32; }
    std::uint64_t getSectorsPerChunk() const override { return 64; }
    std::uint32_t getEntry(std::uint64_t index, const FatTableChunk& chunk) const override
    {
        return Core::loadLittleEndian32(chunk.buffer.get() + index * 4) & 0x0FFFFFFFu;
    }
    void setEntry(std::uint64_t index, FatTableChunk& chunk, std::uint32_t value) const override
    {
        std::uint8_t* at = chunk.buffer.get() + index * 4;
        Core::storeLittleEndian32(at, (value & 0x0FFFFFFFu) | (Core::loadLittleEndian32(at) & 0xF0000000u));
        chunk.dirty = true;
    }
};

} // namespace Tovra::Filesystem
