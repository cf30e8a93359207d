// Walks one directory's $I30 index: every listed entry for "*", or the
// one entry of a name. DOS-only aliases and the system records 0-15 are
// listed only with "Ntfs::listSystemFiles". Deleting and renaming a child
// go through the iterator standing on it.
#pragma once

#include "Filesystem/Neutral/DirectoryEntry.h"
#include "Filesystem/Ntfs/NTFSIndex.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Filesystem {

class NTFSAttributeRangeCollection;
class NTFSFilesystem;
class NTFSIndexEntry;

class NTFSDirectoryIterator : public DirectoryIterator {
public:
    // Without a settings store, a null-pointer exception.
    NTFSDirectoryIterator(NTFSFilesystem* volume, const std::u16string& pattern);
    NTFSDirectoryIterator(NTFSIndexCursorHandle cursor, const std::u16string& pattern);
    ~NTFSDirectoryIterator() override;

    // Opens the directory's index and stands on its first listed entry, or
    // on the name (status 2 when it is not there); false, status 0, when
    // the index cannot be opened.
    bool detect(FilesystemStatus& status, std::uint64_t directoryRecordNumber);
    bool positionAtEntryEQ(const std::u16string& name);
    bool bumpCursorToNextValidDisplayEntry();

    bool positionAtNext(FilesystemStatus& status) override;
    DirectoryEntryRef get(FilesystemStatus& status) override;
    bool atEnd() override;
    // Deletes the name and its 8.3 sibling, and the file with its last
    // name; a directory that holds any entry gives status 7. An entry
    // whose record is free or holds another file now goes alone.
    void deleteAt(FilesystemStatus& status) override;
    // A new name in the same directory, then the old one and its sibling go.
    void renameAt(FilesystemStatus& status, const std::u16string& newName) override;

    // Listed without the setting: not a DOS-only alias, not records 0-15.
    static bool isListed(const std::shared_ptr<NTFSIndexEntry>& entry);

private:
    // The fields of the current key that deleting and renaming use.
    struct CurrentKey {
        std::uint8_t nameSpace;
        std::uint32_t flags;
        std::uint64_t reference;
        std::u16string name;
        std::uint64_t parentReference;
        std::uint64_t dataSize;
        std::uint64_t allocatedSize;
    };
    CurrentKey readCurrentKey() const;
    static bool readListSystemFiles();
    // The 8.3 sibling of a name of name space 1 or 2 under the directory;
    // empty for other name spaces, bad data when it is missing.
    std::u16string siblingName(NTFSAttributeRangeCollection& file, std::uint8_t nameSpace, std::uint8_t& siblingSpace);

    NTFSIndexCursorHandle cursor_;
    NTFSFilesystem* volume_ = nullptr;
    bool singleName_;
    bool positioned_ = false;
    std::u16string pattern_;
    bool listSystemFiles_;
};

} // namespace Tovra::Filesystem
