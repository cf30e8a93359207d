// A file or directory of a volume mounted by the own engines: the engine's
// statuses become the file-access layer's exceptions or empty results, and
// the open modes and share codes are built on the engine's plainer calls.
#pragma once

#include "Filesystem/Lfo/LfoDirectoryEntry.h"
#include "Filesystem/Neutral/DirectoryEntry.h"

#include <string>

namespace Tovra::Filesystem {

class ProprietaryLfoDirectoryEntry : public LfoDirectoryEntry {
public:
    ProprietaryLfoDirectoryEntry(DirectoryEntryRef entry, bool readOnly);
    ~ProprietaryLfoDirectoryEntry() override;

    std::u16string getName() override;
    bool hasAlternateName() override;
    std::u16string getAlternateName() override;
    std::int64_t getSize() override { return mEntry->getSize(); }
    Utilities::DateTime getModifiedDateTime() override { return mEntry->getModifiedDateTime(); }
    Utilities::DateTime getLastAccessedDateTime() override { return mEntry->getLastAccessedDateTime(); }
    Utilities::DateTime getCreationDateTime() override { return mEntry->getCreationDateTime(); }
    std::uint64_t getId() override { return mEntry->getId(); }
    std::uint32_t getNumberOfHardLinks() override;
    bool isHidden() override { return mEntry->isHidden(); }
    bool isSystem() override { return mEntry->isSystem(); }
    bool isReadable() override { return mEntry->isReadable(); }
    bool isWritable() override { return mEntry->isWritable(); }
    bool isExecutable() override { return mEntry->isExecutable(); }
    bool isArchive() override { return mEntry->isArchive(); }
    bool isFile() override { return mEntry->isFile(); }
    bool isDirectory() override { return mEntry->isDirectory(); }
    bool isSymbolicLink() override { return mEntry->isSymbolicLink(); }
    bool isPipe() override { return mEntry->isPipe(); }
    bool isCharDevice() override { return mEntry->isCharDevice(); }
    bool isBlockDevice() override { return mEntry->isBlockDevice(); }
    bool isSocket() override { return mEntry->isSocket(); }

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
    std::uint32_t getStreamCount() override { return mEntry->getStreamCount(); }
    StreamId getStreamIdByIndex(std::uint32_t index) override;
    LfoStreamRef openStream(std::uint32_t index, int mode, int share, std::uint64_t flags) override;
    LfoStreamRef openStream(const StreamId& id, int mode, int share, std::uint64_t flags) override;
    void deleteStream(const StreamId& id) override;
    bool isSupportedStreamId(const StreamId& id) override { return mEntry->isSupportedStreamId(id); }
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

    const DirectoryEntryRef& getEngineEntry() const noexcept { return mEntry; }

private:
    std::shared_ptr<LfoDirectoryEntry> wrap(DirectoryEntryRef entry) const;
    template <class Setter>
    void setAttribute(Setter setter);

    DirectoryEntryRef mEntry;
    bool mReadOnly;
};

} // namespace Tovra::Filesystem
