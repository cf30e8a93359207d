// The FAT32 FSInfo sector: the free-cluster count and the next-free hint,
// trusted only when its three signatures are right.
#pragma once

#include "Filesystem/Fat/FatBlockServer.h"
#include "Filesystem/Fat/FatEntryClassifier.h"

#include <cstdint>
#include <vector>

namespace Tovra::Filesystem {

class Fat32FreeSpaceMetaData {
public:
    // Reads the sector; a wrong signature or a failed read leaves the record
    // inert (nothing reported, nothing written).
    Fat32FreeSpaceMetaData(FatBlockServer& blockServer, const FatEntryClassifier& classifier,
                           std::uint32_t fsInfoSector);

    // Values it cannot vouch for leave the caller's.
    void getInfo(bool& hasFreeCount, std::uint32_t& freeCount, std::uint32_t& nextFree) const;
    void putInfo(bool hasFreeCount, std::uint32_t freeCount, std::uint32_t nextFree);

    bool isTrusted() const { return trusted_; }

private:
    FatBlockServer& blockServer_;
    const FatEntryClassifier& classifier_;
    std::uint32_t sector_;
    std::vector<std::uint8_t> buffer_;
    bool trusted_ = false;
};

} // namespace Tovra::Filesystem
