#include "Filesystem/Ntfs/NTFSDefragFacet.h"

#include "Core/Trace.h"
#include "Filesystem/Neutral/FilesystemServices.h"
#include "Filesystem/Neutral/MountedFilesystems.h"
#include "Filesystem/Ntfs/NTFSDefrag.h"

namespace Tovra::Filesystem {

NTFSDefragFacet::~NTFSDefragFacet() = default;

FilesystemDefragRef NTFSDefragFacet::createDefragger(FilesystemStatus& status, const VolumeRef& volume)
{
    Core::TraceScope trace("NTFSDefragFacet", "createDefragger");
    MountedFilesystems& mounter = findFilesystemService<MountedFilesystems>();
    FileBasedFilesystemRef mounted = mounter.getFilesystem(status, volume, mountReadWrite, false);
    if (!mounted)
        return {};
    status.set(FilesystemStatus::fsOk);
    return std::make_shared<NTFSDefrag>(std::move(mounted));
}

} // namespace Tovra::Filesystem
