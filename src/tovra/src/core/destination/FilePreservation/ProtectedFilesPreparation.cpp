// Preparing a preserving restore: the destination measured, the ranges that
// must be free of preserved data, the partition that receives the files,
// the catalogue opened or made and filled, and the fit checked.

#include "Core/Assert.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/PartitionNode/NodeHelpers.h"
#include "Filesystem/TypeBuilder/FilesystemTypeManager.h"
#include "Filesystem/Types/FilesystemType.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/destination/DestinationLayout/BootPartition.h"
#include "tovra/src/core/destination/DestinationLayout/LayoutWriter.h"
#include "tovra/src/core/destination/DestinationLayout/SystemIds.h"
#include "tovra/src/core/destination/DestinationLayout/VirtualBootPartition.h"
#include "tovra/src/core/destination/FilePreservation/PreservationMessageIds.h"
#include "tovra/src/core/destination/FilePreservation/ProtectedFiles.h"
#include "tovra/src/core/drivers/Fat/Driver/DcFat.h"
#include "tovra/src/core/drivers/Fat/FatGeometry.h"
#include "tovra/src/core/drivers/Fat/FatRebuild.h"
#include "tovra/src/core/drivers/Ntfs/Driver/DcNtfs.h"
#include "tovra/src/core/drivers/Ntfs/Load/SkipSectors.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"
#include "tovra/src/core/run/RunOptions/CvtareaSetup.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/RecoveryServer/RecoveryFilesystemServer.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>

