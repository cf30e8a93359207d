// The volume every caller of the file-access layer holds: it forwards to the
// back-end that serves the volume now, wraps the entries, iterators and
// streams it hands out, and detaches and re-establishes them when the
// back-end changes.
#pragma once

#include "Filesystem/Descriptor/FilesystemDescriptor.h"
#include "Filesystem/Lfo/LfoFilesystem.h"

#include <memory>
#include <vector>

namespace Tovra::Filesystem {

class UnifiedLfoDirectoryEntry;
class UnifiedLfoDirectoryIterator;
class UnifiedLfoStream;

class UnifiedLfoFilesystem : public LfoFilesystem {
public:
    UnifiedLfoFilesystem(FilesystemDescriptor descriptor, LfoFilesystemRef inner, bool native, bool readOnly);
    ~UnifiedLfoFilesystem() override;

    // Detaches every wrapper (streams record their id and position when the
    // state is kept) and lets the back-end go.
    void detach(bool keepState);
    // Serves the volume from the new back-end: entries are resolved and
    // streams reopened by path; iterators stay detached.
    void reattach(LfoFilesystemRef inner, bool native);
    void setDescriptor(const FilesystemDescriptor& descriptor) { mDescriptor = descriptor; }
    const FilesystemDescriptor& getDescriptor() const noexcept { return mDescriptor; }
    bool isNative() const noexcept { return mNative; }
    bool isReadOnly() const noexcept { return mReadOnly; }
    bool isAttached() const noexcept { return static_cast<bool>(mInner); }
    const LfoFilesystemRef& getInner() const noexcept { return mInner; }

    bool resize(std::int64_t newSize) override;
    std::u16string getVolumeName() override;
    LfoDirectoryEntryRef getRootDirectory() override;
    LfoDirectoryEntryRef getDirectoryEntry(const PathComponents& path) override;
    LfoDirectoryEntryRef findDirectoryEntry(const PathComponents& path) override;
    LfoStreamRef openFile(const PathComponents& path, int mode, const StreamId& id, int share,
                          std::uint64_t flags) override;
    LfoStreamRef openFileIfFound(const PathComponents& path, int mode, const StreamId& id, int share,
                                 std::uint64_t flags) override;
    LfoDirectoryEntryRef createDirectory(const PathComponents& path, std::uint32_t attribute) override;
    void remove(const PathComponents& path) override;
    bool isCaseSensitive() override;
    bool supportsNoNativeBuffering() override;
    bool prefersNoNativeBuffering() override;
    std::uint64_t getNoNativeBufferingBufferSize() override;
    bool hasPreferredAlignment() override;
    std::uint64_t getPreferredAlignment() override;
    std::uint64_t getAllocationUnit() override;
    bool canPreextend() override;
    bool isNtfs() override;
    bool supportsHardLinks() override;
    bool supportsLongFileNames() override;
    bool isSeekable() override;
    std::int64_t getMaximumFileSize() override;
    std::int64_t getTotalBytes() override;
    std::int64_t getFreeBytes() override;
    ResizeLimits getResizeLimits() override;
    bool canResize(std::int64_t newSize) override;
    // Counts the tracked streams, released ones included until the next wrap.
    std::uint32_t getOpenStreamCount() override { return static_cast<std::uint32_t>(mStreams.size()); }
    void flush() override;
    bool promoteReadOnlyToReadWrite() override;
    LfoFilesystemDefragRef getDefragger() override;
    void getResizeExtents(std::int64_t newSize, std::vector<ResizeExtent>& extents) override;
    bool updateBackupBootSector() override;
    void setPartitionOffset(const Utilities::PropertySet& volumeProperties) override;

    LfoDirectoryEntryRef wrapEntry(LfoDirectoryEntryRef inner, const PathComponents& path);
    LfoDirectoryIteratorRef wrapIterator(LfoDirectoryIteratorRef inner, const PathComponents& path,
                                         const std::u16string& pattern);
    LfoStreamRef wrapStream(LfoStreamRef inner, const PathComponents& path, int mode, int share,
                            std::uint64_t flags);

private:
    LfoFilesystem& checkAttached(int line);
    void purge();

    FilesystemDescriptor mDescriptor;
    LfoFilesystemRef mInner;
    bool mNative;
    bool mReadOnly;
    std::vector<std::weak_ptr<UnifiedLfoDirectoryEntry>> mEntries;
    std::vector<std::weak_ptr<UnifiedLfoDirectoryIterator>> mIterators;
    std::vector<std::weak_ptr<UnifiedLfoStream>> mStreams;
};

using UnifiedLfoFilesystemRef = std::shared_ptr<UnifiedLfoFilesystem>;

// XFileIoError naming the joined path, with the status as its payload.
[[noreturn]] void throwProxyClosed(const PathComponents& path, std::int32_t code, const char* sourceUnit, int line);

} // namespace Tovra::Filesystem
