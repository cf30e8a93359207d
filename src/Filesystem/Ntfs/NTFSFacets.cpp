#include "Filesystem/Ntfs/NTFSFacets.h"

#include "Core/Trace.h"
#include "Filesystem/Format/FilesystemInfo.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSFilesystemCursoryDetect.h"

namespace Tovra::Filesystem {

NTFSRecogniseFacet::~NTFSRecogniseFacet() = default;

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

FileBasedFilesystemRef NTFSMountFacet::mount(FilesystemStatus& status, const VolumeRef& volume,
                                             const FilesystemInfoRef& info, std::int32_t mountType,
                                             std::int32_t forceType)
{
    Core::TraceScope trace("NTFSMountFacet", "mount");
    if (!volume) {
        status.set(FilesystemStatus::fsNotSupported);
        return {};
    }
    auto filesystem = std::make_shared<NTFSFilesystem>(volume, 0x0300);
    if (!filesystem->detect(mountType, forceType, status, info))
        return {};
    status.set(FilesystemStatus::fsOk);
    return filesystem;
}

bool NTFSTraitsFacet::isValidName(const std::u16string& name)
{
    return NTFSFilesystem::isValidLongName(name) || NTFSFilesystem::isValidShortName(name);
}

} // namespace Tovra::Filesystem
