// Registering preserved files and directories in the recovery catalogue with
// the disk sectors that hold their data.

#include "Core/Assert.h"
#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManager.h"
#include "Filesystem/Manager/FilesystemManager.h"
#include "Filesystem/Neutral/FilesystemServices.h"
#include "Filesystem/Path/PathComponents.h"
#include "Filesystem/Types/FilesystemType.h"
#include "tovra/src/core/network/PathNames/PathNames.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/ImageFileMessageIds.h"
#include "tovra/src/core/destination/FilePreservation/PreservationMessageIds.h"
#include "tovra/src/core/destination/FilePreservation/ProtectedFiles.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/RecoveryServer/RecoveryFilesystemServer.h"

#include <algorithm>
#include <vector>

namespace Tovra {

namespace {

constexpr const char* kClass = "ProtectedFiles";
constexpr std::uint32_t kRetrievalPairs = 4095;
constexpr std::size_t kRetrievalBytes = 65536;

std::u16string widen(const std::string& text)
{
    return ExtLib::utf8StringToUcs2(text);
}

std::string narrow(const std::u16string& text)
{
    return ExtLib::ucs2ToUtf8(text);
}

Filesystem::LfoFilesystemManager* fileAccess()
{
    return dynamic_cast<Filesystem::LfoFilesystemManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("LfoFilesystemManager"));
}

[[noreturn]] void fail(int messageId, const std::string& text)
{
    throw ProtectedFilesError(Core::SourceLocation(__FILE__, __LINE__), messageId, text);
}

std::vector<std::u16string> components(const std::u16string& path)
{
    std::vector<std::u16string> parts;
    std::u16string part;
    for (const char16_t c : path) {
        if (c == u'\\' || c == u'/') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

// The first extent of the volume that serves the filesystem: (first, count).
bool volumeExtent(Filesystem::FileBasedFilesystem& filesystem, std::int64_t& first, std::int64_t& count,
                  std::size_t* extents = nullptr)
{
    const Filesystem::VolumeRef& volume = filesystem.getVolume();
    if (!volume || !volume->getBlockDevice())
        return false;
    const std::vector<Disk::DiskExtent> found = volume->getBlockDevice()->getExtents();
    if (extents != nullptr)
        *extents = found.size();
    if (found.empty())
        return false;
    first = static_cast<std::int64_t>(found.front().start);
    count = static_cast<std::int64_t>(found.front().count);
    return true;
}

} // namespace

void ProtectedFiles::splitPathAndFileName(const std::u16string& path, std::u16string& directory, std::u16string& name)
{
    std::size_t at = path.rfind(u'\\');
    if (at == std::u16string::npos)
        at = path.rfind(u'/');
    if (at == std::u16string::npos) {
        directory.clear();
        name = path;
        return;
    }
    directory = path.substr(0, at);
    name = path.substr(at + 1);
}

bool ProtectedFiles::isSecondaryLink(const std::u16string& name, std::uint32_t links)
{
    if (links < 2)
        return false;
    if (links > 2)
        return true;
    const std::size_t cut = name.find_last_of(u"\\:");
    if (cut + 1 == name.size())
        return false;
    return !isNotShortName(name);
}

bool ProtectedFiles::splitPathForRecoveryFilesystem(const std::string& path, Filesystem::PathBreakdown& parts,
                                                    std::u16string& prefix)
{
    if (!Filesystem::breakPath(path, parts))
        return false;
    prefix.clear();
    char letter = 0;
    Filesystem::LfoFilesystemManager* files = fileAccess();
    if (files != nullptr && files->getDriverLetterFromVolumeString(parts.volumePart, letter) && letter != 0) {
        const char lower = static_cast<char>(letter >= 'A' && letter <= 'Z' ? letter - 'A' + 'a' : letter);
        prefix = widen(std::string(1, lower) + "_drive\\");
    } else if (parts.hasDiskPartition) {
        prefix = widen("disk_" + std::to_string(parts.disk + 1) + "_partition_" + std::to_string(parts.partition + 1) +
                       "\\");
    }
    return true;
}

// The image that lies on the destination is read on through "PF:", from
// its preserved sectors, at the position it had.
void ProtectedFiles::reopenImageThroughRecoveryFilesystem()
{
    if (!mImageOnDestination)
        return;
    Core::TraceScope scope(kClass, "reopenImageThroughRecoveryFilesystem");
    TovImage* image = imagePoint();
    const std::string path = image->getName();
    Filesystem::PathBreakdown parts;
    std::u16string prefix;
    TOVRA_ASSERT(splitPathForRecoveryFilesystem(path, parts, prefix));
    Filesystem::LfoFilesystemManager* files = fileAccess();
    TOVRA_ASSERT(files != nullptr);
    std::u16string resolved;
    {
        Filesystem::FileBasedFilesystemRef filesystem = files->getFileBasedFilesystem(widen(path));
        TOVRA_ASSERT(filesystem != nullptr);
        TOVRA_ASSERT(findDirectoryEntry(*filesystem, parts.innerPath, &resolved, nullptr) != nullptr);
    }
    const std::u16string reopened = std::u16string(RecoveryFilesystemServer::kVolumeName) + u"\\" + prefix + resolved;
    RecoveryFilesystemServer* server = findRecoveryFilesystemServer();
    TOVRA_ASSERT(server != nullptr && server->getRecoveryLfoFilesystem() != nullptr);
    server->getRecoveryLfoFilesystem()->refreshPaths();
    std::u16string inner;
    TOVRA_ASSERT(files->makeFromPath(reopened, Filesystem::lfoReadOnly, inner) != nullptr);
    const std::string name = narrow(reopened);
    DebugPrintf("Image reopened through the recovery filesystem: %s\n", name.c_str());
    image->setName(name);
    image->DumpOpenOrAbort(name, 1, ERROR_CANNOT_OPEN_DUMP_FILE);
    image->setPos(mImagePosition);
}

bool ProtectedFiles::isInDestinationPartition(std::int64_t first, std::int64_t count) const
{
    const auto overlaps = [&](std::int64_t s, std::int64_t n) { return sectorOverlap(first, count, s, n) > 0; };
    for (const PartitionMetrics& p : mPartitions) {
        if (overlaps(p.first(), p.destination.sectorCount))
            return true;
    }
    for (const auto& [end, range] : mBlackedOutRanges) {
        if (overlaps(range.first, range.second))
            return true;
    }
    return false;
}

Filesystem::DirectoryEntryRef ProtectedFiles::findDirectoryEntry(Filesystem::FileBasedFilesystem& filesystem,
                                                                 const std::u16string& path, std::u16string* resolved,
                                                                 DirectoryCache* cache)
{
    if (resolved != nullptr)
        resolved->clear();
    std::u16string directory;
    std::u16string name;
    splitPathAndFileName(path, directory, name);
    Filesystem::DirectoryEntryRef base = getBaseDir(filesystem, directory, resolved, cache);
    if (!base || name.empty())
        return base;
    Filesystem::FilesystemStatus status;
    Filesystem::DirectoryEntryRef entry = base->find(status, name);
    if (!status.ok() || !entry)
        return nullptr;
    if (resolved != nullptr) {
        if (!resolved->empty())
            *resolved += u'\\';
        *resolved += entry->getName();
    }
    return entry;
}

Filesystem::DirectoryEntryRef ProtectedFiles::getBaseDir(Filesystem::FileBasedFilesystem& filesystem,
                                                         const std::u16string& directory, std::u16string* resolved,
                                                         DirectoryCache* cache)
{
    Filesystem::DirectoryEntryRef current = filesystem.getRootDirectory();
    if (!current)
        return nullptr;
    auto cached = cache != nullptr ? cache->begin() : DirectoryCache::iterator();
    bool following = cache != nullptr;
    for (const std::u16string& part : components(directory)) {
        Filesystem::DirectoryEntryRef next;
        if (following && cached != cache->end() && cached->first == part) {
            next = cached->second;
            ++cached;
        } else {
            if (following) {
                cache->erase(cached, cache->end());
                following = false;
            }
            Filesystem::FilesystemStatus status;
            next = current->find(status, part);
            if (!status.ok() || !next)
                return nullptr;
            if (cache != nullptr && next->isDirectory())
                cache->emplace_back(part, next);
        }
        if (resolved != nullptr) {
            if (!resolved->empty())
                *resolved += u'\\';
            *resolved += next->getName();
        }
        if (!next->isDirectory())
            return nullptr;
        current = next;
    }
    return current;
}

void ProtectedFiles::registerDirectoryEntry(const PreserveEntry& entry, bool wholeDisk)
{
    Core::TraceScope scope(kClass, "registerDirectoryEntry");
    const auto skipOrRaise = [&](std::uint32_t messageId, const std::string& text) {
        if (entry.mustExist)
            raiseUsageError(static_cast<int>(messageId), text.c_str());
    };
    Filesystem::PathBreakdown parts;
    std::u16string prefix;
    if (!splitPathForRecoveryFilesystem(entry.path, parts, prefix))
        return skipOrRaise(ERROR_UNABLE_TO_LOCATE_FILESYSTEM_FOR_RECOVER_FILE, entry.path);
    if (parts.isRecovery)
        raiseUsageError(static_cast<int>(ERROR_CANNOT_PRESERVE_FILES_IN_RECOVERY_FILESYSTEM), entry.path.c_str());
    if (!parts.hasDiskPartition)
        return skipOrRaise(ERROR_UNABLE_TO_GET_FILESYSTEM_FOR_RECOVER_FILE, entry.path);
    if (static_cast<int>(parts.disk) != destinationDisk())
        return skipOrRaise(ERROR_RECOVER_FILE_INVALID_DISK, entry.path);

    Filesystem::LfoFilesystemManager* files = fileAccess();
    Filesystem::FileBasedFilesystemRef filesystem =
        files != nullptr ? files->getFileBasedFilesystem(widen(entry.path)) : nullptr;
    if (!filesystem)
        return skipOrRaise(ERROR_UNABLE_TO_GET_FILESYSTEM_FOR_RECOVER_FILE, entry.path);
    std::int64_t first = 0;
    std::int64_t count = 0;
    const bool located = volumeExtent(*filesystem, first, count);
    if (wholeDisk) {
        // A file inside the virtual boot partition, or inside the boot
        // partition the restore keeps, goes across by its own means.
        if (mHasVirtualPartition && isOsBootDisk(mDestinationPoint->getDriveRecord())) {
            if (located && first == mVirtualPartitionCurrentStart)
                return;
        } else if (located && first == keptBootPartitionStart()) {
            return;
        }
    } else if (!located || !isInDestinationPartition(first, count)) {
        return skipOrRaise(ERROR_RECOVER_FILE_INVALID_PARTITION, entry.path);
    }
    if (entry.restore && mContainingPartition == nullptr)
        raiseUsageError(static_cast<int>(ERROR_NO_CONTAINING_PARTITION_SPECIFIED));
    try {
        std::u16string resolved;
        Filesystem::DirectoryEntryRef found = findDirectoryEntry(*filesystem, parts.innerPath, &resolved, nullptr);
        if (!found)
            return skipOrRaise(ERROR_RECOVER_FILE_DOES_NOT_EXIST, entry.path);
        if (!registerDirectoryEntryPrim(*filesystem, found, resolved, widen(entry.restorePath), prefix, entry.restore,
                                        entry.isImageSpan, entry.isImageFile))
            raiseUsageError(static_cast<int>(ERROR_BAD_RECOVER_PATH), entry.restorePath.c_str());
    } catch (const ProtectedFilesError& error) {
        raiseUsageError(error.messageId, error.text.c_str());
    }
}

bool ProtectedFiles::registerDirectoryEntryPrim(Filesystem::FileBasedFilesystem& filesystem,
                                                const Filesystem::DirectoryEntryRef& entry,
                                                const std::u16string& relative, const std::u16string& restorePath,
                                                const std::u16string& prefix, bool restore, bool isImageSpan,
                                                bool isImageFile)
{
    if (entry->isDirectory()) {
        showStatus(MSG_DISCOVERING_PRESERVED_FILES, narrow(relative));
        if (!registerDirectoryContents(filesystem, entry, relative, restorePath, prefix, restore))
            return false;
    }
    std::u16string target = restorePath;
    if (restore && target.empty())
        target = relative;
    std::u16string directory;
    std::u16string name;
    splitPathAndFileName(relative, directory, name);
    const std::u16string normalised = directory.empty() ? name : directory + u"\\" + name;
    std::u16string restoreDirectory;
    std::u16string restoreName;
    if (!target.empty()) {
        std::replace(target.begin(), target.end(), u'/', u'\\');
        splitPathAndFileName(target, restoreDirectory, restoreName);
        for (const std::u16string& part : components(target)) {
            if (!mNameTraits || !mNameTraits->isValidName(part))
                fail(static_cast<int>(ERROR_BAD_RECOVER_PATH), narrow(target));
        }
    }
    std::size_t index = 0;
    if (Filesystem::RecoveryDirectoryEntry* known = mRecoveryFilesystem->findDirectoryEntryByOriginalPath(
            Filesystem::joinPath(Filesystem::splitPath(prefix + normalised)), &index)) {
        if (isImageSpan && (known->getProprietaryValue() & kPreserveImageSpan) == 0)
            mRecoveryFilesystem->setDirectoryEntryProprietaryValue(
                index, known->getProprietaryValue() | kPreserveImageSpan | (isImageFile ? kPreserveImageFile : 0));
        if (relative != target)
            mRecoveryFilesystem->setDirectoryEntryRestorePathAndName(index, restoreDirectory, restoreName);
        return true;
    }
    if (!target.empty() &&
        mRecoveryFilesystem->findDirectoryEntryByRestorePath(Filesystem::joinPath(Filesystem::splitPath(target))))
        fail(static_cast<int>(ERROR_BAD_RECOVER_PATH), narrow(target));
    if (!registerFile(filesystem, entry, directory, name, restoreDirectory, restoreName, prefix, restore, isImageSpan,
                      isImageFile))
        return false;
    if (restore)
        ++mRestorableCount;
    ++mEntryCount;
    return true;
}

bool ProtectedFiles::registerDirectoryContents(Filesystem::FileBasedFilesystem& filesystem,
                                               const Filesystem::DirectoryEntryRef& directory,
                                               const std::u16string& relative, const std::u16string& restorePath,
                                               const std::u16string& prefix, bool restore)
{
    Filesystem::FilesystemStatus status;
    Filesystem::DirectoryIteratorRef children = directory->getIterator(status, u"*");
    TOVRA_ASSERT(status.ok() && children);
    std::vector<Filesystem::DirectoryEntryRef> found;
    while (!children->atEnd()) {
        Filesystem::DirectoryEntryRef child = children->get(status);
        TOVRA_ASSERT(status.ok());
        if (child) {
            const std::u16string name = child->getName();
            if (name != u"." && name != u"..")
                found.push_back(child);
        }
        children->positionAtNext(status);
    }
    for (const Filesystem::DirectoryEntryRef& child : found) {
        const std::u16string name = child->getName();
        const std::u16string childPath = relative.empty() ? name : relative + u"\\" + name;
        const std::u16string childRestore = restorePath.empty() ? std::u16string() : restorePath + u"\\" + name;
        if (!registerDirectoryEntryPrim(filesystem, child, childPath, childRestore, prefix, restore, false, false))
            return false;
    }
    return true;
}

void ProtectedFiles::promoteNonClusterMappedStream(const Filesystem::DirectoryEntryRef& entry)
{
    Filesystem::FilesystemStatus status;
    const Utilities::DateTime modified = entry->getModifiedDateTime();
    const Utilities::DateTime accessed = entry->getLastAccessedDateTime();
    {
        Filesystem::StreamRef stream = entry->getStream(status, Filesystem::StreamId(), Filesystem::streamWrite, 0);
        TOVRA_ASSERT(status.ok() && stream);
        const std::int64_t length = stream->getLength(status);
        TOVRA_ASSERT(status.ok());
        std::int64_t grown = 1024;
        stream->setLength(status, grown);
        TOVRA_ASSERT(status.ok());
        while (!stream->isNonResident()) {
            grown *= 2;
            stream->setLength(status, grown);
            TOVRA_ASSERT(status.ok());
        }
        stream->setLength(status, length);
        TOVRA_ASSERT(status.ok());
    }
    entry->setModifiedDateTime(status, modified);
    TOVRA_ASSERT(status.ok());
    entry->setLastAccessDateTime(status, accessed);
    TOVRA_ASSERT(status.ok());
}

Filesystem::FilesystemDefragRef ProtectedFiles::getDefragger(Filesystem::FileBasedFilesystem& filesystem)
{
    auto& manager = Filesystem::findFilesystemService<Filesystem::FilesystemManager>();
    const Filesystem::FilesystemType* type = manager.getFilesystemType(filesystem.getVolume());
    TOVRA_ASSERT(type != nullptr);
    const auto facet = type->getFacet<Filesystem::FilesystemDefragFacet>();
    if (!facet)
        raiseUsageError(static_cast<int>(ERROR_UNSUPPORTED_PRESERVE_FS_TYPE));
    Filesystem::FilesystemStatus status;
    Filesystem::FilesystemDefragRef defragger = facet->createDefragger(status, filesystem.getVolume());
    if (!status.ok() || !defragger)
        raiseUsageError(static_cast<int>(ERROR_UNSUPPORTED_PRESERVE_FS_TYPE));
    return defragger;
}

bool ProtectedFiles::registerFile(Filesystem::FileBasedFilesystem& filesystem,
                                  const Filesystem::DirectoryEntryRef& entry, const std::u16string& directory,
                                  const std::u16string& name, const std::u16string& restoreDirectory,
                                  const std::u16string& restoreName, const std::u16string& prefix, bool restore,
                                  bool isImageSpan, bool isImageFile)
{
    const std::u16string fullPath = directory + u"\\" + name;
    Filesystem::RecoveryExtentList runs;
    std::uint64_t dataOffset = 0;
    bool clusterMapped = false;
    Filesystem::FilesystemStatus status;
    Filesystem::StreamRef stream;
    if (!entry->isDirectory())
        stream = entry->getStream(status, Filesystem::StreamId(), Filesystem::streamRead, 0);
    std::int64_t length = stream && status.ok() ? stream->getLength(status) : 0;
    if (stream && status.ok() && length > 0) {
        if (isSecondaryLink(name, entry->getNumberOfHardLinks()))
            return true;
        if (restore) {
            if (stream->isCompressed() || stream->isEncrypted() || stream->isSparse())
                fail(static_cast<int>(ERROR_PRESERVE_FILE_UNSUITABLE), narrow(fullPath));
            if (mContainingPartition != nullptr && mContainingPartition->filesystemKind == 0 && length > 0xFFFFFFFFll)
                fail(static_cast<int>(ERROR_FILE_TOO_LARGE_FOR_FAT), narrow(fullPath));
        }
        if (!stream->isNonResident()) {
            stream.reset();
            promoteNonClusterMappedStream(entry);
            stream = entry->getStream(status, Filesystem::StreamId(), Filesystem::streamRead, 0);
            if (!status.ok() || !stream)
                return true;
            length = stream->getLength(status);
        }
        std::size_t extents = 0;
        std::int64_t volumeStart = 0;
        std::int64_t volumeCount = 0;
        volumeExtent(filesystem, volumeStart, volumeCount, &extents);
        if (extents != 1)
            fail(static_cast<int>(ERROR_NON_BASIC_VOLUME_TYPES_UNSUPPORTED), "");
        const auto bytesPerSector =
            static_cast<std::int64_t>(filesystem.getVolume()->getBlockDevice()->getBytesPerBlock());
        const std::int64_t sectorsPerCluster = static_cast<std::int64_t>(filesystem.getClusterSize()) / bytesPerSector;
        const std::int64_t cluster0 = volumeStart + static_cast<std::int64_t>(filesystem.getClusterBaseInSectors());
        const std::int64_t needed = (length + bytesPerSector - 1) / bytesPerSector;
        std::int64_t found = 0;
        Filesystem::FilesystemDefragRef defragger = getDefragger(filesystem);
        std::vector<std::uint8_t> buffer(kRetrievalBytes);
        std::int64_t vcn = 0;
        bool complete = false;
        while (found < needed && !complete) {
            if (!defragger->getRetrievalPointers(status, stream, vcn, buffer.data(), kRetrievalPairs, complete) ||
                !status.ok())
                break;
            const std::uint32_t pairs = Core::loadLittleEndian32(buffer.data());
            std::int64_t previous = static_cast<std::int64_t>(Core::loadLittleEndian64(buffer.data() + 8));
            if (pairs == 0)
                break;
            for (std::uint32_t i = 0; i < pairs && found < needed; ++i) {
                const auto next = static_cast<std::int64_t>(Core::loadLittleEndian64(buffer.data() + 16 + 16 * i));
                const auto lcn = static_cast<std::int64_t>(Core::loadLittleEndian64(buffer.data() + 24 + 16 * i));
                TOVRA_ASSERT(lcn != -1);
                const std::int64_t sectors = std::min((next - previous) * sectorsPerCluster, needed - found);
                runs.push_back({lcn * sectorsPerCluster + cluster0, sectors});
                found += sectors;
                previous = next;
            }
            vcn = previous;
        }
        if (!runs.empty()) {
            clusterMapped = true;
        } else {
            std::vector<std::int64_t> clusters;
            const std::int64_t offset = stream->getOffsetOfDataFromStartOfLogicalCluster(clusters);
            std::int64_t covered = 0;
            for (std::size_t i = 0; i < clusters.size() && covered < length; ++i) {
                const std::int64_t skipped = i == 0 ? offset / bytesPerSector : 0;
                const std::int64_t start = cluster0 + skipped + clusters[i] * sectorsPerCluster;
                std::int64_t sectors = 0;
                const std::int64_t available = sectorsPerCluster - skipped;
                while (sectors < available && covered < length) {
                    covered += (i == 0 && sectors == 0) ? bytesPerSector - offset % bytesPerSector : bytesPerSector;
                    ++sectors;
                }
                runs.push_back({start, sectors});
            }
            dataOffset = static_cast<std::uint64_t>(offset % bytesPerSector);
        }
    }
    const std::uint64_t value = (clusterMapped ? kPreserveClusterMapped : 0) | (isImageSpan ? kPreserveImageSpan : 0) |
                                (isImageFile ? kPreserveImageFile : 0);
    mRecoveryFilesystem->addDirectoryEntry(*entry, prefix + directory, restore, restoreDirectory, restoreName, value,
                                           runs, dataOffset);
    return true;
}

} // namespace Tovra
