// The read-only file-access view of a recovery filesystem: its entries,
// intermediate directories, listings and file streams, made by path.
#pragma once

#include "Filesystem/Lfo/LfoDirectoryEntry.h"
#include "Filesystem/Lfo/LfoDirectoryIterator.h"
#include "Filesystem/Lfo/LfoStream.h"
#include "Filesystem/Lfo/StreamId.h"

#include <string>
#include <vector>

namespace Tovra::Filesystem {

class RecoveryDirectoryEntry;
class RecoveryFilesystem;
class RecoveryPathManager;

// A path of the view: a catalogue entry or an intermediate directory.
class RecoveryLfoDirectoryEntryBase : public LfoDirectoryEntry {
public:
    RecoveryLfoDirectoryEntryBase(RecoveryFilesystem& recoveryFilesystem, RecoveryPathManager& pathManager,
                                  std::u16string path);
    ~RecoveryLfoDirectoryEntryBase() override;

    // The view writes nothing: setters, creations and renames have no effect.
    void setHidden(bool) override {}
    void setSystem(bool) override {}
    void setReadable(bool) override {}
    void setWritable(bool) override {}
    void setExecutable(bool) override {}
    void setArchive(bool) override {}
    void setModifiedDateTime(Utilities::DateTime) override {}
    void setLastAccessDateTime(Utilities::DateTime) override {}
    void setCreationDateTime(Utilities::DateTime) override {}
    LfoDirectoryIteratorRef getIterator(const std::u16string& pattern) override;
    std::shared_ptr<LfoDirectoryEntry> find(const std::u16string& name) override;
    void deleteStream(const StreamId&) override {}
    LfoStreamRef openFile(const std::u16string& name, int mode, const StreamId& id, int share,
                          std::uint64_t flags) override;
    LfoStreamRef openFileIfFound(const std::u16string& name, int mode, const StreamId& id, int share,
                                 std::uint64_t flags) override;
    std::shared_ptr<LfoDirectoryEntry> createChildFile(const std::u16string&, std::uint32_t) override { return {}; }
    std::shared_ptr<LfoDirectoryEntry> createChildDirectory(const std::u16string&, std::uint32_t) override
    {
        return {};
    }
    void renameChild(const std::u16string&, const std::u16string&) override {}
    void deleteChild(const std::u16string& name) override;

protected:
    std::u16string childPath(const std::u16string& name) const;

    RecoveryFilesystem& recoveryFilesystem_;
    RecoveryPathManager& pathManager_;
    std::u16string path_;
};

class RecoveryLfoDirectoryEntry : public RecoveryLfoDirectoryEntryBase {
public:
    RecoveryLfoDirectoryEntry(RecoveryFilesystem& recoveryFilesystem, RecoveryPathManager& pathManager,
                              std::u16string path, RecoveryDirectoryEntry& directoryEntry, bool useRestorePaths);
    ~RecoveryLfoDirectoryEntry() override;

    std::u16string getName() override;
    bool hasAlternateName() override;
    std::u16string getAlternateName() override;
    std::int64_t getSize() override;
    Utilities::DateTime getModifiedDateTime() override;
    Utilities::DateTime getLastAccessedDateTime() override;
    Utilities::DateTime getCreationDateTime() override;
    bool isHidden() override;
    bool isSystem() override;
    bool isReadable() override;
    bool isWritable() override;
    bool isExecutable() override;
    bool isArchive() override;
    bool isFile() override;
    bool isDirectory() override;
    bool hasStream(const StreamId& id) override { return isSupportedStreamId(id); }
    std::uint32_t getStreamCount() override { return isFile() ? 1 : 0; }
    StreamId getStreamIdByIndex(std::uint32_t) override;
    LfoStreamRef openStream(std::uint32_t index, int mode, int share, std::uint64_t flags) override;
    LfoStreamRef openStream(const StreamId& id, int mode, int share, std::uint64_t flags) override;
    bool isSupportedStreamId(const StreamId& id) override;

private:
    RecoveryDirectoryEntry& directoryEntry_;
    bool useRestorePaths_;
};

class RecoveryLfoIntermediateDirectory : public RecoveryLfoDirectoryEntryBase {
public:
    RecoveryLfoIntermediateDirectory(RecoveryFilesystem& recoveryFilesystem, RecoveryPathManager& pathManager,
                                     std::u16string path, std::u16string name);
    ~RecoveryLfoIntermediateDirectory() override;

