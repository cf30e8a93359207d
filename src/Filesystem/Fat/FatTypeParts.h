// The FAT entry codec and classifier of a FAT type (12, 16 or 32).
#pragma once

#include <cstdint>
#include <memory>

namespace Tovra::Filesystem {

class FatTableParser;
class FatEntryClassifier;

class FatTypeParts {
public:
    // FAT32 gets the XP-layout parser; a mount changes it once FAT[1] is read.
    static std::shared_ptr<FatTableParser> makeTableParser(int fatType, std::uint64_t bytesPerSector);
    static std::unique_ptr<FatEntryClassifier> makeEntryClassifier(int fatType, std::uint32_t dataClusters);
};

} // namespace Tovra::Filesystem
