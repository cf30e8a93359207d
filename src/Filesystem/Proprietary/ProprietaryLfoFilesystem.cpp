#include "Filesystem/Proprietary/ProprietaryLfoFilesystem.h"

#include "Corvane/CorvaneMgr.h"
#include "Filesystem/Defrag/FilesystemDefragController.h"
#include "Filesystem/Proprietary/ProprietaryFailure.h"
#include "Filesystem/Proprietary/ProprietaryLfoDefrag.h"
#include "Filesystem/Proprietary/ProprietaryLfoDirectoryEntry.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char* kSourceUnit = "Filesystem/ProprietaryLfoFilesystem";

void requireName(const PathComponents& path)
{
    // The last component names the file in its parent: an empty path names
    // no file.
    if (path.empty())
        raiseOpenError(kSourceUnit, __LINE__, {}, FilesystemStatus(FilesystemStatus::fsDoesNotExist));
}

} // namespace

ProprietaryLfoFilesystem::ProprietaryLfoFilesystem(FileBasedFilesystemRef filesystem, bool readOnly)
    : mFilesystem(std::move(filesystem)), mReadOnly(readOnly)
{
}

ProprietaryLfoFilesystem::~ProprietaryLfoFilesystem() = default;

LfoDirectoryEntryRef ProprietaryLfoFilesystem::getRootDirectory()
{
    return std::make_shared<ProprietaryLfoDirectoryEntry>(mFilesystem->getRootDirectory(), mReadOnly);
}

LfoDirectoryEntryRef ProprietaryLfoFilesystem::navigatePath(const PathComponents& path, std::size_t count,
                                                            bool raise)
{
    LfoDirectoryEntryRef current = getRootDirectory();
    for (std::size_t i = 0; i < count && i < path.size(); ++i) {
        if (!current->isDirectory()) {
            if (!raise)
                return {};
            raiseOpenError(kSourceUnit, __LINE__, current->getName(),
                           FilesystemStatus(FilesystemStatus::fsNotADirectory));
        }
        LfoDirectoryEntryRef next = current->find(path[i]);
        if (!next) {
            if (!raise)
                return {};
            raiseOpenError(kSourceUnit, __LINE__, path[i], FilesystemStatus(FilesystemStatus::fsDoesNotExist));
        }
        current = std::move(next);
    }
    return current;
}

LfoDirectoryEntryRef ProprietaryLfoFilesystem::getDirectoryEntry(const PathComponents& path)
{
    return navigatePath(path, path.size(), true);
}

LfoDirectoryEntryRef ProprietaryLfoFilesystem::findDirectoryEntry(const PathComponents& path)
{
    return navigatePath(path, path.size(), false);
}

LfoStreamRef ProprietaryLfoFilesystem::openFile(const PathComponents& path, int mode, const StreamId& id, int share,
                                                std::uint64_t flags)
{
    requireName(path);
    LfoDirectoryEntryRef parent = navigatePath(path, path.size() - 1, true);
    return parent->openFile(path[path.size() - 1], mode, id, share, flags);
}

LfoStreamRef ProprietaryLfoFilesystem::openFileIfFound(const PathComponents& path, int mode, const StreamId& id,
                                                       int share, std::uint64_t flags)
{
    if (path.empty())
        return {};
    LfoDirectoryEntryRef parent = navigatePath(path, path.size() - 1, false);
    if (!parent || !parent->isDirectory())
        return {};
    return parent->openFileIfFound(path[path.size() - 1], mode, id, share, flags | 4);
}

LfoDirectoryEntryRef ProprietaryLfoFilesystem::createDirectory(const PathComponents& path, std::uint32_t attribute)
{
    requireName(path);
    LfoDirectoryEntryRef parent = navigatePath(path, path.size() - 1, true);
    return parent->createChildDirectory(path[path.size() - 1], attribute);
}

void ProprietaryLfoFilesystem::remove(const PathComponents& path)
{
    requireName(path);
    LfoDirectoryEntryRef parent = navigatePath(path, path.size() - 1, true);
    parent->deleteChild(path[path.size() - 1]);
}

std::int64_t ProprietaryLfoFilesystem::getTotalBytes()
{
    FilesystemStatus status;
    const std::int64_t bytes = mFilesystem->getTotalBytes(status);
    if (!status.ok())
        raiseOpenError(kSourceUnit, __LINE__, {}, status);
    return bytes;
}

std::int64_t ProprietaryLfoFilesystem::getFreeBytes()
{
    FilesystemStatus status;
    const std::int64_t bytes = mFilesystem->getFreeBytes(status);
    if (!status.ok())
        raiseOpenError(kSourceUnit, __LINE__, {}, status);
    return bytes;
}

void ProprietaryLfoFilesystem::flush()
{
    if (!mReadOnly)
        mFilesystem->flush();
}

bool ProprietaryLfoFilesystem::promoteReadOnlyToReadWrite()
{
    FilesystemStatus status;
    mFilesystem->promoteReadOnlyToReadWrite(status);
    return status.ok();
}

LfoFilesystemDefragRef ProprietaryLfoFilesystem::getDefragger()
{
    const std::uint64_t clusterSize = mFilesystem->getClusterSize();
    const std::uint64_t totalClusters = mFilesystem->getTotalDataClusters();
    const VolumeRef& volume = mFilesystem->getVolume();
    const auto device = volume ? volume->getBlockDevice() : nullptr;
    if (!device || clusterSize == 0)
        return {};
    const std::uint64_t bytesPerSector = device->getBytesPerBlock();

    FilesystemStatus status;
    const std::int64_t freeBytes = mFilesystem->getFreeBytes(status);
    if (!status.ok())
        return {};
    const std::uint64_t freeClusters = static_cast<std::uint64_t>(freeBytes) / clusterSize;

    auto* controller = dynamic_cast<FilesystemDefragController*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("FilesystemDefragController"));
    if (controller == nullptr)
        return {};
    FilesystemDefragRef engine = controller->createDefragger(status, volume);
    if (!engine)
        return {};
    return std::make_shared<ProprietaryLfoDefrag>(std::move(engine), clusterSize, bytesPerSector, totalClusters,
                                                  freeClusters, mFilesystem->getClusterBaseInSectors());
}

} // namespace Tovra::Filesystem
