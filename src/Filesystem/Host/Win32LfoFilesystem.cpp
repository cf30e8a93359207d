#include "Filesystem/Host/Win32LfoFilesystem.h"
#include "Filesystem/Host/WinNtDefrag.h"

#include "Core/Trace.h"
#include "Filesystem/Host/Win32LfoNonRootDirectoryEntry.h"
#include "Filesystem/Host/Win32LfoRootDirectoryEntry.h"
#include "Filesystem/Host/Win32LfoStream.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Hal/Version/Version.h"
#include "Platform/HostFiles.h"
#include "Platform/VolumeInformation.h"
#include "Platform/VolumeNames.h"

#include <algorithm>
#include <limits>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "Win32LfoFilesystem";

}

Win32LfoFilesystem* Win32LfoFilesystem::make(const std::u16string& rootPath)
{
    Core::TraceScope scope(kClassName, "make");
    const std::uint32_t attributes = getFileAttributes(rootPath);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return nullptr;
    const Win32FilesystemKind kind = determineFilesystemType(rootPath);
    auto root = std::make_shared<Win32LfoRootDirectoryEntry>(rootPath, attributes, kind);
    return new Win32LfoFilesystem(std::move(root), rootPath);
}

Win32LfoFilesystem* Win32LfoFilesystem::makeForPath(const std::u16string& path, std::u16string& rest)
{
    Core::TraceScope scope(kClassName, "makeForPath");
    std::u16string root;
    if (!getFullPathName(path, root, rest))
        return nullptr;
    return make(root);
}

Win32LfoFilesystem::Win32LfoFilesystem(std::shared_ptr<Win32LfoRootDirectoryEntry> root, std::u16string rootPath)
    : mRoot(std::move(root)), mRootPath(std::move(rootPath))
{
    Core::TraceScope scope(kClassName, "constructor");
    mRemote = GetDriveTypeW(mRootPath.c_str()) == DRIVE_REMOTE;
    mKind = determineFilesystemType(mRootPath);
    DWORD flags = 0;
    DWORD longestName = 0;
    if (GetVolumeInformationW(mRootPath.c_str(), nullptr, 0, nullptr, &longestName, &flags, nullptr, 0) &&
        mKind == Win32FilesystemKind::Other) {
        mCaseSensitive = (flags & FILE_CASE_SENSITIVE_SEARCH) != 0;
        // Other file systems that take names of 255 characters take long names too.
        mLongNames = longestName >= 255;
    }
}

Win32LfoFilesystem::~Win32LfoFilesystem() = default;

bool Win32LfoFilesystem::getSpaceInformation(std::int64_t& total, std::int64_t& free)
{
    ULARGE_INTEGER available{}, totalBytes{}, totalFree{};
    if (GetDiskFreeSpaceExW(mRootPath.c_str(), &available, &totalBytes, &totalFree)) {
        total = static_cast<std::int64_t>(totalBytes.QuadPart);
        free = static_cast<std::int64_t>(available.QuadPart);
        return true;
    }
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (GetDiskFreeSpaceW(mRootPath.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters)) {
        const std::int64_t cluster = static_cast<std::int64_t>(sectorsPerCluster) * bytesPerSector;
        total = static_cast<std::int64_t>(totalClusters) * cluster;
        free = static_cast<std::int64_t>(freeClusters) * cluster;
        return true;
    }
    // Unknown space is no space: never the largest value.
    total = 0;
    free = 0;
    return false;
}

std::u16string Win32LfoFilesystem::getVolumeName()
{
    WCHAR name[260] = {};
    if (!GetVolumeInformationW(mRootPath.c_str(), name, 260, nullptr, nullptr, nullptr, nullptr, 0))
        return {};
    return std::u16string(name);
}

LfoDirectoryEntryRef Win32LfoFilesystem::getRootDirectory()
{
    return mRoot;
}

LfoDirectoryEntryRef Win32LfoFilesystem::getDirectoryEntry(const PathComponents& path)
{
    Core::TraceScope scope(kClassName, "getDirectoryEntry");
    if (path.empty())
        return mRoot;
    return Win32LfoNonRootDirectoryEntry::make(hostPath(path), true, mKind);
}

