// Recreating the preserved files in the restored filesystem of the
// containing partition: in place on their clusters where they lie in whole
// clusters, else copied from the catalogue.

#include "Core/Assert.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Filesystem/Mounter/FilesystemMounter.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/destination/FilePreservation/PreservationMessageIds.h"
#include "tovra/src/core/destination/FilePreservation/ProtectedFiles.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/Locking/VolumesLocker.h"
#include "tovra/src/core/targets/RecoveryServer/RecoveryFilesystemServer.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace Tovra {

namespace {

constexpr const char* kClass = "ProtectedFiles";
constexpr std::int64_t kCopyChunk = 131072;

} // namespace

bool ProtectedFiles::mapProtectedFilesIntoDestinationFilesystem()
{
    Core::TraceScope scope(kClass, "mapProtectedFilesIntoDestinationFilesystem");
    if (mEntryCount == 0) {
        reset();
        return true;
    }
    RecoveryFilesystemServer* server = findRecoveryFilesystemServer();
    TOVRA_ASSERT(server != nullptr);
    mRecoveryFilesystem = server->getExistingRecoveryFilesystem();
    TOVRA_ASSERT(mRecoveryFilesystem != nullptr);
    mRecoveryFilesystem->refreshDiskIdentity();
    if (mContainingPartition != nullptr && mRecoveryFilesystem->getFirstDirectoryEntryInRestoreOrder() != nullptr) {
        PartitionMetrics& c = *mContainingPartition;
        const Disk::PartitionNodePtr volume =
            findVolumeOnDisk(destinationDisk(), static_cast<std::uint64_t>(c.first()));
        TOVRA_ASSERT(volume != nullptr);
        auto& mounter = Filesystem::getFilesystemMounter();
        Filesystem::FilesystemStatus status;
        Filesystem::FileBasedFilesystemRef filesystem =
            mounter.getFilesystem(status, volume, Filesystem::mountReadWrite, false);
        TOVRA_ASSERT(filesystem != nullptr);
        const auto clusterSize = static_cast<std::int64_t>(filesystem->getClusterSize());
        if (clusterSize != c.clusterSize)
            c.clusterSize = clusterSize;
        reserveSectorsInContainingFilesystem(*filesystem);
        filesystem->ensureFreeFileRecords(mRecoveryFilesystem->getDirectoryEntryCount());
        mDirectoryCache.clear();
        std::vector<Filesystem::RecoveryDirectoryEntry*> order;
        for (auto* entry = mRecoveryFilesystem->getFirstDirectoryEntryInRestoreOrder(); entry != nullptr;
             entry = mRecoveryFilesystem->getNextDirectoryEntryInRestoreOrder())
            order.push_back(entry);
        for (Filesystem::RecoveryDirectoryEntry* entry : order)
            TOVRA_ASSERT(recoverFile(*filesystem, *entry, c.dataStart(), c.sectorsPerCluster()));
        mDirectoryCache.clear();
        unreserveRemainingSectorsInContainingFilesystem(*filesystem);
        filesystem->flush();
        filesystem.reset();
        mounter.unmount(volume);
    }
    mRecoveryFilesystem->deletePersistence();
    mRecoveryFilesystem.reset();
    server->releaseRecoveryFilesystem();
    clearStatus();
    reset();
    return true;
}

bool ProtectedFiles::overlapsRestorableRun(std::int64_t start, std::int64_t count)
{
    for (std::size_t i = 0; i < mRecoveryFilesystem->getDirectoryEntryCount(); ++i) {
        if (!mRecoveryFilesystem->getDirectoryEntry(i).hasRestorePathAndName())
            continue;
        for (const auto& [s, k] : entryRuns(i)) {
            if (s < start + count && start < s + k)
                return true;
        }
    }
    return false;
}

void ProtectedFiles::reserveSectorsInContainingFilesystem(Filesystem::FileBasedFilesystem& filesystem)
{
    const PartitionMetrics& c = *mContainingPartition;
    const std::int64_t end = c.end();
    const std::int64_t base = c.dataStart();
    const std::int64_t n = c.sectorsPerCluster();
    const auto total = static_cast<std::int64_t>(filesystem.getTotalDataClusters());
    std::int64_t last = -1;
    for (std::int64_t at = c.first();;) {
        std::int64_t s = 0;
        const std::int64_t k = mRecoveryFilesystem->findNextForwardRunInUse(at, s);
        if (k <= 0 || s >= end)
            break;
        at = s + k;
        if (s + k <= base)
            continue;
        const std::int64_t from = std::max(s, base);
        std::int64_t j = (from - base) / n;
        const std::int64_t h = j + 1 + (s + k - from - 1) / n;
        if (j == last) {
            if (mSharedClusters.find(j) == mSharedClusters.end())
                mSharedClusters[j] = !overlapsRestorableRun(base + j * n, n);
            ++j;
        }
        last = std::min(total, h);
        if (j < last)
            filesystem.reserveClusterExtent(j, last - j);
        last -= 1;
    }
}

