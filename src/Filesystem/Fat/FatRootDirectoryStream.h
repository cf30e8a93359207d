// The fixed root directory of FAT12 and FAT16 as a block stream of sectors
// that never changes size.
#pragma once

#include "Filesystem/Fat/FatBlockServer.h"
#include "Filesystem/Fat/FatDirectoryStream.h"

#include <memory>

namespace Tovra::Filesystem {

class FatRootDirectoryStream : public FatDirectoryStream {
public:
    FatRootDirectoryStream(FatBlockServer& blockServer, const std::uint8_t* readOnly, std::uint64_t firstSector,
                           std::uint64_t sectorCount);
    ~FatRootDirectoryStream() override;

    std::uint32_t getBlockSize() override { return blockSize_; }
    std::uint32_t getLength() override { return static_cast<std::uint32_t>(sectorCount_); }
    std::uint32_t setLength(std::uint32_t) override { return getLength(); }
    std::uint32_t readAt(std::uint32_t firstBlock, void* buffer, std::uint32_t count, bool bypassCache) override;
    std::uint32_t writeAt(std::uint32_t firstBlock, const void* buffer, std::uint32_t count, bool bypassCache) override;
    void flush() override {}
    void populate() override {}
    std::uint32_t getFirstCluster() override { return 0; }
    std::shared_ptr<FatClusterChain>& getClusterChain() override { return noChain_; }

private:
    std::uint32_t clip(std::uint32_t firstBlock, std::uint32_t count) const;

    FatBlockServer& blockServer_;
    const std::uint8_t* readOnly_;
    std::uint64_t firstSector_;
    std::uint64_t sectorCount_;
    std::uint32_t blockSize_;
    std::shared_ptr<FatClusterChain> noChain_;
};

} // namespace Tovra::Filesystem
