#include "Filesystem/Host/WinNtDefrag.h"

#include "Core/Trace.h"
#include "Filesystem/Host/Win32LfoFilesystem.h"
#include "Filesystem/Host/Win32LfoStream.h"
#include "Filesystem/Proxy/UnifiedLfoStream.h"
#include "Platform/Error.h"
#include "Platform/File.h"
#include "Platform/HostFiles.h"
#include "Platform/VolumeInformation.h"
#include "Win32/Win32File.h"

#include <cstring>
#include <limits>

namespace Tovra::Filesystem {

namespace {

constexpr std::uint32_t kErrorMoreData = 234;
constexpr std::uint32_t kErrorHandleEof = 38;
constexpr std::uint32_t kErrorAccessDenied = 5;

std::uint32_t win32Code(const Win32::Win32File::ErrorPtr& error)
{
    const auto* win32 = dynamic_cast<const Core::ErrorWin32*>(error.get());
    return win32 != nullptr ? win32->getErrorCode() : std::numeric_limits<std::uint32_t>::max();
}

// The host file behind a stream of this back-end, directly or through the
// proxy; empty for any other stream.
std::shared_ptr<Win32::Win32File> hostFile(const LfoStreamRef& stream)
{
    LfoStreamRef current = stream;
    if (auto* proxy = dynamic_cast<UnifiedLfoStream*>(current.get()))
        current = proxy->getInner();
    if (auto* host = dynamic_cast<Win32LfoStream*>(current.get()))
        return host->getFile();
    return {};
}

} // namespace

std::u16string WinNtDefrag::volumePath(const std::u16string& rootPath)
{
    std::u16string root = rootPath;
    if (!root.empty())
        root.pop_back();
    if (root.rfind(u"\\\\", 0) == 0)
        root.erase(0, 2);
    return u"\\\\.\\" + root;
}

WinNtDefrag::WinNtDefrag(LfoFilesystem& filesystem)
{
    Core::TraceScope scope("WinNtDefrag", "ctor");
    auto* host = dynamic_cast<Win32LfoFilesystem*>(&filesystem);
    if (host == nullptr)
        return;
    const std::u16string& root = host->getRootPath();
    ULARGE_INTEGER available{}, totalBytes{}, totalFree{};
    const bool haveBytes = GetDiskFreeSpaceExW(root.c_str(), &available, &totalBytes, &totalFree);
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters)) {
        mSectorsPerCluster = sectorsPerCluster;
        mBytesPerSector = bytesPerSector;
        mFreeClusters = freeClusters;
        mTotalClusters = totalClusters;
    }
    const std::uint32_t clusterBytes = static_cast<std::uint32_t>(mSectorsPerCluster * mBytesPerSector);
    if (haveBytes && clusterBytes != 0 && totalBytes.QuadPart / clusterBytes != mTotalClusters)
        mTotalClusters = totalBytes.QuadPart / clusterBytes;
    mVolume = std::make_shared<Win32::Win32File>(volumePath(root), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                 nullptr, OPEN_EXISTING, 0, nullptr);
}

WinNtDefrag::~WinNtDefrag() = default;

bool WinNtDefrag::getVolumeBitmap(FilesystemStatus& status, std::int64_t startingCluster, void* buffer,
                                  std::uint64_t bufferBytes, std::int64_t& count, bool& complete)
{
    if (!mVolume || buffer == nullptr || bufferBytes > std::numeric_limits<std::uint32_t>::max() - 16) {
        status.set(FilesystemStatus::fsInvalidArgument);
        return false;
    }
    std::uint32_t returned = 0;
    const auto error = mVolume->deviceIoControlNoThrow(kGetVolumeBitmap, &startingCluster, sizeof startingCluster,
                                                       buffer, static_cast<std::uint32_t>(bufferBytes + 16), returned);
    if (!error) {
        std::int64_t clusters = 0;
        std::memcpy(&clusters, static_cast<const std::uint8_t*>(buffer) + 8, sizeof clusters);
        complete = true;
        count = clusters;
        status.set(0);
        return true;
    }
    if (win32Code(error) == kErrorMoreData) {
        complete = false;
        count = static_cast<std::int64_t>(returned) * 8 - 128;
        status.set(0);
        return true;
    }
    status.setWithDetail(FilesystemStatus::fsInvalidArgument, error);
    return false;
}

bool WinNtDefrag::getRetrievalPointers(FilesystemStatus& status, const LfoStreamRef& stream,
                                       std::int64_t startingVirtualCluster, void* buffer, std::uint64_t capacity,
                                       bool& complete)
{
    const auto file = hostFile(stream);
    if (!file || buffer == nullptr || capacity >= std::numeric_limits<std::uint32_t>::max() / 16) {
        status.set(FilesystemStatus::fsInvalidArgument);
        return false;
    }
    std::uint32_t returned = 0;
    const auto error =
        file->deviceIoControlNoThrow(kGetRetrievalPointers, &startingVirtualCluster, sizeof startingVirtualCluster,
                                     buffer, static_cast<std::uint32_t>((capacity + 1) * 16), returned);
    const std::uint32_t code = error ? win32Code(error) : 0;
    if (!error || code == kErrorMoreData) {
        complete = !error;
        status.set(0);
        return true;
    }
    if (code == kErrorHandleEof && startingVirtualCluster == 0) {
        // A file without clusters of its own.
        std::memset(buffer, 0, 4);
        complete = true;
        status.set(0);
        return true;
    }
    status.setWithDetail(FilesystemStatus::fsInvalidArgument, error);
    return false;
}

bool WinNtDefrag::moveFileData(FilesystemStatus& status, const LfoStreamRef& stream,
                               std::int64_t startingVirtualCluster, std::int64_t targetCluster,
                               std::uint32_t clusterCount, bool)
{
    const auto file = hostFile(stream);
    if (!file || !mVolume) {
        status.set(FilesystemStatus::fsInvalidArgument);
        return false;
    }
    std::uint8_t record[32] = {};
    const std::uint64_t handle = reinterpret_cast<std::uintptr_t>(file->getHandle());
    std::memcpy(record, &handle, 8);
    std::memcpy(record + 8, &startingVirtualCluster, 8);
    std::memcpy(record + 16, &targetCluster, 8);
    std::memcpy(record + 24, &clusterCount, 4);
    std::uint32_t returned = 0;
    const auto error = mVolume->deviceIoControlNoThrow(kMoveFile, record, sizeof record, nullptr, 0, returned);
    if (!error) {
        status.set(0);
        return true;
    }
    status.setWithDetail(win32Code(error) == kErrorAccessDenied ? FilesystemStatus::fsPermissionDenied
                                                                : FilesystemStatus::fsInvalidArgument,
                         error);
    return false;
}

bool WinNtDefrag::getReserved(std::int64_t& firstCluster, std::int64_t& clusterCount)
{
    if (!mVolume)
        return false;
    std::uint8_t data[96] = {};
    std::uint32_t returned = 0;
    if (mVolume->deviceIoControlNoThrow(kGetNtfsVolumeData, nullptr, 0, data, sizeof data, returned) || returned < 96)
        return false;
    std::int64_t first = 0, last = 0;
    std::memcpy(&first, data + 80, 8);
    std::memcpy(&last, data + 88, 8);
    firstCluster = first;
    clusterCount = last - first + 1;
    return true;
}

} // namespace Tovra::Filesystem
