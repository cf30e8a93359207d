// A FAT file as a directory entry with one stream, its data.
#pragma once

#include "Filesystem/Fat/FatAdapterServers.h"
#include "Filesystem/Fat/FatProprietaryDirectoryEntry.h"

namespace Tovra::Filesystem {

class FatProprietaryFile : public FatProprietaryDirectoryEntry {
public:
    FatProprietaryFile(const FatAdapterServers& servers, EntryHandle entry);
    ~FatProprietaryFile() override;

    bool deleteDirectoryEntry(FilesystemStatus& status) override;

    std::int64_t getSize() override;
    bool isFile() override { return true; }
    bool isDirectory() override { return false; }
    DirectoryIteratorRef getIterator(FilesystemStatus& status, const std::u16string& pattern) override;
    DirectoryEntryRef find(FilesystemStatus& status, const std::u16string& name) override;
    bool hasStream(const StreamId& id) override { return id == StreamId(); }
    std::uint32_t getStreamCount() override { return 1; }
    StreamId getStreamIdByIndex(FilesystemStatus& status, std::uint32_t index) override;
    StreamRef getStream(FilesystemStatus& status, const StreamId& id, int access, int share) override;
    StreamRef getStream(FilesystemStatus& status, std::uint32_t index, int access, int share) override;
    StreamRef createStream(FilesystemStatus& status, const StreamId& id, int access, int share) override;
    void deleteStream(FilesystemStatus& status, const StreamId& id) override;
    bool isSupportedStreamId(const StreamId& id) override { return id == StreamId(); }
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

private:
    FatAdapterServers servers_;
};

} // namespace Tovra::Filesystem
