// FAT12 entry classes: bad cluster 0xFF7, end of chain up to 0xFFF.
#pragma once

#include "Filesystem/Fat/FatEntryClassifier.h"

namespace Tovra::Filesystem {

class Fat12EntryClassifier : public FatEntryClassifier {
public:
    explicit Fat12EntryClassifier(std::uint32_t dataClusters) : FatEntryClassifier(dataClusters, 0xFF7, 0xFFF) {}
};

} // namespace Tovra::Filesystem
