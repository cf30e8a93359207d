// What every FAT directory answers through the neutral interfaces: its
// children, found, created, renamed and deleted, its one stream of raw
// records, and iteration.
#pragma once

#include "Filesystem/Fat/CountedPtr.h"
#include "Filesystem/Fat/FatAdapterServers.h"
#include "Filesystem/Fat/FatDirectoryEntryProxy.h"
#include "Filesystem/Fat/FatDirectoryProxy.h"
#include "Filesystem/Neutral/DirectoryEntry.h"

#include <array>

namespace Tovra::Filesystem {

class FatDirectory;

class FatProprietaryDirectory : public virtual DirectoryEntry {
public:
    using DirectoryHandle = CountedPtr<FatDirectoryProxy>;
    using EntryHandle = CountedPtr<FatDirectoryEntryProxy>;

    FatProprietaryDirectory(const FatAdapterServers& servers, DirectoryHandle directory, EntryHandle entry);
    ~FatProprietaryDirectory() override;

    std::int64_t getSize() override { return 0; }
    bool isFile() override { return false; }
    bool isDirectory() override { return true; }
    DirectoryIteratorRef getIterator(FilesystemStatus& status, const std::u16string& pattern) override;
    DirectoryEntryRef find(FilesystemStatus& status, const std::u16string& name) override;
    bool hasStream(const StreamId& id) override;
    std::uint32_t getStreamCount() override { return 1; }
    StreamId getStreamIdByIndex(FilesystemStatus& status, std::uint32_t index) override;
    StreamRef getStream(FilesystemStatus& status, const StreamId& id, int access, int share) override;
    StreamRef getStream(FilesystemStatus& status, std::uint32_t index, int access, int share) override;
    StreamRef createStream(FilesystemStatus& status, const StreamId& id, int access, int share) override;
    void deleteStream(FilesystemStatus& status, const StreamId& id) override;
    bool isSupportedStreamId(const StreamId& id) override { return hasStream(id); }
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

    const DirectoryHandle& directoryHandle() const { return directory_; }

protected:
    FatDirectory& directory() const;
    const FatAdapterServers& servers() const { return servers_; }

private:
    using Record = std::array<std::uint8_t, 32>;

    static Record newChildRecord(bool isDirectory);
    EntryHandle addChild(const std::u16string& name, Record& record);
    DirectoryEntryRef createFileInPlaceNamed(FilesystemStatus& status, const std::u16string& name,
                                             const ClusterExtentList& extents, std::int64_t length);

    FatAdapterServers servers_;
    DirectoryHandle directory_;
    EntryHandle entry_;
};

} // namespace Tovra::Filesystem
