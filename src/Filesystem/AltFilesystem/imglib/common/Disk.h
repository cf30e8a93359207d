// The library's sector device for one volume, over its block device.
#pragma once

#include "Filesystem/AltFilesystem/imglib/common/ABlockCache.h"

#include <cstdint>
#include <memory>

class Disk {
public:
    explicit Disk(std::shared_ptr<Tovra::Disk::PartitionNode> volume);
    virtual ~Disk() = default;

    std::uint32_t getSectorSize() const;
    std::uint32_t getDiskNumber() const { return 0; }
    std::uint64_t getSectorCount() const;
    bool isWritable(std::uint64_t sector) const;
    // A failed transfer throws error 35 (read) or 36 (write).
    void readSectors(std::uint64_t first, std::uint32_t count, void* buffer);
    void writeSectors(std::uint64_t first, std::uint32_t count, const void* buffer);

    ABlockCache& cache() { return mCache; }

private:
    template <typename Transfer>
    void transfer(std::uint32_t failure, std::uint64_t first, std::uint32_t count, Transfer&& call);

    std::shared_ptr<Tovra::Disk::PartitionNode> mVolume;
    ABlockCache mCache;
};
