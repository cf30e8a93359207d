// FAT32 entry classes: bad cluster 0x0FFFFFF7, end of chain up to 0x0FFFFFFF.
#pragma once

#include "Filesystem/Fat/FatEntryClassifier.h"

namespace Tovra::Filesystem {

class Fat32EntryClassifier : public FatEntryClassifier {
public:
    explicit Fat32EntryClassifier(std::uint32_t dataClusters) : FatEntryClassifier(dataClusters, 0x0FFFFFF7, 0x0FFFFFFF)
    {
    }
};

} // namespace Tovra::Filesystem