void ProtectedFiles::unreserveRemainingSectorsInContainingFilesystem(Filesystem::FileBasedFilesystem& filesystem)
{
    const PartitionMetrics& c = *mContainingPartition;
    const std::int64_t base = c.dataStart();
    const std::int64_t length = c.dataLength();
    const std::int64_t n = c.sectorsPerCluster();
    const auto total = static_cast<std::int64_t>(filesystem.getTotalDataClusters());
    for (std::size_t i = 0; i < mRecoveryFilesystem->getDirectoryEntryCount(); ++i) {
        Filesystem::RecoveryDirectoryEntry& entry = mRecoveryFilesystem->getDirectoryEntry(i);
        if ((entry.getProprietaryValue() & kPreserveClusterMapped) != 0 && entry.hasRestorePathAndName())
            continue;
        for (const auto& [s, k] : entryRuns(i)) {
            if (s + k <= base || s >= base + length)
                continue;
            const std::int64_t from = std::max(s, base);
            std::int64_t j = (from - base) / n;
            if (j >= total)
                continue;
            std::int64_t g = std::min(total, j + 1 + (s + k - from - 1) / n);
            if (!mSharedClusters.empty()) {
                if (auto found = mSharedClusters.find(j); found != mSharedClusters.end()) {
                    if (found->second)
                        found->second = false;
                    else
                        ++j;
                }
                if (auto found = mSharedClusters.find(g - 1); found != mSharedClusters.end()) {
                    if (found->second)
                        found->second = false;
                    else
                        --g;
                }
            }
            if (j < g)
                filesystem.unreserveClusterExtent(j, g - j);
        }
    }
}

bool ProtectedFiles::applyRecoveryAttributesToDirectoryEntry(Filesystem::RecoveryDirectoryEntry& entry,
                                                             Filesystem::DirectoryEntry& target)
{
    using Status = Filesystem::FilesystemStatus;
    const std::function<void(Status&)> steps[] = {
        [&](Status& s) { target.setHidden(s, entry.isHidden()); },
        [&](Status& s) { target.setSystem(s, entry.isSystem()); },
        [&](Status& s) { target.setWritable(s, entry.isWritable()); },
        [&](Status& s) { target.setArchive(s, entry.isArchive()); },
        [&](Status& s) { target.setModifiedDateTime(s, entry.getModifiedDateTime()); },
        [&](Status& s) { target.setLastAccessDateTime(s, entry.getLastAccessedDateTime()); },
    };
    Status status;
    for (const auto& step : steps) {
        step(status);
        if (!status.ok())
            return false;
    }
    target.setCreationDateTime(status, entry.getCreationDateTime());
    // A volume that keeps no creation time is no failure.
    return status.ok() || status.code() == Status::fsNotSupported;
}

Filesystem::DirectoryEntryRef ProtectedFiles::createDirectoryPath(Filesystem::FileBasedFilesystem& filesystem,
                                                                  const std::u16string& path)
{
    Filesystem::DirectoryEntryRef root = filesystem.getRootDirectory();
    TOVRA_ASSERT(root != nullptr);
    return createDirectoryPathPrim(root, path);
}

Filesystem::DirectoryEntryRef ProtectedFiles::createDirectoryPathPrim(const Filesystem::DirectoryEntryRef& directory,
                                                                      const std::u16string& path)
{
    const std::size_t cut = path.find_first_of(u"\\/");
    const std::u16string head = path.substr(0, cut);
    const std::u16string rest = cut == std::u16string::npos ? std::u16string() : path.substr(cut + 1);
    Filesystem::DirectoryEntryRef child = directory;
    if (!head.empty()) {
        Filesystem::FilesystemStatus status;
        child = directory->find(status, head);
        if (!child) {
            status = Filesystem::FilesystemStatus();
            child = directory->createDirectory(status, head, 0);
            TOVRA_ASSERT(status.ok() && child != nullptr);
        }
    }
    return rest.empty() ? child : createDirectoryPathPrim(child, rest);
}

bool ProtectedFiles::deleteDirectoryEntry(Filesystem::DirectoryIterator& iterator)
{
    Filesystem::FilesystemStatus status;
    Filesystem::DirectoryEntryRef entry = iterator.get(status);
    TOVRA_ASSERT(status.ok() && entry != nullptr);
    entry->setHidden(status, false);
    TOVRA_ASSERT(status.ok());
    entry->setSystem(status, false);
    TOVRA_ASSERT(status.ok());
    entry->setWritable(status, true);
    TOVRA_ASSERT(status.ok());
    if (entry->isDirectory()) {
        Filesystem::DirectoryIteratorRef children = entry->getIterator(status, u"*");
        TOVRA_ASSERT(status.ok() && children != nullptr);
        while (!children->atEnd()) {
            Filesystem::DirectoryEntryRef child = children->get(status);
            const std::u16string name = child ? child->getName() : std::u16string();
            if (name == u"." || name == u"..") {
                children->positionAtNext(status);
                continue;
            }
            TOVRA_ASSERT(deleteDirectoryEntry(*children));
        }
    }
    iterator.deleteAt(status);
    TOVRA_ASSERT(status.ok());
    return true;
}

