// 16-bit FAT entries.
#pragma once

#include "Core/ByteOrder.h"
#include "Filesystem/Fat/FatTableParser.h"

namespace Tovra::Filesystem {

class Fat16TableParser : public FatTableParser {
public:
    using FatTableParser::FatTableParser;
    std::uint32_t getBitsPerEntry() const override { return 16; }
    std::uint64_t getSectorsPerChunk() const override { return 16; }
    std::uint32_t getEntry(std::uint64_t index, const FatTableChunk& chunk) const override
    {
        return Core::loadLittleEndian16(chunk.buffer.get() + index * 2);
    }
    void setEntry(std::uint64_t index, FatTableChunk& chunk, std::uint32_t value) const override
    {
        Core::storeLittleEndian16(chunk.buffer.get() + index * 2, static_cast<std::uint16_t>(value));
        chunk.dirty = true;
    }
};

} // namespace Tovra::Filesystem
