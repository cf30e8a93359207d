// The size settings kept beside a volume; the block device below caches.
#pragma once

#include <cstdint>
#include <memory>

namespace Tovra::Disk {
class PartitionNode;
}

class AByteCache {
public:
    AByteCache(std::shared_ptr<Tovra::Disk::PartitionNode> volume, std::uint32_t first, std::uint32_t second);
    virtual ~AByteCache() = default;

    void setSizes(std::uint32_t first, std::uint32_t second);
    std::uint32_t firstSize() const { return mFirst; }
    std::uint32_t secondSize() const { return mSecond; }

private:
    std::shared_ptr<Tovra::Disk::PartitionNode> mVolume;
    std::uint32_t mSecond = 0;
    std::uint32_t mFirst = 0;
};

class ABlockCache : public AByteCache {
public:
    using AByteCache::AByteCache;
};
