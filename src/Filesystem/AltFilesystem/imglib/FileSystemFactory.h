// The factory of the library's engines, above the engines: engines shared
// per (disk, start sector) with a count.
#pragma once

#include "Filesystem/AltFilesystem/imglib/fs/FileSystem.h"

#include <cstdint>

FileSystem* openFileSystem(std::uint32_t type, Disk* disk, std::uint64_t startSector, std::uint64_t sectorCount,
                           std::uint32_t flags);
FileSystem* openFileSystemOnDisk(Disk* disk, std::uint64_t startSector, std::uint64_t sectorCount,
                                 std::uint32_t hint, std::uint32_t flags);
FileSystem* createFileSystem(std::uint32_t type, Disk* disk, std::uint64_t startSector, std::uint64_t sectorCount,
                             Progress* progress = nullptr);
void releaseFileSystem(FileSystem* engine);
