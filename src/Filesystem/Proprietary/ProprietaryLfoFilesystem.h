// The volume of the file-access layer for a volume that one of the own
// engines has mounted: paths are walked from the root entry, queries go to
// the engine volume.
#pragma once

#include "Filesystem/Lfo/LfoFilesystem.h"
#include "Filesystem/Neutral/FileBasedFilesystem.h"

namespace Tovra::Filesystem {

class ProprietaryLfoFilesystem : public LfoFilesystem {
public:
    ProprietaryLfoFilesystem(FileBasedFilesystemRef filesystem, bool readOnly);
    ~ProprietaryLfoFilesystem() override;

    bool resize(std::int64_t newSize) override { return mFilesystem->resize(newSize); }
    std::u16string getVolumeName() override { return mFilesystem->getVolumeName(); }
    LfoDirectoryEntryRef getRootDirectory() override;
    LfoDirectoryEntryRef getDirectoryEntry(const PathComponents& path) override;
    LfoDirectoryEntryRef findDirectoryEntry(const PathComponents& path) override;
    LfoStreamRef openFile(const PathComponents& path, int mode, const StreamId& id, int share,
                          std::uint64_t flags) override;
    LfoStreamRef openFileIfFound(const PathComponents& path, int mode, const StreamId& id, int share,
                                 std::uint64_t flags) override;
    LfoDirectoryEntryRef createDirectory(const PathComponents& path, std::uint32_t attribute) override;
    void remove(const PathComponents& path) override;
    bool isCaseSensitive() override { return mFilesystem->isCaseSensitive(); }
    bool supportsNoNativeBuffering() override { return false; }
    bool prefersNoNativeBuffering() override { return false; }
    std::uint64_t getNoNativeBufferingBufferSize() override { return 0; }
    bool hasPreferredAlignment() override { return true; }
    std::uint64_t getPreferredAlignment() override { return mFilesystem->getClusterSize(); }
    std::uint64_t getAllocationUnit() override { return mFilesystem->getClusterSize(); }
    bool canPreextend() override { return true; }
    bool isNtfs() override { return mFilesystem->isNtfs(); }
    bool supportsHardLinks() override { return mFilesystem->supportsHardLinks(); }
    bool supportsLongFileNames() override { return mFilesystem->supportsLongFileNames(); }
    std::int64_t getMaximumFileSize() override { return mFilesystem->getMaximumFileSize(); }
    std::int64_t getTotalBytes() override;
    std::int64_t getFreeBytes() override;
    ResizeLimits getResizeLimits() override { return mFilesystem->getResizeLimits(); }
    bool canResize(std::int64_t newSize) override { return mFilesystem->canResize(newSize); }
    void flush() override;
    bool promoteReadOnlyToReadWrite() override;
    LfoFilesystemDefragRef getDefragger() override;
    void getResizeExtents(std::int64_t newSize, std::vector<ResizeExtent>& extents) override
    {
        mFilesystem->getResizeExtents(newSize, extents);
    }
    bool updateBackupBootSector() override { return mFilesystem->updateBackupBootSector(); }
    void setPartitionOffset(const Utilities::PropertySet& volumeProperties) override
    {
        mFilesystem->setPartitionOffset(volumeProperties);
    }

    // The entry the first count components lead to from the root; empty,
    // when not raising, for a missing component or one below a file.
    LfoDirectoryEntryRef navigatePath(const PathComponents& path, std::size_t count, bool raise);

    const FileBasedFilesystemRef& getEngineFilesystem() const noexcept { return mFilesystem; }
    bool isReadOnly() const noexcept { return mReadOnly; }

private:
    FileBasedFilesystemRef mFilesystem;
    bool mReadOnly;
};

} // namespace Tovra::Filesystem
