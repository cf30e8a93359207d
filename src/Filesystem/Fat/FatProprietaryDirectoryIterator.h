// Walks a FAT directory's names, or stands on one name only.
#pragma once

#include "Filesystem/Fat/CountedPtr.h"
#include "Filesystem/Fat/FatAdapterServers.h"
#include "Filesystem/Fat/FatDirectoryProxy.h"
#include "Filesystem/Neutral/DirectoryEntry.h"

#include <cstdint>

namespace Tovra::Filesystem {

class FatProprietaryDirectoryEntry;

class FatProprietaryDirectoryIterator : public DirectoryIterator {
public:
    // Over every name.
    FatProprietaryDirectoryIterator(const FatAdapterServers& servers, CountedPtr<FatDirectoryProxy> directory);
    // On the name at index only.
    FatProprietaryDirectoryIterator(const FatAdapterServers& servers, CountedPtr<FatDirectoryProxy> directory,
                                    std::uint64_t index);
    ~FatProprietaryDirectoryIterator() override;

    bool positionAtNext(FilesystemStatus& status) override;
    DirectoryEntryRef get(FilesystemStatus& status) override;
    bool atEnd() override;
    void deleteAt(FilesystemStatus& status) override;
    void renameAt(FilesystemStatus& status, const std::u16string& newName) override;

    // The adapter object of the entry at index; empty when none.
    static std::shared_ptr<FatProprietaryDirectoryEntry>
    makeAdapter(const FatAdapterServers& servers, const CountedPtr<FatDirectoryProxy>& directory, std::uint64_t index);

private:
    FatAdapterServers servers_;
    bool oneShot_;
    CountedPtr<FatDirectoryProxy> directory_;
    std::uint64_t index_;
};

} // namespace Tovra::Filesystem
