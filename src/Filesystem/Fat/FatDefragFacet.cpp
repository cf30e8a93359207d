/*
 * Makes a FatDefrag over a volume mounted for writing; the two share ownership of the mounted
 * filesystem.
 */
#include "Filesystem/Fat/FatDefragFacet.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/FatDefrag.h"
#include "Filesystem/Fat/FatProprietaryFilesystem.h"
#include "Filesystem/Neutral/FilesystemServices.h"
#include "Filesystem/Neutral/MountedFilesystems.h"

namespace Tovra::Filesystem {

FilesystemDefragRef FatDefragFacet::createDefragger(FilesystemStatus& status, const VolumeRef& volume)
{
    Core::TraceScope scope("FatDefragFacet", "createDefragger");
    MountedFilesystems& mounter = findFilesystemService<MountedFilesystems>();
    const FileBasedFilesystemRef mounted = mounter.getFilesystem(status, volume, mountReadWrite, false);
    // No status is set here, so the caller sees whatever getFilesystem reported.
    if (!mounted)
        return {};
    // The volume may be mounted by another engine, and FatDefrag needs this concrete type.
    auto fat = std::dynamic_pointer_cast<FatProprietaryFilesystem>(mounted);
    if (!fat) {
        status.set(FilesystemStatus::fsNotRecognized);
        return {};
    }
    status.set(FilesystemStatus::fsOk);
    return std::make_shared<FatDefrag>(std::move(fat));
}

} // namespace Tovra::Filesystem
