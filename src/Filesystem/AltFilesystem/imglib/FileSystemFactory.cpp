// The factory of the library's engines and its table of open engines.
#include "Filesystem/AltFilesystem/imglib/FileSystemFactory.h"

#include "Filesystem/AltFilesystem/imglib/common/AError.h"
#include "Filesystem/AltFilesystem/imglib/common/Disk.h"
#include "Filesystem/AltFilesystem/imglib/fs/FileSystem.h"
#include "Filesystem/AltFilesystem/imglib/fs/FileSystemType.h"
#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2FileSystem.h"

#include <memory>
#include <vector>

namespace {

constexpr const char* kSource = "src/Filesystem/AltFilesystem/imglib/fs/fsfact";

struct OpenEngine {
    Disk* disk;
    std::uint64_t startSector;
    FileSystem* engine;
    std::int32_t references;
};

std::vector<OpenEngine>& registry()
{
    static std::vector<OpenEngine> engines;
    return engines;
}

OpenEngine* findEngine(Disk* disk, std::uint64_t startSector)
{
    for (OpenEngine& entry : registry()) {
        if (entry.disk == disk && entry.startSector == startSector) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

FileSystem* openFileSystem(std::uint32_t type, Disk* disk, std::uint64_t startSector, std::uint64_t sectorCount,
                           std::uint32_t flags)
{
    if (disk != nullptr && !disk->isWritable(startSector)) {
        flags |= kOpenReadOnly;
    }
    if (OpenEngine* open = findEngine(disk, startSector)) {
        // Shared only with a caller that asks for the same access.
        if ((open->engine->flags() & (kOpenReadOnly | kOpenForce)) != (flags & (kOpenReadOnly | kOpenForce))) {
            throw AError(kErrorVolumeMount, kSource, __LINE__, "The volume is already open with other flags.");
        }
        ++open->references;
        return open->engine;
    }
    if (type != kTypeExt2 && type != kTypeExt3) {
        return nullptr;
    }
    auto engine = std::make_unique<E2FileSystem>(disk, startSector, sectorCount, flags);
    if (engine->needsCheck() && (flags & kOpenForce) == 0) {
        const char* name = getFileSystemTypeName(engine->getType());
        const std::string note = std::string("The volume is dirty.  Please run chkdsk/fsck (") +
                                 (name != nullptr ? name : "") + " volume on disk " +
                                 std::to_string(disk->getDiskNumber() + 1) + ", start sector " +
                                 std::to_string(startSector) + ").";
        engine->shutdown();
        throw AError(kErrorVolumeInvalid, kSource, 119, note);
    }
    engine->beginWriting();
    registry().push_back({disk, startSector, engine.get(), 1});
    return engine.release();
}

FileSystem* openFileSystemOnDisk(Disk* disk, std::uint64_t startSector, std::uint64_t sectorCount,
                                 std::uint32_t hint, std::uint32_t flags)
{
    return openFileSystem(detectFileSystemType(disk, startSector, hint), disk, startSector, sectorCount, flags);
}

FileSystem* createFileSystem(std::uint32_t type, Disk* disk, std::uint64_t startSector, std::uint64_t sectorCount,
                             Progress* progress)
{
    if (type != kTypeExt2 && type != kTypeExt3) {
        return nullptr;
    }
    if (findEngine(disk, startSector) != nullptr) {
        throw AError(kErrorVolumeMount, kSource, __LINE__, "The volume is open.");
    }
    auto engine = std::make_unique<E2FileSystem>(disk, startSector, sectorCount, nullptr, nullptr);
    engine->setProgress(progress);
    engine->format(type == kTypeExt3);
    registry().push_back({disk, startSector, engine.get(), 1});
    return engine.release();
}

void releaseFileSystem(FileSystem* engine)
{
    auto& engines = registry();
    for (auto it = engines.begin(); it != engines.end(); ++it) {
        if (it->engine == engine && it->disk == engine->disk() && it->startSector == engine->startSector()) {
            if (--it->references > 0) {
                return;
            }
            engines.erase(it);
            // The engine goes even when its write-back fails; the error
            // reaches the caller.
            std::unique_ptr<FileSystem> owned(engine);
            owned->shutdown();
            return;
        }
    }
}