LfoDirectoryEntryRef Win32LfoFilesystem::findDirectoryEntry(const PathComponents& path)
{
    Core::TraceScope scope(kClassName, "findDirectoryEntry");
    if (path.empty())
        return mRoot;
    return Win32LfoNonRootDirectoryEntry::make(hostPath(path), false, mKind);
}

LfoStreamRef Win32LfoFilesystem::openFile(const PathComponents& path, int mode, const StreamId& id, int share,
                                          std::uint64_t flags)
{
    Core::TraceScope scope(kClassName, "openFile");
    return Win32LfoStream::make(appendStreamName(hostPath(path), id), id.name, mode, share, flags, true);
}

LfoStreamRef Win32LfoFilesystem::openFileIfFound(const PathComponents& path, int mode, const StreamId& id, int share,
                                                 std::uint64_t flags)
{
    Core::TraceScope scope(kClassName, "openFileIfFound");
    return Win32LfoStream::make(appendStreamName(hostPath(path), id), id.name, mode, share, flags | lfoIfFound,
                                false);
}

LfoDirectoryEntryRef Win32LfoFilesystem::createDirectory(const PathComponents& path, std::uint32_t)
{
    Core::TraceScope scope(kClassName, "createDirectory");
    const std::u16string host = hostPath(path);
    createDirectoryOrThrow(host);
    return Win32LfoNonRootDirectoryEntry::make(host, true, mKind);
}

void Win32LfoFilesystem::remove(const PathComponents& path)
{
    Core::TraceScope scope(kClassName, "remove");
    const std::u16string host = hostPath(path);
    auto entry = Win32LfoNonRootDirectoryEntry::make(host, true, mKind);
    if (entry->isDirectory())
        removeDirectoryOrThrow(host);
    else
        deleteFileOrThrow(host);
}

bool Win32LfoFilesystem::supportsNoNativeBuffering()
{
    return Hal::isWindowsNTLike();
}

bool Win32LfoFilesystem::prefersNoNativeBuffering()
{
    return supportsNoNativeBuffering() && mRemote;
}

bool Win32LfoFilesystem::canPreextend()
{
    return !mRemote && Hal::isAtLeastWindowsXP();
}

std::int64_t Win32LfoFilesystem::getMaximumFileSize()
{
    return mKind == Win32FilesystemKind::Fat ? 0xFFFFFFFFll : std::numeric_limits<std::int64_t>::max();
}

std::int64_t Win32LfoFilesystem::getTotalBytes()
{
    std::int64_t total = 0, free = 0;
    getSpaceInformation(total, free);
    return total;
}

std::int64_t Win32LfoFilesystem::getFreeBytes()
{
    std::int64_t total = 0, free = 0;
    getSpaceInformation(total, free);
    return free;
}

ResizeLimits Win32LfoFilesystem::getResizeLimits()
{
    ResizeLimits limits;
    LfoFilesystemDefragRef defragmenter = getDefragger();
    if (!defragmenter || defragmenter->getBytesPerSector() == 0 || defragmenter->getClusterSize() == 0)
        return limits;
    const std::uint64_t sectorsPerCluster = defragmenter->getClusterSize() / defragmenter->getBytesPerSector();
    const std::uint64_t total = defragmenter->getTotalClusters();
    const std::uint64_t free = std::min(defragmenter->getFreeClusters(), total);
    auto used = static_cast<std::uint64_t>(static_cast<double>(total - free) * 1.05);
    used = std::min(used, total);
    std::int64_t reservedStart = 0, reservedCount = 0;
    defragmenter->getReserved(reservedStart, reservedCount);
    const auto reservedEnd = static_cast<std::uint64_t>(std::max<std::int64_t>(0, reservedStart + reservedCount));
    limits.minimum = static_cast<std::int64_t>(std::max(used, reservedEnd) * sectorsPerCluster);
    limits.maximum = mKind == Win32FilesystemKind::Fat
                         ? static_cast<std::int64_t>(0x20000000000ull / defragmenter->getBytesPerSector())
                         : std::numeric_limits<std::int64_t>::max();
    limits.granularity = static_cast<std::uint32_t>(sectorsPerCluster);
    return limits;
}

LfoFilesystemDefragRef Win32LfoFilesystem::getDefragger()
{
    return std::make_shared<WinNtDefrag>(*this);
}

} // namespace Tovra::Filesystem
