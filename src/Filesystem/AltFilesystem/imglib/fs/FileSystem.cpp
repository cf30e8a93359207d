#include "Filesystem/AltFilesystem/imglib/fs/FileSystem.h"

#include "Filesystem/AltFilesystem/imglib/common/ABuffer.h"
#include "Filesystem/AltFilesystem/imglib/common/AError.h"
#include "Filesystem/AltFilesystem/imglib/common/Disk.h"
#include "Filesystem/AltFilesystem/imglib/common/Progress.h"
#include "Filesystem/AltFilesystem/imglib/fs/FileSystemType.h"

#include <algorithm>

namespace {
constexpr const char* kSource = "src/Filesystem/AltFilesystem/imglib/fs/fs";
constexpr std::uint32_t kRelocateChunk = 1024;
}

FileSystem::FileSystem(Disk* disk, std::uint64_t startSector, std::uint64_t sectorCount, std::uint32_t flags)
    : mDisk(disk), mStartSector(startSector), mSectorCount(sectorCount), mFlags(flags)
{
}

FileSystem::FileSystem(Disk* disk, std::uint64_t startSector, std::uint64_t sectorCount,
                       const EmbeddedPartition* embedded)
    : mDisk(disk), mStartSector(startSector), mSectorCount(sectorCount), mFlags(0)
{
    if (embedded != nullptr) {
        mEmbedded = *embedded;
    }
}

FileSystem::~FileSystem() = default;

std::string FileSystem::locationNote(std::uint64_t sector)
{
    const char* name = getFileSystemTypeName(getType());
    return std::string(name != nullptr ? name : "") + " volume on disk " +
           std::to_string((mDisk != nullptr ? mDisk->getDiskNumber() : 0) + 1) + ", start sector " +
           std::to_string(sector) + ".";
}

void FileSystem::readSectors(std::uint64_t sector, std::uint64_t count, void* buffer)
{
    if (sector > mSectorCount || count > mSectorCount - sector) {
        throw AError(kErrorFsLocation, kSource, 762, locationNote(sector));
    }
    if (count > 0) {
        mDisk->readSectors(mStartSector + sector, static_cast<std::uint32_t>(count), buffer);
    }
}

void FileSystem::writeSectors(std::uint64_t sector, std::uint64_t count, const void* buffer)
{
    if (sector > mSectorCount || count > mSectorCount - sector) {
        throw AError(kErrorFsLocation, kSource, 792, locationNote(sector));
    }
    if (isReadOnly()) {
        throw AError(kErrorVolumeNotWritable, kSource, 805);
    }
    if (count > 0) {
        mDisk->writeSectors(mStartSector + sector, static_cast<std::uint32_t>(count), buffer);
    }
}

void FileSystem::relocateSectors(std::uint64_t from, std::uint32_t count, std::uint64_t to)
{
    if (from == to || count == 0) {
        return;
    }
    ABuffer buffer(kRelocateChunk * mDisk->getSectorSize());
    const auto report = [&](std::uint64_t done) {
        if (mProgress != nullptr) {
            const std::string text = "Relocating embedded partition: " + std::to_string(done * 100 / count) + "%";
            mProgress->update(Progress::kStoredCurrent, text.c_str());
        }
    };
    if (to < from || to >= from + count) {
        for (std::uint64_t done = 0; done < count;) {
            const std::uint64_t n = std::min<std::uint64_t>(count - done, kRelocateChunk);
            readSectors(from + done, n, buffer.data());
            writeSectors(to + done, n, buffer.data());
            done += n;
            report(done);
        }
        return;
    }
    for (std::uint64_t left = count; left > 0;) {
        const std::uint64_t n = std::min<std::uint64_t>(left, kRelocateChunk);
        left -= n;
        readSectors(from + left, n, buffer.data());
        writeSectors(to + left, n, buffer.data());
        report(count - left);
    }
}
