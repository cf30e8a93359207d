// A partition as the XFS driver reads and writes it: whole device blocks.
#pragma once

#include "Disk/Cache/StandardCache.h"

#include <cstdint>

namespace Tovra::Xfs {

class XfsVolume {
public:
    virtual ~XfsVolume() = default;
    virtual std::uint32_t bytesPerBlock() const = 0;
    virtual std::uint64_t blockCount() const = 0;
    // Device failures and ranges past the end raise.
    virtual void read(std::uint64_t first, std::uint32_t count, std::uint8_t* bytes) = 0;
    virtual void write(std::uint64_t first, std::uint32_t count, const std::uint8_t* bytes) = 0;
    // The same for count blocks held in bytes, whose memory a cache in front
    // of the device may take for a write behind, another buffer (or none)
    // left in its place.
    virtual void writeTaking(std::uint64_t first, std::uint32_t count, Disk::UnfilledPageBytes& bytes)
    {
        write(first, count, bytes.data());
    }
    // Straight from the device, past any cache in front of it (its changed
    // blocks of the range written first), with nothing read ahead.
    virtual void readPastCache(std::uint64_t first, std::uint32_t count, std::uint8_t* bytes)
    {
        read(first, count, bytes);
    }
};

} // namespace Tovra::Xfs