namespace Tovra {

namespace {

constexpr const char* kClass = "ProtectedFiles";
constexpr std::uint8_t kNtfsSystemId = 7;

// The source point's multicast flag is off while pre-processing runs.
class MulticastOff {
public:
    explicit MulticastOff(ClonePoint& point) : device_(point.getDevice())
    {
        if (device_ != nullptr)
            device_->setMulticastEnabled(false);
    }
    MulticastOff(const MulticastOff&) = delete;
    MulticastOff& operator=(const MulticastOff&) = delete;
    ~MulticastOff()
    {
        if (device_ != nullptr)
            device_->setMulticastEnabled(true);
    }

private:
    deviceCommand* device_;
};

RecoveryFilesystemServer& server()
{
    RecoveryFilesystemServer* found = findRecoveryFilesystemServer();
    TOVRA_ASSERT(found != nullptr);
    return *found;
}

} // namespace

int ProtectedFiles::destinationDisk()
{
    return mDestinationPoint->getDriveRecord().drive;
}

std::int64_t ProtectedFiles::keptBootPartitionStart()
{
    MbrSlot slot;
    if (!restoreFixupOptions().virirIzuzPresent || !isOsBootDisk(mDestinationPoint->getDriveRecord()) ||
        !getVirirIzuzPe(slot))
        return -1;
    return static_cast<std::int64_t>(slot.startLba);
}

void ProtectedFiles::refreshDiskIdentity()
{
    if (mRecoveryFilesystem)
        mRecoveryFilesystem->refreshDiskIdentity();
}

TovImage* ProtectedFiles::imagePoint() const
{
    if (auto* image = dynamic_cast<TovImage*>(mSourcePoint))
        return image;
    return dynamic_cast<TovImage*>(mDestinationPoint);
}

void ProtectedFiles::includeImageSpansOnDestination(int destinationPartition)
{
    mImageOnDestination = false;
    TovImage* image = imagePoint();
    std::vector<std::string> names;
    if (image == nullptr ||
        !image->includeImageSpansOnDestination(*mDestinationPoint, destinationPartition, mImagePosition, names))
        return;
    mImageOnDestination = true;
    for (std::size_t i = 0; i < names.size(); ++i)
        addPreserveEntry(names[i], {}, mKeepRecoveredImage, true, i == 0, true);
}

// The image lies on the destination: closed, so that its volume is let go
// before the files are registered.
void ProtectedFiles::closeImageOnDestination()
{
    if (!mImageOnDestination)
        return;
    imagePoint()->close();
    if (deviceCommand* device = mDestinationPoint->getDevice())
        device->CleanUp();
}

bool ProtectedFiles::preProcessProtectedFileSet(int sourcePartition, int destinationPartition)
{
    Core::TraceScope scope(kClass, "preProcessProtectedFileSet");
    MulticastOff multicast(*mSourcePoint);
    includeImageSpansOnDestination(destinationPartition);
    VirtualPartitionRecord record;
    mHasVirtualPartition =
        detectVirtualPartitionAndDetermineSafeLocation(*mSourcePoint, *mDestinationPoint, destinationPartition,
                                                       mVirtualPartitionStart, mVirtualPartitionLength, record);
    mVirtualPartitionCurrentStart = mHasVirtualPartition ? static_cast<std::int64_t>(record.start()) : 0;
    const bool understood =
        !mSourcePoint->get(Utilities::Keys::kFlagImageRaw) && !mSourcePoint->get(Utilities::Keys::kFlagForensic);
    const int disk = destinationDisk();
    const bool wholeDisk = destinationPartition == -1;
    if (server().isRecoveryFilesystemOnDisk(disk)) {
        if (!understood)
            raiseUsageError(static_cast<int>(ERROR_CONTAINING_PARTITION_NOT_UNDERSTOOD));
        determineDestinationPartitionMetrics(sourcePartition, destinationPartition);
        selectContainingPartition();
        closeImageOnDestination();
        checkRecoveryFilesystemLocation(destinationPartition);
        mRecoveryFilesystem = server().getExistingRecoveryFilesystem();
        mRestorableCount = 0;
        const auto isVirtualPartition = [](Filesystem::RecoveryDirectoryEntry& entry) {
            return entry.getOriginalFullPath() == u"tovra_files\\vpart.dat";
        };
        for (std::size_t i = 0; i < mRecoveryFilesystem->getDirectoryEntryCount();) {
            Filesystem::RecoveryDirectoryEntry& entry = mRecoveryFilesystem->getDirectoryEntry(i);
            if (isVirtualPartition(entry) ||
                (mDeleteImage && (entry.getProprietaryValue() & kPreserveImageSpan) != 0)) {
                mRecoveryFilesystem->deleteDirectoryEntry(i);
                continue;
            }
            ++i;
        }
        if (mDeleteImage) {
            for (const PreserveEntry& entry : mPreserveEntries) {
                if (entry.isImageSpan)
                    registerDirectoryEntry(entry, wholeDisk);
            }
            mDeleteImage = false;
        }
        for (std::size_t i = 0; i < mRecoveryFilesystem->getDirectoryEntryCount(); ++i) {
            if (mRecoveryFilesystem->getDirectoryEntry(i).hasRestorePathAndName())
                ++mRestorableCount;
        }
        if (mRestorableCount != 0 && mContainingPartition == nullptr)
            raiseUsageError(static_cast<int>(ERROR_NO_CONTAINING_PARTITION_SPECIFIED));
        mEntryCount = static_cast<int>(mRecoveryFilesystem->getDirectoryEntryCount());
    } else {
        if (mPreserveEntries.empty()) {
            if (mHasVirtualPartition) {
                if (record.start() != mVirtualPartitionStart || record.count() != mVirtualPartitionLength) {
                    checkAndNotifyUserOfVPReboot(*mSourcePoint, *mDestinationPoint, destinationPartition,
                                                 mVirtualPartitionStart);
                    if (!relocateVirtualPartition(*mSourcePoint, *mDestinationPoint, destinationPartition,
                                                  mVirtualPartitionStart))
                        return false;
                }
                SkipSectors::add(static_cast<std::uint64_t>(mVirtualPartitionStart),
                                 static_cast<std::uint64_t>(mVirtualPartitionStart + mVirtualPartitionLength));
            }
            reset();
            return true;
        }
        if (!understood)
            raiseUsageError(static_cast<int>(ERROR_CONTAINING_PARTITION_NOT_UNDERSTOOD));
        determineDestinationPartitionMetrics(sourcePartition, destinationPartition);
        selectContainingPartition();
        closeImageOnDestination();
        checkRecoveryFilesystemLocation(destinationPartition);
        mRecoveryFilesystem = server().initialiseNewRecoveryFilesystem(disk);
        for (const PreserveEntry& entry : mPreserveEntries)
            registerDirectoryEntry(entry, wholeDisk);
    }
    if (mEntryCount == 0) {
        reset();
        return true;
    }
    if (mRestorableCount == 0) {
        mDestinationVolume = -1;
        mContainingPartition = nullptr;
    }
    blackOutConversionAreas();
    // A disk operation is measured again by its planned layout, where a
    // grown partition may hold what the one on the disk cannot.
    if (!checkSizings() && (!wholeDisk || mHasVirtualPartition))
        raiseUsageError(static_cast<int>(ERROR_NOT_ENOUGH_SIZE_TO_PRESERVE));
    if (mHasVirtualPartition) {
        const std::int64_t p = mVirtualPartitionStart;
        const std::int64_t l = mVirtualPartitionLength;
        const auto hit = std::find_if(mPartitions.begin(), mPartitions.end(), [&](const PartitionMetrics& m) {
            return sectorOverlap(m.first(), m.destination.sectorCount, p, l) > 0;
        });
        std::int64_t keptStart = p;
        std::int64_t keptLength = l;
        if (hit != mPartitions.end() && &*hit == mContainingPartition) {
            const std::int64_t base = hit->dataStart();
            const std::int64_t n = hit->sectorsPerCluster();
            keptStart = base + (p - base) / n * n;
            keptLength = (p + l - keptStart + n - 1) / n * n;
        }
        if (record.start() != p || record.count() != l) {
            const Filesystem::RecoveryExtent current{record.start(), record.count()};
            mRecoveryFilesystem->markExtentInUse(current);
            TOVRA_ASSERT(clearSectors(keptStart, keptLength));
            checkAndNotifyUserOfVPReboot(*mSourcePoint, *mDestinationPoint, destinationPartition, p);
            if (!relocateVirtualPartition(*mSourcePoint, *mDestinationPoint, destinationPartition, p)) {
                mRecoveryFilesystem->markExtentFree(current);
                mRecoveryFilesystem->ensurePersistence();
                reset();
                return false;
            }
        }
        if (hit != mPartitions.end()) {
            VirtualPartitionDirectoryEntry descriptor(keptLength * hit->sectorBytes);
            mRecoveryFilesystem->addDirectoryEntry(descriptor, u"tovra_files", false, {}, {}, kPreserveClusterMapped,
                                                   {{keptStart, keptLength}}, 0);
            ++mEntryCount;
        }
    }
    reopenImageThroughRecoveryFilesystem();
    mPreprocessed = true;
    mRestorableCount = 0;
    mRecoveryFilesystem.reset();
    return true;
}

void ProtectedFiles::determineDestinationPartitionMetrics(int sourcePartition, int destinationPartition,
                                                          std::int64_t shift)
{
    Core::TraceScope scope(kClass, "determineDestinationPartitionMetrics");
    mPartitions.clear();
    ImageDriveRecord& source = mSourcePoint->getDriveRecord();
    ImageDriveRecord& destination = mDestinationPoint->getDriveRecord();
    mWholeDisk = destinationPartition == -1;
    if (destinationPartition == -1) {
        for (std::size_t i = 0; i < destination.partitions.size(); ++i) {
            PartitionMetrics m;
            m.destination = destination.partitions[i];
            m.destination.extraProperties = {};
            m.destination.firstSector += shift;
            if (i < source.partitions.size()) {
                m.source = source.partitions[i];
                m.source.extraProperties = {};
            }
            m.destinationIndex = static_cast<int>(i);
            m.sourceIndex = static_cast<int>(i);
            mPartitions.push_back(std::move(m));
        }
        std::stable_sort(mPartitions.begin(), mPartitions.end(),
                         [](const PartitionMetrics& a, const PartitionMetrics& b) { return a.first() < b.first(); });
        std::int64_t furthest = -1;
        int volume = 0;
        for (std::size_t i = 0; i < mPartitions.size();) {
            if (mPartitions[i].end() > furthest) {
                mPartitions[i].volumeIndex = volume++;
                furthest = mPartitions[i].end();
                ++i;
            } else {
                mPartitions.erase(mPartitions.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        // The source's partition -PRESERVEDEST names, which the destination
        // may not hold before its layout is planned, stands in by its own
        // record until then.
        const int wanted = mDestinationVolume != -1 ? sourceIndexOfVolume(mDestinationVolume) : -1;
        if (wanted >= 0 && std::none_of(mPartitions.begin(), mPartitions.end(),
                                        [&](const PartitionMetrics& m) { return m.sourceIndex == wanted; })) {
            PartitionMetrics m;
            m.source = source.partitions[static_cast<std::size_t>(wanted)];
            m.source.extraProperties = {};
            m.destination = m.source;
            m.destinationIndex = wanted;
            m.sourceIndex = wanted;
            m.volumeIndex = -1;
            mPartitions.push_back(std::move(m));
        }
    } else {
        TOVRA_ASSERT(destinationPartition >= 0 &&
                     static_cast<std::size_t>(destinationPartition) < destination.partitions.size());
        PartitionMetrics m;
        m.destination = destination.partitions[static_cast<std::size_t>(destinationPartition)];
        m.destination.extraProperties = {};
        if (sourcePartition >= 0 && static_cast<std::size_t>(sourcePartition) < source.partitions.size()) {
            m.source = source.partitions[static_cast<std::size_t>(sourcePartition)];
            m.source.extraProperties = {};
        }
        m.destinationIndex = destinationPartition;
        m.sourceIndex = sourcePartition;
        std::int64_t furthest = -1;
        std::int64_t lastStart = -1;
        int volume = 0;
        for (int i = 0; i < destinationPartition; ++i) {
            const ImagePartitionRecord& r = destination.partitions[static_cast<std::size_t>(i)];
            TOVRA_ASSERT(r.firstSector >= lastStart);
            lastStart = r.firstSector;
            if (r.firstSector + r.sectorCount > furthest) {
                ++volume;
                furthest = r.firstSector + r.sectorCount;
            }
        }
        m.volumeIndex = volume;
        mPartitions.push_back(std::move(m));
    }
    // The restored volumes take the destination disk's sector size.
    const std::int64_t sectorBytes = std::max<std::int64_t>(bytesPerSectorOf(destination), 512);
    const auto units = static_cast<std::uint32_t>(sectorBytes / 512);
    for (PartitionMetrics& m : mPartitions) {
        m.sectorBytes = sectorBytes;
        const bool usedBelowSize = m.source.sectorsUsed < m.source.sectorCount;
        std::optional<FatClusterSizeEstimate> fat;
        if (IsFat(m.source.systemId) && usedBelowSize) {
            // The FAT the restore makes there: the source's type for the
            // partition's size, not the type of the table still on the disk.
            ImagePartitionRecord restored = m.destination;
            CalcDestSystemId(*mSourcePoint, *mDestinationPoint, restored, m.source);
            m.restoredSystemId = restored.systemId;
            fat = calculateFATClusterSize(restored.systemId, m.source.gflags,
                                          static_cast<std::uint64_t>(m.destination.sectorCount) * units,
                                          largeFat16Clusters(m.source.gflags), units);
        }
        if (fat && fat->sectorsPerCluster != 0) {
            m.clusterSize = static_cast<std::int64_t>(fat->sectorsPerCluster) * 512;
            m.clusterBase = static_cast<std::int64_t>(fat->systemSectors) / units;
            m.filesystemKind = 0;
            addBlackedOutRange(m.first(), m.clusterBase + m.sectorsPerCluster());
        } else if (m.source.systemId == kNtfsSystemId && usedBelowSize) {
            Ntfs::DcNtfs driver(mSourcePoint, mDestinationPoint, nullptr);
            const std::int64_t size = driver.getClusterSize(m.source, 0, false);
            m.clusterBase = 0;
            m.clusterSize = size > 0 ? size : 65536;
            m.filesystemKind = 1;
            // The boot file, and the blocks the partition's creation
            // overwrites (beyond the boot file on 4096-byte sectors).
            addBlackedOutRange(m.first(), std::max(m.sectorsOf(std::max<std::int64_t>(m.clusterSize, 8192)),
                                                   Disk::kWipedFilesystemStartBlocks));
            addBlackedOutRange(m.end() - m.sectorsPerCluster(), m.sectorsPerCluster());
        } else {
            addBlackedOutRange(m.first(), m.destination.sectorCount);
            m.clusterBase = 0;
            m.clusterSize = -1;
        }
    }
    for (const PartitionMetrics& m : mPartitions)
        DebugPrintf("Preserve: partition at %lld of %lld sectors, type %02X from %02X, kind %d, data at %lld, "
                    "cluster %lld bytes\n",
                    static_cast<long long>(m.first()), static_cast<long long>(m.destination.sectorCount),
                    m.destination.systemId, m.source.systemId, m.filesystemKind, static_cast<long long>(m.dataStart()),
                    static_cast<long long>(m.clusterSize));
    addBlackedOutRange(0, destination.sectorsPerTrack);
    // The new table's own partitions lie before the planned ones.
    if (shift > 0 && !mPartitions.empty())
        addBlackedOutRange(0, mPartitions.front().first());
    for (std::size_t i = 0; i + 1 < mPartitions.size(); ++i) {
        if (mPartitions[i].end() < mPartitions[i + 1].first())
            addBlackedOutRange(mPartitions[i].end(), mPartitions[i + 1].first() - mPartitions[i].end());
    }
    // The tail after the last partition (a GPT's backup lies there).
    const std::int64_t lastEnd = mPartitions.empty() ? destination.sectorsPerTrack : mPartitions.back().end();
    if (destinationPartition == -1 && lastEnd < destination.totalSectors)
        addBlackedOutRange(lastEnd, destination.totalSectors - lastEnd);
}

int ProtectedFiles::sourceIndexOfVolume(int volume) const
{
    // Top-level partitions in disk order: one inside another's extent (a
    // logical one in its container) is not counted.
    const std::vector<ImagePartitionRecord>& partitions = mSourcePoint->getDriveRecord().partitions;
    std::vector<std::size_t> order(partitions.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return partitions[a].firstSector < partitions[b].firstSector;
    });
    std::int64_t furthest = -1;
    int counted = 0;
    for (const std::size_t i : order) {
        const ImagePartitionRecord& r = partitions[i];
        if (r.firstSector + r.sectorCount <= furthest)
            continue;
        if (counted++ == volume)
            return static_cast<int>(i);
        furthest = r.firstSector + r.sectorCount;
    }
    return -1;
}

void ProtectedFiles::selectContainingPartition()
{
    Core::TraceScope scope(kClass, "selectContainingPartition");
    mContainingPartition = nullptr;
    if (mDestinationVolume == -1) {
        TOVRA_ASSERT(!mPartitions.empty());
        if (mPartitions.size() == 1)
            mContainingPartition = &mPartitions.front();
    } else {
        // A disk operation counts the source's partitions, which the
        // destination takes; a partition operation its one partition.
        const int wanted = mWholeDisk ? sourceIndexOfVolume(mDestinationVolume) : -1;
        for (PartitionMetrics& m : mPartitions) {
            if (mWholeDisk ? m.sourceIndex == wanted : m.volumeIndex == mDestinationVolume)
                mContainingPartition = &m;
        }
        if (mContainingPartition == nullptr)
            raiseUsageError(static_cast<int>(ERROR_INVALID_CONTAINING_PARTITION));
    }
    if (mContainingPartition == nullptr)
        return;
    if (mContainingPartition->filesystemKind == 2)
        raiseUsageError(static_cast<int>(ERROR_CONTAINING_PARTITION_NOT_UNDERSTOOD));
    const Filesystem::FilesystemFormatType wanted =
        mContainingPartition->filesystemKind == 0 ? Filesystem::fsfFat : Filesystem::fsfNtfs;
    auto* types = dynamic_cast<Filesystem::FilesystemTypeManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("FilesystemTypeManager"));
    if (types != nullptr) {
        for (const Filesystem::FilesystemType& type : types->getTypes()) {
            const auto& formats = type.getFormatTypes();
            if (std::find(formats.begin(), formats.end(), wanted) != formats.end())
                mNameTraits = type.getFacet<Filesystem::FilesystemTraitsFacet>();
            if (mNameTraits)
                break;
        }
    }
    if (!mNameTraits)
        raiseUsageError(static_cast<int>(ERROR_UNSUPPORTED_PRESERVE_FS_TYPE));
}

void ProtectedFiles::blackOutConversionAreas()
{
    // The CVTAREA file the FAT copy makes on a FAT32 destination takes its
    // clusters whole: preserved data must not lie there.
    const CvtareaSetup& setup = cvtareaSetup();
    if (!setup.isEnabled())
        return;
    const ImageDriveRecord& destination = mDestinationPoint->getDriveRecord();
    const std::int64_t sourceBytes =
        std::max<std::int64_t>(diskSectorSizeOf(mSourcePoint->getDriveRecord(), bytesPerSectorOf(destination)), 512);
    for (const PartitionMetrics& m : mPartitions) {
        if (m.filesystemKind != 0 || !IsFat32(m.restoredSystemId))
            continue;
        const auto units = static_cast<std::uint64_t>(m.sectorBytes / 512);
        std::uint64_t first = 0;
        std::uint64_t size = 0;
        calculateCVTArea(setup, static_cast<std::uint64_t>(m.destination.sectorCount) * units,
                         static_cast<std::uint64_t>(m.source.sectorsUsed * sourceBytes / 512),
                         static_cast<std::uint64_t>(m.clusterBase) * units,
                         static_cast<std::uint64_t>(m.clusterSize / 512), first, size);
        const std::int64_t start = m.first() + static_cast<std::int64_t>(first / units);
        const std::int64_t end =
            std::min(m.end(), m.first() + static_cast<std::int64_t>((first + size + units - 1) / units));
        if (end > start && !intersectsWithBlackedOutRanges(start, end - start))
            addBlackedOutRange(start, end - start);
    }
}

void ProtectedFiles::checkRecoveryFilesystemLocation(int destinationPartition)
{
    Core::TraceScope scope(kClass, "checkRecoveryFilesystemLocation");
    deviceCommand* device = mSourcePoint->getDevice();
    if (device == nullptr)
        device = mDestinationPoint->getDevice();
    if (device == nullptr)
        return;
    const std::string& folder = preservationOptions().preserveMetadataDir;
    std::int64_t start = 0;
    const int disk = device->GetDriveAndStart(folder.empty() ? std::string(".") : folder, start);
    if (disk < 0 || disk != destinationDisk())
        return;
    bool conflict = true;
    if (destinationPartition != -1) {
        conflict = !mPartitions.empty() && mPartitions.front().first() == start;
    } else if (mHasVirtualPartition && isOsBootDisk(mDestinationPoint->getDriveRecord())) {
        // The virtual boot partition is carried across by its own means.
        conflict = start != mVirtualPartitionCurrentStart;
    } else {
        // So is the boot partition the restore keeps.
        conflict = start != keptBootPartitionStart();
    }
    if (conflict)
        raiseUsageError(static_cast<int>(ERROR_RECOVERY_FILESYSTEM_CLONE_CONFLICT));
}

bool ProtectedFiles::checkSizings()
{
    Core::TraceScope scope(kClass, "checkSizings");
    // The source counts its used sectors in its own sector size.
    const ImageDriveRecord& destination = mDestinationPoint->getDriveRecord();
    const std::int64_t sourceBytes =
        std::max<std::int64_t>(diskSectorSizeOf(mSourcePoint->getDriveRecord(), bytesPerSectorOf(destination)), 512);
    for (PartitionMetrics& m : mPartitions) {
        m.restoredSectors =
            m.filesystemKind == 2 ? 0 : (m.source.sectorsUsed * sourceBytes + m.sectorBytes - 1) / m.sectorBytes;
        m.temporarySectors = 0;
        m.restorableSectors = 0;
        m.blackedOutSectors = 0;
    }
    std::int64_t restorable = 0;
    std::int64_t temporary = 0;
    for (std::size_t i = 0; i < mRecoveryFilesystem->getDirectoryEntryCount(); ++i) {
        Filesystem::RecoveryDirectoryEntry& entry = mRecoveryFilesystem->getDirectoryEntry(i);
        const bool restore = entry.hasRestorePathAndName();
        std::int64_t start = 0;
        std::int64_t count = 0;
        for (bool more = entry.getFirstExtent(start, count); more; more = entry.getNextExtent(start, count)) {
            (restore ? restorable : temporary) += count;
            for (PartitionMetrics& m : mPartitions) {
                const std::int64_t o = sectorOverlap(start, count, m.first(), m.destination.sectorCount);
                (restore ? m.restorableSectors : m.temporarySectors) += o;
            }
        }
    }
    for (const auto& [end, range] : mBlackedOutRanges) {
        for (PartitionMetrics& m : mPartitions)
            m.blackedOutSectors += sectorOverlap(range.first, range.second, m.dataStart(), m.dataLength());
    }
    std::int64_t free = 0;
    for (const PartitionMetrics& m : mPartitions) {
        if (m.dataLength() < m.blackedOutSectors + m.restoredSectors)
            return false;
        free += m.dataLength() - m.restoredSectors - m.blackedOutSectors;
    }
    if (mContainingPartition != nullptr) {
        const PartitionMetrics& c = *mContainingPartition;
        if (c.dataLength() < c.blackedOutSectors + c.restoredSectors + restorable)
            return false;
        free -= restorable;
    }
    // Preserved data in the gaps between partitions must find room too.
    for (const auto& [end, range] : mBlackedOutRanges) {
        for (std::int64_t at = range.first; at < end;) {
            std::int64_t first = 0;
            const std::int64_t length = mRecoveryFilesystem->findNextForwardRunInUse(at, first);
            if (length <= 0 || first >= end)
                break;
            const std::int64_t runEnd = std::min(first + length, end);
            std::int64_t previous = 0;
            for (const PartitionMetrics& m : mPartitions) {
                temporary += sectorOverlap(first, runEnd - first, previous, m.first() - previous);
                previous = m.end();
            }
            const std::int64_t total = mDestinationPoint->getDriveRecord().totalSectors;
            temporary += sectorOverlap(first, runEnd - first, previous, total - previous);
            at = runEnd;
        }
    }
    return free >= temporary;
}

// Measured before the layout, the partitions were those on the disk: a
// partition that the restore grows, shrinks or moves gets its FAT and data
// area elsewhere, so the preserved data is placed by the planned records.
void ProtectedFiles::destinationLayoutPlanned()
{
    Core::TraceScope scope(kClass, "destinationLayoutPlanned");
    if (mEntryCount == 0)
        return;
    // The planned layout holds the source's partitions in the source's order.
    const int containing = mContainingPartition != nullptr ? mContainingPartition->sourceIndex : -1;
    mContainingPartition = nullptr;
    mBlackedOutRanges.clear();
    // Where the partitions will lie once the new GPT's system partitions
    // are put before them.
    determineDestinationPartitionMetrics(-1, -1, gptSystemPartitionsShift(*mSourcePoint, *mDestinationPoint));
    if (containing != -1) {
        for (PartitionMetrics& m : mPartitions) {
            if (m.sourceIndex == containing)
                mContainingPartition = &m;
        }
        if (mContainingPartition == nullptr)
            raiseUsageError(static_cast<int>(ERROR_INVALID_CONTAINING_PARTITION));
        if (mContainingPartition->filesystemKind == 2)
            raiseUsageError(static_cast<int>(ERROR_CONTAINING_PARTITION_NOT_UNDERSTOOD));
    }
    blackOutConversionAreas();
    mRecoveryFilesystem = server().getExistingRecoveryFilesystem();
    const bool fits = checkSizings();
    mRecoveryFilesystem.reset();
    if (!fits)
        raiseUsageError(static_cast<int>(ERROR_NOT_ENOUGH_SIZE_TO_PRESERVE));
}

void ProtectedFiles::diskLayoutWritten()
{
    if (mEntryCount == 0)
        return;
    RecoveryFilesystemServer* found = findRecoveryFilesystemServer();
    if (found == nullptr || !found->hasRecoveryFilesystem())
        return;
    const auto catalogue = found->getExistingRecoveryFilesystem();
    catalogue->refreshDiskIdentity();
}

} // namespace Tovra
