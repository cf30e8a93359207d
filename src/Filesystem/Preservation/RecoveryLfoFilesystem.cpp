#include "Filesystem/Preservation/RecoveryLfoFilesystem.h"

#include "Filesystem/Preservation/RecoveryLfoObjectManagement.h"

namespace Tovra::Filesystem {

RecoveryLfoFilesystem::RecoveryLfoFilesystem(std::shared_ptr<RecoveryFilesystem> recoveryFilesystem,
                                             bool useRestorePaths)
    : recoveryFilesystem_(std::move(recoveryFilesystem)), pathManager_(*recoveryFilesystem_, useRestorePaths)
{
}

RecoveryLfoFilesystem::~RecoveryLfoFilesystem() = default;

LfoDirectoryEntryRef RecoveryLfoFilesystem::getRootDirectory()
{
    return getDirectoryEntry(PathComponents{});
}

LfoDirectoryEntryRef RecoveryLfoFilesystem::getDirectoryEntry(const PathComponents& path)
{
    return makeLfoDirectoryEntry(*recoveryFilesystem_, pathManager_, joinPath(path), true);
}

LfoDirectoryEntryRef RecoveryLfoFilesystem::findDirectoryEntry(const PathComponents& path)
{
    return makeLfoDirectoryEntry(*recoveryFilesystem_, pathManager_, joinPath(path), false);
}

LfoStreamRef RecoveryLfoFilesystem::openFile(const PathComponents& path, int mode, const StreamId& id, int,
                                             std::uint64_t)
{
    return makeLfoStream(*recoveryFilesystem_, pathManager_, joinPath(path), mode, id, true);
}

LfoStreamRef RecoveryLfoFilesystem::openFileIfFound(const PathComponents& path, int mode, const StreamId& id, int,
                                                    std::uint64_t)
{
    return makeLfoStream(*recoveryFilesystem_, pathManager_, joinPath(path), mode, id, false);
}

void RecoveryLfoFilesystem::remove(const PathComponents& path)
{
    deleteLfoDirectoryEntry(*recoveryFilesystem_, pathManager_, joinPath(path));
}

std::uint64_t RecoveryLfoFilesystem::getPreferredAlignment()
{
    return static_cast<std::uint64_t>(recoveryFilesystem_->getBytesPerSector());
}

std::uint64_t RecoveryLfoFilesystem::getAllocationUnit()
{
    return static_cast<std::uint64_t>(recoveryFilesystem_->getBytesPerSector());
}

} // namespace Tovra::Filesystem
