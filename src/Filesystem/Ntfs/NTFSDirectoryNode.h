// One file or directory of a mounted NTFS volume, seen through one key of
// its parent's $I30 index. Names, times, sizes and flags come from the key.
#pragma once

#include "Filesystem/Neutral/DirectoryEntry.h"
#include "Filesystem/Ntfs/NTFSStreamHandle.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Filesystem {

class NTFSDirectoryEntry;
class NTFSFilesystem;
class NTFSIndexEntry;
class NTFSIndexServer;
class NTFSStreamServer;

class NTFSDirectoryNode : public DirectoryEntry {
public:
    static constexpr std::uint32_t kReadOnly = 0x1;
    static constexpr std::uint32_t kHidden = 0x2;
    static constexpr std::uint32_t kSystem = 0x4;
    static constexpr std::uint32_t kArchive = 0x20;

    // A key that is not valid is bad data.
    NTFSDirectoryNode(NTFSFilesystem* volume, std::shared_ptr<NTFSIndexEntry> entry);
    ~NTFSDirectoryNode() override;

    std::u16string getName() override;
    bool hasAlternateName() override;
    std::u16string getAlternateName() override;
    Utilities::DateTime getModifiedDateTime() override;
    Utilities::DateTime getLastAccessedDateTime() override;
    Utilities::DateTime getCreationDateTime() override;
    std::uint64_t getId() override;
    std::uint32_t getNumberOfHardLinks() override;
    bool isHidden() override;
    bool isSystem() override;
    bool isReadable() override { return true; }
    bool isWritable() override;
    bool isExecutable() override { return false; }
    bool isArchive() override;
    bool isFile() override;
    bool isDirectory() override;

    void setHidden(FilesystemStatus& status, bool value) override;
    void setSystem(FilesystemStatus& status, bool value) override;
    void setReadable(FilesystemStatus& status, bool value) override;
    void setWritable(FilesystemStatus& status, bool value) override;
    void setArchive(FilesystemStatus& status, bool value) override;
    void setModifiedDateTime(FilesystemStatus& status, Utilities::DateTime time) override;
    void setLastAccessDateTime(FilesystemStatus& status, Utilities::DateTime time) override;
    void setCreationDateTime(FilesystemStatus& status, Utilities::DateTime time) override;

    // The descriptor kept in $Secure or in the file's $SECURITY_DESCRIPTOR;
    // false when the file or the descriptor cannot be had, or, for a
    // change, on a read-only volume.
    bool getSecurityDescriptor(std::vector<std::uint8_t>& descriptor) override;
    bool setSecurityDescriptor(const std::vector<std::uint8_t>& descriptor) override;

    bool hasStream(const StreamId& id) override;
    std::uint32_t getStreamCount() override;
    StreamId getStreamIdByIndex(FilesystemStatus& status, std::uint32_t index) override;
    StreamRef getStream(FilesystemStatus& status, const StreamId& id, int access, int share) override;
    StreamRef getStream(FilesystemStatus& status, std::uint32_t index, int access, int share) override;
    StreamRef createStream(FilesystemStatus& status, const StreamId& id, int access, int share) override;
    void deleteStream(FilesystemStatus& status, const StreamId& id) override;

    const std::shared_ptr<NTFSDirectoryEntry>& getEntry() const { return key_; }
    NTFSFilesystem* getFilesystem() const { return volume_; }
    std::uint64_t getFileReference();
    std::uint64_t getRecordNumber();
    std::uint64_t getParentRecordNumber();
    // The name of the file's $FILE_NAME in the key's parent with that name
    // space; empty when there is none.
    std::u16string getAlternateNameByForm(std::uint8_t nameSpace);
    NTFSIndexServer* getIndexServer() const;
    NTFSStreamServer* getStreamServer() const;
    void deleteStreamByIndex(FilesystemStatus& status, std::uint32_t index);

    // 0 (no attribute) for a stream type outside the table.
    static std::uint32_t mapExternalToInternalType(std::uint32_t streamType);
    // -1 for an attribute type outside the table.
    static std::int32_t mapInternalToExternalType(std::uint32_t attributeType);

