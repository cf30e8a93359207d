// What a FAT file or subdirectory answers from its own short entry: names,
// attributes, times (kept as local time, answered in UTC) and their setters.
#pragma once

#include "Filesystem/Fat/CountedPtr.h"
#include "Filesystem/Fat/FatDirectoryEntryProxy.h"
#include "Filesystem/Neutral/DirectoryEntry.h"

namespace Tovra::Filesystem {

class FatDirectoryEntry;
class FatNameHelper;

class FatProprietaryDirectoryEntry : public virtual DirectoryEntry {
public:
    using EntryHandle = CountedPtr<FatDirectoryEntryProxy>;

    FatProprietaryDirectoryEntry(FatNameHelper& nameHelper, EntryHandle entry);
    ~FatProprietaryDirectoryEntry() override;

    // Removes the entry (and its data); false with the status when refused.
    virtual bool deleteDirectoryEntry(FilesystemStatus& status) = 0;

    std::u16string getName() override;
    bool hasAlternateName() override;
    std::u16string getAlternateName() override;
    Utilities::DateTime getModifiedDateTime() override;
    Utilities::DateTime getLastAccessedDateTime() override;
    Utilities::DateTime getCreationDateTime() override;
    bool isHidden() override;
    bool isSystem() override;
    bool isReadable() override { return true; }
    bool isWritable() override;
    bool isArchive() override;

    void setHidden(FilesystemStatus& status, bool value) override;
    void setSystem(FilesystemStatus& status, bool value) override;
    void setReadable(FilesystemStatus& status, bool value) override;
    void setWritable(FilesystemStatus& status, bool value) override;
    void setArchive(FilesystemStatus& status, bool value) override;
    void setModifiedDateTime(FilesystemStatus& status, Utilities::DateTime time) override;
    void setLastAccessDateTime(FilesystemStatus& status, Utilities::DateTime time) override;
    void setCreationDateTime(FilesystemStatus& status, Utilities::DateTime time) override;

protected:
    FatDirectoryEntry& entry() const;
    const EntryHandle& entryHandle() const { return entry_; }
    FatNameHelper& names() const { return *nameHelper_; }

private:
    EntryHandle entry_;
    FatNameHelper* nameHelper_;
};

} // namespace Tovra::Filesystem
