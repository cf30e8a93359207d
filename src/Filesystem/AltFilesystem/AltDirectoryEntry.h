// A file or directory of a volume of the ext2/ext3 engine, named by its
// path in the volume.
#pragma once

#include "Filesystem/AltFilesystem/imglib/fs/EntryRecord.h"
#include "Filesystem/Neutral/DirectoryEntry.h"

#include <memory>
#include <string>

class FileSystem;

namespace Tovra::Filesystem {

class AltStream;

class AltDirectoryEntry : public DirectoryEntry {
public:
    AltDirectoryEntry(FileSystem* engine, std::string path);
    ~AltDirectoryEntry() override;

    std::u16string getName() override;
    bool hasAlternateName() override { return false; }
    std::u16string getAlternateName() override { return getName(); }
    std::int64_t getSize() override;
    Utilities::DateTime getModifiedDateTime() override;
    Utilities::DateTime getLastAccessedDateTime() override { return getModifiedDateTime(); }
    Utilities::DateTime getCreationDateTime() override { return getModifiedDateTime(); }
    bool isHidden() override { return attribute(kAttributeHidden); }
    bool isSystem() override { return attribute(kAttributeSystem); }
    bool isReadable() override { return true; }
    bool isWritable() override { return mRecord != nullptr && !attribute(kAttributeReadOnly); }
    bool isArchive() override { return attribute(kAttributeArchive); }
    bool isFile() override { return type(kEntryFile); }
    bool isDirectory() override { return type(kEntryDirectory); }
    bool isSymbolicLink() override { return type(kEntrySymlink); }
    bool isPipe() override { return type(kEntryFifo); }
    bool isCharDevice() override { return type(kEntryCharDevice); }
    bool isBlockDevice() override { return type(kEntryBlockDevice); }
    bool isSocket() override { return type(kEntrySocket); }

    void setHidden(FilesystemStatus& status, bool value) override { status.set(FilesystemStatus::fsOk); }
    void setSystem(FilesystemStatus& status, bool value) override { status.set(FilesystemStatus::fsOk); }
    void setReadable(FilesystemStatus& status, bool value) override { status.set(FilesystemStatus::fsOk); }
    void setWritable(FilesystemStatus& status, bool value) override { status.set(FilesystemStatus::fsOk); }
    void setArchive(FilesystemStatus& status, bool value) override { status.set(FilesystemStatus::fsOk); }

    DirectoryIteratorRef getIterator(FilesystemStatus& status, const std::u16string& pattern) override;
    DirectoryEntryRef find(FilesystemStatus& status, const std::u16string& name) override;
    bool hasStream(const StreamId& id) override;
    std::uint32_t getStreamCount() override;
    StreamId getStreamIdByIndex(FilesystemStatus& status, std::uint32_t index) override;
    StreamRef getStream(FilesystemStatus& status, const StreamId& id, int access, int share) override;
    StreamRef getStream(FilesystemStatus& status, std::uint32_t index, int access, int share) override;
    StreamRef createStream(FilesystemStatus& status, const StreamId& id, int access, int share) override;
    void deleteStream(FilesystemStatus& status, const StreamId& id) override;
    DirectoryEntryRef createFile(FilesystemStatus& status, const std::u16string& name,
                                 std::uint32_t attribute) override;
    DirectoryEntryRef createFileInPlace(FilesystemStatus& status, const std::u16string& name,
                                        const ClusterExtentList& extents, std::int64_t length) override;
    DirectoryEntryRef createFileInPlace(FilesystemStatus& status, DirectoryEntryDescriptor& descriptor,
                                        const ClusterExtentList& extents) override;
    DirectoryEntryRef createDirectory(FilesystemStatus& status, const std::u16string& name,
                                      std::uint32_t attribute) override;
    void renameChild(FilesystemStatus& status, const std::u16string& oldName, const std::u16string& newName) override;
    void deleteChild(FilesystemStatus& status, const std::u16string& name) override;

    const std::string& path() const { return mPath; }

private:
    bool attribute(std::uint16_t bit) const { return mRecord != nullptr && (mRecord->attributes & bit) != 0; }
    bool type(std::uint16_t value) const { return mRecord != nullptr && mRecord->type == value; }
    DirectoryEntryRef createChild(FilesystemStatus& status, const std::u16string& name, bool directory);

    FileSystem* mEngine;
    std::string mPath;
    std::shared_ptr<AltStream> mStream;
    std::unique_ptr<EntryRecord> mRecord;
};

class AltDirectoryIterator : public DirectoryIterator {
public:
    AltDirectoryIterator(FileSystem* engine, std::string path);
    ~AltDirectoryIterator() override;

    bool positionAtNext(FilesystemStatus& status) override;
    DirectoryEntryRef get(FilesystemStatus& status) override;
    bool atEnd() override { return mAtEnd; }
    void deleteAt(FilesystemStatus& status) override;
    void renameAt(FilesystemStatus& status, const std::u16string& newName) override
    {
        status.set(FilesystemStatus::fsNotImplemented);
    }

private:
    FileSystem* mEngine;
    std::string mPath;
    int mHandle = -1;
    bool mAtEnd = false;
    std::unique_ptr<EntryRecord> mRecord;
};

} // namespace Tovra::Filesystem
