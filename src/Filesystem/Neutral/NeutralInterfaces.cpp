/*
 * Gives the abstract interfaces of this layer their out-of-line destructors and holds the one
 * shared step, the volume rename. The engine's doSetVolumeName does the work, and the name change
 * service hears of it only when the status is still ok afterwards.
 */
#include "Filesystem/Neutral/DirectoryEntry.h"
#include "Filesystem/Neutral/FileBasedFilesystem.h"
#include "Filesystem/Neutral/FilesystemDefrag.h"
#include "Filesystem/Neutral/FilesystemFacets.h"
#include "Filesystem/Neutral/FilesystemServices.h"
#include "Filesystem/Neutral/Stream.h"
#include "Filesystem/Neutral/VolumeNameChanges.h"

#include "Corvane/CorvaneMgr.h"

namespace Tovra::Filesystem {

Stream::~Stream() = default;
DirectoryIterator::~DirectoryIterator() = default;
DirectoryEntry::~DirectoryEntry() = default;
FilesystemDefrag::~FilesystemDefrag() = default;
FileBasedFilesystem::~FileBasedFilesystem() = default;
FilesystemRecogniseFacet::~FilesystemRecogniseFacet() = default;
FilesystemMountFacet::~FilesystemMountFacet() = default;
FilesystemFormatFacet::~FilesystemFormatFacet() = default;
FilesystemDefragFacet::~FilesystemDefragFacet() = default;
FilesystemTraitsFacet::~FilesystemTraitsFacet() = default;

void FileBasedFilesystem::setVolumeName(FilesystemStatus& status, const std::u16string& label)
{
    doSetVolumeName(status, label);
    if (!status.ok()) {
        return;
    }
    // A missing service throws here, after doSetVolumeName has already run, so an exception does
    // not mean that the label is unchanged.
    findFilesystemService<VolumeNameChanges>().notifyPostVolumeNameChange(getVolume());
}

} // namespace Tovra::Filesystem
