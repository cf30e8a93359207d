/*
 * These facets hand the framework's recognise, mount and format requests to the NTFS engine and
 * translate their results. Recognition probes the volume without building an engine object, while
 * mounting and formatting each create an NTFSFilesystem and let it do the work. A mounted object
 * goes to the caller, but a formatted one lives only inside the call and has to be flushed before
 * it is dropped. Failures come back as an empty reference or false, and the status object carries
 * the reason where there is one.
 */
#include "Filesystem/Ntfs/NTFSFacets.h"

#include "Core/Assert.h"
#include "Core/Trace.h"
#include "Disk/PartitionNode/PartitionNodeRole.h"
#include "Filesystem/Format/FilesystemInfo.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSFilesystemCursoryDetect.h"
#include "Filesystem/Ntfs/NTFSSupportedFormats.h"

#include <algorithm>
#include <limits>

namespace Tovra::Filesystem {

NTFSRecogniseFacet::~NTFSRecogniseFacet() = default;

// The signature test runs first, so the format probe only sees volumes that already look like
// NTFS. The label is optional: the result of getVolumeLabel is not examined, and a volume is
// recognised without a name too.
FilesystemInfoRef NTFSRecogniseFacet::recognise(const VolumeRef& volume)
{
    Core::TraceScope trace("NTFSRecogniseFacet", "recognise");
    FilesystemFormatType format = fsfUnknown;
    bool dirty = false;
    if (!looksLikeNTFS(volume) || !getFilesystemFormat(volume, format, dirty))
        return {};
    std::u16string label;
    getVolumeLabel(volume, label);
    auto info = std::make_shared<FilesystemInfo>();
    info->formatType = format;
    info->volumeName = label;
    info->cleanlyShutdown = !dirty;
    return info;
}

NTFSMountFacet::~NTFSMountFacet() = default;

// An empty reference always comes with a status: set here for a missing volume, otherwise left by
// the engine's detect().
FileBasedFilesystemRef NTFSMountFacet::mount(FilesystemStatus& status, const VolumeRef& volume,
                                             const FilesystemInfoRef& info, std::int32_t mountType,
                                             std::int32_t forceType)
{
    Core::TraceScope trace("NTFSMountFacet", "mount");
    if (!volume) {
        status.set(FilesystemStatus::fsNotSupported);
        return {};
    }
    // The version given here is only a starting value, since detect() overwrites it with the one
    // read from the volume.
    auto filesystem = std::make_shared<NTFSFilesystem>(volume, 0x0300);
    if (!filesystem->detect(mountType, forceType, status, info))
        return {};
    status.set(FilesystemStatus::fsOk);
    return filesystem;
}

NTFSFormatFacet::~NTFSFormatFacet() = default;

std::size_t NTFSFormatFacet::getSupportedFormatCount()
{
    Core::TraceScope trace("NTFSFormatFacet", "getSupportedFormatCount");
    return NTFSSupportedFormats::getCount();
}

FilesystemFormatType NTFSFormatFacet::getSupportedFormat(std::size_t index)
{
    Core::TraceScope trace("NTFSFormatFacet", "getSupportedFormat");
    return NTFSSupportedFormats::getFormat(index);
}

bool NTFSFormatFacet::format(FilesystemStatus& status, const VolumeRef& volume, FilesystemFormatType type,
                             const std::u16string& label, std::uint64_t clusterSize, const std::uint8_t* bootCode,
                             std::size_t bootCodeLength, const std::uint8_t*, std::size_t,
                             std::int32_t& partitionFormat)
{
    Core::TraceScope trace("NTFSFormatFacet", "format");
    std::uint32_t version = 0;
    // The version steers the engine's whole layout: from 0x0300 on, format() also creates the
    // extended databases. Both 1.2 types share 0x0102, so the type itself is passed on as well to
    // tell them apart.
    switch (type) {
    case fsfNtfs:
    case fsfNtfsWindows2000:
        version = 0x0300;
        break;
    case fsfNtfsWindowsNt351:
    case fsfNtfsWindowsNt40:
        version = 0x0102;
        break;
    case fsfNtfsWindowsXP:
    case fsfNtfsWindowsVista:
        version = 0x0301;
        break;
    default:
        Core::assertionFailed("NTFSFormatFacet", 89, "false");
    }
    if (!volume) {
        status.set(FilesystemStatus::fsNotSupported);
        return false;
    }
    auto filesystem = std::make_shared<NTFSFilesystem>(volume, version);
    partitionFormat = static_cast<std::int32_t>(Disk::PartitionNodeFormat::Ntfs);
    // A request beyond 32 bits is as large a cluster as there is.
    const auto size = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(clusterSize, std::numeric_limits<std::uint32_t>::max()));
    // A null boot code gives length 0 whatever length the caller passed, so the pair stays
    // consistent for the engine.
    const auto length = static_cast<std::uint32_t>(
        std::min<std::size_t>(bootCode ? bootCodeLength : 0, std::numeric_limits<std::uint32_t>::max()));
    // The false selects the bitmap cluster server rather than the extent one.
    if (!filesystem->format(status, label, size, type, false, bootCode, length))
        return false;
    // The new volume reaches the disk before the object goes.
    filesystem->flush();
    return true;
}

bool NTFSFormatFacet::checkFormatPossible(FilesystemStatus& status, const VolumeRef&, FilesystemFormatType,
                                          std::uint64_t, std::uint64_t& unusedBytes)
{
    Core::TraceScope trace("NTFSFormatFacet", "checkFormatPossible");
    status.set(FilesystemStatus::fsOk);
    unusedBytes = 0;
    return true;
}

// The two rule sets overlap but neither replaces the other in the engine: the long rules allow up
// to 255 units, the short ones demand the 8.3 shape.
bool NTFSTraitsFacet::isValidName(const std::u16string& name)
{
    return NTFSFilesystem::isValidLongName(name) || NTFSFilesystem::isValidShortName(name);
}

} // namespace Tovra::Filesystem
