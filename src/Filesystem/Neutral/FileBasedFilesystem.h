// A volume mounted by one of the own filesystem engines.
#pragma once

#include "Filesystem/Format/FilesystemFormatType.h"
#include "Filesystem/Lfo/FilesystemResize.h"
#include "Filesystem/Neutral/Volume.h"
#include "Filesystem/Neutral/DirectoryEntry.h"
#include "Filesystem/Status/FilesystemStatus.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Tovra::Utilities {
// Defines what a filesystem engine offers once a volume is mounted: the root directory from which
// files are reached, size and cluster figures, resizing, and flush and close. FilesystemMounter
// holds these objects, promotes them when a caller wants to write, and closes them on unmount.
// Optional features have default bodies, so an engine overrides just those it supports.
class PropertySet;
}

namespace Tovra::Filesystem {

// Mount types: 0 read-only, 1 read-write; force types: 1 when forced.
enum FilesystemMountType : std::int32_t {
    mountReadOnly = 0,
    mountReadWrite = 1,
};
enum FilesystemForceType : std::int32_t {
    forceNone = 0,
    forceMount = 1,
};

class FileBasedFilesystem {
public:
    virtual ~FileBasedFilesystem();
    virtual DirectoryEntryRef getRootDirectory() = 0;
    virtual std::u16string getVolumeName() = 0;
    virtual void setChkdskBit(FilesystemStatus& status) = 0;
    virtual std::ostream& diagnosticDisplay(std::ostream& out) = 0;
    // FilesystemMounter judges the outcome by the status alone, so a failed promotion must leave a
    // status that is not ok.
    virtual void promoteReadOnlyToReadWrite(FilesystemStatus& status) = 0;
    virtual std::int32_t getMountType() = 0;
    virtual std::int32_t getForceType() = 0;
    virtual bool checkConsistency(FilesystemStatus& status) = 0;
    virtual bool isCaseSensitive() = 0;
    virtual bool isNtfs() { return false; }
    virtual bool supportsHardLinks() { return false; }
    virtual bool supportsLongFileNames() = 0;
    virtual std::int64_t getMaximumFileSize() = 0;
    virtual std::int64_t getTotalBytes(FilesystemStatus& status) = 0;
    virtual std::int64_t getFreeBytes(FilesystemStatus& status) = 0;
    virtual ResizeLimits getResizeLimits() = 0;
    // By default no size is accepted, which agrees with resize returning false below.
    virtual bool canResize(std::int64_t newSize) { return false; }
    virtual std::uint64_t getClusterBaseInSectors() = 0;
    virtual std::uint64_t getClusterSize() = 0;
    virtual std::uint64_t getTotalDataClusters() = 0;
    // The second argument is a count, not an end: 100 and 8 mean clusters 100 to 107.
    virtual void reserveClusterExtent(std::int64_t firstCluster, std::int64_t clusterCount) = 0;
    virtual void unreserveClusterExtent(std::int64_t firstCluster, std::int64_t clusterCount) = 0;
    virtual const VolumeRef& getVolume() = 0;
    virtual FilesystemFormatType getFilesystemFormat() = 0;
    virtual void flush() = 0;
    // FilesystemMounter calls this after the volume has left its table and observers were told,
    // with the device locker still held.
    virtual void close() = 0;
    // Appends (first cluster, count) runs.
    virtual void getBadClusters(std::vector<std::pair<std::int64_t, std::int64_t>>& runs) {}
    // The default does nothing and reports nothing, so a caller cannot tell from the call whether
    // a scan took place.
    virtual void scanForBadClusters() {}
    virtual void ensureFreeFileRecords(std::uint64_t count) {}
    virtual void getResizeExtents(std::int64_t newSize, std::vector<ResizeExtent>& extents) {}
    virtual bool resize(std::int64_t newSize) { return false; }
    // True by default, unlike resize and updateSid: an engine with nothing to update does not
    // count as failed.
    virtual bool updateBackupBootSector() { return true; }
    virtual void setPartitionOffset(const Utilities::PropertySet& volumeProperties) {}
    virtual bool updateSid(const std::vector<std::uint8_t>& oldSid, const std::vector<std::uint8_t>& newSid,
                           std::int32_t mode)
    {
        return false;
    }
    // The engine's part of setVolumeName. Calling it directly writes the label without announcing
    // the change.
    virtual void doSetVolumeName(FilesystemStatus& status, const std::u16string& label) = 0;

    // Writes the label; on success announces the change of the volume's name.
    void setVolumeName(FilesystemStatus& status, const std::u16string& label);
};

using FileBasedFilesystemRef = std::shared_ptr<FileBasedFilesystem>;

} // namespace Tovra::Filesystem
