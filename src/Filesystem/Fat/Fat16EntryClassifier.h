// FAT16 entry classes: bad cluster 0xFFF7, end of chain up to 0xFFFF.
#pragma once

#include "Filesystem/Fat/FatEntryClassifier.h"

namespace Tovra::Filesystem {

class Fat16EntryClassifier : public FatEntryClassifier {
public:
    explicit Fat16EntryClassifier(std::uint32_t dataClusters) : FatEntryClassifier(dataClusters, 0xFFF7, 0xFFFF) {}
};

} // namespace Tovra::Filesystem
