// A volume of the file-access layer, reached by paths of components
// relative to its root. Lookups, opens and creations that fail raise
// XFileOpenError, other failures XFileIoError, each with an
// ErrorFilesystemError or ErrorWin32 payload.
#pragma once

#include "Filesystem/Lfo/FilesystemResize.h"
#include "Filesystem/Lfo/LfoDirectoryEntry.h"
#include "Filesystem/Lfo/LfoFilesystemDefrag.h"
#include "Filesystem/Lfo/LfoStream.h"
#include "Filesystem/Lfo/StreamId.h"
#include "Filesystem/Path/PathComponents.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Utilities {
class PropertySet;
}

namespace Tovra::Filesystem {

class LfoFilesystem : public FilesystemResize {
public:
    ~LfoFilesystem() override;
    bool resize(std::int64_t newSize) override { return false; }
    virtual std::u16string getVolumeName() = 0;
    virtual LfoDirectoryEntryRef getRootDirectory() = 0;
    // The empty path gives the root.
    virtual LfoDirectoryEntryRef getDirectoryEntry(const PathComponents& path) = 0;
    // Empty where getDirectoryEntry would raise.
    virtual LfoDirectoryEntryRef findDirectoryEntry(const PathComponents& path) = 0;
    virtual LfoStreamRef openFile(const PathComponents& path, int mode, const StreamId& id, int share,
                                  std::uint64_t flags) = 0;
    virtual LfoStreamRef openFileIfFound(const PathComponents& path, int mode, const StreamId& id, int share,
                                         std::uint64_t flags) = 0;
    virtual LfoDirectoryEntryRef createDirectory(const PathComponents& path, std::uint32_t attribute) = 0;
    virtual void remove(const PathComponents& path) = 0;
    virtual bool isCaseSensitive() = 0;
    virtual bool supportsNoNativeBuffering() = 0;
    virtual bool prefersNoNativeBuffering() = 0;
    virtual std::uint64_t getNoNativeBufferingBufferSize() = 0;
    virtual bool hasPreferredAlignment() = 0;
    virtual std::uint64_t getPreferredAlignment() = 0;
    virtual std::uint64_t getAllocationUnit() = 0;
    virtual bool canPreextend() = 0;
    virtual bool isNtfs() { return false; }
    virtual bool supportsHardLinks() { return false; }
    virtual bool supportsLongFileNames() = 0;
    virtual bool isSeekable() { return true; }
    virtual std::int64_t getMaximumFileSize() = 0;
    virtual std::int64_t getTotalBytes() = 0;
    virtual std::int64_t getFreeBytes() = 0;
    virtual ResizeLimits getResizeLimits() = 0;
    virtual bool canResize(std::int64_t newSize) { return false; }
    virtual std::uint32_t getOpenStreamCount() { return 0; }
    virtual void flush() = 0;
    virtual bool promoteReadOnlyToReadWrite() { return true; }
    virtual LfoFilesystemDefragRef getDefragger() { return {}; }
    virtual void getResizeExtents(std::int64_t newSize, std::vector<ResizeExtent>& extents) {}
    virtual bool updateBackupBootSector() { return true; }
    // The volume's serialised property set.
    virtual void setPartitionOffset(const Utilities::PropertySet& volumeProperties) {}
};

using LfoFilesystemRef = std::shared_ptr<LfoFilesystem>;

} // namespace Tovra::Filesystem
