// The files of a destination kept across one restore or copy: read from the
// "Preserve" settings, registered in the recovery catalogue with the sectors
// that hold them, moved out of the restore's way and recreated in the
// restored FAT or NTFS volume afterwards.
#pragma once

#include "Core/Exception.h"
#include "Filesystem/Lfo/DirectoryEntryDescriptor.h"
#include "Filesystem/Neutral/FileBasedFilesystem.h"
#include "Filesystem/Neutral/FilesystemDefrag.h"
#include "Filesystem/Neutral/FilesystemFacets.h"
#include "Filesystem/PathGrammar/PathGrammar.h"
#include "Filesystem/Preservation/RecoveryFilesystem.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"
#include "Utilities/ConfigurationServer.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Tovra {

class ClonePoint;
class TovImage;

// Bits of a catalogue entry's proprietary value.
inline constexpr std::uint64_t kPreserveClusterMapped = 1;
inline constexpr std::uint64_t kPreservePinned = 2;
inline constexpr std::uint64_t kPreserveImageSpan = 4;
inline constexpr std::uint64_t kPreserveImageFile = 8;

// Sectors that [a, a + n) and [b, b + m) share.
inline std::int64_t sectorOverlap(std::int64_t a, std::int64_t n, std::int64_t b, std::int64_t m)
{
    const std::int64_t first = a > b ? a : b;
    const std::int64_t end = a + n < b + m ? a + n : b + m;
    return end > first ? end - first : 0;
}

struct PreserveEntry {
    std::string path;
    std::string restorePath;
    bool restore = true;
    bool isImageSpan = false;
    bool isImageFile = false;
    bool mustExist = false;
};

// One destination partition of the operation.
struct PartitionMetrics {
    std::int64_t restoredSectors = 0;
    std::int64_t temporarySectors = 0;
    std::int64_t restorableSectors = 0;
    std::int64_t blackedOutSectors = 0;
    // In the destination disk's sectors of sectorBytes; clusterSize in bytes.
    std::int64_t clusterBase = 0;
    std::int64_t clusterSize = -1;
    std::int64_t sectorBytes = 512;
    ImagePartitionRecord source;
    int sourceIndex = 0;
    ImagePartitionRecord destination;
    int destinationIndex = 0;
    unsigned filesystemKind = 2; // 0 FAT, 1 NTFS, 2 unsupported
    // The system id of the FAT the restore makes there (kind 0).
    std::uint8_t restoredSystemId = 0;
    int volumeIndex = -1;

    std::int64_t first() const noexcept { return destination.firstSector; }
    std::int64_t end() const noexcept { return destination.firstSector + destination.sectorCount; }
    std::int64_t dataStart() const noexcept { return destination.firstSector + clusterBase; }
    std::int64_t dataLength() const noexcept { return destination.sectorCount - clusterBase; }
    std::int64_t sectorsPerCluster() const noexcept { return sectorsOf(clusterSize); }
    // The disk sectors that hold bytes, at least one.
    std::int64_t sectorsOf(std::int64_t bytes) const noexcept
    {
        return bytes > sectorBytes ? (bytes + sectorBytes - 1) / sectorBytes : 1;
    }
    std::int64_t room() const noexcept
    {
        return dataLength() - blackedOutSectors - restorableSectors - temporarySectors;
    }
    std::int64_t freeBudget() const noexcept { return room() - restoredSectors; }
    std::int64_t tallies() const noexcept
    {
        return restoredSectors + temporarySectors + restorableSectors + blackedOutSectors;
    }
};

// A registration failure; registerDirectoryEntry raises it again as the
// usage error of its message.
class ProtectedFilesError : public Core::XRuntime {
public:
    ProtectedFilesError(const Core::SourceLocation& location, int messageId, std::string text);
    std::ostream& describe(std::ostream& out) const override;

    int messageId;
    std::string text;
};

// The virtual boot partition held as a catalogue entry.
class VirtualPartitionDirectoryEntry : public Filesystem::DirectoryEntryDescriptor {
public:
    explicit VirtualPartitionDirectoryEntry(std::int64_t size) : size_(size) {}
    std::u16string getName() override { return u"vpart.dat"; }
    bool hasAlternateName() override { return false; }
    std::u16string getAlternateName() override { return {}; }
    std::int64_t getSize() override { return size_; }
    Utilities::DateTime getModifiedDateTime() override;
    Utilities::DateTime getLastAccessedDateTime() override { return getModifiedDateTime(); }
    Utilities::DateTime getCreationDateTime() override { return getModifiedDateTime(); }
    bool isHidden() override { return false; }
    bool isSystem() override { return false; }
    bool isReadable() override { return true; }
    bool isWritable() override { return false; }
    bool isArchive() override { return false; }
    bool isFile() override { return true; }
    bool isDirectory() override { return false; }

private:
    std::int64_t size_;
};

