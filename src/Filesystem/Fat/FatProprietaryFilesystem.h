// A mounted FAT12/16/32 volume: its object servers over the lower graph, the
// root directory, sizes, flushing in order, the label and the bad clusters.
#pragma once

#include "Filesystem/Fat/CountedPtr.h"
#include "Filesystem/Fat/FatAdapterServers.h"
#include "Filesystem/Fat/FatDirectoryProxy.h"
#include "Filesystem/Fat/FatStickyError.h"
#include "Filesystem/Fat/FatVolumeGraph.h"
#include "Filesystem/Format/FilesystemInfo.h"
#include "Filesystem/Neutral/FileBasedFilesystem.h"

#include <memory>
#include <utility>
#include <vector>

namespace Tovra::Filesystem {

class FatClusterChainServer;
class FatClusterStreamServer;
class FatDirectoryEntryServer;
class FatDirectoryEntryStreamServer;
class FatDirectoryServer;
class FatDirectoryTreeClusters;
class FatNameHelper;
class FatProprietaryDirectoryRoot;

class FatProprietaryFilesystem : public FileBasedFilesystem {
public:
    FatProprietaryFilesystem(FatVolumeGraph graph, FilesystemInfoRef info);
    ~FatProprietaryFilesystem() override;

    DirectoryEntryRef getRootDirectory() override;
    std::u16string getVolumeName() override { return volumeName_; }
    void setChkdskBit(FilesystemStatus& status) override;
    std::ostream& diagnosticDisplay(std::ostream& out) override;
    void promoteReadOnlyToReadWrite(FilesystemStatus& status) override;
    std::int32_t getMountType() override;
    std::int32_t getForceType() override { return dirtyAtMount_ ? forceMount : forceNone; }
    bool checkConsistency(FilesystemStatus& status) override;
    bool isCaseSensitive() override { return false; }
    bool supportsLongFileNames() override { return true; }
    std::int64_t getMaximumFileSize() override { return 0xFFFFFFFF; }
    std::int64_t getTotalBytes(FilesystemStatus& status) override;
    std::int64_t getFreeBytes(FilesystemStatus& status) override;
    ResizeLimits getResizeLimits() override;
    // False for a size that keeps no data area or changes the FAT type.
    bool canResize(std::int64_t newSize) override;
    // The region, counted in sectors from the first data cluster, that must
    // hold no data before the resize.
    void getResizeExtents(std::int64_t newSize, std::vector<ResizeExtent>& extents) override;
    // Every file keeps its sectors. Afterwards the volume writes nothing
    // more until it is mounted again.
    bool resize(std::int64_t newSize) override;
    void setPartitionOffset(const Utilities::PropertySet& volumeProperties) override;
    std::uint64_t getClusterBaseInSectors() override { return graph_.bpb.getFirstDataSector(); }
    std::uint64_t getClusterSize() override;
    std::uint64_t getTotalDataClusters() override { return graph_.bpb.getDataClusterCount(); }
    void reserveClusterExtent(std::int64_t firstCluster, std::int64_t clusterCount) override;
    void unreserveClusterExtent(std::int64_t firstCluster, std::int64_t clusterCount) override;
    const VolumeRef& getVolume() override { return graph_.volume; }
    FilesystemFormatType getFilesystemFormat() override;
    // Raises the first write-back failure met since the mount, then and later.
    void flush() override;
    void close() override { flush(); }
    void getBadClusters(std::vector<std::pair<std::int64_t, std::int64_t>>& runs) override;
    // Free clusters the device cannot read are marked bad (not flushed).
    void scanForBadClusters() override;
    void doSetVolumeName(FilesystemStatus& status, const std::u16string& label) override;

    // Sector 0 from the image; on FAT32 also the backup boot sectors.
    void writeBootSector();
    // The label of a FAT volume read straight from its device; empty when none.
    static std::u16string readVolumeLabel(const VolumeRef& volume);
    // After a directory's first cluster moved there: its "." entry and the
    // ".." entries of its subdirectories; then the volume is flushed.
    void updateDotEntries(std::uint32_t firstCluster);
    // The table set runs over another owner's chunks until the restore.
    void replaceFatTableChunkOwner(std::shared_ptr<FatTableChunkOwner> owner);
    void restoreFatTableChunkOwner();
    // FAT12/16: the fixed region's whole clusters; FAT32: the root chain's
    // clusters through the one holding the end of the directory.
    std::uint32_t getRootDirectoryClusterCount();

    const FatVolumeGraph& getGraph() const { return graph_; }
    FatDirectoryEntryServer& getEntryServer() const { return *entries_; }
    FatDirectoryServer& getDirectoryServer() const { return *directories_; }
    FatDirectoryEntryStreamServer& getEntryStreamServer() const { return *entryStreams_; }
    FatClusterStreamServer& getClusterStreamServer() const { return *clusterStreams_; }
    FatNameHelper& getNameHelper() const { return *names_; }
    const FatAdapterServers& getAdapterServers() const { return adapterServers_; }

private:
    // The FAT entry just past an extent of data clusters, kept inside the data area.
    std::uint64_t clusterEntryEnd(std::int64_t firstCluster, std::int64_t clusterCount) const;

    FatVolumeGraph graph_;
    std::unique_ptr<FatNameHelper> names_;
    std::unique_ptr<FatClusterChainServer> chains_;
    std::unique_ptr<FatClusterStreamServer> clusterStreams_;
    std::unique_ptr<FatDirectoryEntryStreamServer> entryStreams_;
    std::unique_ptr<FatDirectoryTreeClusters> namedClusters_;
    std::unique_ptr<FatDirectoryServer> directories_;
    std::unique_ptr<FatDirectoryEntryServer> entries_;
    FatStickyError stickyError_;
    FatAdapterServers adapterServers_;
    CountedPtr<FatDirectoryProxy> rootHandle_;
    std::shared_ptr<FatProprietaryDirectoryRoot> root_;
    FilesystemInfoRef info_;
    std::u16string volumeName_;
    bool dirtyAtMount_ = false;
    bool resized_ = false;
    // The free runs reserveClusterExtent took: (first FAT entry, count).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reservedRuns_;
    std::shared_ptr<FatTableChunkOwner> savedChunkOwner_;
};

} // namespace Tovra::Filesystem
