// Entry codec of a FAT width over a chunk's buffer: indexes count from the
// chunk's first entry, never a cluster number.
#pragma once

#include "Filesystem/Fat/FatTableChunk.h"

#include <cstdint>

namespace Tovra::Filesystem {

class FatTableParser {
public:
    explicit FatTableParser(std::uint64_t bytesPerSector) : bytesPerSector_(bytesPerSector) {}
    virtual ~FatTableParser() = default;

    virtual std::uint32_t getBitsPerEntry() const = 0;
    virtual std::uint64_t getSectorsPerChunk() const = 0;
    virtual std::uint32_t getEntry(std::uint64_t index, const FatTableChunk& chunk) const = 0;
    // Also marks the chunk dirty.
    virtual void setEntry(std::uint64_t index, FatTableChunk& chunk, std::uint32_t value) const = 0;

    std::uint64_t getBytesPerSector() const { return bytesPerSector_; }
    // Offset of the byte after the entry's last byte within its chunk.
    std::uint64_t entryEnd(std::uint64_t index) const
    {
        const std::uint32_t bits = getBitsPerEntry();
        return bits == 12 ? index + index / 2 + 2 : index * (bits / 8) + bits / 8;
    }

private:
    std::uint64_t bytesPerSector_;
};

} // namespace Tovra::Filesystem
