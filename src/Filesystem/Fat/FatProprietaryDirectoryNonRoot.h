// A FAT subdirectory: a directory, and an entry of its parent.
#pragma once

#include "Filesystem/Fat/FatProprietaryDirectory.h"
#include "Filesystem/Fat/FatProprietaryDirectoryEntry.h"

namespace Tovra::Filesystem {

class FatProprietaryDirectoryNonRoot : public FatProprietaryDirectoryEntry, public FatProprietaryDirectory {
public:
    using EntryHandle = FatProprietaryDirectoryEntry::EntryHandle;

    FatProprietaryDirectoryNonRoot(const FatAdapterServers& servers, EntryHandle entry);
    ~FatProprietaryDirectoryNonRoot() override;

    // Status 7 while it holds names; frees its clusters, then its entry.
    bool deleteDirectoryEntry(FilesystemStatus& status) override;

private:
    FatAdapterServers servers_;
};

} // namespace Tovra::Filesystem