class ProtectedFiles {
public:
    ProtectedFiles(Utilities::ConfigurationRef configuration, ClonePoint& source, ClonePoint& destination);
    ProtectedFiles(const ProtectedFiles&) = delete;
    ProtectedFiles& operator=(const ProtectedFiles&) = delete;
    ~ProtectedFiles();

    void reset();
    void readPreserveSettings(const Utilities::ConfigurationRef& configuration);
    void addPreserveEntry(const std::string& path, const std::string& restorePath, bool restore, bool isImageSpan,
                          bool isImageFile, bool mustExist);

    // The settings writers of the switches.
    static void setPreserveFileSetting(Utilities::ConfigurationRef configuration, const std::string& path,
                                       const std::string& restorePath, bool mustExist);
    static void setPreserveDestination(Utilities::ConfigurationRef configuration, int volume);
    static void setImageDeletion(Utilities::ConfigurationRef configuration);
    static void setRecoveredImageDisposition(Utilities::ConfigurationRef configuration, bool keep);

    // -1, -1 for a disk operation; false abandons the operation.
    bool preProcessProtectedFileSet(int sourcePartition, int destinationPartition);
    // A disk operation's destination partitions as the restore lays them
    // out: measured again, with the ranges to clear and the fit.
    void destinationLayoutPlanned();
    // After the new partition table is written: the catalogue takes the
    // disk's identity as the next run will see it.
    void diskLayoutWritten();
    void moveFiles();
    bool mapProtectedFilesIntoDestinationFilesystem();

    // Read by the tests.
    const std::vector<PreserveEntry>& preserveEntries() const noexcept { return mPreserveEntries; }
    const std::vector<PartitionMetrics>& partitions() const noexcept { return mPartitions; }
    const std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>>& blackedOutRanges() const noexcept
    {
        return mBlackedOutRanges;
    }
    int destinationVolume() const noexcept { return mDestinationVolume; }
    bool keepRecoveredImage() const noexcept { return mKeepRecoveredImage; }
    bool deleteImage() const noexcept { return mDeleteImage; }
    bool preprocessed() const noexcept { return mPreprocessed; }
    bool filesMoved() const noexcept { return mFilesMoved; }
    const PartitionMetrics* containingPartition() const noexcept { return mContainingPartition; }

    // The blacked-out range set: disjoint ranges keyed by their end.
    void addBlackedOutRange(std::int64_t start, std::int64_t count);
    bool intersectsWithBlackedOutRanges(std::int64_t start, std::int64_t count) const;
    bool getIntersectionWithBlackedOutRanges(std::int64_t start, std::int64_t count, std::int64_t& outStart,
                                             std::int64_t& outCount) const;
    void releaseBlackedOutRange(std::int64_t start, std::int64_t count);

    // Path helpers, also of the mapping back.
    static void splitPathAndFileName(const std::u16string& path, std::u16string& directory, std::u16string& name);
    static bool isSecondaryLink(const std::u16string& name, std::uint32_t links);
    bool splitPathForRecoveryFilesystem(const std::string& path, Filesystem::PathBreakdown& parts,
                                        std::u16string& prefix);
    using DirectoryCache = std::list<std::pair<std::u16string, Filesystem::DirectoryEntryRef>>;
    Filesystem::DirectoryEntryRef findDirectoryEntry(Filesystem::FileBasedFilesystem& filesystem,
                                                     const std::u16string& path, std::u16string* resolved,
                                                     DirectoryCache* cache);
    Filesystem::DirectoryEntryRef getBaseDir(Filesystem::FileBasedFilesystem& filesystem,
                                             const std::u16string& directory, std::u16string* resolved,
                                             DirectoryCache* cache);

    // The measuring of pre-processing (tests call them on their own).
    // shift: the sectors by which the new table's own partitions move the
    // planned ones up (a whole-disk layout only).
    void determineDestinationPartitionMetrics(int sourcePartition, int destinationPartition, std::int64_t shift = 0);
    void selectContainingPartition();
    // The index of the source's partition that is its volume-th top-level
    // one (from 0), or -1.
    int sourceIndexOfVolume(int volume) const;
    bool checkSizings();

private:
    // A step of the preservation on the status line (the console without a
    // screen) and in the debug log; clearStatus empties the status line.
    static void showStatus(std::uint32_t messageId, const std::string& argument = {});
    static void clearStatus();

    // Registration.
    void registerDirectoryEntry(const PreserveEntry& entry, bool wholeDisk);
    bool registerDirectoryEntryPrim(Filesystem::FileBasedFilesystem& filesystem,
                                    const Filesystem::DirectoryEntryRef& entry, const std::u16string& relative,
                                    const std::u16string& restorePath, const std::u16string& prefix, bool restore,
                                    bool isImageSpan, bool isImageFile);
    bool registerDirectoryContents(Filesystem::FileBasedFilesystem& filesystem,
                                   const Filesystem::DirectoryEntryRef& directory, const std::u16string& relative,
                                   const std::u16string& restorePath, const std::u16string& prefix, bool restore);
    bool registerFile(Filesystem::FileBasedFilesystem& filesystem, const Filesystem::DirectoryEntryRef& entry,
                      const std::u16string& directory, const std::u16string& name,
                      const std::u16string& restoreDirectory, const std::u16string& restoreName,
                      const std::u16string& prefix, bool restore, bool isImageSpan, bool isImageFile);
    void promoteNonClusterMappedStream(const Filesystem::DirectoryEntryRef& entry);
    Filesystem::FilesystemDefragRef getDefragger(Filesystem::FileBasedFilesystem& filesystem);
    bool isInDestinationPartition(std::int64_t first, std::int64_t count) const;

