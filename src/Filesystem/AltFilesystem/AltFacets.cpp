#include "Filesystem/AltFilesystem/AltFacets.h"

#include "Core/Trace.h"
#include "Filesystem/AltFilesystem/AltFilesystem.h"
#include "Filesystem/Format/FilesystemInfo.h"

#include <algorithm>

namespace Tovra::Filesystem {

namespace {

bool offered(FilesystemFormatType type)
{
    return std::find(AltFormatFacet::kFormats.begin(), AltFormatFacet::kFormats.end(), type) !=
           AltFormatFacet::kFormats.end();
}

// The partition-node format of a Linux native partition.
constexpr std::int32_t kLinuxNative = 11;

} // namespace

FileBasedFilesystemRef AltMountFacet::mount(FilesystemStatus& status, const VolumeRef& volume,
                                            const FilesystemInfoRef& info, std::int32_t mountType,
                                            std::int32_t forceType)
{
    Core::TraceScope scope("AltMountFacet", "mount");
    auto filesystem = std::make_shared<AltFilesystem>(volume);
    if (!filesystem->mount(mountType, forceType)) {
        status.setWithDetail(FilesystemStatus::fsPermissionDenied, filesystem->getMountError());
        return {};
    }
    if (info) {
        info->formatType = filesystem->getFilesystemFormat();
        info->volumeName = filesystem->getVolumeName();
        info->cleanlyShutdown = !filesystem->needsCheck();
    }
    status.set(FilesystemStatus::fsOk);
    return filesystem;
}

bool AltFormatFacet::format(FilesystemStatus& status, const VolumeRef& volume, FilesystemFormatType type,
                            const std::u16string& label, std::uint64_t clusterSize, const std::uint8_t* bootCode,
                            std::size_t bootCodeLength, const std::uint8_t* extraBootCode, std::size_t extraLength,
                            std::int32_t& partitionFormat)
{
    Core::TraceScope scope("AltFormatFacet", "format");
    if (!offered(type)) {
        status.set(FilesystemStatus::fsNotSupported);
        return false;
    }
    partitionFormat = kLinuxNative;
    AltFilesystem filesystem(volume);
    return filesystem.create(status, label, type);
}

bool AltFormatFacet::checkFormatPossible(FilesystemStatus& status, const VolumeRef& volume,
                                         FilesystemFormatType type, std::uint64_t clusterSize,
                                         std::uint64_t& unusedBytes)
{
    Core::TraceScope scope("AltFormatFacet", "checkFormatPossible");
    if (!offered(type)) {
        status.set(FilesystemStatus::fsNotSupported);
        return false;
    }
    status.set(FilesystemStatus::fsOk);
    unusedBytes = 0;
    return true;
}

} // namespace Tovra::Filesystem
