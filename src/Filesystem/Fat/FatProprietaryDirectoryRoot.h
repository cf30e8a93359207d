// The root directory of a mounted FAT volume: no entry of its own.
#pragma once

#include "Filesystem/Fat/FatProprietaryDirectory.h"

namespace Tovra::Filesystem {

class FatProprietaryDirectoryRoot : public FatProprietaryDirectory {
public:
    FatProprietaryDirectoryRoot(const FatAdapterServers& servers, DirectoryHandle root);
    ~FatProprietaryDirectoryRoot() override;

    std::u16string getName() override { return {}; }
    bool hasAlternateName() override { return false; }
    std::u16string getAlternateName() override { return {}; }
    Utilities::DateTime getModifiedDateTime() override { return {}; }
    Utilities::DateTime getLastAccessedDateTime() override { return {}; }
    Utilities::DateTime getCreationDateTime() override { return {}; }
    bool isHidden() override { return false; }
    bool isSystem() override { return false; }
    bool isReadable() override { return true; }
    bool isWritable() override { return true; }
    bool isArchive() override { return false; }
    // Only the values the root already has are accepted.
    void setHidden(FilesystemStatus& status, bool value) override { accept(status, !value); }
    void setSystem(FilesystemStatus& status, bool value) override { accept(status, !value); }
    void setReadable(FilesystemStatus& status, bool value) override { accept(status, value); }
    void setWritable(FilesystemStatus& status, bool value) override { accept(status, value); }
    void setArchive(FilesystemStatus& status, bool value) override { accept(status, !value); }
    void setModifiedDateTime(FilesystemStatus& status, Utilities::DateTime) override { accept(status, false); }
    void setLastAccessDateTime(FilesystemStatus& status, Utilities::DateTime) override { accept(status, false); }
    void setCreationDateTime(FilesystemStatus& status, Utilities::DateTime) override { accept(status, false); }

private:
    static void accept(FilesystemStatus& status, bool ok)
    {
        status.set(ok ? FilesystemStatus::fsOk : FilesystemStatus::fsNotSupported);
    }
};

} // namespace Tovra::Filesystem