    std::u16string getName() override { return name_; }
    bool hasAlternateName() override { return false; }
    std::u16string getAlternateName() override { return {}; }
    std::int64_t getSize() override { return 0; }
    Utilities::DateTime getModifiedDateTime() override { return Utilities::DateTime(0); }
    Utilities::DateTime getLastAccessedDateTime() override { return Utilities::DateTime(0); }
    Utilities::DateTime getCreationDateTime() override { return Utilities::DateTime(0); }
    bool isHidden() override { return false; }
    bool isSystem() override { return false; }
    bool isReadable() override { return true; }
    bool isWritable() override { return true; }
    bool isExecutable() override { return false; }
    bool isArchive() override { return false; }
    bool isFile() override { return false; }
    bool isDirectory() override { return true; }
    bool hasStream(const StreamId&) override { return false; }
    std::uint32_t getStreamCount() override { return 0; }
    StreamId getStreamIdByIndex(std::uint32_t) override;
    LfoStreamRef openStream(std::uint32_t, int, int, std::uint64_t) override { return {}; }
    LfoStreamRef openStream(const StreamId&, int, int, std::uint64_t) override { return {}; }
    bool isSupportedStreamId(const StreamId&) override { return false; }

private:
    std::u16string name_;
};

class RecoveryLfoDirectoryIterator : public LfoDirectoryIterator {
public:
    RecoveryLfoDirectoryIterator(const std::u16string& directoryPath, const std::u16string& pattern,
                                 RecoveryFilesystem& recoveryFilesystem, RecoveryPathManager& pathManager);
    ~RecoveryLfoDirectoryIterator() override;

    bool positionAtNext() override;
    std::shared_ptr<LfoDirectoryEntry> get() override;
    bool atEnd() override { return position_ >= childNames_.size(); }
    void deleteAt() override;
    void renameAt(const std::u16string&) override {}

private:
    std::u16string currentPath() const;

    RecoveryFilesystem& recoveryFilesystem_;
    RecoveryPathManager& pathManager_;
    std::u16string directoryPath_;
    std::vector<std::u16string> childNames_;
    std::uint64_t position_ = 0;
};

// The data of a preserved file, for reading only.
class RecoveryLfoStream : public LfoStream {
public:
    explicit RecoveryLfoStream(RecoveryDirectoryEntry& directoryEntry);
    ~RecoveryLfoStream() override;

    std::int64_t getPos() override { return position_; }
    void setPos(std::int64_t position) override { position_ = position; }
    std::int64_t read(void* buffer, std::int64_t count) override;
    std::int64_t write(const void*, std::int64_t) override { return 0; }
    bool isEof() override { return position_ == getLength(); }
    std::uint32_t getType() override { return 1; }
    std::u16string getName() override { return {}; }
    std::int64_t getLength() override;
    void setLength() override {}

private:
    RecoveryDirectoryEntry& directoryEntry_;
    std::int64_t position_ = 0;
};

// Empty when absent and !mustExist; XFileOpenError (status 2) otherwise.
LfoDirectoryEntryRef makeLfoDirectoryEntry(RecoveryFilesystem& recoveryFilesystem, RecoveryPathManager& pathManager,
                                           const std::u16string& path, bool mustExist);
// Only the unnamed data stream of a file, only for reading (status 14);
// status 12 for anything else when mustExist.
LfoStreamRef makeLfoStream(RecoveryFilesystem& recoveryFilesystem, RecoveryPathManager& pathManager,
                           const std::u16string& path, int mode, const StreamId& id, bool mustExist);
LfoDirectoryIteratorRef makeLfoDirectoryIterator(RecoveryFilesystem& recoveryFilesystem,
                                                 RecoveryPathManager& pathManager, const std::u16string& path,
                                                 const std::u16string& pattern);
// A directory that lists anything is refused (status 7).
void deleteLfoDirectoryEntry(RecoveryFilesystem& recoveryFilesystem, RecoveryPathManager& pathManager,
                             const std::u16string& path);

} // namespace Tovra::Filesystem