    // Read once per node; XNTFSUnexpectedError when the main stream is missing.
    void loadStreamFlags();
    bool isCompressedStream();
    bool isEncryptedStream();
    bool isSparseStream();

private:
    bool isReadOnlyVolume() const;
    std::u16string getNameOfForm(std::uint8_t form);
    void setFlag(FilesystemStatus& status, std::uint32_t flag, bool value);
    void setTimes(FilesystemStatus& status, const std::uint64_t* creation, const std::uint64_t* modification,
                  const std::uint64_t* access);
    // The flags in $STANDARD_INFORMATION, the names under this key's parent and their keys.
    void setFileAttributes(FilesystemStatus& status, std::uint32_t flags);
    NTFSFileHandle getCollection(FilesystemStatus& status);
    // The main stream: $INDEX_ROOT "$I30" of a directory, else the unnamed $DATA.
    NTFSStreamHandle getMainStream();
    StreamRef openStream(FilesystemStatus& status, std::uint32_t type, const std::u16string& name, int access,
                         int share);
    // The stream when the share mode is granted; else status 32 and none.
    StreamRef grantedStream(FilesystemStatus& status, const NTFSStreamHandle& handle, int access, int share);

    std::shared_ptr<NTFSDirectoryEntry> key_;
    NTFSFilesystem* volume_;
    std::uint32_t streamFlags_ = 0;
};

// A directory: its children listed, found, created, linked, renamed and
// deleted (the child operations in Directory/).
class NTFSDirectoryDirectoryEntry : public NTFSDirectoryNode {
public:
    using NTFSDirectoryNode::NTFSDirectoryNode;

    std::int64_t getSize() override { return 0; }
    bool isDirectory() override { return true; }
    DirectoryIteratorRef getIterator(FilesystemStatus& status, const std::u16string& pattern) override;
    DirectoryEntryRef find(FilesystemStatus& status, const std::u16string& name) override;
    DirectoryEntryRef createFile(FilesystemStatus& status, const std::u16string& name,
                                 std::uint32_t attribute) override;
    DirectoryEntryRef createFileInPlace(FilesystemStatus& status, const std::u16string& name,
                                        const ClusterExtentList& extents, std::int64_t length) override;
    DirectoryEntryRef createFileInPlace(FilesystemStatus& status, DirectoryEntryDescriptor& descriptor,
                                        const ClusterExtentList& extents) override;
    DirectoryEntryRef createDirectory(FilesystemStatus& status, const std::u16string& name,
                                      std::uint32_t attribute) override;
    DirectoryEntryRef createHardLink(FilesystemStatus& status, const std::u16string& name,
                                     DirectoryEntryDescriptor& existing) override;
    void renameChild(FilesystemStatus& status, const std::u16string& oldName, const std::u16string& newName) override;
    void deleteChild(FilesystemStatus& status, const std::u16string& name) override;
};

class NTFSFileDirectoryEntry : public NTFSDirectoryNode {
public:
    using NTFSDirectoryNode::NTFSDirectoryNode;

    std::int64_t getSize() override;
    bool isDirectory() override { return false; }
    DirectoryIteratorRef getIterator(FilesystemStatus& status, const std::u16string& pattern) override;
    DirectoryEntryRef find(FilesystemStatus& status, const std::u16string& name) override { return {}; }
    DirectoryEntryRef createFile(FilesystemStatus& status, const std::u16string& name, std::uint32_t attribute) override
    {
        return {};
    }
    DirectoryEntryRef createFileInPlace(FilesystemStatus& status, const std::u16string& name,
                                        const ClusterExtentList& extents, std::int64_t length) override
    {
        return {};
    }
    DirectoryEntryRef createFileInPlace(FilesystemStatus& status, DirectoryEntryDescriptor& descriptor,
                                        const ClusterExtentList& extents) override
    {
        return {};
    }
    DirectoryEntryRef createDirectory(FilesystemStatus& status, const std::u16string& name,
                                      std::uint32_t attribute) override
    {
        return {};
    }
    void renameChild(FilesystemStatus& status, const std::u16string& oldName, const std::u16string& newName) override;
    void deleteChild(FilesystemStatus& status, const std::u16string& name) override;
};

} // namespace Tovra::Filesystem