bool ProtectedFiles::recoverFile(Filesystem::FileBasedFilesystem& filesystem, Filesystem::RecoveryDirectoryEntry& entry,
                                 std::int64_t dataStart, std::int64_t sectorsPerCluster)
{
    Core::TraceScope scope(kClass, "recoverFile");
    const std::u16string directory = entry.getRestorePath();
    const std::u16string name = entry.getName();
    if (entry.isDirectory())
        showStatus(MSG_RECOVERING_FILES_INTO_DEST_FILESYSTEM,
                   ExtLib::ucs2ToUtf8(directory) + "\\" + ExtLib::ucs2ToUtf8(name));
    if (directory.empty() && name.empty()) {
        Filesystem::DirectoryEntryRef root = filesystem.getRootDirectory();
        TOVRA_ASSERT(root != nullptr);
        applyRecoveryAttributesToDirectoryEntry(entry, *root);
        return true;
    }
    Filesystem::DirectoryEntryRef parent = findDirectoryEntry(filesystem, directory, nullptr, &mDirectoryCache);
    if (!parent) {
        mDirectoryCache.clear();
        parent = createDirectoryPath(filesystem, directory);
        TOVRA_ASSERT(parent != nullptr);
    }
    Filesystem::FilesystemStatus status;
    Filesystem::DirectoryIteratorRef existing = parent->getIterator(status, name);
    if (status.ok() && existing && !existing->atEnd()) {
        Filesystem::DirectoryEntryRef found = existing->get(status);
        TOVRA_ASSERT(status.ok() && found != nullptr);
        if (entry.isDirectory() && found->isDirectory()) {
            applyRecoveryAttributesToDirectoryEntry(entry, *found);
            return true;
        }
        const bool readOnly = !parent->isWritable();
        if (readOnly) {
            parent->setWritable(status, true);
            TOVRA_ASSERT(status.ok());
        }
        TOVRA_ASSERT(deleteDirectoryEntry(*existing));
        if (readOnly) {
            parent->setWritable(status, false);
            TOVRA_ASSERT(status.ok());
        }
        if (found->isDirectory())
            mDirectoryCache.clear();
    } else {
        TOVRA_ASSERT(status.ok() || status.code() == Filesystem::FilesystemStatus::fsDoesNotExist);
    }
    status = Filesystem::FilesystemStatus();
    if (entry.isDirectory()) {
        Filesystem::DirectoryEntryRef made = parent->createDirectory(status, name, 0);
        TOVRA_ASSERT(status.ok() && made != nullptr);
        TOVRA_ASSERT(applyRecoveryAttributesToDirectoryEntry(entry, *made));
        return true;
    }
    const std::int64_t size = entry.getSize();
    std::int64_t start = 0;
    std::int64_t count = 0;
    const bool hasRuns = entry.getFirstExtent(start, count);
    if (hasRuns && (entry.getProprietaryValue() & kPreserveClusterMapped) != 0) {
        const auto clusterBytes = static_cast<std::int64_t>(filesystem.getClusterSize());
        std::int64_t limit = (size + clusterBytes - 1) / clusterBytes;
        Filesystem::ClusterExtentList clusters;
        for (bool more = hasRuns; more && limit > 0; more = entry.getNextExtent(start, count)) {
            const std::int64_t first = (start - dataStart) / sectorsPerCluster;
            const std::int64_t length = std::min(limit, (count + sectorsPerCluster - 1) / sectorsPerCluster);
            clusters.emplace_back(first, length);
            limit -= length;
        }
        Filesystem::DirectoryEntryRef made = parent->createFileInPlace(status, entry, clusters);
        TOVRA_ASSERT(status.ok() && made != nullptr);
        applyRecoveryAttributesToDirectoryEntry(entry, *made);
        return true;
    }
    Filesystem::DirectoryEntryRef made = parent->createFile(status, name, 0);
    TOVRA_ASSERT(status.ok() && made != nullptr);
    if (size != 0) {
        Filesystem::StreamRef stream = made->getStream(status, Filesystem::StreamId(), Filesystem::streamWrite, 0);
        TOVRA_ASSERT(status.ok() && stream != nullptr);
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(size, kCopyChunk)));
        for (std::int64_t offset = 0; offset < size;) {
            const std::int64_t chunk = std::min<std::int64_t>(size - offset, static_cast<std::int64_t>(buffer.size()));
            entry.readAt(static_cast<std::uint64_t>(offset), buffer.data(), static_cast<std::uint64_t>(chunk));
            const std::int64_t written = stream->writeAt(status, offset, buffer.data(), chunk);
            TOVRA_ASSERT(status.ok() && written == chunk);
            offset += chunk;
        }
    }
    TOVRA_ASSERT(applyRecoveryAttributesToDirectoryEntry(entry, *made));
    return true;
}

} // namespace Tovra
