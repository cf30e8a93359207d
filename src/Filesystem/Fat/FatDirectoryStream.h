// FAT storage as a sequence of equal blocks: a cluster chain, or the fixed
// FAT12/16 root region.
#pragma once

#include <cstdint>
#include <memory>

namespace Tovra::Filesystem {

class FatClusterChain;

class FatDirectoryStream {
public:
    virtual ~FatDirectoryStream() = default;

    virtual std::uint32_t getBlockSize() = 0;
    virtual std::uint32_t getLength() = 0;
    // The number of blocks the stream has afterwards.
    virtual std::uint32_t setLength(std::uint32_t blocks) = 0;
    // Whole blocks; the number transferred.
    virtual std::uint32_t readAt(std::uint32_t firstBlock, void* buffer, std::uint32_t count, bool bypassCache) = 0;
    // Grows the stream when it is too short; fewer blocks on a full volume.
    virtual std::uint32_t writeAt(std::uint32_t firstBlock, const void* buffer, std::uint32_t count,
                                  bool bypassCache) = 0;
    virtual void flush() = 0;
    virtual void populate() = 0;
    // 0 for the FAT12/16 root region.
    virtual std::uint32_t getFirstCluster() = 0;
    virtual std::shared_ptr<FatClusterChain>& getClusterChain() = 0;
};

} // namespace Tovra::Filesystem
