// An entry handed out by the proxy volume: forwards to the back-end's entry
// and is resolved again by its path on a new back-end.
#pragma once

#include "Filesystem/Lfo/LfoFilesystem.h"

namespace Tovra::Filesystem {

class UnifiedLfoFilesystem;

class UnifiedLfoDirectoryEntry : public LfoDirectoryEntry {
public:
    UnifiedLfoDirectoryEntry(UnifiedLfoFilesystem* filesystem, LfoDirectoryEntryRef inner, PathComponents path);
    ~UnifiedLfoDirectoryEntry() override;

    void detach(bool keepState);
    void reattach(const LfoFilesystemRef& filesystem);
    const LfoDirectoryEntryRef& getInner() const noexcept { return mInner; }
    const PathComponents& getPath() const noexcept { return mPath; }

    std::u16string getName() override;
    bool hasAlternateName() override;
    std::u16string getAlternateName() override;
    std::u16string getAuxiliaryName() override;
    std::int64_t getSize() override;
    Utilities::DateTime getModifiedDateTime() override;
    Utilities::DateTime getLastAccessedDateTime() override;
    Utilities::DateTime getCreationDateTime() override;
    std::uint64_t getId() override;
    std::uint32_t getNumberOfHardLinks() override;
    bool isHidden() override;
    bool isSystem() override;
    bool isReadable() override;
    bool isWritable() override;
    bool isExecutable() override;
    bool isArchive() override;
    bool isFile() override;
    bool isDirectory() override;
    bool isSymbolicLink() override;
    bool isPipe() override;
    bool isCharDevice() override;
    bool isBlockDevice() override;
    bool isSocket() override;

    void setHidden(bool value) override;
    void setSystem(bool value) override;
    void setReadable(bool value) override;
    void setWritable(bool value) override;
    void setExecutable(bool value) override;
    void setArchive(bool value) override;
    void setModifiedDateTime(Utilities::DateTime time) override;
    void setLastAccessDateTime(Utilities::DateTime time) override;
    void setCreationDateTime(Utilities::DateTime time) override;
    bool getSecurityDescriptor(std::vector<std::uint8_t>& descriptor) override;
    bool setSecurityDescriptor(const std::vector<std::uint8_t>& descriptor) override;
    LfoDirectoryIteratorRef getIterator(const std::u16string& pattern) override;
    std::shared_ptr<LfoDirectoryEntry> find(const std::u16string& name) override;
    bool hasStream(const StreamId& id) override;
    std::uint32_t getStreamCount() override;
    StreamId getStreamIdByIndex(std::uint32_t index) override;
    LfoStreamRef openStream(std::uint32_t index, int mode, int share, std::uint64_t flags) override;
    LfoStreamRef openStream(const StreamId& id, int mode, int share, std::uint64_t flags) override;
    void deleteStream(const StreamId& id) override;
    bool isSupportedStreamId(const StreamId& id) override;
    LfoStreamRef openFile(const std::u16string& name, int mode, const StreamId& id, int share,
                          std::uint64_t flags) override;
    LfoStreamRef openFileIfFound(const std::u16string& name, int mode, const StreamId& id, int share,
                                 std::uint64_t flags) override;
    std::shared_ptr<LfoDirectoryEntry> createChildFile(const std::u16string& name, std::uint32_t attribute) override;
    std::shared_ptr<LfoDirectoryEntry> createChildFileInPlace(const std::u16string& name,
                                                              const ClusterExtentList& extents,
                                                              std::int64_t length) override;
    std::shared_ptr<LfoDirectoryEntry> createChildDirectory(const std::u16string& name,
                                                            std::uint32_t attribute) override;
    std::shared_ptr<LfoDirectoryEntry> createHardLink(const std::u16string& name,
                                                      const std::shared_ptr<LfoDirectoryEntry>& entry) override;
    std::shared_ptr<LfoDirectoryEntry> createHardLink(const std::u16string& name,
                                                      const std::shared_ptr<LfoDirectoryEntry>& entry,
                                                      const std::u16string& value) override;
    void renameChild(const std::u16string& oldName, const std::u16string& newName) override;
    void deleteChild(const std::u16string& name) override;

private:
    LfoDirectoryEntry& checkAttached(int line);
    PathComponents childPath(const std::u16string& name) const;

    UnifiedLfoFilesystem* mFilesystem;
    LfoDirectoryEntryRef mInner;
    PathComponents mPath;
};

} // namespace Tovra::Filesystem
