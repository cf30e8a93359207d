// 12-bit FAT entries: two entries in three bytes.
#pragma once

#include "Core/ByteOrder.h"
#include "Filesystem/Fat/FatTableParser.h"

namespace Tovra::Filesystem {

class Fat12TableParser : public FatTableParser {
public:
    using FatTableParser::FatTableParser;
    std::uint32_t getBitsPerEntry() const override { return 12; }
    std::uint64_t getSectorsPerChunk() const override { return 3; }
    std::uint32_t getEntry(std::uint64_t index, const FatTableChunk& chunk) const override
    {
        const std::uint16_t word = Core::loadLittleEndian16(chunk.buffer.get() + index + index / 2);
        return (index & 1) != 0 ? word >> 4 : word & 0x0FFFu;
    }
    void setEntry(std::uint64_t index, FatTableChunk& chunk, std::uint32_t value) const override
    {
        std::uint8_t* at = chunk.buffer.get() + index + index / 2;
        const std::uint16_t word = Core::loadLittleEndian16(at);
        const std::uint32_t stored =
            (index & 1) != 0 ? (value << 4) | (word & 0x000Fu) : (value & 0x0FFFu) | (word & 0xF000u);
        Core::storeLittleEndian16(at, static_cast<std::uint16_t>(stored));
        chunk.dirty = true;
    }
};

} // namespace Tovra::Filesystem