    // Pre-processing.
    TovImage* imagePoint() const;
    void includeImageSpansOnDestination(int destinationPartition);
    void closeImageOnDestination();
    void blackOutConversionAreas();
    void checkRecoveryFilesystemLocation(int destinationPartition);
    void reopenImageThroughRecoveryFilesystem();
    int destinationDisk();
    // The first sector of the product's boot partition that this run keeps
    // on the destination, the boot disk (-SVB), or -1.
    std::int64_t keptBootPartitionStart();
    void refreshDiskIdentity();

    // Moving.
    bool applyBlackedOutRanges();
    bool clearSectors(std::int64_t start, std::int64_t count);
    bool moveRestorableFiles();
    bool moveFile(std::size_t entry, PartitionMetrics& partition, std::int64_t mask);
    bool redistributeFiles();
    bool alignClusterSharingExtentsInContainingPartition();
    void releaseBlackedOutRangesFromRecoveryFilesystem();
    std::int64_t relocateChunk(std::int64_t from, std::int64_t count, PartitionMetrics& partition, std::int64_t mask,
                               std::int64_t& newStart);
    std::int64_t findAlignedLocation(std::int64_t areaStart, std::int64_t areaLength, std::int64_t count,
                                     std::int64_t mask) const;
    bool makeRoom(std::int64_t needed, PartitionMetrics& partition);
    bool shiftSectors(std::int64_t from, std::int64_t count, PartitionMetrics* target, bool restorable,
                      std::int64_t avoidStart, std::int64_t avoidCount);
    void move(std::int64_t from, std::int64_t to, std::int64_t count, bool restorable);
    void transferTally(std::int64_t from, std::int64_t to, std::int64_t count, bool restorable);
    std::vector<std::pair<std::int64_t, std::int64_t>> entryRuns(std::size_t index);

    // Mapping back.
    void reserveSectorsInContainingFilesystem(Filesystem::FileBasedFilesystem& filesystem);
    void unreserveRemainingSectorsInContainingFilesystem(Filesystem::FileBasedFilesystem& filesystem);
    bool recoverFile(Filesystem::FileBasedFilesystem& filesystem, Filesystem::RecoveryDirectoryEntry& entry,
                     std::int64_t dataStart, std::int64_t sectorsPerCluster);
    bool applyRecoveryAttributesToDirectoryEntry(Filesystem::RecoveryDirectoryEntry& entry,
                                                 Filesystem::DirectoryEntry& target);
    Filesystem::DirectoryEntryRef createDirectoryPath(Filesystem::FileBasedFilesystem& filesystem,
                                                      const std::u16string& path);
    Filesystem::DirectoryEntryRef createDirectoryPathPrim(const Filesystem::DirectoryEntryRef& directory,
                                                          const std::u16string& path);
    bool deleteDirectoryEntry(Filesystem::DirectoryIterator& iterator);
    bool overlapsRestorableRun(std::int64_t start, std::int64_t count);

    std::shared_ptr<Filesystem::RecoveryFilesystem> mRecoveryFilesystem;
    std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> mBlackedOutRanges;
    std::map<std::int64_t, bool> mSharedClusters;
    DirectoryCache mDirectoryCache;
    std::vector<PartitionMetrics> mPartitions;
    std::vector<PreserveEntry> mPreserveEntries;
    int mDestinationVolume = -1;
    PartitionMetrics* mContainingPartition = nullptr;
    // The metrics are those of a disk operation.
    bool mWholeDisk = false;
    int mRestorableCount = 0;
    int mEntryCount = 0;
    std::int64_t mVirtualPartitionStart = 0;
    std::int64_t mVirtualPartitionLength = 0;
    // Where the virtual boot partition lies now (its record's first sector).
    std::int64_t mVirtualPartitionCurrentStart = 0;
    bool mHasVirtualPartition = false;
    bool mPreprocessed = false;
    bool mFilesMoved = false;
    std::shared_ptr<Filesystem::FilesystemTraitsFacet> mNameTraits;
    ClonePoint* mSourcePoint;
    ClonePoint* mDestinationPoint;
    bool mKeepRecoveredImage = true;
    bool mDeleteImage = false;
    // Image spans that lie on the destination: the image is read through
    // "PF:" after registration.
    bool mImageOnDestination = false;
    std::uint64_t mImagePosition = 0;
};

// "Preserve.RecoveredImage" is "Keep".
bool readPreserveList(const Utilities::ConfigurationRef& configuration);

} // namespace Tovra
