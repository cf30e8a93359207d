// A file or directory of a host volume, reached by its full host path: the
// common part of the root entry and the entries below it.
#pragma once

#include "Filesystem/Host/Win32HostFiles.h"
#include "Filesystem/Lfo/LfoDirectoryEntry.h"

#include <memory>
#include <vector>

namespace Tovra::Filesystem {

class Win32LfoDirectoryEntry : public LfoDirectoryEntry {
public:
    explicit Win32LfoDirectoryEntry(Win32FilesystemKind kind) : mKind(kind) {}
    ~Win32LfoDirectoryEntry() override;

    std::uint64_t getId() override;
    std::uint32_t getNumberOfHardLinks() override;
    bool isHidden() override { return (getCachedAttributes() & 0x2) != 0; }
    bool isSystem() override { return (getCachedAttributes() & 0x4) != 0; }
    bool isReadable() override { return true; }
    bool isWritable() override { return (getCachedAttributes() & 0x1) == 0; }
    bool isExecutable() override;
    bool isArchive() override { return (getCachedAttributes() & 0x20) != 0; }
    bool isFile() override { return (getCachedAttributes() & 0x10) == 0; }
    bool isDirectory() override { return (getCachedAttributes() & 0x10) != 0; }
    // A reparse point (a symbolic link).
    bool isSymbolicLink() override { return (getCachedAttributes() & 0x400) != 0; }

    void setHidden(bool value) override { setAttributeBits(0x2, value ? 0x2 : 0); }
    void setSystem(bool value) override { setAttributeBits(0x4, value ? 0x4 : 0); }
    // The host has no unreadable files: nothing changes.
    void setReadable(bool value) override {}
    void setWritable(bool value) override { setAttributeBits(0x1, value ? 0 : 0x1); }
    void setExecutable(bool value) override;
    void setArchive(bool value) override { setAttributeBits(0x20, value ? 0x20 : 0); }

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
    std::shared_ptr<LfoDirectoryEntry> createChildDirectory(const std::u16string& name,
                                                            std::uint32_t attribute) override;
    std::shared_ptr<LfoDirectoryEntry> createHardLink(const std::u16string& name,
                                                      const std::shared_ptr<LfoDirectoryEntry>& entry) override;
    // The value is not used: the link is a hard link as above.
    std::shared_ptr<LfoDirectoryEntry> createHardLink(const std::u16string& name,
                                                      const std::shared_ptr<LfoDirectoryEntry>& entry,
                                                      const std::u16string& value) override;
    void renameChild(const std::u16string& oldName, const std::u16string& newName) override;
    void deleteChild(const std::u16string& name) override;

    virtual std::u16string getHostPath() = 0;
    virtual std::u16string getChildPathPrefix() = 0;
    virtual std::uint32_t getCachedAttributes() = 0;
    virtual void setCachedAttributes(std::uint32_t attributes) = 0;

    Win32FilesystemKind getKind() const noexcept { return mKind; }

    // The host path behind an entry of this back-end (or of a wrapper that
    // hands its inner entry out); empty for any other entry.
    static std::u16string hostPathOf(const std::shared_ptr<LfoDirectoryEntry>& entry);

private:
    void setAttributeBits(std::uint32_t mask, std::uint32_t bits);
    void detectStreams();
    const std::vector<StreamId>& streams();

    std::shared_ptr<std::vector<StreamId>> mStreams;
    Win32FilesystemKind mKind;
};

// The name of a named data stream from its backup name (":name:$DATA");
// the whole text after the first colon when it is shorter.
std::u16string streamNameFromBackupName(const std::u16string& backupName);

} // namespace Tovra::Filesystem
